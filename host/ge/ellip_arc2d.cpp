// Elliptical arcs: parameters, and the tests against points and lines.
//
// The ellipse is the image of the unit circle under X = C + A (u, v), where
// the columns of A are majorRadius * majorAxis and minorRadius * minorAxis.
// Intersections are solved in (u, v), where the curve is that circle, and
// judged by distance back in the plane.
#include <algorithm>
#include <cmath>

#include "host/ge/line_view.h"
#include "host/ge/plane_math.h"

using ge_detail::cross;
using ge_detail::kTwoPi;

namespace {

struct EllipseFrame {
  AcGeVector2d major;  // majorRadius * majorAxis
  AcGeVector2d minor;  // minorRadius * minorAxis
  double det;          // cross(major, minor)
};

EllipseFrame frameOf(const AcGeEllipArc2d& e) {
  AcGeVector2d major = e.majorAxis() * e.majorRadius();
  AcGeVector2d minor = e.minorAxis() * e.minorRadius();
  return {major, minor, cross(major, minor)};
}

// Singular frames (a radius within equalPoint of zero, a zero axis, or axes
// parallel within equalVector) trace no area and have no (u, v).
bool isDegenerate(const AcGeEllipArc2d& e) {
  const AcGeTol& tol = AcGeContext::gTol;
  return e.majorRadius() <= tol.equalPoint() || e.minorRadius() <= tol.equalPoint() ||
         e.majorAxis().isZeroLength() || e.minorAxis().isZeroLength() ||
         std::fabs(cross(e.majorAxis(), e.minorAxis())) <= tol.equalVector();
}

// (u, v) of a plane vector measured from the centre.
AcGeVector2d toLocal(const EllipseFrame& f, const AcGeVector2d& v) {
  return {cross(v, f.minor) / f.det, cross(f.major, v) / f.det};
}

AcGePoint2d fromLocal(const AcGeEllipArc2d& e, const EllipseFrame& f, const AcGeVector2d& uv) {
  return e.center() + f.major * uv.x + f.minor * uv.y;
}

double sweepOf(const AcGeEllipArc2d& e) { return e.endAng() - e.startAng(); }

bool inParamRange(const AcGeEllipArc2d& e, double param) {
  double sweep = sweepOf(e);
  return sweep >= kTwoPi || ge_detail::normalizeAngle(param - e.startAng()) <= sweep;
}

bool nearEnd(const AcGeEllipArc2d& e, const AcGePoint2d& p, double eqPt) {
  return p.distanceTo(e.startPoint()) <= eqPt || p.distanceTo(e.endPoint()) <= eqPt;
}

// An arc point counts when its parameter lies in the range or it is within
// equalPoint of an end.
bool onArcBounds(const AcGeEllipArc2d& e, const EllipseFrame& f, const AcGePoint2d& p,
                 double eqPt) {
  if (nearEnd(e, p, eqPt)) return true;
  AcGeVector2d uv = toLocal(f, p - e.center());
  return inParamRange(e, std::atan2(uv.y, uv.x));
}

// Derivative of half the squared distance from p along the curve.
double distanceSlope(const AcGeEllipArc2d& e, const EllipseFrame& f, const AcGePoint2d& p,
                     double t) {
  AcGeVector2d tangent = f.minor * std::cos(t) - f.major * std::sin(t);
  return (e.evalPoint(t) - p).dotProduct(tangent);
}

// A root of distanceSlope in [lo, hi] when it climbs through zero there (a
// minimum of the distance), found by bisection to the last bit.
bool minimumIn(const AcGeEllipArc2d& e, const EllipseFrame& f, const AcGePoint2d& p, double lo,
               double hi, double& t) {
  if (!(distanceSlope(e, f, p, lo) <= 0.0 && distanceSlope(e, f, p, hi) >= 0.0)) return false;
  for (int i = 0; i < 200; ++i) {
    double mid = 0.5 * (lo + hi);
    if (mid <= lo || mid >= hi) break;
    (distanceSlope(e, f, p, mid) <= 0.0 ? lo : hi) = mid;
  }
  t = 0.5 * (lo + hi);
  return true;
}

}  // namespace

AcGeEllipArc2d::AcGeEllipArc2d(const AcGePoint2d& cent, const AcGeVector2d& majorAxis,
                               const AcGeVector2d& minorAxis, double majorRadius,
                               double minorRadius, double startAngle, double endAngle)
    : mCenter(cent),
      mMajor(majorAxis.normal()),
      mMinor(minorAxis.normal()),
      mMajorRadius(std::isfinite(majorRadius) ? std::fabs(majorRadius) : 0.0),
      mMinorRadius(std::isfinite(minorRadius) ? std::fabs(minorRadius) : 0.0),
      mStartAng(ge_detail::normalizeAngle(startAngle)),
      mEndAng(mStartAng + ge_detail::sweepBetween(startAngle, endAngle)) {}

