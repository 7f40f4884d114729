// Circular arcs: the five constructions, and the tests against points and lines.
//
// An arc keeps its two end points exactly as it got or first computed them.
// The tests near an arc work from those ends rather than from centre and
// radius alone: a polyline segment with a tiny bulge has its centre millions
// of units away, where one rounding step of the centre is far larger than the
// point tolerance, yet its ends are the polyline's own vertices.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/ge/line_view.h"
#include "host/ge/plane_math.h"

using ge_detail::cross;
using ge_detail::kTwoPi;

namespace {

// The circle seen from an anchor Q, the midpoint of the arc's chord:
// f(Y) = |Y|^2 + 2 Y.w + kappa = |X - C|^2 - r^2 for Y = X - Q, w = Q - C and
// kappa = -(chord / 2)^2. kappa comes from the exact ends, not from |w|^2 - r^2,
// which would cancel two huge numbers for a nearly straight arc.
struct AnchoredCircle {
  AcGePoint2d anchor;
  AcGeVector2d toAnchor;  // w
  double kappa;
};

AnchoredCircle anchoredCircle(const AcGeCircArc2d& arc) {
  AcGePoint2d s = arc.startPoint(), e = arc.endPoint();
  AcGePoint2d q = s + (e - s) * 0.5;
  return {q, q - arc.center(), -0.25 * (e - s).lengthSqrd()};
}

double circleValue(const AnchoredCircle& c, const AcGeVector2d& y) {
  return y.lengthSqrd() + 2.0 * y.dotProduct(c.toAnchor) + c.kappa;
}

// Signed distance of p from the full circle, positive outside (radius > 0).
// |X - C| - r = f / (|X - C| + r), with no cancellation in the denominator.
double circleGap(const AcGeCircArc2d& arc, const AnchoredCircle& c, const AcGePoint2d& p) {
  AcGeVector2d y = p - c.anchor;
  return circleValue(c, y) / ((y + c.toAnchor).length() + arc.radius());
}

double sweepOf(const AcGeCircArc2d& arc) { return arc.endAng() - arc.startAng(); }

// Whether a point on (or within tolerance of) the circle lies in the arc's
// range, judged against the chord: a counter-clockwise arc lies to the right
// of its chord from start to end. An arc of at most half a turn is the part
// of the circle right of the chord whose projection falls between the ends
// (the projection keeps a nearly straight arc exact at its ends, where the
// side alone is a rounding step from zero); a longer one is all of the circle
// except the short arc left of the chord, which stays within a chord's length
// of both ends. The side test allows equalPoint of slack, for points that are
// within tolerance of the circle rather than on it.
bool inArcRange(const AcGeCircArc2d& arc, const AcGePoint2d& p, double eqPt) {
  double sweep = sweepOf(arc);
  if (sweep >= kTwoPi) return true;
  AcGePoint2d s = arc.startPoint(), e = arc.endPoint();
  AcGeVector2d chord = e - s;
  double c = chord.length();
  if (!(c > 0.0)) return false;  // only points at the ends, which callers test first
  AcGeVector2d u = chord * (1.0 / c);
  AcGeVector2d rel = p - s;
  double along = rel.dotProduct(u);
  double side = cross(u, rel);
  if (sweep <= std::numbers::pi) return along >= 0.0 && along <= c && side <= eqPt;
  bool inGap =
      along > 0.0 && along < c && side > eqPt && p.distanceTo(s) < c && p.distanceTo(e) < c;
  return !inGap;
}

bool nearEnd(const AcGeCircArc2d& arc, const AcGePoint2d& p, double eqPt) {
  return p.distanceTo(arc.startPoint()) <= eqPt || p.distanceTo(arc.endPoint()) <= eqPt;
}

bool onArcBounds(const AcGeCircArc2d& arc, const AcGePoint2d& p, double eqPt) {
  return nearEnd(arc, p, eqPt) || inArcRange(arc, p, eqPt);
}

// The counter-clockwise sweep from direction a to direction b in [0, 2pi),
// from their cross and dot products: precise for a tiny arc, where the
// difference of two large angles would round to zero.
double sweepFromTo(const AcGeVector2d& a, const AcGeVector2d& b) {
  double s = std::atan2(cross(a, b), a.dotProduct(b));
  return s < 0.0 ? s + kTwoPi : s;
}

}  // namespace

AcGeCircArc2d::AcGeCircArc2d() : AcGeCircArc2d(AcGePoint2d::kOrigin, 1.0) {}

AcGeCircArc2d::AcGeCircArc2d(const AcGePoint2d& center, double radius)
    : AcGeCircArc2d(center, radius, 0.0, kTwoPi) {}

