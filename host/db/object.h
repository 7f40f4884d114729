// Runtime classes, object ids, handles and the database object with the
// platform's open and close rules:
// - many readers (up to 256) or one writer; a write-open of an object that is
//   open at all fails (eWasOpenForRead / eWasOpenForWrite);
// - upgradeOpen only for the sole reader (eHadMultipleReaders otherwise);
// - erased objects are refused (eWasErased) unless openErased is true;
// - every open is matched by one close; a setter called on an object that is
//   not open for write stops the process (the platform asserts there too).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "host/db/status.h"
#include "host/host_api.h"

class AcDbDatabase;
class AcDbObject;
struct resbuf;
namespace dxf {
struct EntityRecord;
}

// A class descriptor: name and parent, enough for isKindOf and cast. Every
// class's descriptor is a constant, set up before any code runs: a cast is
// a walk up a few parents, with no call and no guard of a first use, since
// loading a drawing, boxing it and saving it cast every object several times.
class HOST_API AcRxClass {
 public:
  constexpr AcRxClass(const char* name, const AcRxClass* parent) : mName(name), mParent(parent) {}
  const char* name() const { return mName; }
  const AcRxClass* myParent() const { return mParent; }
  bool isDerivedFrom(const AcRxClass* other) const {
    for (const AcRxClass* c = this; c != nullptr; c = c->mParent)
      if (c == other) return true;
    return false;
  }

 private:
  const char* mName;
  const AcRxClass* mParent;
};

#define ACRX_DECLARE_MEMBERS(CLASS)                                              \
  static AcRxClass* desc() { return &sClass; }                                   \
  const AcRxClass* isA() const override;                                         \
  static CLASS* cast(const AcRxObject* inPtr) {                                  \
    return (inPtr && inPtr->isKindOf(&CLASS::sClass)) ? (CLASS*)inPtr : nullptr; \
  }                                                                              \
  static AcRxClass sClass;

