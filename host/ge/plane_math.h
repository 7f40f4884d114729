// Small helpers shared by the kernel's 2-D curves. Internal to host/ge: the
// module never includes this file.
#pragma once

#include <cmath>
#include <numbers>

#include "host/ge/ge.h"

namespace ge_detail {

inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

// z of the 3-D cross product: positive when b turns counter-clockwise from a.
inline double cross(const AcGeVector2d& a, const AcGeVector2d& b) { return a.x * b.y - a.y * b.x; }

// The vector turned a quarter counter-clockwise.
inline AcGeVector2d leftPerp(const AcGeVector2d& v) { return {-v.y, v.x}; }

// An angle reduced to [0, 2pi); a non-finite angle becomes 0 so that no NaN
// travels into stored arc angles.
inline double normalizeAngle(double a) {
  if (!std::isfinite(a)) return 0.0;
  double r = std::fmod(a, kTwoPi);
  if (r < 0.0) r += kTwoPi;
  // fmod of a tiny negative angle plus 2pi rounds up to 2pi itself.
  if (r >= kTwoPi) r = 0.0;
  return r;
}

// The counter-clockwise sweep from start to end, in (0, 2pi]. Equal angles and
// any difference of a full turn or more give the whole circle (2pi): an arc
// that sweeps nothing has no use, and a full turn is what equal angles mean
// for a closed curve.
inline double sweepBetween(double start, double end) {
  double s = end - start;
  if (!std::isfinite(s) || s >= kTwoPi) return kTwoPi;
  s = std::fmod(s, kTwoPi);
  if (s <= 0.0) s += kTwoPi;
  return s;
}

// Whether the point at parameter t (along the line p + t d, |d| = len > 0)
// lies on the segment widened by eqPt at both ends. The overshoot is measured
// as a distance, so long and short segments are judged alike.
inline bool onWidenedSegment(double t, double len, double eqPt) {
  return t * len >= -eqPt && (t - 1.0) * len <= eqPt;
}

}  // namespace ge_detail
