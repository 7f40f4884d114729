// The drawing database: objects by slot, handles, the symbol tables, the
// change journal and the model-space spatial index.
#include "host/db/database.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

// Boost.Geometry pulls in a header its own library has deprecated.
#define BOOST_ALLOW_DEPRECATED_HEADERS
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/range/adaptor/transformed.hpp>

#include "host/db/db_internal.h"
#include "host/db/huge_pages.h"
#include "host/db/index_box.h"
#include "host/db/symbol_names.h"
#include "host/db/undo_log.h"
#include "host/host_internal.h"
#include "host/work_threads.h"

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using IndexPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using IndexBox = bg::model::box<IndexPoint>;
using IndexValue = std::pair<IndexBox, std::uint32_t>;

// An allocator that leaves new elements uninitialised: the boxes by slot are
// only read where a box was written, and zeroing a large drawing's worth
// first would touch every page on one thread. On ordinary pages: the threads
// that box entities, while a drawing is read or at the first query, each
// make their own pages resident at once, where they would all wait for the
// first touch of one huge page.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

std::unordered_set<const AcDbDatabase*>& liveDatabases() {
  static std::unordered_set<const AcDbDatabase*> live;
  return live;
}

// The database last found live: every id lookup asks, and nearly all name
// the same drawing, so this spares the set's hashing.
const AcDbDatabase* gLastLive = nullptr;

AcDbDatabase* gCurDwg = nullptr;


}  // namespace