#define ACRX_DEFINE_MEMBERS(CLASS, PARENT)                    \
  constinit AcRxClass CLASS::sClass(#CLASS, &PARENT::sClass); \
  const AcRxClass* CLASS::isA() const { return &CLASS::sClass; }

class HOST_API AcRxObject {
 public:
  virtual ~AcRxObject();
  static AcRxClass* desc() { return &sClass; }
  virtual const AcRxClass* isA() const;
  bool isKindOf(const AcRxClass* cls) const { return isA()->isDerivedFrom(cls); }
  static AcRxObject* cast(const AcRxObject* p) { return const_cast<AcRxObject*>(p); }
  static AcRxClass sClass;
};

// A database-resident object handle: the database and the object's slot.
// Slots are never reused, so an id of an erased object stays that object's.
class HOST_API AcDbObjectId {
 public:
  AcDbObjectId() = default;
  AcDbObjectId(AcDbDatabase* db, std::uint32_t slot) : mDb(db), mSlot(slot) {}
  static const AcDbObjectId kNull;

  bool isNull() const { return mDb == nullptr; }
  void setNull() {
    mDb = nullptr;
    mSlot = 0;
  }
  bool isValid() const;  // names an object of a live database
  bool isErased() const;
  AcDbDatabase* database() const { return mDb; }
  std::uint32_t slot() const { return mSlot; }
  class AcDbHandle handle() const;

  bool operator==(const AcDbObjectId& o) const { return mDb == o.mDb && mSlot == o.mSlot; }
  bool operator!=(const AcDbObjectId& o) const { return !(*this == o); }
  bool operator<(const AcDbObjectId& o) const {
    return mDb != o.mDb ? mDb < o.mDb : mSlot < o.mSlot;
  }

 private:
  AcDbDatabase* mDb = nullptr;
  std::uint32_t mSlot = 0;
};

// A handle: the object's permanent 64-bit number, written as hex text.
class HOST_API AcDbHandle {
 public:
  AcDbHandle() = default;
  AcDbHandle(std::uint64_t value) : mValue(value) {}
  // Parses hex text without regard to case; an invalid text gives the null handle.
  explicit AcDbHandle(const char* hexText);
  bool isNull() const { return mValue == 0; }
  std::uint64_t value() const { return mValue; }
  // Upper-case hex without leading zeros ("2F"), NUL-terminated; at most 17
  // characters including the terminator. Writes nothing when len < 17.
  void getIntoAsciiBuffer(char* buf, std::size_t len = 17) const;
  std::string asText() const;
  bool operator==(const AcDbHandle& o) const { return mValue == o.mValue; }
  bool operator!=(const AcDbHandle& o) const { return mValue != o.mValue; }
  bool operator<(const AcDbHandle& o) const { return mValue < o.mValue; }

 private:
  std::uint64_t mValue = 0;
};

// One XData item, as the DXF file and the resbuf chain carry it.
struct HOST_API XDataItem {
  short code = 1000;  // 1000..1071
  std::string text;   // 1000..1005: string, name, control, layer, binary (raw bytes), handle
  double point[3] = {0, 0, 0};  // 1010..1013 (all three), 1040..1042 (point[0])
  long integer = 0;             // 1070, 1071
};

// The lists take a memory resource: what commands write lies in their
// drawing's arena (host/db/object_arena.h), the rest on the general heap.
using XDataItems = std::pmr::vector<XDataItem>;

// The name of an XData entry's application. A drawing names a few
// applications on many objects, so each spelling is kept once for all of
// them (hostInternName); equal spellings are the same pointer.
class HOST_API XDataAppName {
 public:
  XDataAppName();
  XDataAppName(std::string_view name);  // NOLINT: a name is given as text
  XDataAppName(const char* name) : XDataAppName(std::string_view(name)) {}  // NOLINT
  const std::string& str() const { return *mName; }
  const char* c_str() const { return mName->c_str(); }
  std::size_t size() const { return mName->size(); }
  operator std::string_view() const { return *mName; }  // NOLINT
  friend bool operator==(const XDataAppName& a, const XDataAppName& b) {
    return a.mName == b.mName;
  }
  friend bool operator==(const XDataAppName& a, std::string_view b) { return *a.mName == b; }

 private:
  const std::string* mName;
};

// The XData of one registered application on one object. Its items take
// the memory of the list it is in.
struct HOST_API XDataEntry {
  using allocator_type = XDataItems::allocator_type;
  XDataEntry() = default;
  explicit XDataEntry(const allocator_type& memory) : items(memory) {}
  XDataEntry(const XDataEntry& o, const allocator_type& memory)
      : app(o.app), items(o.items, memory) {}
  XDataEntry(XDataEntry&& o, const allocator_type& memory)
      : app(o.app), items(std::move(o.items), memory) {}
  XDataEntry(const XDataEntry&) = default;
  XDataEntry(XDataEntry&&) = default;
  XDataEntry& operator=(const XDataEntry&) = default;
  XDataEntry& operator=(XDataEntry&&) = default;

  XDataAppName app;  // as written by the caller; matched without regard to case
  XDataItems items;  // never empty: an empty entry is removed
};

using XDataEntries = std::pmr::vector<XDataEntry>;

class HOST_API AcDbObject : public AcRxObject {
 public:
  ACRX_DECLARE_MEMBERS(AcDbObject)
  // Objects a drawing reads lie in its arena, freed with it; others come
  // from the general allocator (host/db/object_arena.h).
  static void* operator new(std::size_t bytes);
  static void operator delete(void* p, std::size_t bytes);
  AcDbObject();
  ~AcDbObject() override;
  AcDbObject& operator=(const AcDbObject&) = delete;

  AcDbObjectId objectId() const { return mId; }
  AcDbObjectId ownerId() const {
    return mOwnerSlot == kNoOwner ? AcDbObjectId() : AcDbObjectId(mId.database(), mOwnerSlot);
  }
  AcDbDatabase* database() const { return mId.database(); }
  AcDbHandle handle() const { return mHandle; }
  void getAcDbHandle(AcDbHandle& handle) const { handle = mHandle; }
  bool isErased() const { return mErased; }

  bool isReadEnabled() const { return mReaders > 0 || mWriter; }
  bool isWriteEnabled() const { return mWriter; }
  // Stops the process when the object is not open in that mode.
  void assertReadEnabled() const;
  void assertWriteEnabled();  // also marks the object modified

  // eOk and a write-open when this is the sole reader; eHadMultipleReaders,
  // eWasOpenForWrite or eNotOpenForRead otherwise, and nothing changes.
  Acad::ErrorStatus upgradeOpen();
  Acad::ErrorStatus downgradeOpen();
  // Ends one open. Closing an object that is not open stops the process.
  Acad::ErrorStatus close();
  // Erases (or un-erases) an object open for write.
  Acad::ErrorStatus erase(bool erasing = true);

  // setXData works per application: each run that starts with a 1001 group
  // replaces that application's entry; a 1001 group followed by nothing or by
  // another 1001 removes it. eOk; eInvalidInput for a chain that does not start
  // with 1001 or has a code outside 1000..1071; eRegappIdNotFound for a name
  // not in the APPID table; eXdataSizeExceeded past 16 KB.
  Acad::ErrorStatus setXData(const resbuf* xdata);
  // A new chain of the application's XData, 1001 first (nullptr when it has
  // none); nullptr app or "*" gives every application's. The caller releases it.
  resbuf* xData(const char* regappName = nullptr) const;
  const XDataEntries& xDataEntries() const { return mXData ? *mXData : noXData(); }

  // Host side, for the drawing reader and writer: state outside the open rules.
  bool isModified() const { return mModified; }
  // Modified by more than its XData: some setter of its own values ran.
  bool isBodyModified() const { return mBodyModified; }
  void clearModified() { mModified = mBodyModified = false; }
  XDataEntries& xDataForLoad();
  dxf::EntityRecord* sourceRecord() const { return mSource; }
  void setSourceRecord(dxf::EntityRecord* rec) { mSource = rec; }
  int openReaders() const { return mReaders; }

 protected:
  // The state of another object for the undo log (HostUndoCopy): the same
  // id, handle, flags and XData, closed.
  AcDbObject(const AcDbObject& other);

 private:
  static const XDataEntries& noXData();
  friend class AcDbDatabase;
  friend struct HostObjectAccess;  // the open and close rules (object.cpp, database.cpp)
  friend struct HostUndoCopy;      // the undo log's copies, in undo_copy.cpp
  static constexpr std::uint32_t kNoOwner = 0xFFFFFFFFu;

  AcDbObjectId mId;
  AcDbHandle mHandle;
  bool mErased = false;
  bool mWriter = false;
  bool mModified = false;
  // A setter other than setXData ran during this write-open: only then can
  // the object's extents have changed.
  bool mBodyChanged = false;
  bool mBodyModified = false;  // mBodyChanged of any write-open since clearModified()
  // The undo log has yet to keep this write-open's object as it was before
  // a change to more than its XData (host/db/undo.cpp).
  bool mUndoPending = false;
  std::uint16_t mReaders = 0;  // at most 256 opens, and the host's own peeks
  // Most objects carry no XData, so the list is held apart and made on
  // first use: an empty vector inline would cost each object 24 bytes.
  std::unique_ptr<XDataEntries> mXData;
  dxf::EntityRecord* mSource = nullptr;
  // The owner's slot: an owner is always in the object's own database. Last,
  // so that a derived class's first small member fills the padding after it.
  std::uint32_t mOwnerSlot = kNoOwner;
};

// Opens an object: eOk and the pointer, or eNullObjectId, eWasErased,
// eWasOpenForWrite, eWasOpenForRead, eAtMaxReaders (and, under a test's fault
// injection, eHostFaultInjected); the pointer is null on failure.
HOST_API Acad::ErrorStatus acdbOpenAcDbObject(AcDbObject*& pObj, AcDbObjectId id,
                                              AcDb::OpenMode mode, bool openErased = false);
HOST_API Acad::ErrorStatus acdbOpenObject(AcDbObject*& pObj, AcDbObjectId id, AcDb::OpenMode mode,
                                          bool openErased = false);
