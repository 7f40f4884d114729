// The drawing database: its objects by slot, adding them, the change journal
// and the hooks the undo log (undo.cpp) reaches them by, which databases are
// live, and the working drawing. The handle map, the symbol tables, the type
// lists and the spatial index have their own files; database_impl.h holds
// the state they share.
#include "host/db/database.h"

#include <algorithm>
#include <unordered_set>

#include "host/db/database_impl.h"
#include "host/db/db_internal.h"
#include "host/db/huge_pages.h"
#include "host/db/symbol_tables.h"
#include "host/db/undo_log.h"
#include "host/host_internal.h"

namespace {

std::unordered_set<const AcDbDatabase*>& liveDatabases() {
  static std::unordered_set<const AcDbDatabase*> live;
  return live;
}

// The database last found live: every id lookup asks, and nearly all name
// the same drawing, so this spares the set's hashing.
const AcDbDatabase* gLastLive = nullptr;

AcDbDatabase* gCurDwg = nullptr;

}  // namespace

bool dbIsLive(const AcDbDatabase* db) {
  if (db == nullptr) return false;
  if (db == gLastLive) return true;
  if (liveDatabases().count(db) == 0) return false;
  gLastLive = db;
  return true;
}

void dbReserve(AcDbDatabase& db, std::size_t objects) {
  DbImpl& impl = implOf(db);
  impl.objects.reserve(objects);
  impl.handles.reserve(objects);
  impl.modifiedStamp.reserve(objects);
  impl.byHandle.reserve(objects, impl.handles);
  populateLargeArrays(
      {{impl.objects.data(), impl.objects.capacity() * sizeof(impl.objects[0])},
       {impl.handles.data(), impl.handles.capacity() * sizeof(impl.handles[0])},
       {impl.modifiedStamp.data(), impl.modifiedStamp.capacity() * sizeof(impl.modifiedStamp[0])}});
}

void dbReserveEntities(AcDbObjectId block, std::size_t entities) {
  if (auto* btr = AcDbBlockTableRecord::cast(dbObjectOf(block))) btr->reserveEntities(entities);
}

AcDbObject* dbObjectOf(AcDbObjectId id) {
  AcDbDatabase* db = id.database();
  if (!dbIsLive(db)) return nullptr;
  return db->objectAt(id.slot());
}

void dbPrefetchObject(AcDbObjectId id) {
  const AcDbDatabase* db = id.database();
  if (db != nullptr && id.slot() < db->slotCount()) {
    if (const auto* obj = reinterpret_cast<const char*>(db->objectAt(id.slot()))) {
      __builtin_prefetch(obj);
      __builtin_prefetch(obj + 64);
    }
  }
}

void dbWriteOpenEnded(AcDbObject& obj) {
  AcDbDatabase* db = obj.database();
  if (db == nullptr) return;
  DbImpl& impl = implOf(*db);
  if (impl.reading) {
    // What was read is the starting state, and the index boxes all of it
    // once reading ends (dbSetReading): nothing to note here.
    obj.clearModified();
    HostObjectAccess::bodyChanged(obj) = false;
    return;
  }
  HostChangeJournal& j = impl.journal;
  if (j.modified.size() != impl.journalListed) {
    ++impl.journalRound;
    for (AcDbObjectId id : j.modified)
      if (id.database() == db && id.slot() < impl.modifiedStamp.size())
        impl.modifiedStamp[id.slot()] = impl.journalRound;
  }
  std::uint32_t& stamp = impl.modifiedStamp[obj.objectId().slot()];
  if (stamp != impl.journalRound) {
    stamp = impl.journalRound;
    j.modified.push_back(obj.objectId());
  }
  impl.journalListed = j.modified.size();
  // A write-open that only set XData leaves the extents as they were.
  bool& bodyChanged = HostObjectAccess::bodyChanged(obj);
  if (bodyChanged) {
    HostObjectAccess::bodyModified(obj) = true;
    noteGeometryChange(obj);
  }
  bodyChanged = false;
}

UndoLog& dbUndoLog(AcDbDatabase& db) { return implOf(db).undo; }