// Letter case folds for A..Z only, as tolower does in the C locale the host
// runs in; inline, since names are compared on every XData write.
static inline unsigned char foldAscii(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

bool sameSymbolName(std::string_view a, const char* b) {
  if (b == nullptr) return false;
  const std::size_t n = std::strlen(b);
  if (n != a.size()) return false;
  // Names are nearly always spelled alike: one block compare settles them.
  if (std::memcmp(a.data(), b, n) == 0) return true;
  for (std::size_t i = 0; i < n; ++i) {
    if (foldAscii(static_cast<unsigned char>(a[i])) != foldAscii(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The x-y boxes of model-space entities, refreshed lazily: changes only mark
// a slot dirty, and the next query recomputes the dirty boxes. A block
// definition that changes makes every model-space INSERT dirty, since any of
// them may show it.
//
// A drawing that is opened, changed in one place and saved asks a handful of
// crossing selections; packing a tree of every box would cost more than all
// of them together scanning the boxes. So the first queries scan, and the
// tree is packed once the scans have looked at kScansBeforeTree times as
// many boxes as there are; from then on the tree is kept up to date. What it
// takes after packing is a command's few changes: the quadratic split inserts
// those at well under half the cost of the R* rule's reinsertions, and how
// the packed bulk answers does not depend on it.
using IndexTree = bgi::rtree<IndexValue, bgi::quadratic<16>>;

struct ModelSpaceIndex {
  IndexTree tree;
  bool treeBuilt = false;
  std::size_t scanned = 0;          // boxes looked at by scans so far
  std::vector<IndexBox, UninitialisedAllocator<IndexBox>> boxes;  // by slot; sized as read or at the first query
  SlotArray<char> hasBox;           // by slot: boxes[slot] is current (and in the tree, once built)
  SlotArray<char> isDirty;          // by slot
  std::vector<std::uint32_t> dirty;
  std::size_t boxCount = 0;
  bool insertsStale = false;
  bool allStale = false;  // every model-space entity is dirty (a drawing was just read)
  bool readBoxes = false;  // the reader hands over boxes (dbIndexWhileReading)

  void reserveSlots(std::size_t slots) {
    if (slots > isDirty.size()) {
      isDirty.resize(slots, 0);
      hasBox.resize(slots, 0);
    }
  }
  void markDirty(std::uint32_t slot) {
    if (slot >= isDirty.size()) reserveSlots(slot + 1);
    if (!isDirty[slot]) {
      isDirty[slot] = 1;
      dirty.push_back(slot);
    }
  }
};

// Scans look at 8 times the boxes there are before the tree pays for its packing (see above).
constexpr std::size_t kScansBeforeTree = 8;
// A scan of fewer than 128 Ki boxes per thread is not worth a thread.
constexpr std::size_t kScansPerThread = 131072;

// Slots in the order they were noted; `sorted` while that is handle order
// too, as it is for a drawing read from a file.
struct SlotList {
  SlotArray<std::uint32_t> slots;
  bool sorted = true;
};

// Symbol names and DXF types compare without regard to ASCII case.
std::string upperKey(std::string_view s) {
  std::string key(s);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// Handle to slot by open addressing over slot numbers. The handles live in
// the database's per-slot vector already, so a cell is four bytes: a node
// map would cost ten times that per object. Entries are never removed, since
// slots are never reused.
struct HandleTable {
  SlotArray<std::uint32_t> cells;  // slot + 1; 0 marks an empty cell
  std::size_t count = 0;
  int shift = 64;

  // Sixteen consecutive handles share a home cache line, the lines spread
  // by Fibonacci hashing: a drawing's handles mostly run in sequence, so
  // loading one fills the table a line at a time instead of missing the
  // cache on every object.
  std::size_t home(std::uint64_t h) const {
    std::size_t line = static_cast<std::size_t>(((h >> 4) * 0x9E3779B97F4A7C15ull) >> (shift + 4));
    return (line << 4) | static_cast<std::size_t>(h & 15);
  }
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // The cell holding `h`, or the empty cell where it would go. The table
  // must not be empty.
  std::size_t probe(std::uint64_t h, const SlotArray<std::uint64_t>& handles) const {
    std::size_t mask = cells.size() - 1;
    std::size_t i = home(h);
    while (cells[i] != 0 && handles[cells[i] - 1] != h) i = (i + 1) & mask;
    return i;
  }
  std::uint32_t find(std::uint64_t h, const SlotArray<std::uint64_t>& handles) const {
    if (cells.empty()) return kNone;
    std::uint32_t c = cells[probe(h, handles)];
    return c == 0 ? kNone : c - 1;
  }
  void place(std::uint64_t h, std::uint32_t slot) {
    std::size_t mask = cells.size() - 1;
    std::size_t i = home(h);
    while (cells[i] != 0) i = (i + 1) & mask;
    cells[i] = slot + 1;
  }
  // Room for `n` entries at most half full.
  void reserve(std::size_t n, const SlotArray<std::uint64_t>& handles) {
    std::size_t size = 32;  // at least two lines, so that the shift in home() stays below 64
    while (size < 2 * n) size *= 2;
    if (size <= cells.size()) return;
    SlotArray<std::uint32_t> old = std::move(cells);
    cells.reserve(size);
    populateLargeArrays({{cells.data(), size * sizeof(std::uint32_t)}});
    cells.assign(size, 0);
    shift = 64 - std::countr_zero(size);
    for (std::uint32_t c : old)
      if (c != 0) place(handles[c - 1], c - 1);
  }
  // Room for one more entry; call before probing for the cell to fill.
  void makeRoom(const SlotArray<std::uint64_t>& handles) {
    if (2 * (count + 1) > cells.size()) reserve(std::max<std::size_t>(count + 1, cells.size()), handles);
  }
  // `cell` is the empty cell probe() gave for the new handle.
  void fill(std::size_t cell, std::uint32_t slot) {
    cells[cell] = slot + 1;
    ++count;
  }
};

struct AcDbDatabase::Impl {
  SlotArray<std::unique_ptr<AcDbObject>> objects;
  SlotArray<std::uint64_t> handles;  // by slot, so sorting by handle touches no object
  HandleTable byHandle;
  std::uint64_t handseed = 1;
  AcDbObjectId modelSpace;
  AcDbObjectId paperSpace;
  std::vector<AcDbObjectId> blocks, layers, linetypes, regapps;
  SymbolNames blockNames, layerNames, linetypeNames, regappNames;  // the tables' names, hashed
  bool extNames = true;
  HostChangeJournal journal;
  // Which slots journal.modified lists: a slot is listed when its stamp is
  // the current round. The host program clears the journal between
  // commands; a list of another length than we left it starts a new round.
  SlotArray<std::uint32_t> modifiedStamp;  // by slot
  std::uint32_t journalRound = 1;
  std::size_t journalListed = 0;
  bool reading = false;  // a drawing is being read in: see dbSetReading
  // The type lists the last entities went to: a drawing has a few entity
  // types, and these spare a key and a hash per entity.
  struct RecentType {
    std::string type;
    // The last text it was asked by, nearly always the class's own literal:
    // the same pointer is the same text while the database lives, as the
    // others lie in its objects, which live as long and keep their names.
    const char* spelled = nullptr;
    SlotList* list = nullptr;
  };
  RecentType recentTypes[4];
  unsigned nextRecentType = 0;
  // The last application regAppId found, and the name it was asked by.
  AcDbObjectId lastRegApp;
  std::string lastRegAppAsked;
  XDataAppName lastShared;  // what dbSharedName gave last
  AcDbObjectId lastXDataApp;  // the record dbXDataAppName found last
  std::string lastApp;  // the application list dbXDataAppAdded used last
  SlotList* lastAppList = nullptr;
  std::shared_ptr<dxf::Document> source;
  ModelSpaceIndex index;
  std::unordered_map<std::string, SlotList> byType;  // upper-case DXF type: entity slots
  std::unordered_map<std::string, SlotList> byApp;   // upper-case application: slots that had its XData
  UndoLog undo;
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

// Whether the index should hold a box for an entity at all.
bool boxedInIndex(const AcDbEntity* ent) { return ent != nullptr && !ent->isErased() && inModelSpace(*ent); }

IndexBox indexBoxFrom(const HostRect& r) { return IndexBox(IndexPoint(r.lo.x, r.lo.y), IndexPoint(r.hi.x, r.hi.y)); }

// The box the index should hold for a slot, when it should hold one.
bool slotBox(const AcDbDatabase& db, std::uint32_t slot, BlockBoxCache& blocks, IndexBox& box) {
  const AcDbEntity* ent = AcDbEntity::cast(db.objectAt(slot));
  if (!boxedInIndex(ent)) return false;
  HostPeek peek(ent);
  HostRect r;
  if (!indexBoxOf(*ent, blocks, r)) return false;
  box = indexBoxFrom(r);
  return true;
}

// As slotBox, for the entities ownIndexBoxOf boxes; kAsk for the others.
// Safe on several threads at once for different slots.
OwnBox ownSlotBox(const AcDbDatabase& db, std::uint32_t slot, const BlockBoxCache& blocks, IndexBox& box,
                  AcDbObjectId& uncached) {
  const AcDbEntity* ent = AcDbEntity::cast(db.objectAt(slot));
  if (!boxedInIndex(ent)) return OwnBox::kNone;
  HostPeek peek(ent);
  HostRect r;
  OwnBox own = ownIndexBoxOf(*ent, blocks, r, uncached);
  if (own == OwnBox::kBoxed) box = indexBoxFrom(r);
  return own;
}

// Boxing a drawing just read: below 16 Ki entities per thread, threads cost more than they save.
constexpr std::size_t kBoxesPerThread = 16384;

void flushIndex(const AcDbDatabase& db, DbImpl& impl) {
  ModelSpaceIndex& index = impl.index;
  // A drawing just read and never boxed: every model-space entity is taken
  // once, and none has a box to take out first, so none is marked. What was
  // marked meanwhile (the first command's changes) is in that walk already.
  const bool fresh = index.allStale && index.boxCount == 0;
  if (fresh) {
    for (std::uint32_t slot : index.dirty) index.isDirty[slot] = 0;
    index.dirty.clear();
  }
  if (index.insertsStale || index.allStale) {
    if (const auto* ms = AcDbBlockTableRecord::cast(db.objectAt(impl.modelSpace.slot()))) {
      index.reserveSlots(db.slotCount());
      if (index.allStale) index.dirty.reserve(index.dirty.size() + ms->entityIds().size());
      for (AcDbObjectId id : ms->entityIds()) {
        if (fresh) index.dirty.push_back(id.slot());
        else if (index.allStale || AcDbBlockReference::cast(db.objectAt(id.slot())) != nullptr) index.markDirty(id.slot());
      }
    }
    index.insertsStale = index.allStale = false;
  }
  if (index.dirty.empty()) return;
  // A drawing only opened and saved never asks for boxes: they are made here.
  if (index.boxes.size() < index.isDirty.size()) index.boxes.resize(index.isDirty.size());
  const std::vector<std::uint32_t>& dirty = index.dirty;
  for (std::size_t i = 0; !fresh && i < dirty.size(); ++i) {
    std::uint32_t slot = dirty[i];
    index.isDirty[slot] = 0;
    if (index.hasBox[slot]) {
      if (index.treeBuilt) index.tree.remove(IndexValue(index.boxes[slot], slot));
      index.hasBox[slot] = 0;
      --index.boxCount;
    }
  }
  // Most entities are boxed on several threads, each thread a run of slots:
  // a first round notes the block definitions their references need, which
  // are boxed here, and a second round boxes those references. The rest are
  // boxed here, in order.
  std::vector<OwnBox> own(dirty.size(), OwnBox::kAsk);
  BlockBoxCache blocks;
  const unsigned threads = workThreadsFor(dirty.size(), kBoxesPerThread);
  std::vector<std::vector<AcDbObjectId>> uncached(threads);
  auto boxOnThreads = [&] {
    onWorkThreads(threads, [&](unsigned t) {
      std::size_t end = shareBegin(dirty.size(), t + 1, threads);
      AcDbObjectId wanted, noted;
      for (std::size_t i = shareBegin(dirty.size(), t, threads); i < end; ++i) {
        if (own[i] != OwnBox::kAsk) continue;
        own[i] = ownSlotBox(db, dirty[i], blocks, index.boxes[dirty[i]], wanted);
        if (wanted != noted) uncached[t].push_back(noted = wanted);
      }
    });
  };
  boxOnThreads();
  bool more = false;
  for (std::vector<AcDbObjectId>& defs : uncached) {
    for (AcDbObjectId def : defs) {
      if (def.isNull() || blocks.local.count(def.slot()) != 0) continue;
      cacheBlockBox(def, blocks);
      more = true;
    }
    defs.clear();
  }
  if (more) boxOnThreads();
  for (std::size_t i = 0; i < dirty.size(); ++i) {
    std::uint32_t slot = dirty[i];
    bool boxed = own[i] == OwnBox::kAsk ? slotBox(db, slot, blocks, index.boxes[slot]) : own[i] == OwnBox::kBoxed;
    if (!boxed) continue;
    index.hasBox[slot] = 1;
    ++index.boxCount;
    if (index.treeBuilt) index.tree.insert(IndexValue(index.boxes[slot], slot));
  }
  index.dirty.clear();
}

// Packs the tree from the boxes where they are, by slot: a copy of every
// value beside them would be tens of megabytes on a large drawing.
void buildIndexTree(ModelSpaceIndex& index) {
  std::vector<std::uint32_t> slots;
  slots.reserve(index.boxCount);
  for (std::uint32_t slot = 0; slot < index.hasBox.size(); ++slot)
    if (index.hasBox[slot]) slots.push_back(slot);
  const auto& boxes = index.boxes;
  auto values = slots | boost::adaptors::transformed(
                            [&boxes](std::uint32_t slot) { return IndexValue(boxes[slot], slot); });
  index.tree = IndexTree(values.begin(), values.end());
  index.treeBuilt = true;
}

// The slots whose boxes meet `query`, in no particular order.
void querySlots(ModelSpaceIndex& index, const IndexBox& query, std::vector<std::uint32_t>& out) {
  if (!index.treeBuilt && index.scanned + index.boxCount > kScansBeforeTree * index.boxCount)
    buildIndexTree(index);
  if (index.treeBuilt) {
    std::vector<IndexValue> hits;
    index.tree.query(bgi::intersects(query), std::back_inserter(hits));
    for (const IndexValue& v : hits) out.push_back(v.second);
    return;
  }
  index.scanned += index.boxCount;
  // Each thread scans a run of slots; the runs' hits are joined in order.
  const std::size_t slots = index.hasBox.size();
  const unsigned threads = workThreadsFor(slots, kScansPerThread);
  std::vector<std::vector<std::uint32_t>> hits(threads);
  onWorkThreads(threads, [&](unsigned t) {
    auto end = static_cast<std::uint32_t>(shareBegin(slots, t + 1, threads));
    for (auto slot = static_cast<std::uint32_t>(shareBegin(slots, t, threads)); slot < end; ++slot)
      if (index.hasBox[slot] && bg::intersects(index.boxes[slot], query)) hits[t].push_back(slot);
  });
  for (const std::vector<std::uint32_t>& h : hits) out.insert(out.end(), h.begin(), h.end());
}

}  // namespace

namespace {
DbImpl& implOf(AcDbDatabase& db) { return *HostObjectAccess::impl(db); }

void noteSlot(const DbImpl& impl, SlotList& list, std::uint32_t slot) {
  if (!list.slots.empty() && impl.handles[list.slots.back()] >= impl.handles[slot]) list.sorted = false;
  list.slots.push_back(slot);
}

void sortSlots(const DbImpl& impl, SlotList& list) {
  if (list.sorted) return;
  std::sort(list.slots.begin(), list.slots.end(),
            [&](std::uint32_t a, std::uint32_t b) { return impl.handles[a] < impl.handles[b]; });
  list.slots.erase(std::unique(list.slots.begin(), list.slots.end()), list.slots.end());
  list.sorted = true;
}

std::vector<AcDbObjectId> idsOf(AcDbDatabase& db, const SlotList& list) {
  std::vector<AcDbObjectId> ids;
  ids.reserve(list.slots.size());
  for (std::uint32_t slot : list.slots) ids.emplace_back(&db, slot);
  return ids;
}

bool carriesXDataOf(const AcDbObject& obj, const std::string& app) {
  for (const XDataEntry& e : obj.xDataEntries())
    if (sameSymbolName(e.app, app.c_str())) return true;
  return false;
}

}  // namespace

bool dbIsLive(const AcDbDatabase* db) {
  if (db == nullptr) return false;
  if (db == gLastLive) return true;
  if (liveDatabases().count(db) == 0) return false;
  gLastLive = db;
  return true;
}

std::vector<AcDbObjectId> dbEntitiesOfType(AcDbDatabase& db, std::string_view type) {
  DbImpl& impl = implOf(db);
  auto it = impl.byType.find(upperKey(type));
  if (it == impl.byType.end()) return {};
  sortSlots(impl, it->second);
  return idsOf(db, it->second);
}

std::vector<AcDbObjectId> dbObjectsWithXData(AcDbDatabase& db, std::string_view app) {
  DbImpl& impl = implOf(db);
  auto it = impl.byApp.find(upperKey(app));
  if (it == impl.byApp.end()) return {};
  // Entries are not taken out when an application's XData is removed; each
  // query drops those whose object no longer carries it.
  SlotList& list = it->second;
  std::erase_if(list.slots, [&](std::uint32_t slot) { return !carriesXDataOf(*impl.objects[slot], it->first); });
  sortSlots(impl, list);
  return idsOf(db, list);
}

XDataAppName dbSharedName(AcDbDatabase& db, const char* spelled) {
  DbImpl& impl = implOf(db);
  if (impl.lastShared.str() != spelled) impl.lastShared = spelled;
  return impl.lastShared;
}

bool dbXDataAppName(AcDbDatabase& db, const char* asked, XDataAppName& name) {
  DbImpl& impl = implOf(db);
  // Asked as regAppId was asked last, which found this record, still live
  // and spelled as the shared name kept last: that name stands. A record
  // added, renamed or erased since fails one of those tests.
  if (!impl.lastXDataApp.isNull() && impl.lastXDataApp == impl.lastRegApp &&
      std::strcmp(impl.lastRegAppAsked.c_str(), asked) == 0) {
    const auto* rec = AcDbSymbolTableRecord::cast(db.objectAt(impl.lastXDataApp.slot()));
    if (rec != nullptr && !rec->isErased() && std::strcmp(rec->getNameConst(), impl.lastShared.c_str()) == 0) {
      name = impl.lastShared;
      return true;
    }
  }
  AcDbObjectId id = db.regAppId(asked);
  const auto* rec = id.isNull() ? nullptr : AcDbSymbolTableRecord::cast(db.objectAt(id.slot()));
  if (rec == nullptr) return false;
  name = dbSharedName(db, rec->getNameConst());
  impl.lastXDataApp = id;
  return true;
}

void dbXDataAppAdded(AcDbObject& obj, std::string_view app) {
  AcDbDatabase* db = obj.database();
  if (db == nullptr) return;
  DbImpl& impl = implOf(*db);
  // A command tags many objects with one application in a row.
  if (impl.lastAppList == nullptr || impl.lastApp != app) {
    impl.lastApp = app;
    impl.lastAppList = &impl.byApp[upperKey(app)];  // map nodes stay where they are
  }
  noteSlot(impl, *impl.lastAppList, obj.objectId().slot());
}

void dbSortByHandle(const AcDbDatabase& db, std::vector<AcDbObjectId>& ids) {
  const DbImpl& impl = *HostObjectAccess::impl(const_cast<AcDbDatabase&>(db));
  auto byHandle = [&](const AcDbObjectId& a, const AcDbObjectId& b) {
    return impl.handles[a.slot()] < impl.handles[b.slot()];
  };
  if (!std::is_sorted(ids.begin(), ids.end(), byHandle)) std::sort(ids.begin(), ids.end(), byHandle);
}

void dbReserve(AcDbDatabase& db, std::size_t objects) {
  DbImpl& impl = implOf(db);
  impl.objects.reserve(objects);
  impl.handles.reserve(objects);
  impl.modifiedStamp.reserve(objects);
  impl.byHandle.reserve(objects, impl.handles);
  populateLargeArrays({{impl.objects.data(), impl.objects.capacity() * sizeof(impl.objects[0])},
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

void dbPrefetchAdd(const AcDbDatabase& db, const AcDbObject* obj, std::uint64_t handle) {
  const HandleTable& byHandle = HostObjectAccess::impl(const_cast<AcDbDatabase&>(db))->byHandle;
  if (handle != 0 && !byHandle.cells.empty())
    __builtin_prefetch(&byHandle.cells[byHandle.home(handle)]);
  if (obj != nullptr) __builtin_prefetch(obj);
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

void dbSetReading(AcDbDatabase& db, bool reading) {
  DbImpl& impl = implOf(db);
  impl.reading = reading;
  if (reading) return;
  ModelSpaceIndex& index = impl.index;
  if (!index.readBoxes) {
    // What was read is boxed when the index is first asked, not object by object.
    index.allStale = true;
    return;
  }
  // The reader boxed most entities; the others are boxed when the index is
  // first asked.
  index.readBoxes = false;
  const auto* ms = AcDbBlockTableRecord::cast(db.objectAt(impl.modelSpace.slot()));
  if (ms == nullptr) return;
  for (AcDbObjectId id : ms->entityIds()) {
    std::uint32_t slot = id.slot();
    if (slot < index.hasBox.size() && index.hasBox[slot]) ++index.boxCount;
    else index.markDirty(slot);
  }
}

void dbIndexWhileReading(AcDbDatabase& db, std::size_t slots) {
  ModelSpaceIndex& index = implOf(db).index;
  if (index.boxCount != 0 || !index.dirty.empty()) return;  // a drawing is read into an empty database only
  // The flags are zeroed here, made resident first on a few threads.
  index.hasBox.reserve(slots);
  index.isDirty.reserve(slots);
  populateLargeArrays({{index.hasBox.data(), index.hasBox.capacity()}, {index.isDirty.data(), index.isDirty.capacity()}});
  index.reserveSlots(slots);
  index.boxes.resize(slots);
  index.readBoxes = true;
}

void dbSetReadBox(AcDbDatabase& db, std::uint32_t slot, const HostRect& box) {
  ModelSpaceIndex& index = implOf(db).index;
  if (!index.readBoxes || slot >= index.boxes.size()) return;
  index.boxes[slot] = indexBoxFrom(box);
  index.hasBox[slot] = 1;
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
      if (id.database() == db && id.slot() < impl.modifiedStamp.size()) impl.modifiedStamp[id.slot()] = impl.journalRound;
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

std::unique_ptr<AcDbObject>& dbSlotObject(AcDbDatabase& db, std::uint32_t slot) { return implOf(db).objects[slot]; }

void dbNoteChange(AcDbObject& obj) { noteGeometryChange(obj); }

void dbSetHandseedExactly(AcDbDatabase& db, std::uint64_t handseed) { implOf(db).handseed = handseed; }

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

namespace {

// The table a symbol table record belongs to, by its class, and its names.
std::vector<AcDbObjectId>* tableFor(DbImpl& impl, const AcDbObject* obj, SymbolNames*& names) {
  if (!AcDbSymbolTableRecord::cast(obj)) return nullptr;  // nearly every object: one test
  if (AcDbBlockTableRecord::cast(obj)) return names = &impl.blockNames, &impl.blocks;
  if (AcDbLayerTableRecord::cast(obj)) return names = &impl.layerNames, &impl.layers;
  if (AcDbLinetypeTableRecord::cast(obj)) return names = &impl.linetypeNames, &impl.linetypes;
  if (AcDbRegAppTableRecord::cast(obj)) return names = &impl.regappNames, &impl.regapps;
  return nullptr;
}

// The first live record of the table (in the order added) with the name,
// letter case ignored.
AcDbObjectId findByName(const AcDbDatabase& db, const SymbolNames& names, const char* name) {
  if (name == nullptr) return AcDbObjectId::kNull;
  const std::vector<std::uint32_t>* slots = names.candidates(name);
  if (slots == nullptr) return AcDbObjectId::kNull;
  std::uint32_t found = HandleTable::kNone;
  for (std::uint32_t slot : *slots) {
    const auto* rec = AcDbSymbolTableRecord::cast(db.objectAt(slot));
    if (slot < found && rec != nullptr && !rec->isErased() &&
        sameSymbolName(rec->getNameConst(), name))
      found = slot;
  }
  if (found == HandleTable::kNone) return AcDbObjectId::kNull;
  return AcDbObjectId(const_cast<AcDbDatabase*>(&db), found);
}

}  // namespace

namespace {
SlotList& typeListFor(DbImpl& impl, const char* type) {
  for (DbImpl::RecentType& r : impl.recentTypes)
    if (r.list != nullptr && r.spelled == type) return *r.list;  // no compare of the text
  for (DbImpl::RecentType& r : impl.recentTypes) {
    if (r.list != nullptr && r.type == type) {
      r.spelled = type;
      return *r.list;
    }
  }
  DbImpl::RecentType& r = impl.recentTypes[impl.nextRecentType++ % 4];
  r.type = type;
  r.spelled = type;
  r.list = &impl.byType[upperKey(type)];  // map nodes stay where they are
  return *r.list;
}
}  // namespace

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
    if (table == &impl.regapps) impl.lastRegApp = AcDbObjectId::kNull;  // a name may now be found twice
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

AcDbObjectId AcDbDatabase::getAcDbObjectId(const AcDbHandle& handle) const {
  std::uint32_t slot = mImpl->byHandle.find(handle.value(), mImpl->handles);
  if (slot == HandleTable::kNone) return AcDbObjectId::kNull;
  return AcDbObjectId(const_cast<AcDbDatabase*>(this), slot);
}

AcDbHandle AcDbDatabase::handseed() const { return AcDbHandle(mImpl->handseed); }

void AcDbDatabase::setHandseed(const AcDbHandle& h) {
  std::uint64_t floor = 1;
  for (std::uint64_t value : mImpl->handles) floor = std::max(floor, value + 1);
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
  return findByName(*this, mImpl->blockNames, name);
}
AcDbObjectId AcDbDatabase::layerId(const char* name) const {
  return findByName(*this, mImpl->layerNames, name);
}
AcDbObjectId AcDbDatabase::linetypeId(const char* name) const {
  return findByName(*this, mImpl->linetypeNames, name);
}
AcDbObjectId AcDbDatabase::regAppId(const char* name) const {
  // Every XData write asks for its application, nearly always the one asked
  // before: that answer stands while its record is live and still so named.
  DbImpl& impl = *mImpl;
  if (name != nullptr && !impl.lastRegApp.isNull() && impl.lastRegAppAsked == name) {
    const auto* rec = AcDbSymbolTableRecord::cast(objectAt(impl.lastRegApp.slot()));
    if (rec != nullptr && !rec->isErased() && sameSymbolName(rec->getNameConst(), name)) return impl.lastRegApp;
  }
  AcDbObjectId id = findByName(*this, impl.regappNames, name);
  if (!id.isNull()) {
    impl.lastRegApp = id;
    impl.lastRegAppAsked = name;
  }
  return id;
}

void dbSymbolRenamed(AcDbSymbolTableRecord& rec) {
  AcDbDatabase* db = rec.database();
  if (db == nullptr) return;
  SymbolNames* names = nullptr;
  if (tableFor(implOf(*db), &rec, names) != nullptr)
    names->note(rec.getNameConst(), rec.objectId().slot());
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
  std::vector<std::uint32_t> hits;
  querySlots(mImpl->index, query, hits);
  std::vector<AcDbObjectId> ids;
  ids.reserve(hits.size());
  for (std::uint32_t slot : hits) {
    const AcDbObject* obj = objectAt(slot);
    if (obj != nullptr && !obj->isErased()) ids.emplace_back(const_cast<AcDbDatabase*>(this), slot);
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
