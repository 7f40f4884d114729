#include "gap/outline_hits.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "gap/affine_arc.h"
#include "rejoin/plane.h"

namespace {

// Carries block-definition geometry to its old place in world x-y.
struct OldPlace {
  AcGeMatrix3d transform;
  AcGeVector2d displacement;
  // A transform that mirrors the plane turns every sense of rotation around.
  bool mirrors = false;
  // Whether a circle in the block's x-y plane stays a circle in world x-y,
  // of its radius times the transform's scale factor. When it does not (a
  // non-uniform scale, or a block plane tilted against world x-y), circles,
  // arcs and bulges are carried as the elliptical arcs they become.
  bool keepsCircles = true;

  AcGePoint2d carry(AcGePoint3d point) const {
    point.transformBy(transform);
    return toPoint2d(point) + displacement;
  }
  AcGeVector2d carry(AcGeVector3d vector) const {
    vector.transformBy(transform);
    return AcGeVector2d(vector.x, vector.y);
  }
};

bool endsAt(const AcGeLineSeg2d& segment, const AcGePoint2d& point) {
  return point == segment.startPoint() || point == segment.endPoint();
}

bool straightHits(const AcGePoint2d& p, const AcGePoint2d& q, const AcGeLineSeg2d& segment) {
  AcGeLineSeg2d edge(p, q);
  AcGePoint2d crossing;
  return edge.intersectWith(segment, crossing, AcGeContext::gTol) && endsAt(segment, crossing);
}

template <typename Curve>
bool curveHits(const Curve& curve, const AcGeLineSeg2d& segment) {
  int count = 0;
  AcGePoint2d p1, p2;
  if (!curve.intersectWith(segment, count, p1, p2, AcGeContext::gTol)) {
    return false;
  }
  return (count >= 1 && endsAt(segment, p1)) || (count == 2 && endsAt(segment, p2));
}

// An end angle at or before the start is taken one turn later, so the arc
// runs counter-clockwise from start to end; equal angles give a full turn.
double endAfterStart(double start, double end) {
  return end > start ? end : end + 2.0 * std::numbers::pi;
}

// The arc of radius r about `center` from `startAngle` counter-clockwise to
// `endAngle`, angles measured from `xAxis` towards `yAxis` (perpendicular, of
// unit length, in definition coordinates), carried point by point: each
// angle becomes the parameter of the same point on the carried ellipse.
AcGeEllipArc2d carriedEllipse(const OldPlace& place, const AcGePoint3d& center, double r,
                              const AcGeVector3d& xAxis, const AcGeVector3d& yAxis,
                              double startAngle, double endAngle) {
  return ellipArcFromConjugates(place.carry(center), place.carry(xAxis * r), place.carry(yAxis * r),
                                startAngle, endAngle);
}

// The axes of an entity's own plane, by the arbitrary-axis rule of its normal.
void planeAxes(const AcGeVector3d& normal, AcGeVector3d& xAxis, AcGeVector3d& yAxis) {
  const AcGeMatrix3d frame = AcGeMatrix3d::planeToWorld(normal);
  xAxis = AcGeVector3d::kXAxis;
  yAxis = AcGeVector3d::kYAxis;
  xAxis.transformBy(frame);
  yAxis.transformBy(frame);
}

int arcHits(const AcDbArc* arc, const OldPlace& place, const AcGeLineSeg2d& segment) {
  if (!place.keepsCircles) {
    AcGeVector3d x, y;
    planeAxes(arc->normal(), x, y);
    const double end = endAfterStart(arc->startAngle(), arc->endAngle());
    const AcGeEllipArc2d carried =
        carriedEllipse(place, arc->center(), arc->radius(), x, y, arc->startAngle(), end);
    return curveHits(carried, segment) ? 1 : 0;
  }
  AcGePoint3d start, end;
  arc->getStartPoint(start);
  arc->getEndPoint(end);
  const AcGePoint2d c = place.carry(arc->center());
  AcGePoint2d s = place.carry(start);
  AcGePoint2d e = place.carry(end);
  // Mirrored, the arc runs clockwise from s to e: counter-clockwise from e to s.
  if (place.mirrors) std::swap(s, e);
  const double radius = arc->radius() * place.transform.scale();
  const double a0 = (s - c).angle();
  const double a1 = endAfterStart(a0, (e - c).angle());
  return curveHits(AcGeCircArc2d(c, radius, a0, a1, AcGeVector2d::kXAxis, false), segment) ? 1 : 0;
}

int circleHits(const AcDbCircle* circle, const OldPlace& place, const AcGeLineSeg2d& segment) {
  if (!place.keepsCircles) {
    AcGeVector3d x, y;
    planeAxes(circle->normal(), x, y);
    const AcGeEllipArc2d carried = carriedEllipse(place, circle->center(), circle->radius(), x, y,
                                                  0.0, 2.0 * std::numbers::pi);
    return curveHits(carried, segment) ? 1 : 0;
  }
  const double radius = circle->radius() * place.transform.scale();
  return curveHits(AcGeCircArc2d(place.carry(circle->center()), radius), segment) ? 1 : 0;
}

// The entity's start and end angles are geometric while the 2-D arc takes
// parameters; on a non-circular ellipse the two differ, so each is converted.
// Both axes are carried by the transform, so a parameter keeps its point.
// Carried by a transform that does not keep circles round, the two axes are
// no longer perpendicular: the arc is then made from them as conjugate
// semi-diameters, with the same parameters.
int ellipseHits(const AcDbEllipse* ellipse, const OldPlace& place, const AcGeLineSeg2d& segment) {
  const AcGeVector2d major = place.carry(ellipse->majorAxis());
  const AcGeVector2d minor = place.carry(ellipse->minorAxis());
  const double p0 = ellipse->paramAtAngle(ellipse->startAngle());
  const double p1 = endAfterStart(p0, ellipse->paramAtAngle(ellipse->endAngle()));
  if (!place.keepsCircles) {
    const AcGeEllipArc2d carried =
        ellipArcFromConjugates(place.carry(ellipse->center()), major, minor, p0, p1);
    return curveHits(carried, segment) ? 1 : 0;
  }
  const AcGeEllipArc2d arc(place.carry(ellipse->center()), major, minor, major.length(),
                           minor.length(), p0, p1);
  return curveHits(arc, segment) ? 1 : 0;
}

// The bulged segment from v to w in definition coordinates, as the arc it is
// there (stored counter-clockwise from its start angle to its end angle,
// measured from its reference direction), carried point by point.
AcGeEllipArc2d carriedBulge(const OldPlace& place, const AcGePoint2d& v, const AcGePoint2d& w,
                            double bulge) {
  const AcGeCircArc2d arc(v, w, bulge, false);
  const AcGeVector2d ref = arc.refVec().normal();
  return carriedEllipse(place, toPoint3d(arc.center()), arc.radius(), AcGeVector3d(ref.x, ref.y, 0),
                        AcGeVector3d(-ref.y, ref.x, 0), arc.startAng(), arc.endAng());
}

// Every segment is a test of its own; the closing segment of a closed
// polyline is tested too.
int polylineHits(const AcDbPolyline* pline, const OldPlace& place, const AcGeLineSeg2d& segment) {
  const unsigned int count = pline->numVerts();
  if (count < 2) {
    return 0;
  }
  const unsigned int segments = pline->isClosed() ? count : count - 1;
  int hits = 0;
  for (unsigned int k = 0; k < segments; ++k) {
    AcGePoint2d v, w;
    double bulge = 0.0;
    pline->getPointAt(k, v);
    pline->getPointAt((k + 1) % count, w);
    pline->getBulgeAt(k, bulge);
    const AcGePoint2d p = place.carry(toPoint3d(v));
    const AcGePoint2d q = place.carry(toPoint3d(w));
    // Exactly 0.0 is straight; any other bulge, however small, is an arc. A
    // mirror flips the side of the chord the arc bulges to; an arc carried
    // point by point as an ellipse needs no such flip.
    if (bulge == 0.0) {
      hits += straightHits(p, q, segment) ? 1 : 0;
    } else if (!place.keepsCircles) {
      hits += curveHits(carriedBulge(place, v, w, bulge), segment) ? 1 : 0;
    } else {
      const double placed = place.mirrors ? -bulge : bulge;
      hits += curveHits(AcGeCircArc2d(p, q, placed, false), segment) ? 1 : 0;
    }
  }
  return hits;
}

// Hits of one block entity, chosen by its type in the order LINE,
// LWPOLYLINE, ARC, CIRCLE, ELLIPSE; any other type has none.
int entityHits(const AcDbEntity* entity, const OldPlace& place, const AcGeLineSeg2d& segment) {
  if (const AcDbLine* line = AcDbLine::cast(entity)) {
    AcGePoint3d start, end;
    line->getStartPoint(start);
    line->getEndPoint(end);
    return straightHits(place.carry(start), place.carry(end), segment) ? 1 : 0;
  }
  if (const AcDbPolyline* pline = AcDbPolyline::cast(entity))
    return polylineHits(pline, place, segment);
  if (const AcDbArc* arc = AcDbArc::cast(entity)) return arcHits(arc, place, segment);
  if (const AcDbCircle* circle = AcDbCircle::cast(entity))
    return circleHits(circle, place, segment);
  if (const AcDbEllipse* ellipse = AcDbEllipse::cast(entity))
    return ellipseHits(ellipse, place, segment);
  return 0;
}

// The x-y images of the definition's x and y axes perpendicular and both as
// long as the transform's scale factor, each within the global vector
// tolerance relative to that factor: the circle path is then exact.
bool keepsCircles(const AcGeMatrix3d& m) {
  const AcGeVector2d x(m(0, 0), m(1, 0));
  const AcGeVector2d y(m(0, 1), m(1, 1));
  const double scale = m.scale();
  const double eq = AcGeContext::gTol.equalVector() * scale;
  return std::fabs(x.length() - scale) <= eq && std::fabs(y.length() - scale) <= eq &&
         std::fabs(x.dotProduct(y)) <= eq * scale;
}

}  // namespace

