// The model space's spatial index: the x-y box of each entity by slot, kept
// lazily, scanned on several threads until enough queries make an R-tree
// pay, and the boxing of a drawing just read on several threads. What a
// change, a read and a query do to it; modelSpaceCandidates asks it.
#include "host/db/spatial_index.h"

#include <algorithm>
#include <vector>

// Boost.Geometry pulls in a header its own library has deprecated.
#define BOOST_ALLOW_DEPRECATED_HEADERS
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/range/adaptor/transformed.hpp>

#include "host/db/database_impl.h"
#include "host/db/db_internal.h"
#include "host/db/huge_pages.h"
#include "host/db/index_box.h"
#include "host/work_threads.h"

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace {

using IndexPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using IndexBox = bg::model::box<IndexPoint>;
using IndexValue = std::pair<IndexBox, std::uint32_t>;

// An allocator that leaves new elements uninitialised: the boxes by slot are
// only read where a box was written, and zeroing a large drawing's worth
// first would touch every page on one thread. On huge pages made resident on a few threads
// before the reading threads fill them: the 100 MB main job 0.677 s against 0.707 (14 runs).
template <class T>
struct UninitialisedAllocator : LargeArrayAllocator<T> {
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

}  // namespace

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
  std::size_t scanned = 0;  // boxes looked at by scans so far
  std::vector<IndexBox, UninitialisedAllocator<IndexBox>>
      boxes;                // by slot; sized as read or at the first query
  SlotArray<char> hasBox;   // by slot: boxes[slot] is current (and in the tree, once built)
  SlotArray<char> isDirty;  // by slot
  std::vector<std::uint32_t> dirty;
  std::size_t boxCount = 0;
  bool insertsStale = false;
  bool allStale = false;   // every model-space entity is dirty (a drawing was just read)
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

// Made resident first only where more than two threads fill the boxes: 100 MB main job on two
// cores 1.42-1.82 s without, 1.92-2.16 with (ordinary pages 1.57-1.97).
void populateBoxes(ModelSpaceIndex& index) {
  if (workThreadsFor(index.boxes.capacity(), 1) > 2)
    populateLargeArrays({{index.boxes.data(), index.boxes.capacity() * sizeof(index.boxes[0])}});
}

void ModelSpaceIndexFree::operator()(ModelSpaceIndex* index) const { delete index; }
ModelSpaceIndexPtr newModelSpaceIndex() { return ModelSpaceIndexPtr(new ModelSpaceIndex()); }

namespace {

bool inModelSpace(const AcDbObject& obj) {
  AcDbDatabase* db = obj.database();
  return db != nullptr && !obj.ownerId().isNull() && obj.ownerId() == db->modelSpaceId();
}

}  // namespace

// Marks whatever spatial entries a change of `obj` can move.
void noteGeometryChange(AcDbObject& obj) {
  AcDbDatabase* db = obj.database();
  if (db == nullptr) return;
  ModelSpaceIndex& index = *implOf(*db).index;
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
  } else if (AcDbBlockTableRecord::cast(owner) != nullptr &&
             owner->objectId() != db->modelSpaceId()) {
    index.insertsStale = true;
  }
}

namespace {

// Whether the index should hold a box for an entity at all.
bool boxedInIndex(const AcDbEntity* ent) {
  return ent != nullptr && !ent->isErased() && inModelSpace(*ent);
}

IndexBox indexBoxFrom(const HostRect& r) {
  return IndexBox(IndexPoint(r.lo.x, r.lo.y), IndexPoint(r.hi.x, r.hi.y));
}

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
OwnBox ownSlotBox(const AcDbDatabase& db, std::uint32_t slot, const BlockBoxCache& blocks,
                  IndexBox& box, AcDbObjectId& uncached) {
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
// Objects are asked for 8 entries ahead, all of a block reference's 184 bytes: the
// 100 MB drawing's first selection boxed its 79,000 references in 11 ms, against 19 waiting on
// each.
constexpr std::size_t kBoxAhead = 8;

void prefetchWhole(const AcDbObject* obj) {
  if (obj == nullptr) return;
  const auto* p = reinterpret_cast<const char*>(obj);
  for (std::size_t at = 0; at < sizeof(AcDbBlockReference); at += 64) __builtin_prefetch(p + at);
  __builtin_prefetch(p + sizeof(AcDbBlockReference) - 1);
}

void flushIndex(const AcDbDatabase& db, DbImpl& impl) {
  ModelSpaceIndex& index = *impl.index;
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
        if (fresh)
          index.dirty.push_back(id.slot());
        else if (index.allStale || AcDbBlockReference::cast(db.objectAt(id.slot())) != nullptr)
          index.markDirty(id.slot());
      }
    }
    index.insertsStale = index.allStale = false;
  }
  if (index.dirty.empty()) return;
  // A drawing only opened and saved never asks for boxes: they are made here.
  if (index.boxes.size() < index.isDirty.size()) {
    if (index.boxes.empty()) {
      index.boxes.reserve(index.isDirty.size());
      populateBoxes(index);
    }
    index.boxes.resize(index.isDirty.size());
  }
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
        if (i + kBoxAhead < end && own[i + kBoxAhead] == OwnBox::kAsk)
          prefetchWhole(impl.objects[dirty[i + kBoxAhead]].get());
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
    bool boxed = own[i] == OwnBox::kAsk ? slotBox(db, slot, blocks, index.boxes[slot])
                                        : own[i] == OwnBox::kBoxed;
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

void dbSetReading(AcDbDatabase& db, bool reading) {
  DbImpl& impl = implOf(db);
  impl.reading = reading;
  if (reading) return;
  ModelSpaceIndex& index = *impl.index;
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
    if (slot < index.hasBox.size() && index.hasBox[slot])
      ++index.boxCount;
    else
      index.markDirty(slot);
  }
}

void dbIndexWhileReading(AcDbDatabase& db, std::size_t slots) {
  ModelSpaceIndex& index = *implOf(db).index;
  if (index.boxCount != 0 || !index.dirty.empty())
    return;  // a drawing is read into an empty database only
  // The flags are zeroed here, made resident first on a few threads.
  index.hasBox.reserve(slots);
  index.isDirty.reserve(slots);
  populateLargeArrays({{index.hasBox.data(), index.hasBox.capacity()},
                       {index.isDirty.data(), index.isDirty.capacity()}});
  index.reserveSlots(slots);
  index.boxes.reserve(slots);
  populateBoxes(index);
  index.boxes.resize(slots);
  index.readBoxes = true;
}

void dbSetReadBox(AcDbDatabase& db, std::uint32_t slot, const HostRect& box) {
  ModelSpaceIndex& index = *implOf(db).index;
  if (!index.readBoxes || slot >= index.boxes.size()) return;
  index.boxes[slot] = indexBoxFrom(box);
  index.hasBox[slot] = 1;
}

std::vector<AcDbObjectId> AcDbDatabase::modelSpaceCandidates(const HostRect& rect,
                                                             double widen) const {
  flushIndex(*this, *mImpl);
  double x0 = std::min(rect.lo.x, rect.hi.x) - widen, x1 = std::max(rect.lo.x, rect.hi.x) + widen;
  double y0 = std::min(rect.lo.y, rect.hi.y) - widen, y1 = std::max(rect.lo.y, rect.hi.y) + widen;
  IndexBox query(IndexPoint(x0, y0), IndexPoint(x1, y1));
  std::vector<std::uint32_t> hits;
  querySlots(*mImpl->index, query, hits);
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
