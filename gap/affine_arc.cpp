#include "gap/affine_arc.h"

#include <cmath>
#include <numbers>

AcGeEllipArc2d ellipArcFromConjugates(const AcGePoint2d& center, const AcGeVector2d& a,
                                      const AcGeVector2d& b, double startParam, double endParam) {
  // At t = phi the point's distance from the centre is greatest: the derivative
  // of |a cos t + b sin t|^2 vanishes where tan 2t = 2 a.b / (a.a - b.b), and
  // atan2 picks the root that is a maximum. There p = a cos phi + b sin phi and
  // q = -a sin phi + b cos phi are perpendicular, |p| >= |q|, and
  // a cos t + b sin t = p cos(t - phi) + q sin(t - phi).
  const double phi = 0.5 * std::atan2(2.0 * a.dotProduct(b), a.dotProduct(a) - b.dotProduct(b));
  const double c = std::cos(phi), s = std::sin(phi);
  const AcGeVector2d p = a * c + b * s;
  const AcGeVector2d q = b * c - a * s;
  const double end = endParam > startParam ? endParam : endParam + 2.0 * std::numbers::pi;
  return AcGeEllipArc2d(center, p, q, p.length(), q.length(), startParam - phi, end - phi);
}
