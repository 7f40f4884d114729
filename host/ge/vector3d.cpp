// Space vectors.
#include <cmath>

#include "host/ge/ge.h"

const AcGeVector3d AcGeVector3d::kIdentity(0.0, 0.0, 0.0);
const AcGeVector3d AcGeVector3d::kXAxis(1.0, 0.0, 0.0);
const AcGeVector3d AcGeVector3d::kYAxis(0.0, 1.0, 0.0);
const AcGeVector3d AcGeVector3d::kZAxis(0.0, 0.0, 1.0);

AcGeVector3d& AcGeVector3d::set(double xx, double yy, double zz) {
  x = xx;
  y = yy;
  z = zz;
  return *this;
}

double AcGeVector3d::length() const { return std::sqrt(lengthSqrd()); }

double AcGeVector3d::lengthSqrd() const { return x * x + y * y + z * z; }

double AcGeVector3d::dotProduct(const AcGeVector3d& v) const { return x * v.x + y * v.y + z * v.z; }

// Right-handed: X cross Y gives (0, 0, 1), and swapping the operands flips the sign. Parallel
// vectors give zero.
AcGeVector3d AcGeVector3d::crossProduct(const AcGeVector3d& v) const {
  return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
}

// As in the plane: a vector within equalVector of zero comes back unchanged.
AcGeVector3d AcGeVector3d::normal(const AcGeTol& tol) const {
  if (isZeroLength(tol)) return *this;
  double len = length();
  return {x / len, y / len, z / len};
}

// Takes its result from normal(), so a vector too short to have a direction keeps its length:
// callers cannot count on a unit vector.
AcGeVector3d& AcGeVector3d::normalize(const AcGeTol& tol) {
  *this = normal(tol);
  return *this;
}

bool AcGeVector3d::isZeroLength(const AcGeTol& tol) const { return length() <= tol.equalVector(); }

// Compares length as well as direction: (1, 0, 0) and (2, 0, 0) differ by 1 and are unequal under
// a small tolerance.
bool AcGeVector3d::isEqualTo(const AcGeVector3d& v, const AcGeTol& tol) const {
  return (*this - v).length() <= tol.equalVector();
}

// A direction has no position: only the 3x3 part applies.
AcGeVector3d& AcGeVector3d::transformBy(const AcGeMatrix3d& m) {
  // The loop overwrites one component per row, and the later rows still need the old values.
  AcGeVector3d v = *this;
  for (unsigned r = 0; r < 3; ++r) {
    (*this)[r] = m(r, 0) * v.x + m(r, 1) * v.y + m(r, 2) * v.z;
  }
  return *this;
}