AcGePoint2d AcGeEllipArc2d::evalPoint(double param) const {
  return mCenter + mMajor * (mMajorRadius * std::cos(param)) +
         mMinor * (mMinorRadius * std::sin(param));
}

// In (u, v) the line is L0 + t L1 and the curve the unit circle. The point of
// the ellipse whose tangent runs parallel to the line is the image of the
// circle point nearest that local line; its distance from the line in the
// plane tells a tangent within equalPoint (one point, its foot on the line)
// from a crossing (two roots) and a miss.
bool AcGeEllipArc2d::intersectWith(const AcGeLinearEnt2d& line, int& numInt, AcGePoint2d& p1,
                                   AcGePoint2d& p2, const AcGeTol& tol) const {
  numInt = 0;
  double eq = tol.equalPoint();
  ge_detail::LineView lv = ge_detail::lineView(line);
  double len = lv.delta.length();
  if (len <= eq || isDegenerate(*this)) return false;
  EllipseFrame f = frameOf(*this);
  AcGePoint2d found[2];
  auto accept = [&](double t) {
    AcGePoint2d x = lv.origin + lv.delta * t;
    if (lv.bounded && !ge_detail::onWidenedSegment(t, len, eq)) return;
    if (!onArcBounds(*this, f, x, eq)) return;
    found[numInt++] = x;
  };
  AcGeVector2d l0 = toLocal(f, lv.origin - mCenter);
  AcGeVector2d l1 = toLocal(f, lv.delta);
  double qa = l1.lengthSqrd();
  double qb = l0.dotProduct(l1);
  double qc = l0.lengthSqrd() - 1.0;
  AcGeVector2d nearest = l0 + l1 * (-qb / qa);
  double reach = nearest.length();
  bool crosses = true;
  if (reach > 0.0) {
    AcGePoint2d touch = fromLocal(*this, f, nearest * (1.0 / reach));
    if (std::fabs(cross(lv.delta, touch - lv.origin)) / len <= eq) {
      accept((touch - lv.origin).dotProduct(lv.delta) / (len * len));
      crosses = false;
    } else {
      crosses = reach < 1.0;
    }
  }
  if (crosses) {
    double disc = qb * qb - qa * qc;
    double q = -(qb + std::copysign(std::sqrt(std::max(disc, 0.0)), qb));
    double t1 = q / qa, t2 = q != 0.0 ? qc / q : t1;
    accept(std::min(t1, t2));
    if (t2 != t1) accept(std::max(t1, t2));
  }
  if (numInt > 0) p1 = found[0];
  if (numInt > 1) p2 = found[1];
  return numInt > 0;
}

bool AcGeEllipArc2d::isOn(const AcGePoint2d& pnt, const AcGeTol& tol) const {
  if (nearEnd(*this, pnt, tol.equalPoint())) return true;
  if (isDegenerate(*this)) return false;
  return closestPointTo(pnt, tol).distanceTo(pnt) <= tol.equalPoint();
}

// The nearest of 128 samples over the arc's range brackets the nearest point;
// bisection on the distance's slope in the neighbouring intervals finds it.
// The ends take part as samples, so a point beyond the arc gets its nearer end.
AcGePoint2d AcGeEllipArc2d::closestPointTo(const AcGePoint2d& pnt, const AcGeTol&) const {
  AcGePoint2d s = startPoint(), e = endPoint();
  if (isDegenerate(*this)) return pnt.distanceTo(s) <= pnt.distanceTo(e) ? s : e;
  EllipseFrame f = frameOf(*this);
  constexpr int kSamples = 128;
  double sweep = sweepOf(*this);
  auto param = [&](int i) { return mStartAng + sweep * i / kSamples; };
  int best = 0;
  double bestDist = pnt.distanceTo(s);
  for (int i = 1; i <= kSamples; ++i) {
    double d = pnt.distanceTo(i == kSamples ? e : evalPoint(param(i)));
    if (d < bestDist) {
      best = i;
      bestDist = d;
    }
  }
  AcGePoint2d answer = best == kSamples ? e : (best == 0 ? s : evalPoint(param(best)));
  bool full = sweep >= kTwoPi;
  auto tryInterval = [&](int lo) {
    double t;
    if (lo < 0 || lo >= kSamples || !minimumIn(*this, f, pnt, param(lo), param(lo + 1), t)) return;
    AcGePoint2d c = evalPoint(t);
    if (pnt.distanceTo(c) < pnt.distanceTo(answer)) answer = c;
  };
  tryInterval(best - 1);
  tryInterval(best);
  // On a whole ellipse the first and last samples are one point.
  if (full && best == 0) tryInterval(kSamples - 1);
  if (full && best == kSamples) tryInterval(0);
  return answer;
}
