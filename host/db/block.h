// Block definitions (block table records), their iterator, and block
// references (INSERT) with attributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "host/db/entity.h"
#include "host/db/huge_pages.h"

class AcDbBlockTableRecordIterator;

// Symbol table records: a name, compared without regard to letter case.
class HOST_API AcDbSymbolTableRecord : public AcDbObject {
 public:
  ACRX_DECLARE_MEMBERS(AcDbSymbolTableRecord)
  const char* getNameConst() const { return mName.c_str(); }
  Acad::ErrorStatus setName(const char* name);

 private:
  std::string mName;
};

class HOST_API AcDbLayerTableRecord : public AcDbSymbolTableRecord {
 public:
  ACRX_DECLARE_MEMBERS(AcDbLayerTableRecord)
  AcCmColor color() const { return mColor; }  // always an index colour
  void setColor(const AcCmColor& c) {
    assertWriteEnabled();
    mColor = c;
  }
  const std::string& linetypeName() const { return mLinetype; }
  void setLinetypeName(const std::string& name) {
    assertWriteEnabled();
    mLinetype = name;
  }
  bool isOff() const { return mOff; }
  void setIsOff(bool off) {
    assertWriteEnabled();
    mOff = off;
  }
  // The record's DXF flags (group 70): 1 frozen, 2 frozen in new viewports,
  // 4 locked; the other bits are kept as read.
  bool isFrozen() const { return (mFlags & kFrozen) != 0; }
  void setIsFrozen(bool frozen) { setFlag(kFrozen, frozen); }
  bool isLocked() const { return (mFlags & kLocked) != 0; }
  void setIsLocked(bool locked) { setFlag(kLocked, locked); }
  int flags() const { return mFlags; }  // host side, for the file
  void loadFlags(int flags) { mFlags = flags; }

 private:
  static constexpr int kFrozen = 1, kLocked = 4;
  void setFlag(int bit, bool on) {
    assertWriteEnabled();
    mFlags = on ? (mFlags | bit) : (mFlags & ~bit);
  }
  AcCmColor mColor;
  std::string mLinetype = "Continuous";
  bool mOff = false;
  int mFlags = 0;
};

class HOST_API AcDbLinetypeTableRecord : public AcDbSymbolTableRecord {
 public:
  ACRX_DECLARE_MEMBERS(AcDbLinetypeTableRecord)
};

class HOST_API AcDbRegAppTableRecord : public AcDbSymbolTableRecord {
 public:
  ACRX_DECLARE_MEMBERS(AcDbRegAppTableRecord)
};

// The entities of a block table record, in the order they were added: the
// slots of the record's own database, 4 bytes each where an id takes 16 (a
// model space holds every entity of the drawing). Read as ids.
class HOST_API EntityIdList {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = AcDbObjectId;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = AcDbObjectId;
    Iterator(AcDbDatabase* db, const std::uint32_t* at) : mDb(db), mAt(at) {}
    AcDbObjectId operator*() const { return AcDbObjectId(mDb, *mAt); }
    Iterator& operator++() { return ++mAt, *this; }
    Iterator operator++(int) { return Iterator(mDb, mAt++); }
    bool operator==(const Iterator& o) const { return mAt == o.mAt; }
    bool operator!=(const Iterator& o) const { return mAt != o.mAt; }

   private:
    AcDbDatabase* mDb;
    const std::uint32_t* mAt;
  };
  EntityIdList(AcDbDatabase* db, const SlotArray<std::uint32_t>& slots) : mDb(db), mSlots(&slots) {}
  std::size_t size() const { return mSlots->size(); }
  bool empty() const { return mSlots->empty(); }
  AcDbObjectId operator[](std::size_t i) const { return AcDbObjectId(mDb, (*mSlots)[i]); }
  Iterator begin() const { return Iterator(mDb, mSlots->data()); }
  Iterator end() const { return Iterator(mDb, mSlots->data() + mSlots->size()); }
  std::vector<AcDbObjectId> toVector() const { return std::vector<AcDbObjectId>(begin(), end()); }

 private:
  AcDbDatabase* mDb;
  const SlotArray<std::uint32_t>* mSlots;
};

// A block definition: its entities in stored order, and its base point.
// Model space ("*Model_Space") and paper space ("*Paper_Space") are ones too.
class HOST_API AcDbBlockTableRecord : public AcDbSymbolTableRecord {
 public:
  ACRX_DECLARE_MEMBERS(AcDbBlockTableRecord)
  AcDbBlockTableRecord() = default;
  AcGePoint3d origin() const { return mOrigin; }
  Acad::ErrorStatus setOrigin(const AcGePoint3d& p);
  bool isLayout() const;  // model or paper space

