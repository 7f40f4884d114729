#include "host/db/index_box.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "host/db/block.h"
#include "host/db/db_internal.h"
#include "host/db/entities.h"
#include "host/db/shapes.h"

namespace {

// A box grown by a few rounding steps of its largest coordinate, so that a
// box computed here never ends short of the extents computed the long way.
HostRect widened(double x0, double y0, double x1, double y1) {
  double m = std::max({std::fabs(x0), std::fabs(y0), std::fabs(x1), std::fabs(y1)});
  double e = 8 * DBL_EPSILON * m;
  return HostRect{AcGePoint2d(x0 - e, y0 - e), AcGePoint2d(x1 + e, y1 + e)};
}

bool extentsBox(const AcDbEntity& ent, HostRect& box) {
  AcDbExtents ext;
  if (ent.getGeomExtents(ext) != Acad::eOk) return false;
  box = HostRect{AcGePoint2d(ext.minPoint().x, ext.minPoint().y),
                 AcGePoint2d(ext.maxPoint().x, ext.maxPoint().y)};
  return true;
}

// std::min and std::max drop a NaN that comes second, so the coordinates
// are checked before they are boxed.
bool finiteXY(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

bool lineBox(const AcDbLine& line, HostRect& box) {
  AcGePoint3d a = line.startPoint(), b = line.endPoint();
  if (!finiteXY(a.x, a.y) || !finiteXY(b.x, b.y)) return false;
  box = HostRect{AcGePoint2d(std::min(a.x, b.x), std::min(a.y, b.y)),
                 AcGePoint2d(std::max(a.x, b.x), std::max(a.y, b.y))};
  return true;
}

bool circleBox(const AcDbCircle& circle, HostRect& box) {
  AcGePoint3d c = circle.center();
  double r = circle.radius();
  box = widened(c.x - r, c.y - r, c.x + r, c.y + r);
  return true;
}

// A segment with bulge b (|b| = tan of a quarter of its angle) of at most a
// half circle stays within its chord's box grown by its sagitta |b| L / 2;
// a larger arc within its circle's box.
bool polylineBox(const AcDbPolyline& pl, HostRect& box) {
  const auto& verts = pl.vertices();
  if (verts.empty()) return false;
  double x0 = verts[0].point.x, x1 = x0, y0 = verts[0].point.y, y1 = y0;
  auto take = [&](double xa, double ya, double xb, double yb) {
    x0 = std::min({x0, xa, xb});
    x1 = std::max({x1, xa, xb});
    y0 = std::min({y0, ya, yb});
    y1 = std::max({y1, ya, yb});
  };
  std::size_t n = verts.size();
  std::size_t segments = pl.isClosed() ? n : n - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const auto& a = verts[i];
    const auto& b = verts[(i + 1) % n];
    if (!finiteXY(a.point.x, a.point.y) || !finiteXY(b.point.x, b.point.y) ||
        !std::isfinite(a.bulge))
      return false;
    take(a.point.x, a.point.y, b.point.x, b.point.y);
    if (a.bulge == 0.0 || a.point == b.point) continue;
    if (std::fabs(a.bulge) <= 1.0) {
      double h = std::fabs(a.bulge) * (b.point - a.point).length() / 2;
      take(std::min(a.point.x, b.point.x) - h, std::min(a.point.y, b.point.y) - h,
           std::max(a.point.x, b.point.x) + h, std::max(a.point.y, b.point.y) + h);
    } else {
      AcGePoint2d c;
      double r, t0, span;
      bulgeArc(a.point, b.point, a.bulge, c, r, t0, span);
      take(c.x - r, c.y - r, c.x + r, c.y + r);
    }
  }
  box = widened(x0, y0, x1, y1);
  return true;
}

// The definition's box carried by the reference's transform: the box of the
// eight carried corners holds every carried point.
bool referenceBox(const AcDbBlockReference& ref, const BlockBox& def, HostRect& box) {
  const AcDbExtents& local = def.local;
  if (local.isEmpty()) return false;
  AcGeMatrix3d xf = referenceTransform(ref, def.origin);
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  for (int corner = 0; corner < 8; ++corner) {
    AcGePoint3d p((corner & 1) ? local.maxPoint().x : local.minPoint().x,
                  (corner & 2) ? local.maxPoint().y : local.minPoint().y,
                  (corner & 4) ? local.maxPoint().z : local.minPoint().z);
    p.transformBy(xf);
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  box = widened(x0, y0, x1, y1);
  return true;
}

// A reference boxed from its definition's box: one without attributes (they
// are boxed with it the long way) and with no zero scale factor.
bool boxedByDefinition(const AcDbBlockReference& ref) {
  return ref.attributeIds().empty() && !hasZeroScale(ref);
}

// The tree's arithmetic needs finite corners, in order: a box that is not
// (an entity reaching past the range of numbers) is not indexed, and a
// selection by window never finds that entity.
bool finiteBox(const HostRect& box) {
  return std::isfinite(box.lo.x) && std::isfinite(box.lo.y) && std::isfinite(box.hi.x) &&
         std::isfinite(box.hi.y) && box.lo.x <= box.hi.x && box.lo.y <= box.hi.y;
}

}  // namespace

void cacheBlockBox(AcDbObjectId def, BlockBoxCache& blocks) {
  if (blocks.local.count(def.slot()) != 0) return;
  BlockBox entry;
  if (const auto* btr = AcDbBlockTableRecord::cast(dbObjectOf(def))) {
    HostPeek peek(btr);
    entry.origin = btr->origin();
  }
  ShapeList shapes;
  BlockWalk walk;
  appendBlockShapes(def, AcGeMatrix3d(), shapes, walk);
  if (walk.cut) {
    // Too many pieces to place: the nested definitions' boxes, each boxed once.
    DefinitionBoxes memo;
    BlockWalk boxing;
    entry.local = definitionBox(def, memo, boxing);
  } else {
    shapesExtents(shapes, entry.local);
  }
  blocks.local.emplace(def.slot(), entry);
}

OwnBox ownIndexBoxOf(const AcDbEntity& ent, const BlockBoxCache& blocks, HostRect& box,
                     AcDbObjectId& uncached) {
  auto outcome = [&box](bool boxed) {
    return boxed && finiteBox(box) ? OwnBox::kBoxed : OwnBox::kNone;
  };
  if (const auto* line = AcDbLine::cast(&ent)) return outcome(lineBox(*line, box));
  if (const auto* circle = AcDbCircle::cast(&ent);
      circle != nullptr && isWorldNormal(circle->normal()))
    return outcome(circleBox(*circle, box));
  if (const auto* pl = AcDbPolyline::cast(&ent); pl != nullptr && isWorldNormal(pl->normal()))
    return outcome(polylineBox(*pl, box));
  if (const auto* ref = AcDbBlockReference::cast(&ent); ref != nullptr && boxedByDefinition(*ref)) {
    AcDbObjectId def = ref->blockTableRecord();
    auto it = blocks.local.find(def.slot());
    if (it != blocks.local.end()) return outcome(referenceBox(*ref, it->second, box));
    uncached = def;
  }
  return OwnBox::kAsk;
}

bool indexBoxOf(const AcDbEntity& ent, BlockBoxCache& blocks, HostRect& box) {
  AcDbObjectId uncached;
  if (OwnBox own = ownIndexBoxOf(ent, blocks, box, uncached); own != OwnBox::kAsk)
    return own == OwnBox::kBoxed;
  if (!uncached.isNull()) {
    cacheBlockBox(uncached, blocks);
    return ownIndexBoxOf(ent, blocks, box, uncached) == OwnBox::kBoxed;
  }
  return extentsBox(ent, box) && finiteBox(box);
}

bool dbOwnIndexBox(const AcDbEntity& ent, const BlockBoxCache* blocks, HostRect& box) {
  static const BlockBoxCache none;
  AcDbObjectId uncached;
  return ownIndexBoxOf(ent, blocks != nullptr ? *blocks : none, box, uncached) == OwnBox::kBoxed;
}

namespace {

bool shiftedFinite(double lo, double hi, double d) {
  return std::isfinite(lo + d) && std::isfinite(hi + d);
}

bool entityShiftKeepsFinite(const AcDbEntity& ent, const AcGeVector3d& d, BlockBoxCache& blocks) {
  HostPeek peek(&ent);
  if (const auto* ref = AcDbBlockReference::cast(&ent)) {
    AcGePoint3d p = ref->position();
    if (!std::isfinite(p.x + d.x) || !std::isfinite(p.y + d.y) || !std::isfinite(p.z + d.z))
      return false;
  }
  if (d.z == 0.0) {
    HostRect box;
    if (!indexBoxOf(ent, blocks, box)) return true;
    return shiftedFinite(box.lo.x, box.hi.x, d.x) && shiftedFinite(box.lo.y, box.hi.y, d.y);
  }
  AcDbExtents ext;
  if (ent.getGeomExtents(ext) != Acad::eOk) return true;
  for (int axis = 0; axis < 3; ++axis)
    if (!shiftedFinite(ext.minPoint()[axis], ext.maxPoint()[axis], d[axis])) return false;
  return true;
}

}  // namespace

bool dbShiftKeepsFinite(const std::vector<AcDbObjectId>& ids, const AcGeVector3d& d) {
  BlockBoxCache blocks;
  for (AcDbObjectId id : ids) {
    const auto* ent = AcDbEntity::cast(dbObjectOf(id));
    if (ent != nullptr && !entityShiftKeepsFinite(*ent, d, blocks)) return false;
  }
  return true;
}
