// True geometry of entities as world pieces, and the x-y tests on them.
#include "host/db/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "host/db/block.h"
#include "host/db/database.h"
#include "host/db/db_internal.h"
#include "host/db/entities.h"
#include "host/db/record_shapes.h"

namespace {

// Parameters within this of an arc's ends count as on it: the ends themselves
// are tested as points, this only keeps a crossing at an end from slipping
// through by rounding.
constexpr double kParamSlack = 1e-12;

// The nominal width of one character of TEXT and MTEXT, as a share of the
// height: the host has no fonts, so text is judged by this box.
constexpr double kCharWidth = 0.6;

struct Rect {
  double x0, y0, x1, y1;
};

Rect widened(const HostRect& r, const AcGeTol& tol) {
  double w = tol.equalPoint();
  return {std::min(r.lo.x, r.hi.x) - w, std::min(r.lo.y, r.hi.y) - w, std::max(r.lo.x, r.hi.x) + w,
          std::max(r.lo.y, r.hi.y) + w};
}

bool pointIn(const Rect& r, double x, double y) {
  return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
}

bool inSpan(const Shape& s, double t) {
  if (s.span >= kTwoPi) return true;
  double d = normalizeAngle(t - s.t0);
  return d <= s.span + kParamSlack || d >= kTwoPi - kParamSlack;
}

double conicCoord(const Shape& s, int axis, double t) {
  return s.c[axis] + s.u[axis] * std::cos(t) + s.v[axis] * std::sin(t);
}

// Range of one coordinate over the conic's span: the ends and the extreme
// parameters atan2(v, u) and atan2(v, u) + pi that fall inside.
void conicRange(const Shape& s, int axis, double& lo, double& hi) {
  double ends[2] = {s.t0, s.t0 + s.span};
  lo = hi = conicCoord(s, axis, ends[0]);
  auto take = [&](double t) {
    double x = conicCoord(s, axis, t);
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  };
  take(ends[1]);
  double t = std::atan2(s.v[axis], s.u[axis]);
  if (inSpan(s, t)) take(t);
  if (inSpan(s, t + std::numbers::pi)) take(t + std::numbers::pi);
}

// Liang-Barsky: whether the segment keeps a part inside the rectangle.
bool segmentMeets(const Rect& r, const AcGePoint3d& p, const AcGePoint3d& q) {
  double t0 = 0.0, t1 = 1.0;
  double dx = q.x - p.x, dy = q.y - p.y;
  auto clip = [&](double den, double num) {
    if (den == 0.0) return num >= 0.0;
    double t = num / den;
    if (den < 0.0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  return clip(-dx, p.x - r.x0) && clip(dx, r.x1 - p.x) && clip(-dy, p.y - r.y0) &&
         clip(dy, r.y1 - p.y);
}

// Whether the conic arc meets the rectangle: its start lies inside, or it
// crosses one of the four edges (solved exactly: u cos t + v sin t = edge - c).
bool conicMeets(const Rect& r, const Shape& s) {
  if (pointIn(r, conicCoord(s, 0, s.t0), conicCoord(s, 1, s.t0))) return true;
  const double lo[2] = {r.x0, r.y0}, hi[2] = {r.x1, r.y1};
  for (int axis = 0; axis < 2; ++axis) {
    int other = 1 - axis;
    double amp = std::hypot(s.u[axis], s.v[axis]);
    if (amp == 0.0) {
      // Constant along this axis (an arc seen edge-on): inside along it or not
      // at all, and then a question of the other axis's range.
      if (s.c[axis] < lo[axis] || s.c[axis] > hi[axis]) return false;
      double olo, ohi;
      conicRange(s, other, olo, ohi);
      return ohi >= lo[other] && olo <= hi[other];
    }
    double phi = std::atan2(s.v[axis], s.u[axis]);
    for (double edge : {lo[axis], hi[axis]}) {
      double k = (edge - s.c[axis]) / amp;
      if (k < -1.0 || k > 1.0) continue;
      double d = std::acos(k);
      for (double t : {phi + d, phi - d}) {
        if (!inSpan(s, t)) continue;
        double o = conicCoord(s, other, t);
        if (o >= lo[other] && o <= hi[other]) return true;
      }
    }
  }
  return false;
}

void shapeRange(const Shape& s, int axis, double& lo, double& hi) {
  if (s.conic) {
    conicRange(s, axis, lo, hi);
  } else {
    lo = std::min(s.a[axis], s.b[axis]);
    hi = std::max(s.a[axis], s.b[axis]);
  }
}

// The x-y plane's own coordinate system: the product with its matrix, the
// identity, would give the same values, so the matrix work is skipped.
AcGeMatrix3d withOcs(const AcGeMatrix3d& xf, const AcGeVector3d& normal) {
  return isWorldNormal(normal) ? xf : xf * AcGeMatrix3d::planeToWorld(normal);
}

// Text as its nominal box: corners in the OCS from the first alignment point.
void appendTextBox(ShapeList& out, const AcGeMatrix3d& xf, const AcDbText& text) {
  AcGeMatrix3d m = withOcs(xf, text.normal());
  AcGePoint3d p = text.position();
  double h = text.height();
  double w = kCharWidth * h * double(std::strlen(text.textStringConst()));
  double c = std::cos(text.rotation()), s = std::sin(text.rotation());
  AcGeVector3d dir(c * w, s * w, 0.0), up(-s * h, c * h, 0.0);
  AcGePoint3d q[4] = {p, p + dir, p + dir + up, p + up};
  for (int i = 0; i < 4; ++i) addSegment(out, m, q[i], q[(i + 1) % 4]);
}

// MTEXT as its nominal box hanging from the location (top-left attachment).
void appendMTextBox(ShapeList& out, const AcGeMatrix3d& xf, const AcDbMText& mtext) {
  AcGePoint3d p = mtext.location();
  double h = mtext.textHeight();
  double w = kCharWidth * h * double(std::strlen(mtext.contentsConst()));
  AcGePoint3d q[4] = {p, p + AcGeVector3d(w, 0, 0), p + AcGeVector3d(w, -h, 0),
                      p + AcGeVector3d(0, -h, 0)};
  for (int i = 0; i < 4; ++i) addSegment(out, xf, q[i], q[(i + 1) % 4]);
}

void appendPolylineShapes(ShapeList& out, const AcGeMatrix3d& xf, const AcDbPolyline& pl) {
  AcGeMatrix3d m = withOcs(xf, pl.normal());
  const auto& verts = pl.vertices();
  double z = pl.elevation();
  std::size_t n = verts.size();
  if (n == 1) {
    AcGePoint3d p(verts[0].point.x, verts[0].point.y, z);
    addSegment(out, m, p, p);
    return;
  }
  std::size_t segments = pl.isClosed() ? n : (n == 0 ? 0 : n - 1);
  for (std::size_t i = 0; i < segments; ++i) {
    const auto& a = verts[i];
    const auto& b = verts[(i + 1) % n];
    AcGePoint3d p(a.point.x, a.point.y, z), q(b.point.x, b.point.y, z);
    if (a.bulge == 0.0 || a.point == b.point) {
      addSegment(out, m, p, q);
      continue;
    }
    AcGePoint2d centre;
    double r, t0, span;
    bulgeArc(a.point, b.point, a.bulge, centre, r, t0, span);
    addConic(out, m, AcGePoint3d(centre.x, centre.y, z), AcGeVector3d(r, 0, 0),
             AcGeVector3d(0, r, 0), t0, span);
  }
}

// Circle and arc: the OCS axes scaled by the radius, about the world centre.
void appendCircular(ShapeList& out, const AcGeMatrix3d& xf, const AcGePoint3d& centre,
                    const AcGeVector3d& normal, double r, double t0, double span) {
  AcGeVector3d u(r, 0, 0), v(0, r, 0);
  if (!isWorldNormal(normal)) {
    AcGeMatrix3d ocs = AcGeMatrix3d::planeToWorld(normal);
    u.transformBy(ocs);
    v.transformBy(ocs);
  }
  addConic(out, xf, centre, u, v, t0, span);
}

void appendReferenceShapes(ShapeList& out, const AcGeMatrix3d& xf, const AcDbBlockReference& ref,
                           BlockWalk& walk, bool withAttributes) {
  // A zero scale factor, which files carry, flattens the block to nothing
  // that can be drawn: no shapes, so empty extents and no selection.
  if (hasZeroScale(ref)) return;
  appendBlockShapes(ref.blockTableRecord(), xf * ref.blockTransform(), out, walk);
  if (!withAttributes || ref.database() == nullptr) return;
  for (AcDbObjectId id : ref.attributeIds()) {
    const auto* att = AcDbEntity::cast(dbObjectOf(id));
    if (att != nullptr && !att->isErased()) appendEntityShapes(*att, xf, out, walk);
  }
}

}  // namespace

bool isWorldNormal(const AcGeVector3d& n) { return n.x == 0.0 && n.y == 0.0 && n.z == 1.0; }

bool hasZeroScale(const AcDbBlockReference& ref) {
  AcGeScale3d s = ref.scaleFactors();
  return s.sx == 0.0 || s.sy == 0.0 || s.sz == 0.0;
}

double normalizeAngle(double a) {
  double r = std::fmod(a, kTwoPi);
  if (r < 0.0) r += kTwoPi;
  if (r >= kTwoPi) r = 0.0;
  return r;
}

void bulgeArc(const AcGePoint2d& p, const AcGePoint2d& q, double bulge, AcGePoint2d& centre,
              double& radius, double& t0, double& span) {
  // |bulge| = tan(included angle / 4); the centre sits off the chord's middle
  // along its left normal by L (1 - b^2) / (4 b).
  AcGeVector2d d = q - p;
  double len = d.length();
  double theta = 4.0 * std::atan(bulge);
  radius = len * (1.0 + bulge * bulge) / (4.0 * std::fabs(bulge));
  AcGeVector2d left(-d.y / len, d.x / len);
  double h = len * (1.0 - bulge * bulge) / (4.0 * bulge);
  centre = AcGePoint2d(p.x + d.x / 2 + left.x * h, p.y + d.y / 2 + left.y * h);
  const AcGePoint2d& from = bulge > 0.0 ? p : q;
  t0 = std::atan2(from.y - centre.y, from.x - centre.x);
  span = std::fabs(theta);
}

void addSegment(ShapeList& out, const AcGeMatrix3d& xf, AcGePoint3d p, AcGePoint3d q) {
  Shape s;
  s.a = p.transformBy(xf);
  s.b = q.transformBy(xf);
  out.push_back(s);
}

void addConic(ShapeList& out, const AcGeMatrix3d& xf, AcGePoint3d c, AcGeVector3d u, AcGeVector3d v,
              double t0, double span) {
  Shape s;
  s.conic = true;
  s.c = c.transformBy(xf);
  s.u = u.transformBy(xf);
  s.v = v.transformBy(xf);
  s.t0 = t0;
  s.span = std::min(span, kTwoPi);
  out.push_back(s);
}

void appendEntityShapes(const AcDbEntity& ent, const AcGeMatrix3d& xf, ShapeList& out,
                        BlockWalk& walk, bool withAttributes) {
  HostPeek peek(&ent);
  if (const auto* line = AcDbLine::cast(&ent)) {
    addSegment(out, xf, line->startPoint(), line->endPoint());
  } else if (const auto* pl = AcDbPolyline::cast(&ent)) {
    appendPolylineShapes(out, xf, *pl);
  } else if (const auto* circle = AcDbCircle::cast(&ent)) {
    appendCircular(out, xf, circle->center(), circle->normal(), circle->radius(), 0.0, kTwoPi);
  } else if (const auto* arc = AcDbArc::cast(&ent)) {
    double span = normalizeAngle(arc->endAngle() - arc->startAngle());
    appendCircular(out, xf, arc->center(), arc->normal(), arc->radius(), arc->startAngle(),
                   span == 0.0 ? kTwoPi : span);
  } else if (const auto* el = AcDbEllipse::cast(&ent)) {
    double span = el->endParam() - el->startParam();
    if (span <= 0.0) span = normalizeAngle(span);
    if (span == 0.0) span = kTwoPi;
    addConic(out, xf, el->center(), el->majorAxis(), el->minorAxis(), el->startParam(), span);
  } else if (const auto* point = AcDbPoint::cast(&ent)) {
    addSegment(out, xf, point->position(), point->position());
  } else if (const auto* text = AcDbText::cast(&ent)) {
    appendTextBox(out, xf, *text);
  } else if (const auto* mtext = AcDbMText::cast(&ent)) {
    appendMTextBox(out, xf, *mtext);
  } else if (const auto* ref = AcDbBlockReference::cast(&ent)) {
    appendReferenceShapes(out, xf, *ref, walk, withAttributes);
  } else if (const auto* rec = AcDbUnmodelledEntity::cast(&ent)) {
    appendRecordShapes(*rec, xf, out, walk);
  }
}

void appendBlockShapes(AcDbObjectId blockId, const AcGeMatrix3d& xf, ShapeList& out,
                       BlockWalk& walk) {
  const auto* btr = AcDbBlockTableRecord::cast(dbObjectOf(blockId));
  if (btr == nullptr || walk.cut || walk.open.size() >= std::size_t(kMaxBlockDepth)) return;
  if (std::find(walk.open.begin(), walk.open.end(), blockId.slot()) != walk.open.end()) return;
  if (walk.open.empty() && walk.limit == 0) walk.limit = out.size() + kMaxPlacedShapes;
  walk.open.push_back(blockId.slot());
  for (AcDbObjectId id : btr->entityIds()) {
    // Checked before each entity: the budget is passed by at most one
    // entity's own pieces, which the file holds.
    if (out.size() > walk.limit) walk.cut = true;
    if (walk.cut) break;
    const auto* ent = AcDbEntity::cast(dbObjectOf(id));
    if (ent != nullptr && !ent->isErased()) appendEntityShapes(*ent, xf, out, walk);
  }
  walk.open.pop_back();
}

AcDbExtents carriedBox(const AcDbExtents& box, const AcGeMatrix3d& xf) {
  AcDbExtents out;
  if (box.isEmpty()) return out;
  for (int corner = 0; corner < 8; ++corner) {
    AcGePoint3d p((corner & 1) ? box.maxPoint().x : box.minPoint().x,
                  (corner & 2) ? box.maxPoint().y : box.minPoint().y,
                  (corner & 4) ? box.maxPoint().z : box.minPoint().z);
    out.addPoint(p.transformBy(xf));
  }
  return out;
}

namespace {

// The entity's box in the coordinates xf carries it from; references by
// their definitions' boxes.
AcDbExtents entityBox(const AcDbEntity& ent, const AcGeMatrix3d& xf, DefinitionBoxes& memo,
                      BlockWalk& walk) {
  AcDbExtents box;
  const auto* ref = AcDbBlockReference::cast(&ent);
  if (ref == nullptr) {
    ShapeList shapes;
    appendEntityShapes(ent, xf, shapes, walk);
    shapesExtents(shapes, box);
    return box;
  }
  HostPeek peek(ref);
  if (hasZeroScale(*ref)) return box;
  box = carriedBox(definitionBox(ref->blockTableRecord(), memo, walk), xf * ref->blockTransform());
  if (ref->database() == nullptr) return box;
  for (AcDbObjectId id : ref->attributeIds()) {
    const auto* att = AcDbEntity::cast(dbObjectOf(id));
    if (att != nullptr && !att->isErased()) box.addExt(entityBox(*att, xf, memo, walk));
  }
  return box;
}

}  // namespace

AcDbExtents definitionBox(AcDbObjectId blockId, DefinitionBoxes& memo, BlockWalk& walk) {
  if (auto it = memo.find(blockId.slot()); it != memo.end()) return it->second;
  AcDbExtents box;
  const auto* btr = AcDbBlockTableRecord::cast(dbObjectOf(blockId));
  if (btr == nullptr || walk.open.size() >= std::size_t(kMaxBlockDepth)) return box;
  if (std::find(walk.open.begin(), walk.open.end(), blockId.slot()) != walk.open.end()) return box;
  walk.open.push_back(blockId.slot());
  for (AcDbObjectId id : btr->entityIds()) {
    const auto* ent = AcDbEntity::cast(dbObjectOf(id));
    if (ent != nullptr && !ent->isErased())
      box.addExt(entityBox(*ent, AcGeMatrix3d::kIdentity, memo, walk));
  }
  walk.open.pop_back();
  memo.emplace(blockId.slot(), box);
  return box;
}

AcDbExtents boundingBoxOf(const AcDbEntity& ent, const AcGeMatrix3d& xf) {
  DefinitionBoxes memo;
  BlockWalk walk;
  return entityBox(ent, xf, memo, walk);
}

bool shapesExtents(const ShapeList& shapes, AcDbExtents& ext) {
  if (shapes.empty()) return false;
  AcGePoint3d mn, mx;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    for (int axis = 0; axis < 3; ++axis) {
      double lo, hi;
      shapeRange(shapes[i], axis, lo, hi);
      mn[axis] = i == 0 ? lo : std::min(mn[axis], lo);
      mx[axis] = i == 0 ? hi : std::max(mx[axis], hi);
    }
  }
  ext.set(mn, mx);
  return true;
}

bool shapesMeetRect(const ShapeList& shapes, const HostRect& rect, const AcGeTol& tol) {
  Rect r = widened(rect, tol);
  for (const Shape& s : shapes) {
    if (s.conic ? conicMeets(r, s) : segmentMeets(r, s.a, s.b)) return true;
  }
  return false;
}

bool shapesInsideRect(const ShapeList& shapes, const HostRect& rect, const AcGeTol& tol) {
  if (shapes.empty()) return false;
  Rect r = widened(rect, tol);
  for (const Shape& s : shapes) {
    double xlo, xhi, ylo, yhi;
    shapeRange(s, 0, xlo, xhi);
    shapeRange(s, 1, ylo, yhi);
    if (xlo < r.x0 || xhi > r.x1 || ylo < r.y0 || yhi > r.y1) return false;
  }
  return true;
}

bool isTranslationOnly(const AcGeMatrix3d& xf) {
  for (unsigned r = 0; r < 3; ++r) {
    for (unsigned c = 0; c < 3; ++c) {
      if (std::fabs(xf(r, c) - (r == c ? 1.0 : 0.0)) > 1e-12) return false;
    }
  }
  return true;
}

AcGeVector3d carriedNormal(const AcGeMatrix3d& xf, const AcGeVector3d& n) {
  AcGeVector3d m = n;
  m.transformBy(xf);
  double len = m.length();
  if (len == 0.0) return n;
  return m * (1.0 / len);
}

// The x and y axes of the plane of normal n, carried by the transform.
static void carriedPlaneAxes(const AcGeMatrix3d& xf, const AcGeVector3d& unit, AcGeVector3d& x,
                             AcGeVector3d& y) {
  AcGeMatrix3d ocs = AcGeMatrix3d::planeToWorld(unit);
  x.set(1, 0, 0);
  y.set(0, 1, 0);
  x.transformBy(ocs);
  y.transformBy(ocs);
  x.transformBy(xf);
  y.transformBy(xf);
}

bool keepsPlaneParallel(const AcGeMatrix3d& xf, const AcGeVector3d& n) {
  // The plane's own axes must stay in planes of the same normal.
  AcGeVector3d unit = n.normal();
  AcGeVector3d x, y;
  carriedPlaneAxes(xf, unit, x, y);
  if (x.length() * y.length() == 0.0) return false;
  return std::fabs(x.dotProduct(unit)) <= 1e-9 * x.length() &&
         std::fabs(y.dotProduct(unit)) <= 1e-9 * y.length();
}

bool mirrorsPlane(const AcGeMatrix3d& xf, const AcGeVector3d& n) {
  AcGeVector3d unit = n.normal();
  AcGeVector3d x, y;
  carriedPlaneAxes(xf, unit, x, y);
  return x.crossProduct(y).dotProduct(unit) < 0.0;
}
