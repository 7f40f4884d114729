// Common entity properties, extents and the curve base class.
#include "host/db/entity.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>

#include "host/db/block.h"
#include "host/db/database.h"
#include "host/db/db_internal.h"
#include "host/db/shapes.h"

// Gives entities their layer, colour and linetype, and answers extents and window tests from their
// geometry. A name setter resolves the name through the database's tables when the entity has a
// database, then stores a pointer to an interned string that entities share. The entity's own
// extents and window methods break it into pieces with appendEntityShapes and measure those,
// falling back on boundingBoxOf when the walk is cut. The curve base class supplies plain
// defaults, and the opener narrows an opened object to an entity.
ACRX_DEFINE_MEMBERS(AcDbEntity, AcDbObject)
ACRX_DEFINE_MEMBERS(AcDbCurve, AcDbEntity)

Acad::ErrorStatus AcCmColor::setColorIndex(short index) {
  if (index == 0) {
    setByBlock();
  } else if (index == 256) {
    setByLayer();
  } else if (index >= 1 && index <= 255) {
    mMethod = kByACI;
    mIndex = index;
  } else {
    // A refused index, such as 257 or -1, leaves both method and index as they were.
    return Acad::eInvalidInput;
  }
  return Acad::eOk;
}

// The corners start inverted at the far ends of the double range, so the first finite point added
// replaces both of them.
AcDbExtents::AcDbExtents()
    : minPoint_(std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                std::numeric_limits<double>::max()),
      maxPoint_(-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                -std::numeric_limits<double>::max()) {}

void AcDbExtents::addPoint(const AcGePoint3d& p) {
  for (int i = 0; i < 3; ++i) {
    if (p[i] < minPoint_[i]) minPoint_[i] = p[i];
    // Not an else of the test above: the first point added to an empty box must set both corners,
    // so a lone x of 5 gives 5 to 5.
    if (p[i] > maxPoint_[i]) maxPoint_[i] = p[i];
  }
}

void AcDbExtents::addExt(const AcDbExtents& e) {
  // An empty box still holds its inverted corners, and adding those as points would stretch this
  // box over the whole double range.
  if (e.isEmpty()) return;
  addPoint(e.minPoint_);
  addPoint(e.maxPoint_);
}

