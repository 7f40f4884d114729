// The drawing database: objects by slot, handles, the symbol tables, the
// change journal and the model-space spatial index.
#include "host/db/database.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

// Boost.Geometry pulls in a header its own library has deprecated.
#define BOOST_ALLOW_DEPRECATED_HEADERS
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include "host/db/db_internal.h"
#include "host/host_internal.h"

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using IndexPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using IndexBox = bg::model::box<IndexPoint>;
using IndexValue = std::pair<IndexBox, std::uint32_t>;

std::unordered_set<const AcDbDatabase*>& liveDatabases() {
  static std::unordered_set<const AcDbDatabase*> live;
  return live;
}

AcDbDatabase* gCurDwg = nullptr;

// Below this many pending boxes an empty tree is filled by insertion; above,
// by the packing constructor, which builds a million boxes in a fraction of
// the time and gives a better tree.
constexpr std::size_t kBulkLoadThreshold = 1024;

}  // namespace

bool sameSymbolName(const std::string& a, const char* b) {
  if (b == nullptr) return false;
  std::size_t n = std::strlen(b);
  if (n != a.size()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The x-y boxes of model-space entities, refreshed lazily: changes only mark
// a slot dirty, and the next query recomputes the dirty boxes. A block
// definition that changes makes every model-space INSERT dirty, since any of
// them may show it.
struct ModelSpaceIndex {
  bgi::rtree<IndexValue, bgi::rstar<16>> tree;
  std::vector<IndexBox> boxes;      // by slot: the box the tree holds
  std::vector<char> inTree;         // by slot
  std::vector<char> isDirty;        // by slot
  std::vector<std::uint32_t> dirty;
  bool insertsStale = false;

  void markDirty(std::uint32_t slot) {
    if (slot >= isDirty.size()) {
      isDirty.resize(slot + 1, 0);
      inTree.resize(slot + 1, 0);
      boxes.resize(slot + 1);
    }
    if (!isDirty[slot]) {
      isDirty[slot] = 1;
      dirty.push_back(slot);
    }
  }
};

struct AcDbDatabase::Impl {
  std::vector<std::unique_ptr<AcDbObject>> objects;
  std::unordered_map<std::uint64_t, std::uint32_t> byHandle;
  std::uint64_t handseed = 1;
  AcDbObjectId modelSpace;
  AcDbObjectId paperSpace;
  std::vector<AcDbObjectId> blocks, layers, linetypes, regapps;
  bool extNames = true;
  HostChangeJournal journal;
  std::unordered_set<std::uint32_t> modifiedSeen;
  std::shared_ptr<dxf::Document> source;
  ModelSpaceIndex index;
};

using DbImpl = HostObjectAccess::DbImpl;

namespace {

DbImpl& implOf(AcDbDatabase& db);

bool inModelSpace(const AcDbObject& obj) {
  AcDbDatabase* db = obj.database();
  return db != nullptr && !obj.ownerId().isNull() && obj.ownerId() == db->modelSpaceId();
}

// Marks whatever spatial entries a change of `obj` can move.
void noteGeometryChange(AcDbObject& obj) {
  AcDbDatabase* db = obj.database();
  if (db == nullptr) return;
  ModelSpaceIndex& index = implOf(*db).index;
  if (AcDbBlockTableRecord::cast(&obj) != nullptr) {
    if (obj.objectId() != db->modelSpaceId()) index.insertsStale = true;
    return;
  }
  if (AcDbEntity::cast(&obj) == nullptr) return;
  if (inModelSpace(obj)) {
    index.markDirty(obj.objectId().slot());
    return;
  }
  AcDbObject* owner = dbObjectOf(obj.ownerId());
  if (owner == nullptr) return;
  if (AcDbBlockReference::cast(owner) != nullptr && inModelSpace(*owner)) {
    index.markDirty(owner->objectId().slot());  // an attribute moved
  } else if (AcDbBlockTableRecord::cast(owner) != nullptr && owner->objectId() != db->modelSpaceId()) {
    index.insertsStale = true;
  }
}

// The box the index should hold for a slot, when it should hold one.
bool indexBoxOf(const AcDbDatabase& db, std::uint32_t slot, IndexBox& box) {
  const AcDbObject* obj = db.objectAt(slot);
  const AcDbEntity* ent = AcDbEntity::cast(obj);
  if (ent == nullptr || ent->isErased() || !inModelSpace(*ent)) return false;
  HostPeek peek(ent);
  AcDbExtents ext;
  if (ent->getGeomExtents(ext) != Acad::eOk) return false;
  box = IndexBox(IndexPoint(ext.minPoint().x, ext.minPoint().y),
                 IndexPoint(ext.maxPoint().x, ext.maxPoint().y));
  return true;
}

void flushIndex(const AcDbDatabase& db, DbImpl& impl) {
  ModelSpaceIndex& index = impl.index;
  if (index.insertsStale) {
    index.insertsStale = false;
    if (const auto* ms = AcDbBlockTableRecord::cast(db.objectAt(impl.modelSpace.slot()))) {
      for (AcDbObjectId id : ms->entityIds()) {
        if (AcDbBlockReference::cast(db.objectAt(id.slot())) != nullptr) index.markDirty(id.slot());
      }
    }
  }
  if (index.dirty.empty()) return;
  bool bulk = index.tree.empty() && index.dirty.size() >= kBulkLoadThreshold;
  std::vector<IndexValue> pending;
  for (std::uint32_t slot : index.dirty) {
    index.isDirty[slot] = 0;
    if (index.inTree[slot]) {
      index.tree.remove(IndexValue(index.boxes[slot], slot));
      index.inTree[slot] = 0;
    }
    IndexBox box;
    if (!indexBoxOf(db, slot, box)) continue;
    index.boxes[slot] = box;
    index.inTree[slot] = 1;
    if (bulk) pending.emplace_back(box, slot);
    else index.tree.insert(IndexValue(box, slot));
  }
  index.dirty.clear();
  if (bulk) index.tree = bgi::rtree<IndexValue, bgi::rstar<16>>(pending.begin(), pending.end());
}

}  // namespace

namespace {
DbImpl& implOf(AcDbDatabase& db) { return *HostObjectAccess::impl(db); }
}  // namespace

bool dbIsLive(const AcDbDatabase* db) { return db != nullptr && liveDatabases().count(db) != 0; }

AcDbObject* dbObjectOf(AcDbObjectId id) {
  AcDbDatabase* db = id.database();
  if (!dbIsLive(db)) return nullptr;
  return db->objectAt(id.slot());
}

void dbWriteOpenEnded(AcDbObject& obj) {
  AcDbDatabase* db = obj.database();
  if (db == nullptr) return;
  DbImpl& impl = implOf(*db);
  HostChangeJournal& j = impl.journal;
  // The host program clears the journal between commands; a shorter list
  // than the set means it was cleared.
  if (impl.modifiedSeen.size() != j.modified.size()) {
    impl.modifiedSeen.clear();
    for (AcDbObjectId id : j.modified) impl.modifiedSeen.insert(id.slot());
  }
  if (impl.modifiedSeen.insert(obj.objectId().slot()).second) j.modified.push_back(obj.objectId());
  noteGeometryChange(obj);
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
  mImpl->modifiedSeen.clear();
}

AcDbDatabase::~AcDbDatabase() {
  // The previous selection set names this drawing by address; a later drawing
  // at the same address must not inherit it.
  hostForgetDatabase(this);
  liveDatabases().erase(this);
  if (gCurDwg == this) gCurDwg = nullptr;
}

namespace {

// The table a symbol table record belongs to, by its class.
std::vector<AcDbObjectId>* tableFor(DbImpl& impl, const AcDbObject* obj) {
  if (AcDbBlockTableRecord::cast(obj)) return &impl.blocks;
  if (AcDbLayerTableRecord::cast(obj)) return &impl.layers;
  if (AcDbLinetypeTableRecord::cast(obj)) return &impl.linetypes;
  if (AcDbRegAppTableRecord::cast(obj)) return &impl.regapps;
  return nullptr;
}

AcDbObjectId findByName(const AcDbDatabase& db, const std::vector<AcDbObjectId>& table,
                        const char* name) {
  if (name == nullptr) return AcDbObjectId::kNull;
  for (AcDbObjectId id : table) {
    const auto* rec = AcDbSymbolTableRecord::cast(db.objectAt(id.slot()));
    if (rec != nullptr && !rec->isErased() && sameSymbolName(rec->getNameConst(), name)) return id;
  }
  return AcDbObjectId::kNull;
}

}  // namespace

Acad::ErrorStatus AcDbDatabase::addObject(AcDbObjectId& id, AcDbObject* obj, AcDbObjectId owner,
                                          AcDbHandle handle) {
  if (obj == nullptr) return Acad::eNullObjectPointer;
  if (obj->database() != nullptr) return Acad::eAlreadyInDb;
  Impl& impl = *mImpl;
  std::vector<AcDbObjectId>* table = tableFor(impl, obj);
  if (table != nullptr) {
    const char* name = AcDbSymbolTableRecord::cast(obj)->getNameConst();
    if (*name != '\0' && !findByName(*this, *table, name).isNull()) return Acad::eDuplicateKey;
  }

  std::uint64_t h = handle.value();
  if (h == 0 || impl.byHandle.count(h) != 0) {
    while (impl.byHandle.count(impl.handseed) != 0) ++impl.handseed;
    h = impl.handseed;
  }
  auto slot = static_cast<std::uint32_t>(impl.objects.size());
  id = AcDbObjectId(this, slot);
  HostObjectAccess::place(*obj, id, owner, AcDbHandle(h));
  HostObjectAccess::writer(*obj) = true;
  HostObjectAccess::readers(*obj) = 0;
  impl.objects.emplace_back(obj);
  impl.byHandle.emplace(h, slot);
  impl.handseed = std::max(impl.handseed, h + 1);
  hostCountOpen(1);

  if (table != nullptr) {
    table->push_back(id);
    if (auto* btr = AcDbBlockTableRecord::cast(obj)) {
      if (impl.modelSpace.isNull() && sameSymbolName("*Model_Space", btr->getNameConst()))
        impl.modelSpace = id;
      if (impl.paperSpace.isNull() && sameSymbolName("*Paper_Space", btr->getNameConst()))
        impl.paperSpace = id;
    }
  }
  if (AcDbEntity::cast(obj) != nullptr) {
    if (auto* btr = AcDbBlockTableRecord::cast(dbObjectOf(owner))) btr->mEntities.push_back(id);
  }
  impl.journal.added.push_back(id);
  noteGeometryChange(*obj);
  return Acad::eOk;
}

AcDbObjectId AcDbDatabase::getAcDbObjectId(const AcDbHandle& handle) const {
  auto it = mImpl->byHandle.find(handle.value());
  if (it == mImpl->byHandle.end()) return AcDbObjectId::kNull;
  return AcDbObjectId(const_cast<AcDbDatabase*>(this), it->second);
}

AcDbHandle AcDbDatabase::handseed() const { return AcDbHandle(mImpl->handseed); }

void AcDbDatabase::setHandseed(const AcDbHandle& h) {
  std::uint64_t floor = 1;
  for (const auto& [value, slot] : mImpl->byHandle) floor = std::max(floor, value + 1);
  mImpl->handseed = std::max(floor, h.value());
}

std::uint32_t AcDbDatabase::slotCount() const {
  return static_cast<std::uint32_t>(mImpl->objects.size());
}

AcDbObject* AcDbDatabase::objectAt(std::uint32_t slot) const {
  return slot < mImpl->objects.size() ? mImpl->objects[slot].get() : nullptr;
}

AcDbObjectId AcDbDatabase::modelSpaceId() const { return mImpl->modelSpace; }
AcDbObjectId AcDbDatabase::paperSpaceId() const { return mImpl->paperSpace; }

AcDbObjectId AcDbDatabase::blockTableRecordId(const char* name) const {
  return findByName(*this, mImpl->blocks, name);
}
AcDbObjectId AcDbDatabase::layerId(const char* name) const {
  return findByName(*this, mImpl->layers, name);
}
AcDbObjectId AcDbDatabase::linetypeId(const char* name) const {
  return findByName(*this, mImpl->linetypes, name);
}
AcDbObjectId AcDbDatabase::regAppId(const char* name) const {
  return findByName(*this, mImpl->regapps, name);
}

const std::vector<AcDbObjectId>& AcDbDatabase::blockTableRecords() const { return mImpl->blocks; }
const std::vector<AcDbObjectId>& AcDbDatabase::layers() const { return mImpl->layers; }
const std::vector<AcDbObjectId>& AcDbDatabase::regApps() const { return mImpl->regapps; }

void AcDbDatabase::setExtNames(bool extNames) { mImpl->extNames = extNames; }
bool AcDbDatabase::extNames() const { return mImpl->extNames; }

std::vector<AcDbObjectId> AcDbDatabase::modelSpaceCandidates(const HostRect& rect,
                                                             double widen) const {
  flushIndex(*this, *mImpl);
  double x0 = std::min(rect.lo.x, rect.hi.x) - widen, x1 = std::max(rect.lo.x, rect.hi.x) + widen;
  double y0 = std::min(rect.lo.y, rect.hi.y) - widen, y1 = std::max(rect.lo.y, rect.hi.y) + widen;
  IndexBox query(IndexPoint(x0, y0), IndexPoint(x1, y1));
  std::vector<IndexValue> hits;
  mImpl->index.tree.query(bgi::intersects(query), std::back_inserter(hits));
  std::vector<AcDbObjectId> ids;
  ids.reserve(hits.size());
  for (const IndexValue& v : hits) {
    const AcDbObject* obj = objectAt(v.second);
    if (obj != nullptr && !obj->isErased()) ids.emplace_back(const_cast<AcDbDatabase*>(this), v.second);
  }
  std::sort(ids.begin(), ids.end(), [this](const AcDbObjectId& a, const AcDbObjectId& b) {
    return objectAt(a.slot())->handle() < objectAt(b.slot())->handle();
  });
  return ids;
}

AcDbObjectId AcDbDatabase::lastEntity() const {
  const auto* ms = AcDbBlockTableRecord::cast(objectAt(mImpl->modelSpace.slot()));
  if (mImpl->modelSpace.isNull() || ms == nullptr) return AcDbObjectId::kNull;
  for (auto it = ms->mEntities.rbegin(); it != ms->mEntities.rend(); ++it) {
    const AcDbObject* obj = objectAt(it->slot());
    if (obj != nullptr && !obj->isErased()) return *it;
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
