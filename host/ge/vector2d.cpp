// Plane vectors.
#include <cmath>

#include "host/ge/plane_math.h"

const AcGeVector2d AcGeVector2d::kIdentity(0.0, 0.0);
const AcGeVector2d AcGeVector2d::kXAxis(1.0, 0.0);
const AcGeVector2d AcGeVector2d::kYAxis(0.0, 1.0);

AcGeVector2d& AcGeVector2d::set(double xx, double yy) {
  x = xx;
  y = yy;
  return *this;
}

double AcGeVector2d::length() const { return std::sqrt(x * x + y * y); }

double AcGeVector2d::lengthSqrd() const { return x * x + y * y; }

double AcGeVector2d::dotProduct(const AcGeVector2d& v) const { return x * v.x + y * v.y; }

// A vector within tol.equalVector() of zero has no direction: it comes back
// unchanged instead of being blown up into noise or NaN.
AcGeVector2d AcGeVector2d::normal(const AcGeTol& tol) const {
  if (isZeroLength(tol)) return *this;
  double len = length();
  return {x / len, y / len};
}

AcGeVector2d& AcGeVector2d::normalize(const AcGeTol& tol) {
  *this = normal(tol);
  return *this;
}

double AcGeVector2d::angle() const {
  // atan2(-0, -0) is -pi: the zero vector is pinned to 0 first.
  if (x == 0.0 && y == 0.0) return 0.0;
  return ge_detail::normalizeAngle(std::atan2(y, x));
}

bool AcGeVector2d::isZeroLength(const AcGeTol& tol) const { return length() <= tol.equalVector(); }

// Parallel when the unit vectors differ, or sum, by less than equalVector. A
// zero-length vector has no direction and is parallel to nothing.
bool AcGeVector2d::isParallelTo(const AcGeVector2d& v, const AcGeTol& tol) const {
  if (isZeroLength(tol) || v.isZeroLength(tol)) return false;
  AcGeVector2d a = normal(tol);
  AcGeVector2d b = v.normal(tol);
  return (a - b).length() < tol.equalVector() || (a + b).length() < tol.equalVector();
}

bool AcGeVector2d::isEqualTo(const AcGeVector2d& v, const AcGeTol& tol) const {
  return (*this - v).length() <= tol.equalVector();
}