ObjectArena& dbObjectArena(AcDbDatabase& db) { return implOf(db).arena; }

XDataEntries& HostObjectAccess::xDataToWrite(AcDbObject& o) {
  if (!o.mXData) {
    AcDbDatabase* db = o.database();
    o.mXData = db != nullptr ? std::make_unique<XDataEntries>(&implOf(*db).xDataArena)
                             : std::make_unique<XDataEntries>();
  }
  return *o.mXData;
}

std::unique_ptr<AcDbObject>& dbSlotObject(AcDbDatabase& db, std::uint32_t slot) {
  return implOf(db).objects[slot];
}

void dbNoteChange(AcDbObject& obj) { noteGeometryChange(obj); }

void dbSetHandseedExactly(AcDbDatabase& db, std::uint64_t handseed) {
  implOf(db).handseed = handseed;
}

void dbEraseChanged(AcDbObject& obj, bool erased) {
  AcDbDatabase* db = obj.database();
  if (db == nullptr) return;
  HostChangeJournal& j = implOf(*db).journal;
  (erased ? j.erased : j.unerased).push_back(obj.objectId());
  noteGeometryChange(obj);
}

// --- the database --------------------------------------------------------------

namespace {

template <class Record>
Record* newNamedRecord(const char* name) {
  auto* rec = new Record();
  rec->setName(name);
  return rec;
}

void addClosed(AcDbDatabase& db, AcDbObject* obj) {
  AcDbObjectId id;
  db.addObject(id, obj, AcDbObjectId::kNull);
  obj->close();
}

}  // namespace

AcDbDatabase::AcDbDatabase(bool buildDefaultDrawing) : mImpl(std::make_unique<Impl>()) {
  liveDatabases().insert(this);
  if (!buildDefaultDrawing) return;
  addClosed(*this, newNamedRecord<AcDbBlockTableRecord>("*Model_Space"));
  addClosed(*this, newNamedRecord<AcDbBlockTableRecord>("*Paper_Space"));
  auto* layer0 = newNamedRecord<AcDbLayerTableRecord>("0");
  AcCmColor white;
  white.setColorIndex(7);
  layer0->setColor(white);
  addClosed(*this, layer0);
  addClosed(*this, newNamedRecord<AcDbLinetypeTableRecord>("ByBlock"));
  addClosed(*this, newNamedRecord<AcDbLinetypeTableRecord>("ByLayer"));
  addClosed(*this, newNamedRecord<AcDbLinetypeTableRecord>("Continuous"));
  addClosed(*this, newNamedRecord<AcDbRegAppTableRecord>("ACAD"));
  mImpl->journal = HostChangeJournal{};
}

AcDbDatabase::~AcDbDatabase() {
  // The previous selection set names this drawing by address; a later drawing
  // at the same address must not inherit it.
  hostForgetDatabase(this);
  liveDatabases().erase(this);
  if (gLastLive == this) gLastLive = nullptr;
  if (gCurDwg == this) gCurDwg = nullptr;
}

