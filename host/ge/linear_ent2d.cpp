// Plane lines and segments: distance, parallelism, collinearity, crossing.
#include <algorithm>
#include <cmath>

#include "host/ge/plane_math.h"

using ge_detail::cross;

namespace {

// A line through two points closer than equalPoint has no direction.
bool isDegenerate(const AcGeVector2d& delta, const AcGeTol& tol) {
  return delta.length() <= tol.equalPoint();
}

// Distance of p from the unbounded line through the distinct points a and b.
// Measured from whichever defining point is nearer, which keeps the cross
// product's rounding small when p sits near the far end of a long line.
double distanceFromLine(const AcGePoint2d& a, const AcGePoint2d& b, const AcGePoint2d& p) {
  AcGeVector2d d = b - a;
  AcGePoint2d from = p.distanceTo(a) <= p.distanceTo(b) ? a : b;
  return std::fabs(cross(d, p - from)) / d.length();
}

}  // namespace

AcGeVector2d AcGeLinearEnt2d::direction() const {
  if (isDegenerate(mDelta, AcGeContext::gTol)) return AcGeVector2d::kIdentity;
  return mDelta * (1.0 / mDelta.length());
}

bool AcGeLinearEnt2d::isParallelTo(const AcGeLinearEnt2d& line, const AcGeTol& tol) const {
  if (isDegenerate(mDelta, tol) || isDegenerate(line.mDelta, tol)) return false;
  return mDelta.isParallelTo(line.mDelta, tol);
}

// Judged by distance, not by angle: both defining points of the shorter entity
// must lie within equalPoint of the unbounded line through the longer one. The
// longer one fixes its line best; an angle test alone would let a long segment
// drift far off the line (1e-10 rad over 1e6 units is 1e-4), and would refuse
// a short cut piece whose ends sit on the line only to within rounding.
bool AcGeLinearEnt2d::isColinearTo(const AcGeLinearEnt2d& line, const AcGeTol& tol) const {
  if (isDegenerate(mDelta, tol) || isDegenerate(line.mDelta, tol)) return false;
  const AcGeLinearEnt2d& longer = mDelta.length() >= line.mDelta.length() ? *this : line;
  const AcGeLinearEnt2d& shorter = &longer == this ? line : *this;
  double eq = tol.equalPoint();
  return distanceFromLine(longer.mPoint, longer.mEnd, shorter.mPoint) <= eq &&
         distanceFromLine(longer.mPoint, longer.mEnd, shorter.mEnd) <= eq;
}

// The crossing of the two lines, accepted when it lies on each bounded entity
// widened by equalPoint at both ends: a piece cut at an outline ends on it only
// to within rounding, and that touch must count.
bool AcGeLinearEnt2d::intersectWith(const AcGeLinearEnt2d& line, AcGePoint2d& intPnt,
                                    const AcGeTol& tol) const {
  if (isDegenerate(mDelta, tol) || isDegenerate(line.mDelta, tol)) return false;
  if (mDelta.isParallelTo(line.mDelta, tol)) return false;
  double denom = cross(mDelta, line.mDelta);
  if (denom == 0.0) return false;
  AcGeVector2d r = line.mPoint - mPoint;
  double s = cross(r, line.mDelta) / denom;  // along this entity
  double t = cross(r, mDelta) / denom;       // along the other
  double eq = tol.equalPoint();
  if (isBounded() && !ge_detail::onWidenedSegment(s, mDelta.length(), eq)) return false;
  if (line.isBounded() && !ge_detail::onWidenedSegment(t, line.mDelta.length(), eq)) return false;
  intPnt = mPoint + mDelta * s;
  return true;
}

// Bounded: distance from the segment; unbounded: distance from the line. A
// degenerate entity asks whether the point equals its point.
bool AcGeLinearEnt2d::isOn(const AcGePoint2d& pnt, const AcGeTol& tol) const {
  if (isBounded() || isDegenerate(mDelta, tol)) {
    return closestPointTo(pnt, tol).distanceTo(pnt) <= tol.equalPoint();
  }
  return distanceFromLine(mPoint, mEnd, pnt) <= tol.equalPoint();
}

// The perpendicular foot, clamped to the ends for a segment; the ends are
// returned exactly (not recomputed as start + delta), so a caller comparing
// the result with an end meets no rounding. A degenerate entity answers with
// its point.
AcGePoint2d AcGeLinearEnt2d::closestPointTo(const AcGePoint2d& pnt, const AcGeTol& tol) const {
  double len2 = mDelta.lengthSqrd();
  if (isDegenerate(mDelta, tol) || !(len2 > 0.0)) return mPoint;
  double t = (pnt - mPoint).dotProduct(mDelta) / len2;
  if (isBounded()) {
    if (t <= 0.0) return mPoint;
    if (t >= 1.0) return mEnd;
  }
  return mPoint + mDelta * t;
}

AcGeLine2d::AcGeLine2d() { set(AcGePoint2d::kOrigin, AcGePoint2d(1.0, 0.0)); }

AcGeLine2d::AcGeLine2d(const AcGePoint2d& p, const AcGePoint2d& q) { set(p, q); }

AcGeLine2d& AcGeLine2d::set(const AcGePoint2d& p, const AcGePoint2d& q) {
  mPoint = p;
  mEnd = q;
  mDelta = q - p;
  return *this;
}

AcGeLineSeg2d::AcGeLineSeg2d() { set(AcGePoint2d::kOrigin, AcGePoint2d(1.0, 0.0)); }

AcGeLineSeg2d::AcGeLineSeg2d(const AcGePoint2d& p, const AcGePoint2d& q) { set(p, q); }

AcGeLineSeg2d& AcGeLineSeg2d::set(const AcGePoint2d& p, const AcGePoint2d& q) {
  mPoint = p;
  mEnd = q;
  mDelta = q - p;
  return *this;
}

AcGePoint2d AcGeLineSeg2d::midPoint() const { return mPoint + mDelta * 0.5; }

double AcGeLineSeg2d::length() const { return mDelta.length(); }