AcGeCircArc2d::AcGeCircArc2d(const AcGePoint2d& center, double radius, double startAngle,
                             double endAngle, const AcGeVector2d& refVec, bool isClockWise)
    : mCenter(center),
      mRadius(std::fabs(radius)),
      mStartAng(0.0),
      mEndAng(0.0),
      mRefVec(AcGeVector2d::kXAxis),
      mStartPoint(center),
      mEndPoint(center) {
  if (!(mRadius > 0.0) || !std::isfinite(mRadius)) {
    mRadius = 0.0;
    return;
  }
  if (!refVec.isZeroLength()) mRefVec = refVec.normal();
  if (isClockWise) std::swap(startAngle, endAngle);
  mStartAng = ge_detail::normalizeAngle(startAngle);
  mEndAng = mStartAng + ge_detail::sweepBetween(startAngle, endAngle);
  mStartPoint = evalPoint(mStartAng);
  // A full circle closes exactly: its end is its start, not a second rounding of it.
  mEndPoint = mEndAng - mStartAng >= kTwoPi ? mStartPoint : evalPoint(mEndAng);
}

AcGeCircArc2d::AcGeCircArc2d(const AcGePoint2d& startPoint, const AcGePoint2d& pnt,
                             const AcGePoint2d& endPoint)
    : mCenter(startPoint),
      mRadius(0.0),
      mStartAng(0.0),
      mEndAng(0.0),
      mRefVec(AcGeVector2d::kXAxis),
      mStartPoint(startPoint),
      mEndPoint(startPoint) {
  if (startPoint == pnt || pnt == endPoint || startPoint == endPoint) return;
  AcGeVector2d b = pnt - startPoint, c = endPoint - startPoint;
  // Collinear within tolerance: the middle point off the chord's line by no more than equalPoint.
  if (std::fabs(cross(c, b)) / c.length() <= AcGeContext::gTol.equalPoint()) return;
  double d = 2.0 * cross(b, c);
  AcGeVector2d toCenter((c.y * b.lengthSqrd() - b.y * c.lengthSqrd()) / d,
                        (b.x * c.lengthSqrd() - c.x * b.lengthSqrd()) / d);
  AcGePoint2d center = startPoint + toCenter;
  if (!std::isfinite(center.x) || !std::isfinite(center.y)) return;
  bool counterClockwise = cross(pnt - startPoint, endPoint - pnt) > 0.0;
  mCenter = center;
  mRadius = toCenter.length();
  mStartPoint = counterClockwise ? startPoint : endPoint;
  mEndPoint = counterClockwise ? endPoint : startPoint;
  mStartAng = (mStartPoint - mCenter).angle();
  mEndAng = mStartAng + sweepFromTo(mStartPoint - mCenter, mEndPoint - mCenter);
}

// With u the chord's unit direction and n its right-hand normal, a positive
// bulge b puts the arc's midpoint at M + n (b c / 2) for chord length c and
// midpoint M; the centre then sits at M - n c (1 - b^2) / (4 b), written so
// that nothing cancels when b is tiny, and r = c (1 + b^2) / (4 |b|).
AcGeCircArc2d::AcGeCircArc2d(const AcGePoint2d& startPoint, const AcGePoint2d& endPoint,
                             double bulge, bool bulgeFlag)
    : mCenter(startPoint),
      mRadius(0.0),
      mStartAng(0.0),
      mEndAng(0.0),
      mRefVec(AcGeVector2d::kXAxis),
      mStartPoint(startPoint),
      mEndPoint(startPoint) {
  if (!std::isfinite(bulge) || bulge == 0.0 || startPoint == endPoint) return;
  AcGeVector2d chord = endPoint - startPoint;
  double half = 0.5 * chord.length();
  double b = bulgeFlag ? bulge / half : bulge;
  AcGeVector2d u = chord * (0.5 / half);
  AcGeVector2d n(u.y, -u.x);
  AcGePoint2d mid = startPoint + chord * 0.5;
  AcGePoint2d center = mid - n * (half * (1.0 - b * b) / (2.0 * b));
  double radius = half * (1.0 + b * b) / (2.0 * std::fabs(b));
  if (!std::isfinite(center.x) || !std::isfinite(center.y) || !std::isfinite(radius)) return;
  mCenter = center;
  mRadius = radius;
  // A negative bulge runs clockwise: the same points, stored counter-clockwise.
  mStartPoint = b > 0.0 ? startPoint : endPoint;
  mEndPoint = b > 0.0 ? endPoint : startPoint;
  mStartAng = (mStartPoint - mCenter).angle();
  mEndAng = mStartAng + 4.0 * std::atan(std::fabs(b));
}