namespace {

char* copyString(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// The record's own spelling when the entity is in a database: the platform
// stores the record, so layer() gives its name. eKeyNotFound for a name the
// table lacks.
Acad::ErrorStatus resolveRecordName(const AcDbEntity& ent, const char* name, bool layer,
                                    std::string& out) {
  if (name == nullptr || *name == '\0') return Acad::eInvalidInput;
  const AcDbDatabase* db = ent.database();
  if (db == nullptr) {
    // Without a database there is no table to check against, so any non-empty name is taken as
    // spelt.
    out = name;
    return Acad::eOk;
  }
  AcDbObjectId id = layer ? db->layerId(name) : db->linetypeId(name);
  const auto* rec = AcDbSymbolTableRecord::cast(db->objectAt(id.slot()));
  if (id.isNull() || rec == nullptr) return Acad::eKeyNotFound;
  out = rec->getNameConst();
  return Acad::eOk;
}

// The entity's pieces; cut when they would pass kMaxPlacedShapes, and then
// the caller judges the entity by boundingBoxOf.
ShapeList shapesOf(const AcDbEntity& ent, bool& cut) {
  ShapeList shapes;
  BlockWalk walk;
  appendEntityShapes(ent, AcGeMatrix3d::kIdentity, shapes, walk);
  cut = walk.cut;
  // Swapping with a temporary gives the large buffer back at once, where clear() would keep its
  // capacity. Callers get either the full list or none.
  if (cut) ShapeList().swap(shapes);
  return shapes;
}

// The x-y shadow of a box as a rectangle.
HostRect rectOf(const AcDbExtents& box) {
  return HostRect{AcGePoint2d(box.minPoint().x, box.minPoint().y),
                  AcGePoint2d(box.maxPoint().x, box.maxPoint().y)};
}

}  // namespace

// Called by the drawing reader's threads too: the pool is shared under a
// lock, and each thread first checks the names it asked for last (a
// drawing names a few layers and linetypes over and over).
const std::string* hostInternName(std::string_view name) {
  // Set nodes do not move when others are inserted and nothing is erased here, so a pointer handed
  // out stays good after the lock is released. std::less<> lets find take the string_view without
  // building a string.
  static std::set<std::string, std::less<>> pool;
  static std::mutex poolLock;
  thread_local const std::string* recent[4] = {};
  thread_local unsigned next = 0;
  for (const std::string* r : recent)
    if (r != nullptr && *r == name) return r;
  const std::string* found;
  {
    std::lock_guard<std::mutex> hold(poolLock);
    auto it = pool.find(name);
    if (it == pool.end()) it = pool.emplace(name).first;
    found = &*it;
  }
  // Only a miss advances the ring, so the fifth one overwrites the first entry. The counter may
  // wrap, since its range is a multiple of 4.
  recent[next++ % 4] = found;
  return found;
}

namespace {
const std::string* defaultLayer() {
  // Interned on the first call only; later entities copy the pointer without searching the pool.
  static const std::string* name = hostInternName("0");
  return name;
}
const std::string* defaultLinetype() {
  static const std::string* name = hostInternName("ByLayer");
  return name;
}
}  // namespace

// Both pointers are set from the start, so the name getters can dereference them without a null
// test.
AcDbEntity::AcDbEntity() : mLayer(defaultLayer()), mLinetype(defaultLinetype()) {}

char* AcDbEntity::layer() const {
  assertReadEnabled();
  return copyString(*mLayer);
}

Acad::ErrorStatus AcDbEntity::setLayer(const char* newVal) {
  assertWriteEnabled();
  std::string name;
  Acad::ErrorStatus es = resolveRecordName(*this, newVal, true, name);
  if (es == Acad::eOk) mLayer = hostInternName(name);
  return es;
}

AcCmColor AcDbEntity::color() const {
  assertReadEnabled();
  return mColor;
}

Acad::ErrorStatus AcDbEntity::setColor(const AcCmColor& color) {
  assertWriteEnabled();
  mColor = color;
  return Acad::eOk;
}

short AcDbEntity::colorIndex() const {
  assertReadEnabled();
  return mColor.colorIndex();
}

Acad::ErrorStatus AcDbEntity::setColorIndex(short color) {
  assertWriteEnabled();
  // Tried on a local colour first, so a refused index leaves the entity's colour alone.
  AcCmColor c;
  Acad::ErrorStatus es = c.setColorIndex(color);
  if (es == Acad::eOk) mColor = c;
  return es;
}

char* AcDbEntity::linetype() const {
  assertReadEnabled();
  return copyString(*mLinetype);
}

Acad::ErrorStatus AcDbEntity::setLinetype(const char* newVal) {
  assertWriteEnabled();
  std::string name;
  Acad::ErrorStatus es = resolveRecordName(*this, newVal, false, name);
  if (es == Acad::eOk) mLinetype = hostInternName(name);
  return es;
}

Acad::ErrorStatus AcDbEntity::transformBy(const AcGeMatrix3d&) {
  assertWriteEnabled();
  return Acad::eNotApplicable;
}

Acad::ErrorStatus AcDbEntity::getGeomExtents(AcDbExtents& extents) const {
  assertReadEnabled();
  bool cut = false;
  ShapeList shapes = shapesOf(*this, cut);
  if (cut) {
    extents = boundingBoxOf(*this, AcGeMatrix3d::kIdentity);
    return extents.isEmpty() ? Acad::eInvalidExtents : Acad::eOk;
  }
  return shapesExtents(shapes, extents) ? Acad::eOk : Acad::eInvalidExtents;
}

// An entity whose pieces are too many to place is judged by its bounding
// box: it meets a window its box meets, and lies inside one its box does.
bool AcDbEntity::meetsRect(const HostRect& rect, const AcGeTol& tol) const {
  bool cut = false;
  ShapeList shapes = shapesOf(*this, cut);
  if (!cut) return shapesMeetRect(shapes, rect, tol);
  AcDbExtents box = boundingBoxOf(*this, AcGeMatrix3d::kIdentity);
  if (box.isEmpty()) return false;
  HostRect r = rectOf(box);
  double w = tol.equalPoint();
  // The window's corners may come in either order, hence max and min. With x corners 10 and 2, a
  // box from 0 to 2 passes as 0 <= 10 + w and 2 >= 2 - w, so touching counts.
  return r.lo.x <= std::max(rect.lo.x, rect.hi.x) + w &&
         r.hi.x >= std::min(rect.lo.x, rect.hi.x) - w &&
         r.lo.y <= std::max(rect.lo.y, rect.hi.y) + w &&
         r.hi.y >= std::min(rect.lo.y, rect.hi.y) - w;
}

bool AcDbEntity::insideRect(const HostRect& rect, const AcGeTol& tol) const {
  bool cut = false;
  ShapeList shapes = shapesOf(*this, cut);
  if (!cut) return shapesInsideRect(shapes, rect, tol);
  AcDbExtents box = boundingBoxOf(*this, AcGeMatrix3d::kIdentity);
  if (box.isEmpty()) return false;
  // A box lies inside an upright rectangle exactly when two opposite corners do, so one piece from
  // corner to corner stands for it.
  Shape diagonal;
  diagonal.a = box.minPoint();
  diagonal.b = box.maxPoint();
  return shapesInsideRect({diagonal}, rect, tol);
}

bool dbEntityInRect(const AcDbEntity& ent, const AcGeMatrix3d& xf, const HostRect& rect,
                    bool crossing, const AcGeTol& tol) {
  ShapeList shapes;
  BlockWalk walk;
  // The pieces are placed through xf here, where the entity's own methods use the identity.
  appendEntityShapes(ent, xf, shapes, walk);
  return crossing ? shapesMeetRect(shapes, rect, tol) : shapesInsideRect(shapes, rect, tol);
}

void AcDbEntity::loadProperties(std::string_view layer, AcCmColor color,
                                std::string_view linetype) {
  // Names are interned as given, with no look-up in the database's tables.
  mLayer = hostInternName(layer);
  mColor = color;
  mLinetype = hostInternName(linetype);
}

bool AcDbCurve::isClosed() const {
  assertReadEnabled();
  return false;
}

Acad::ErrorStatus AcDbCurve::getStartPoint(AcGePoint3d&) const {
  assertReadEnabled();
  return Acad::eNotApplicable;
}

Acad::ErrorStatus AcDbCurve::getEndPoint(AcGePoint3d&) const {
  assertReadEnabled();
  return Acad::eNotApplicable;
}

Acad::ErrorStatus acdbOpenAcDbEntity(AcDbEntity*& pEnt, AcDbObjectId id, AcDb::OpenMode mode,
                                     bool openErased) {
  // Cleared first, so the caller holds null after any failure.
  pEnt = nullptr;
  AcDbObject* obj = nullptr;
  Acad::ErrorStatus es = acdbOpenAcDbObject(obj, id, mode, openErased);
  if (es != Acad::eOk) return es;
  pEnt = AcDbEntity::cast(obj);
  if (pEnt == nullptr) {
    // The open succeeded but the caller gets no pointer to close it by, so it must be closed here.
    obj->close();
    return Acad::eNotAnEntity;
  }
  return Acad::eOk;
}
