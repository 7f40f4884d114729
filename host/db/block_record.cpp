// Symbol table records, block definitions and their iterator.
#include <cstring>

#include "host/db/block.h"
#include "host/db/database.h"
#include "host/db/db_internal.h"

// Gives symbol table records their names and block definitions their entities, and walks those
// entities. Renaming and appending both lean on the database: setName asks it for a clash before
// storing the name, and appendAcDbEntity hands the entity to addObject, which pushes its slot onto
// the record's list. The iterator copies nothing: it keeps the record and an index and reads the
// list afresh on each call. The record must therefore outlive it, and a forward walk also reaches
// entities appended on the way.
ACRX_DEFINE_MEMBERS(AcDbSymbolTableRecord, AcDbObject)
ACRX_DEFINE_MEMBERS(AcDbLayerTableRecord, AcDbSymbolTableRecord)
ACRX_DEFINE_MEMBERS(AcDbLinetypeTableRecord, AcDbSymbolTableRecord)
ACRX_DEFINE_MEMBERS(AcDbRegAppTableRecord, AcDbSymbolTableRecord)
ACRX_DEFINE_MEMBERS(AcDbBlockTableRecord, AcDbSymbolTableRecord)

namespace {

// The id of another record of the same table with that name, if any.
AcDbObjectId sameNamedRecord(const AcDbSymbolTableRecord& rec, const char* name) {
  const AcDbDatabase* db = rec.database();
  // A record outside a database has no table to clash with; addObject checks its name when it is
  // added.
  if (db == nullptr) return AcDbObjectId::kNull;
  if (AcDbBlockTableRecord::cast(&rec)) return db->blockTableRecordId(name);
  if (AcDbLayerTableRecord::cast(&rec)) return db->layerId(name);
  if (AcDbLinetypeTableRecord::cast(&rec)) return db->linetypeId(name);
  if (AcDbRegAppTableRecord::cast(&rec)) return db->regAppId(name);
  return AcDbObjectId::kNull;
}

}  // namespace

// eInvalidInput for a null name; eDuplicateKey when another record of the
// table has it already (names compared without regard to case).
Acad::ErrorStatus AcDbSymbolTableRecord::setName(const char* name) {
  assertWriteEnabled();
  if (name == nullptr) return Acad::eInvalidInput;
  AcDbObjectId other = sameNamedRecord(*this, name);
  // The lookup may find this very record, which is no clash: "walls" can be renamed to "WALLS".
  if (!other.isNull() && other != objectId()) return Acad::eDuplicateKey;
  mName = name;
  dbSymbolRenamed(*this);
  return Acad::eOk;
}

// Fields are copied by hand here, so a new one must be added to the initialisers or copies will
// lack it.
AcDbBlockTableRecord::AcDbBlockTableRecord(const AcDbBlockTableRecord& other)
    : AcDbSymbolTableRecord(other), mOrigin(other.mOrigin) {}

void AcDbBlockTableRecord::reserveEntities(std::size_t more) {
  mEntities.reserve(mEntities.size() + more);
  // Address and capacity are read after the reserve, which may have moved the array.
  populateLargeArrays({{mEntities.data(), mEntities.capacity() * sizeof(std::uint32_t)}});
}

Acad::ErrorStatus AcDbBlockTableRecord::setOrigin(const AcGePoint3d& p) {
  assertWriteEnabled();
  mOrigin = p;
  return Acad::eOk;
}

bool AcDbBlockTableRecord::isLayout() const {
  const char* name = getNameConst();
  // Model space must match in full, paper space by its first 12 characters, so "*Paper_Space0" is
  // a layout too. The length test comes first because the 12-character copy would read past the
  // end of a shorter name.
  return sameSymbolName("*Model_Space", name) ||
         (std::strlen(name) >= 12 && sameSymbolName("*Paper_Space", std::string(name, 12).c_str()));
}

// On eOk the database owns the entity; on an error it is still the caller's.
Acad::ErrorStatus AcDbBlockTableRecord::appendAcDbEntity(AcDbObjectId& id, AcDbEntity* entity) {
  assertWriteEnabled();
  if (entity == nullptr) return Acad::eNullEntityPointer;
  if (entity->database() != nullptr) return Acad::eAlreadyInDb;
  if (database() == nullptr) return Acad::eNullObjectId;
  // The database appends an entity added under a block table record to it.
  return database()->addObject(id, entity, objectId());
}

Acad::ErrorStatus AcDbBlockTableRecord::appendAcDbEntity(AcDbEntity* entity) {
  AcDbObjectId id;
  return appendAcDbEntity(id, entity);
}

Acad::ErrorStatus AcDbBlockTableRecord::newIterator(AcDbBlockTableRecordIterator*& iterator,
                                                    bool atBeginning, bool skipDeleted) const {
  assertReadEnabled();
  iterator = new AcDbBlockTableRecordIterator(this, atBeginning, skipDeleted);
  return Acad::eOk;
}

// --- iterator --------------------------------------------------------------------

namespace {

bool erasedAt(const AcDbBlockTableRecord* owner, long index) {
  // A slot without an object counts as erased, so skipping walks pass over it.
  const AcDbObject* obj = dbObjectOf(owner->entityIds()[std::size_t(index)]);
  return obj == nullptr || obj->isErased();
}

}  // namespace

AcDbBlockTableRecordIterator::AcDbBlockTableRecordIterator(const AcDbBlockTableRecord* owner,
                                                           bool atBeginning, bool skipDeleted)
    : mOwner(owner), mIndex(0) {
  start(atBeginning, skipDeleted);
}

void AcDbBlockTableRecordIterator::start(bool atBeginning, bool skipDeleted) {
  long n = long(mOwner->entityIds().size());
  // With an empty list this gives 0 or -1, and done() holds for both.
  mIndex = atBeginning ? 0 : n - 1;
  while (skipDeleted && !done() && erasedAt(mOwner, mIndex)) mIndex += atBeginning ? 1 : -1;
}

bool AcDbBlockTableRecordIterator::done() const {
  return mIndex < 0 || mIndex >= long(mOwner->entityIds().size());
}

void AcDbBlockTableRecordIterator::step(bool forward, bool skipDeleted) {
  // A finished walk stays finished: stepping back from the end does not return to the last entity,
  // only start() does.
  if (done()) return;
  // Moves at least once: with entities 1 and 2 of four erased, a step from 0 lands on 3, or on 1
  // when skipDeleted is false.
  do {
    mIndex += forward ? 1 : -1;
  } while (skipDeleted && !done() && erasedAt(mOwner, mIndex));
}

Acad::ErrorStatus AcDbBlockTableRecordIterator::getEntityId(AcDbObjectId& entityId) const {
  if (done()) return Acad::eInvalidIndex;
  entityId = mOwner->entityIds()[std::size_t(mIndex)];
  return Acad::eOk;
}

Acad::ErrorStatus AcDbBlockTableRecordIterator::getEntity(AcDbEntity*& entity,
                                                          AcDb::OpenMode openMode,
                                                          bool openErasedEntity) const {
  // Cleared first, so the caller gets null when the walk is done.
  entity = nullptr;
  AcDbObjectId id;
  Acad::ErrorStatus es = getEntityId(id);
  if (es != Acad::eOk) return es;
  return acdbOpenAcDbEntity(entity, id, openMode, openErasedEntity);
}