bool AcGeCircArc2d::isClosed(const AcGeTol& tol) const {
  return mStartPoint.isEqualTo(mEndPoint, tol) && sweepOf(*this) > std::numbers::pi;
}

AcGePoint2d AcGeCircArc2d::startPoint() const { return mStartPoint; }

AcGePoint2d AcGeCircArc2d::endPoint() const { return mEndPoint; }

AcGePoint2d AcGeCircArc2d::evalPoint(double angle) const {
  AcGeVector2d dir = mRefVec * std::cos(angle) + ge_detail::leftPerp(mRefVec) * std::sin(angle);
  return mCenter + dir * mRadius;
}

bool AcGeCircArc2d::isOn(const AcGePoint2d& pnt, const AcGeTol& tol) const {
  double eq = tol.equalPoint();
  if (nearEnd(*this, pnt, eq)) return true;
  if (mRadius == 0.0) return false;
  AnchoredCircle c = anchoredCircle(*this);
  return std::fabs(circleGap(*this, c, pnt)) <= eq && inArcRange(*this, pnt, eq);
}

AcGePoint2d AcGeCircArc2d::closestPointTo(const AcGePoint2d& pnt, const AcGeTol& tol) const {
  if (mRadius == 0.0) return mStartPoint;
  AnchoredCircle c = anchoredCircle(*this);
  AcGeVector2d radial = (pnt - c.anchor) + c.toAnchor;  // pnt - centre
  double len = radial.length();
  if (len > 0.0) {
    // Step from the point to the circle by its gap, along the radial direction:
    // centre + r * unit would carry the centre's rounding into the answer.
    AcGePoint2d foot = pnt - radial * (circleGap(*this, c, pnt) / len);
    if (inArcRange(*this, foot, 0.0)) return foot;
  }
  return pnt.distanceTo(mStartPoint) <= pnt.distanceTo(mEndPoint) ? mStartPoint : mEndPoint;
}

// Solves f(Y0 + t d) = 0 along the line X = P0 + t d. The gap D - r between
// the line and the circle decides: within equalPoint the line is a tangent
// and gives its foot; inside, the two roots come from the stable form of the
// quadratic (the near root as c / q), so a nearly straight arc's crossing is
// not lost to the cancellation of two huge numbers.
bool AcGeCircArc2d::intersectWith(const AcGeLinearEnt2d& line, int& numInt, AcGePoint2d& p1,
                                  AcGePoint2d& p2, const AcGeTol& tol) const {
  numInt = 0;
  double eq = tol.equalPoint();
  ge_detail::LineView lv = ge_detail::lineView(line);
  double len = lv.delta.length();
  if (len <= eq) return false;
  AcGePoint2d found[2];
  auto accept = [&](double t) {
    AcGePoint2d x = lv.origin + lv.delta * t;
    if (lv.bounded && !ge_detail::onWidenedSegment(t, len, eq)) return;
    if (mRadius > 0.0 && !onArcBounds(*this, x, eq)) return;
    found[numInt++] = x;
  };
  if (mRadius == 0.0) {
    // A point-arc: met where the line passes within tolerance of it.
    double t = (mStartPoint - lv.origin).dotProduct(lv.delta) / (len * len);
    AcGePoint2d foot = lv.origin + lv.delta * t;
    if (foot.distanceTo(mStartPoint) <= eq) accept(t);
  } else {
    AnchoredCircle c = anchoredCircle(*this);
    AcGeVector2d y0 = lv.origin - c.anchor;
    double qa = lv.delta.lengthSqrd();
    double qb = y0.dotProduct(lv.delta) + lv.delta.dotProduct(c.toAnchor);  // half the linear term
    double qc = circleValue(c, y0);
    double disc = qb * qb - qa * qc;
    double centreDistance = std::fabs(cross(lv.delta, y0 + c.toAnchor)) / len;
    double gap = (-disc / qa) / (centreDistance + mRadius);
    if (std::fabs(gap) <= eq) {
      accept(-qb / qa);
    } else if (gap < 0.0) {
      double q = -(qb + std::copysign(std::sqrt(std::max(disc, 0.0)), qb));
      if (q == 0.0) {
        accept(-qb / qa);
      } else {
        double t1 = q / qa, t2 = qc / q;
        accept(std::min(t1, t2));
        accept(std::max(t1, t2));
      }
    }
  }
  if (numInt > 0) p1 = found[0];
  if (numInt > 1) p2 = found[1];
  return numInt > 0;
}