  // Adds an entity that is not yet in a database; it gets an id and a handle,
  // and stays open for write: the caller closes it. eAlreadyInDb otherwise.
  // The record must be open for write.
  Acad::ErrorStatus appendAcDbEntity(AcDbObjectId& id, AcDbEntity* entity);
  Acad::ErrorStatus appendAcDbEntity(AcDbEntity* entity);
  // A new iterator, which the caller deletes. The record must be open for read.
  Acad::ErrorStatus newIterator(AcDbBlockTableRecordIterator*& iterator, bool atBeginning = true,
                                bool skipDeleted = true) const;
  EntityIdList entityIds() const { return EntityIdList(database(), mEntities); }  // host side
  void reserveEntities(std::size_t more);  // host side: room for a drawing's entities being read

 private:
  friend class AcDbDatabase;
  friend struct HostUndoCopy;  // copies all but the entity list, which stays with the live record
  AcDbBlockTableRecord(const AcDbBlockTableRecord& other);
  AcGePoint3d mOrigin;
  SlotArray<std::uint32_t> mEntities;  // slots
};

class HOST_API AcDbBlockTableRecordIterator {
 public:
  void start(bool atBeginning = true, bool skipDeleted = true);
  bool done() const;
  void step(bool forward = true, bool skipDeleted = true);
  Acad::ErrorStatus getEntityId(AcDbObjectId& entityId) const;
  // Opens the current entity, as acdbOpenAcDbEntity.
  Acad::ErrorStatus getEntity(AcDbEntity*& entity, AcDb::OpenMode openMode,
                              bool openErasedEntity = false) const;

 private:
  friend class AcDbBlockTableRecord;
  AcDbBlockTableRecordIterator(const AcDbBlockTableRecord* owner, bool atBeginning,
                               bool skipDeleted);
  const AcDbBlockTableRecord* mOwner;
  long mIndex;
};

class HOST_API AcDbBlockReference : public AcDbEntity {
 public:
  ACRX_DECLARE_MEMBERS(AcDbBlockReference)
  AcDbBlockReference();
  AcDbBlockReference(const AcGePoint3d& position, AcDbObjectId blockTableRecord);

  AcDbObjectId blockTableRecord() const;
  Acad::ErrorStatus setBlockTableRecord(AcDbObjectId id);
  AcGePoint3d position() const;  // world
  Acad::ErrorStatus setPosition(const AcGePoint3d& p);
  AcGeScale3d scaleFactors() const;
  Acad::ErrorStatus setScaleFactors(const AcGeScale3d& s);  // eInvalidInput for a zero factor
  // Host side, for the reader: the factors as the file holds them, zero ones
  // included. Such a reference has no extents but can still be moved.
  void loadScaleFactors(const AcGeScale3d& s) { mScale = s; }
  double rotation() const;  // radians
  Acad::ErrorStatus setRotation(double r);
  AcGeVector3d normal() const;
  Acad::ErrorStatus setNormal(const AcGeVector3d& n);
  // Block-definition coordinates to world: translate by -origin, scale, rotate
  // about the normal, translate to the position, then OCS to world.
  AcGeMatrix3d blockTransform() const;
  // The tight world box of the placed geometry (arcs and bulges by their true
  // extent), nested blocks included; eInvalidExtents when there is none.
  Acad::ErrorStatus geomExtentsBestFit(
      AcDbExtents& extents, const AcGeMatrix3d& parentXform = AcGeMatrix3d::kIdentity) const;

  // Attributes (ATTRIB entities owned by this reference, ended by a SEQEND).
  Acad::ErrorStatus appendAttribute(AcDbObjectId& id,
                                    AcDbEntity* attribute);  // stays open for write
  // Host side, for the drawing reader: as appendAttribute, under the handle the
  // file gives it (a null or used handle takes a fresh one). In host/dxf.
  Acad::ErrorStatus appendLoadedAttribute(AcDbObjectId& id, AcDbEntity* attribute,
                                          AcDbHandle handle);
  const std::vector<AcDbObjectId>& attributeIds() const { return mAttributes; }  // host side

  Acad::ErrorStatus transformBy(const AcGeMatrix3d& xform) override;  // attributes follow
  Acad::ErrorStatus getGeomExtents(AcDbExtents& extents) const override;
  bool meetsRect(const HostRect& rect, const AcGeTol& tol) const override;
  bool insideRect(const HostRect& rect, const AcGeTol& tol) const override;
  const char* dxfName() const override { return "INSERT"; }

 private:
  AcDbObjectId mBlock;
  AcGePoint3d mPosition;
  AcGeScale3d mScale;
  double mRotation = 0.0;
  CompactNormal mNormal;
  std::vector<AcDbObjectId> mAttributes;
};