Acad::ErrorStatus AcDbDatabase::addObject(AcDbObjectId& id, AcDbObject* obj, AcDbObjectId owner,
                                          AcDbHandle handle) {
  if (obj == nullptr) return Acad::eNullObjectPointer;
  if (obj->database() != nullptr) return Acad::eAlreadyInDb;
  Impl& impl = *mImpl;
  SymbolNames* names = nullptr;
  std::vector<AcDbObjectId>* table = tableFor(impl, obj, names);
  if (table != nullptr) {
    const char* name = AcDbSymbolTableRecord::cast(obj)->getNameConst();
    if (*name != '\0' && !findByName(*this, *names, name).isNull()) return Acad::eDuplicateKey;
  }

  // One probe finds whether the stored handle is free and, when it is, the
  // cell it goes in: loading a drawing adds every object through here.
  HandleTable& byHandle = impl.byHandle;
  byHandle.makeRoom(impl.handles);
  std::uint64_t h = handle.value();
  std::size_t cell = h == 0 ? 0 : byHandle.probe(h, impl.handles);
  if (h == 0 || byHandle.cells[cell] != 0) {
    for (;;) {
      cell = byHandle.probe(impl.handseed, impl.handles);
      if (byHandle.cells[cell] == 0) break;
      ++impl.handseed;
    }
    h = impl.handseed;
  }
  auto slot = static_cast<std::uint32_t>(impl.objects.size());
  // Used from a local below: read back through the reference, the id would
  // wait on the stores just made to it.
  const AcDbObjectId added(this, slot);
  id = added;
  HostObjectAccess::place(*obj, added, owner, AcDbHandle(h));
  HostObjectAccess::writer(*obj) = true;
  HostObjectAccess::readers(*obj) = 0;
  impl.objects.emplace_back(obj);
  impl.handles.push_back(h);
  impl.modifiedStamp.push_back(0);
  byHandle.fill(cell, slot);
  impl.handseed = std::max(impl.handseed, h + 1);
  hostCountOpen(1);

  if (table != nullptr) {
    table->push_back(added);
    names->note(AcDbSymbolTableRecord::cast(obj)->getNameConst(), slot);
    if (table == &impl.regapps)
      impl.lastRegApp = AcDbObjectId::kNull;  // a name may now be found twice
    if (auto* btr = AcDbBlockTableRecord::cast(obj)) {
      if (impl.modelSpace.isNull() && sameSymbolName("*Model_Space", btr->getNameConst()))
        impl.modelSpace = added;
      if (impl.paperSpace.isNull() && sameSymbolName("*Paper_Space", btr->getNameConst()))
        impl.paperSpace = added;
    }
  }
  if (auto* ent = AcDbEntity::cast(obj)) {
    if (auto* btr = AcDbBlockTableRecord::cast(dbObjectOf(owner))) btr->mEntities.push_back(slot);
    noteSlot(impl, typeListFor(impl, ent->dxfName()), slot);
  }
  for (const XDataEntry& e : obj->xDataEntries()) noteSlot(impl, impl.byApp[upperKey(e.app)], slot);
  if (!impl.reading) {
    impl.journal.added.push_back(added);
    noteGeometryChange(*obj);
    if (impl.undo.recording) dbUndoNoteAdd(*this, slot);
  }
  return Acad::eOk;
}

std::uint32_t AcDbDatabase::slotCount() const {
  return static_cast<std::uint32_t>(mImpl->objects.size());
}

AcDbObject* AcDbDatabase::objectAt(std::uint32_t slot) const {
  return slot < mImpl->objects.size() ? mImpl->objects[slot].get() : nullptr;
}

AcDbObjectId AcDbDatabase::modelSpaceId() const { return mImpl->modelSpace; }
AcDbObjectId AcDbDatabase::paperSpaceId() const { return mImpl->paperSpace; }

void AcDbDatabase::setExtNames(bool extNames) { mImpl->extNames = extNames; }
bool AcDbDatabase::extNames() const { return mImpl->extNames; }

AcDbObjectId AcDbDatabase::lastEntity() const {
  const auto* ms = AcDbBlockTableRecord::cast(objectAt(mImpl->modelSpace.slot()));
  if (mImpl->modelSpace.isNull() || ms == nullptr) return AcDbObjectId::kNull;
  for (auto it = ms->mEntities.rbegin(); it != ms->mEntities.rend(); ++it) {
    const AcDbObject* obj = objectAt(*it);
    if (obj != nullptr && !obj->isErased()) return AcDbObjectId(ms->database(), *it);
  }
  return AcDbObjectId::kNull;
}

HostChangeJournal& AcDbDatabase::journal() { return mImpl->journal; }

std::shared_ptr<dxf::Document> AcDbDatabase::sourceDocument() const { return mImpl->source; }
void AcDbDatabase::setSourceDocument(std::shared_ptr<dxf::Document> doc) {
  mImpl->source = std::move(doc);
}

AcDbDatabase* acdbCurDwg() { return gCurDwg; }
void hostSetCurDwg(AcDbDatabase* db) { gCurDwg = db; }
