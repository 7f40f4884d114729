// Class descriptors, ids, handles and the open and close rules of AcDbObject.
#include "host/db/object.h"

#include <cstdio>
#include <cstdlib>

#include "host/db/db_internal.h"
#include "host/db/object_arena.h"
#include "host/host_internal.h"

namespace {

// The platform allows 256 simultaneous read-opens of one object.
constexpr int kMaxReaders = 256;

}  // namespace

void hostFatal(const char* what) {
  std::fprintf(stderr, "arxhost: fatal: %s\n", what);
  // abort() runs no destructors and need not flush streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

// --- class descriptors -------------------------------------------------------

AcRxObject::~AcRxObject() = default;

// The null parent ends the walk in isDerivedFrom; the chain of each class defined with
// ACRX_DEFINE_MEMBERS leads up through its parent's descriptor.
constinit AcRxClass AcRxObject::sClass("AcRxObject", nullptr);

const AcRxClass* AcRxObject::isA() const { return &sClass; }

ACRX_DEFINE_MEMBERS(AcDbObject, AcRxObject)

// --- ids and handles ---------------------------------------------------------

const AcDbObjectId AcDbObjectId::kNull;

// An erased object still counts as valid: dbObjectOf returns erased objects too, which isErased
// below depends on.
bool AcDbObjectId::isValid() const { return dbObjectOf(*this) != nullptr; }

bool AcDbObjectId::isErased() const {
  const AcDbObject* obj = dbObjectOf(*this);
  return obj != nullptr && obj->isErased();
}

AcDbHandle AcDbObjectId::handle() const {
  const AcDbObject* obj = dbObjectOf(*this);
  return obj != nullptr ? obj->handle() : AcDbHandle();
}

AcDbHandle::AcDbHandle(const char* hexText) {
  // At most 16 hex digits; anything else (empty, other characters, too long)
  // is not a handle.
  if (hexText == nullptr || *hexText == '\0') return;
  std::uint64_t v = 0;
  int digits = 0;
  for (const char* p = hexText; *p != '\0'; ++p) {
    char c = *p;
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return;
    // Sixteen digits of four bits fill the 64-bit value; a seventeenth would push the top digit
    // out. Leading zeros count towards the limit.
    if (++digits > 16) return;
    // For "2F", v becomes 2 and then 2 * 16 + 15 = 47. mValue is set only after the whole text has
    // passed, so a bad character late in it still leaves the null handle.
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  mValue = v;
}

void AcDbHandle::getIntoAsciiBuffer(char* buf, std::size_t len) const {
  if (buf == nullptr || len < 17) return;
  std::snprintf(buf, len, "%llX", static_cast<unsigned long long>(mValue));
}

std::string AcDbHandle::asText() const {
  // Exactly the length getIntoAsciiBuffer demands: with a smaller buffer it would write nothing
  // and the return would read uninitialized characters. The null handle gives "0".
  char buf[17];
  getIntoAsciiBuffer(buf, sizeof buf);
  return buf;
}

// --- the object and its open state ---------------------------------------------

void* AcDbObject::operator new(std::size_t bytes) {
  if (void* p = arenaAllocateOnThread(bytes)) return p;
  return ::operator new(bytes);
}

void AcDbObject::operator delete(void* p, std::size_t bytes) {
  // arenaRelease answers whether it took the block back; only a block it declines goes to the
  // general heap, matching the two sources in operator new.
  if (p == nullptr || arenaRelease(p, bytes)) return;
  ::operator delete(p);  // the sized form is not declared where sized deallocation is off
}

// A new object is write-enabled until it is added to a database; then it stays
// open for write until its first close.
AcDbObject::AcDbObject() : mWriter(true) {}

AcDbObject::~AcDbObject() = default;

// The open state (mWriter, mReaders, mUndoPending) and mBodyChanged are not listed, so they take
// their defaults and the copy starts closed. XData is copied in depth, into the default memory
// resource as pmr copies are, while the source record pointer is shared.
AcDbObject::AcDbObject(const AcDbObject& other)
    : AcRxObject(other),
      mId(other.mId),
      mHandle(other.mHandle),
      mErased(other.mErased),
      mModified(other.mModified),
      mBodyModified(other.mBodyModified),
      mXData(other.mXData ? std::make_unique<XDataEntries>(*other.mXData) : nullptr),
      mSource(other.mSource),
      mOwnerSlot(other.mOwnerSlot) {}

void AcDbObject::assertReadEnabled() const {
  if (!isReadEnabled()) hostFatal("an object that is not open was read (assertReadEnabled)");
}

void AcDbObject::assertWriteEnabled() {
  if (!mWriter) hostFatal("an object that is not open for write was changed (assertWriteEnabled)");
  // Runs before the flags change and before the calling setter assigns anything, so the undo log
  // sees the object's earlier state.
  if (mUndoPending) dbUndoBeforeChange(*this);
  mModified = true;
  mBodyChanged = true;
}

Acad::ErrorStatus AcDbObject::upgradeOpen() {
  if (hostFaultFires(HostFaultKind::kUpgradeOpen)) return Acad::eHostFaultInjected;
  if (mWriter) return Acad::eWasOpenForWrite;
  if (mReaders == 0) return Acad::eNotOpenForRead;
  if (mReaders > 1) return Acad::eHadMultipleReaders;
  if (dbOnLockedLayer(*this)) return Acad::eOnLockedLayer;
  // Reached only once every refusal is past, so a failed upgrade leaves the log and the open state
  // alone. The count kept by hostCountOpen stays as it is, since one open is exchanged for
  // another.
  dbUndoNoteWrite(*this);
  mReaders = 0;
  mWriter = true;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbObject::downgradeOpen() {
  // An object not yet in a database stays write-enabled; it cannot be downgraded.
  if (!mWriter || database() == nullptr) return Acad::eWasNotOpenForWrite;
  mWriter = false;
  mUndoPending = false;
  mReaders = 1;
  dbWriteOpenEnded(*this);
  return Acad::eOk;
}

Acad::ErrorStatus AcDbObject::close() {
  if (database() == nullptr) hostFatal("close() of an object that is not in a database");
  if (mWriter) {
    mWriter = false;
    // Cleared with the writer flag, so a pending undo copy does not carry over into a later
    // write-open.
    mUndoPending = false;
    hostCountOpen(-1);
    dbWriteOpenEnded(*this);
    return Acad::eOk;
  }
  if (mReaders == 0) hostFatal("close() of an object that is not open");
  --mReaders;
  hostCountOpen(-1);
  return Acad::eOk;
}

Acad::ErrorStatus AcDbObject::erase(bool erasing) {
  assertWriteEnabled();
  if (database() == nullptr) return Acad::eNotApplicable;
  // Asking for the state the object already has is an error in both directions, so dbEraseChanged
  // hears of real changes only.
  if (erasing == mErased) return erasing ? Acad::eWasErased : Acad::eNotApplicable;
  mErased = erasing;
  dbEraseChanged(*this, erasing);
  return Acad::eOk;
}

Acad::ErrorStatus acdbOpenAcDbObject(AcDbObject*& pObj, AcDbObjectId id, AcDb::OpenMode mode,
                                     bool openErased) {
  // Set first, so that each failing return below leaves the caller a null pointer.
  pObj = nullptr;
  if (hostFaultFires(HostFaultKind::kOpen)) return Acad::eHostFaultInjected;
  if (id.isNull()) return Acad::eNullObjectId;
  AcDbObject* obj = dbObjectOf(id);
  if (obj == nullptr) return Acad::eNullObjectId;
  if (obj->isErased() && !openErased) return Acad::eWasErased;
  // References to the object's own private fields: changing them here is what opens it.
  std::uint16_t& readers = HostObjectAccess::readers(*obj);
  bool& writer = HostObjectAccess::writer(*obj);
  if (writer) return Acad::eWasOpenForWrite;
  if (mode == AcDb::kForWrite) {
    if (readers > 0) return Acad::eWasOpenForRead;
    // An entity on a locked layer can be read but not changed.
    if (dbOnLockedLayer(*obj)) return Acad::eOnLockedLayer;
    dbUndoNoteWrite(*obj);
    writer = true;
  } else {
    // kForNotify is not modelled: it opens like a read.
    if (readers >= kMaxReaders) return Acad::eAtMaxReaders;
    ++readers;
  }
  // Counted only after every check has passed; close() takes the one back, whichever mode was
  // opened.
  hostCountOpen(1);
  pObj = obj;
  return Acad::eOk;
}

Acad::ErrorStatus acdbOpenObject(AcDbObject*& pObj, AcDbObjectId id, AcDb::OpenMode mode,
                                 bool openErased) {
  return acdbOpenAcDbObject(pObj, id, mode, openErased);
}

// A peek adds a reader directly, past the open rules: no limit, no writer or erased check, and no
// hostCountOpen. While it lasts, a write-open is refused with eWasOpenForRead, and the destructor
// must take the reader back.
HostPeek::HostPeek(const AcDbObject* obj) : mObj(const_cast<AcDbObject*>(obj)) {
  if (mObj != nullptr) ++HostObjectAccess::readers(*mObj);
}

HostPeek::~HostPeek() {
  if (mObj != nullptr) --HostObjectAccess::readers(*mObj);
}
