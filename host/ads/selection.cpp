// Selection sets: the set table, the previous selection set and acedSSGet.
//
// A set's name is {index + 1, generation * 2 + 1}. The generation changes at
// every allocation of a table entry, so the name of a freed set is refused
// even after its entry is used again; the odd second word keeps set names
// apart from entity names, whose second word is an (even) address.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>

#include "host/ads/ads_internal.h"
#include "host/db/db_internal.h"
#include "host/host_internal.h"

namespace {

// The platform allows 128 sets alive at once; enforcing it makes a leak show.
constexpr std::size_t kMaxLiveSets = 128;
// A walk through a set asks for the object 6 names ahead: its cache lines arrive before its open.
constexpr std::size_t kNamesAhead = 6;

struct SetEntry {
  bool live = false;
  unsigned long generation = 0;
  std::vector<AcDbObjectId> ids;
};

struct SelectionState {
  std::vector<SetEntry> sets;
  AcDbDatabase* previousDb = nullptr;
  std::vector<AcDbObjectId> previous;
};

SelectionState& state() {
  static SelectionState s;
  return s;
}

SetEntry* findSet(const ads_name ss) {
  if (!ss) return nullptr;
  auto& sets = state().sets;
  if (ss[0] <= 0 || static_cast<std::size_t>(ss[0]) > sets.size()) return nullptr;
  SetEntry& e = sets[static_cast<std::size_t>(ss[0] - 1)];
  if (!e.live || ss[1] != static_cast<long>(e.generation * 2 + 1)) return nullptr;
  return &e;
}

// A new live set of the ids: RTNORM and its name, or RTERROR at the limit.
int makeSet(std::vector<AcDbObjectId> ids, ads_name ss) {
  auto& sets = state().sets;
  auto it = std::find_if(sets.begin(), sets.end(), [](const SetEntry& e) { return !e.live; });
  if (it == sets.end()) {
    if (sets.size() >= kMaxLiveSets) return RTERROR;
    it = sets.emplace(sets.end());
  }
  it->live = true;
  ++it->generation;
  it->ids = std::move(ids);
  ss[0] = static_cast<long>(it - sets.begin()) + 1;
  ss[1] = static_cast<long>(it->generation * 2 + 1);
  hostCountSelectionSet(1);
  return RTNORM;
}

std::vector<AcDbObjectId> withoutRepeats(const AcDbObjectId* ids, long count) {
  std::vector<AcDbObjectId> out;
  for (long i = 0; i < count; ++i)
    if (std::find(out.begin(), out.end(), ids[i]) == out.end()) out.push_back(ids[i]);
  return out;
}

AcGePoint2d toPoint2d(const void* p) {
  auto* d = static_cast<const double*>(p);
  return AcGePoint2d(d[0], d[1]);
}

// A pattern that matches exactly one name, ignoring case: letters, digits
// and the other characters a name may hold that are no wildcards.
bool isLiteralName(std::string_view pattern) {
  if (pattern.empty()) return false;
  for (char c : pattern) {
    bool plain =
        std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' || c == '-';
    if (!plain || static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// For mode "X": the candidates the database's indexes give for a test the
// whole filter requires (an entity type, or XData of an application), the
// shortest such list; false when the filter has no such test. The filter
// still decides for each candidate, unless `exact` comes back true: the
// filter is that one type test, which every entity of the type's list passes.
bool indexedCandidates(AcDbDatabase& db, const FilterNode& root, std::vector<AcDbObjectId>& out,
                       bool& exact) {
  bool found = false;
  exact = false;
  auto consider = [&](std::vector<AcDbObjectId> ids) {
    if (!found || ids.size() < out.size()) out = std::move(ids);
    found = true;
  };
  for (const FilterNode& test : root.children) {
    if (test.kind == FilterNode::kTest && test.code == 0 &&
        (test.relation.empty() || test.relation == "=") && isLiteralName(test.text)) {
      consider(dbEntitiesOfType(db, test.text));
      exact = root.children.size() == 1;
    } else if (test.kind == FilterNode::kXData) {
      for (const std::string& app : test.apps)
        if (isLiteralName(app)) consider(dbObjectsWithXData(db, app));
    }
  }
  return found;
}

// Beyond any coordinate of a drawing: the index box of "everything".
constexpr double kHuge = 1e300;

// The world x-y box around a UCS rectangle's corners.
HostRect worldBoxAround(const HostRect& rect, const AcGeMatrix3d& toWorld) {
  AcDbExtents box;
  for (double x : {rect.lo.x, rect.hi.x})
    for (double y : {rect.lo.y, rect.hi.y})
      box.addPoint(AcGePoint3d(x, y, 0.0).transformBy(toWorld));
  return HostRect{AcGePoint2d(box.minPoint().x, box.minPoint().y),
                  AcGePoint2d(box.maxPoint().x, box.maxPoint().y)};
}

}  // namespace

bool onUndrawnLayer(const AcDbEntity& entity, bool frozenOnly) {
  const AcDbLayerTableRecord* layer = dbLayerOf(entity);
  return layer != nullptr && (layer->isFrozen() || (!frozenOnly && layer->isOff()));
}

std::vector<AcDbObjectId> selectAllEntities(AcDbDatabase& db) {
  std::vector<AcDbObjectId> out;
  for (AcDbObjectId btrId : db.blockTableRecords()) {
    auto* btr = AcDbBlockTableRecord::cast(peekObject(btrId));
    // Main entities only: those of the layouts, not of block definitions.
    if (!btr || !isLayoutBlock(db, btrId)) continue;
    for (AcDbObjectId id : btr->entityIds())
      if (peekLiveEntity(id)) out.push_back(id);
  }
  dbSortByHandle(db, out);
  return out;
}

std::vector<AcDbObjectId> selectInRect(AcDbDatabase& db, const AcGePoint2d& p1,
                                       const AcGePoint2d& p2, bool crossing) {
  HostRect rect{AcGePoint2d(std::min(p1.x, p2.x), std::min(p1.y, p2.y)),
                AcGePoint2d(std::max(p1.x, p2.x), std::max(p1.y, p2.y))};
  // The index answers by boxes, widened by the point tolerance so that a
  // touch off by a rounding step is still a candidate; the entity's own
  // geometry then decides.
  const AcGeTol& tol = AcGeContext::gTol;
  std::vector<AcDbObjectId> out;
  if (hostUcsIsWorld(db)) {
    for (AcDbObjectId id : db.modelSpaceCandidates(rect, tol.equalPoint())) {
      AcDbEntity* ent = peekLiveEntity(id);
      if (ent && !onUndrawnLayer(*ent, false) &&
          (crossing ? ent->meetsRect(rect, tol) : ent->insideRect(rect, tol)))
        out.push_back(id);
    }
    return out;
  }
  // Under another UCS the entities are carried into it and tested there;
  // the index is asked for the world box around the rectangle's corners,
  // which holds every candidate while the UCS's Z is the world's.
  const AcGeMatrix3d toUcs = hostWorldToUcs(db), toWorld = hostUcsToWorld(db);
  HostRect around = worldBoxAround(rect, toWorld);
  const bool planView =
      std::abs(std::abs(db.ucs().xAxis.crossProduct(db.ucs().yAxis).z) - 1.0) <= 1e-12;
  if (!planView) around = HostRect{AcGePoint2d(-kHuge, -kHuge), AcGePoint2d(kHuge, kHuge)};
  for (AcDbObjectId id : db.modelSpaceCandidates(around, tol.equalPoint())) {
    AcDbEntity* ent = peekLiveEntity(id);
    if (ent && !onUndrawnLayer(*ent, false) && dbEntityInRect(*ent, toUcs, rect, crossing, tol))
      out.push_back(id);
  }
  return out;
}

std::vector<AcDbObjectId> selectPrevious(AcDbDatabase& db) {
  SelectionState& s = state();
  std::vector<AcDbObjectId> out;
  if (s.previousDb != &db) return out;
  for (AcDbObjectId id : s.previous)
    if (peekLiveEntity(id)) out.push_back(id);
  return out;
}

std::vector<AcDbObjectId> selectLast(AcDbDatabase& db) {
  AcDbObjectId id = db.lastEntity();
  if (id.isNull() || !peekLiveEntity(id)) return {};
  return {id};
}

void setPreviousSelection(AcDbDatabase& db, const std::vector<AcDbObjectId>& ids) {
  SelectionState& s = state();
  s.previousDb = &db;
  s.previous = ids;
}

void hostForgetDatabase(AcDbDatabase* db) {
  SelectionState& s = state();
  if (s.previousDb == db) {
    s.previousDb = nullptr;
    s.previous.clear();
  }
  // Live sets stay live (they are counted until freed) but no longer name
  // objects of a drawing that is gone.
  for (SetEntry& e : s.sets)
    std::erase_if(e.ids, [db](AcDbObjectId id) { return id.database() == db; });
}

// A mode string as the modes are named: upper case, without a leading '_'.
static std::string modeNamed(const char* str) {
  std::string mode(str);
  if (!mode.empty() && mode[0] == '_') mode.erase(0, 1);
  for (char& c : mode) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return mode;
}

// The ids of one mode before filtering; false for an unknown mode or
// missing corners. For the whole drawing the indexes may give a superset of
// what the filter keeps instead; erased and block-definition entities are
// then among them. `filtered`: every live main entity among the ids passes
// the filter.
static bool selectByMode(AcDbDatabase& db, const char* str, const void* pt1, const void* pt2,
                         const FilterNode& filter, std::vector<AcDbObjectId>& ids, bool& filtered) {
  filtered = false;
  const std::string mode = modeNamed(str);
  if (mode == "X" || mode == "A") {
    if (!indexedCandidates(db, filter, ids, filtered)) ids = selectAllEntities(db);
  } else if (mode == "P") {
    ids = selectPrevious(db);
  } else if (mode == "L") {
    ids = selectLast(db);
  } else if (mode == "C" || mode == "W") {
    if (!pt1 || !pt2) return false;
    ids = selectInRect(db, toPoint2d(pt1), toPoint2d(pt2), mode == "C");
  } else {
    return false;
  }
  return true;
}

int acedSSGet(const char* str, const void* pt1, const void* pt2, const resbuf* filter,
              ads_name ss) {
  if (hostFaultFires(HostFaultKind::kSelection)) return RTERROR;
  AcDbDatabase* db = acdbCurDwg();
  if (!db || !str || !ss) return RTERROR;
  FilterNode root;
  if (!compileFilter(filter, root)) return RTERROR;
  std::vector<AcDbObjectId> ids;
  bool filtered = false;
  if (!selectByMode(*db, str, pt1, pt2, root, ids, filtered)) return RTERROR;
  // "A" is "X" without the entities of frozen layers.
  const bool allDrawn = modeNamed(str) == "A";
  std::size_t next = 0;
  std::erase_if(ids, [&](AcDbObjectId id) {
    if (++next + kNamesAhead < ids.size()) dbPrefetchObject(ids[next + kNamesAhead]);
    // The filter reads properties in place: a selection opens nothing.
    AcDbEntity* ent = peekLiveEntity(id);
    if (ent == nullptr) return true;
    if (allDrawn && onUndrawnLayer(*ent, true)) return true;
    if (filtered) return false;
    HostPeek peek(ent);
    return !filterAccepts(root, *ent);
  });
  // Nothing found: no set, and the previous selection set stays as it was.
  if (ids.empty()) return RTERROR;
  std::vector<AcDbObjectId> previous = ids;
  if (makeSet(std::move(ids), ss) != RTNORM) return RTERROR;
  setPreviousSelection(*db, previous);
  return RTNORM;
}

int hostSSFromIds(const AcDbObjectId* ids, long count, ads_name ss) {
  AcDbDatabase* db = acdbCurDwg();
  if (!db || !ids || count <= 0 || !ss) return RTERROR;
  std::vector<AcDbObjectId> set = withoutRepeats(ids, count);
  std::vector<AcDbObjectId> previous = set;
  if (makeSet(std::move(set), ss) != RTNORM) return RTERROR;
  setPreviousSelection(*db, previous);
  return RTNORM;
}

int acedSSFree(const ads_name ss) {
  SetEntry* e = findSet(ss);
  if (!e) return RTERROR;
  e->live = false;
  e->ids.clear();
  hostCountSelectionSet(-1);
  return RTNORM;
}

int acedSSLength(const ads_name ss, long* len) {
  SetEntry* e = findSet(ss);
  if (!e || !len) return RTERROR;
  *len = static_cast<long>(e->ids.size());
  return RTNORM;
}

int acedSSName(const ads_name ss, long i, ads_name entres) {
  SetEntry* e = findSet(ss);
  if (!e || !entres || i < 0 || static_cast<std::size_t>(i) >= e->ids.size()) return RTERROR;
  // A set is nearly always walked in order, each entity opened after its
  // name is taken: the object a few names on is asked for now.
  if (static_cast<std::size_t>(i) + kNamesAhead < e->ids.size())
    dbPrefetchObject(e->ids[static_cast<std::size_t>(i) + kNamesAhead]);
  ads_name name;
  if (!adsNameFromId(e->ids[static_cast<std::size_t>(i)], name)) return RTERROR;
  entres[0] = name[0];
  entres[1] = name[1];
  return RTNORM;
}