bool collectOutlineHits(AcDbObjectId blockDefId, const AcGeMatrix3d& blockTransform,
                        const AcGeVector2d& displacement, AcDbObjectId candidateId,
                        const AcGeLineSeg2d& segment, const AcGePoint2d& blockPoint,
                        GapTable& table) {
  AcDbObject* object = nullptr;
  if (acdbOpenAcDbObject(object, blockDefId, AcDb::kForRead, false) != Acad::eOk) {
    return false;
  }
  const AcDbBlockTableRecord* record = AcDbBlockTableRecord::cast(object);
  AcDbBlockTableRecordIterator* it = nullptr;
  if (record == nullptr || record->newIterator(it, true, true) != Acad::eOk) {
    object->close();
    return false;
  }
  OldPlace place;
  place.transform = blockTransform;
  place.displacement = displacement;
  // The sense in the x-y plane is that of the transform's x-y part: a block
  // with a downward normal mirrors the plane although the whole 3x3 does not.
  place.mirrors =
      blockTransform(0, 0) * blockTransform(1, 1) - blockTransform(0, 1) * blockTransform(1, 0) <
      0.0;
  place.keepsCircles = keepsCircles(blockTransform);
  const GapPiece hit{candidateId, segment.startPoint(), segment.endPoint(), blockPoint, true};
  for (it->start(true, true); !it->done(); it->step(true, true)) {
    AcDbEntity* entity = nullptr;
    if (it->getEntity(entity, AcDb::kForRead, false) != Acad::eOk) {
      continue;
    }
    for (int n = entityHits(entity, place, segment); n > 0; --n) {
      appendGapPiece(table, hit);
    }
    entity->close();
  }
  delete it;
  object->close();
  return true;
}
