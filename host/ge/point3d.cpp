// Space points.
#include "host/ge/ge.h"

const AcGePoint3d AcGePoint3d::kOrigin(0.0, 0.0, 0.0);

AcGePoint3d& AcGePoint3d::set(double xx, double yy, double zz) {
  x = xx;
  y = yy;
  z = zz;
  return *this;
}

double AcGePoint3d::distanceTo(const AcGePoint3d& p) const { return (*this - p).length(); }

bool AcGePoint3d::isEqualTo(const AcGePoint3d& p, const AcGeTol& tol) const {
  return distanceTo(p) <= tol.equalPoint();
}

// The kernel's transforms are affine: the bottom row is taken as (0, 0, 0, 1),
// so no projective divide can turn a point into infinity.
AcGePoint3d& AcGePoint3d::transformBy(const AcGeMatrix3d& m) {
  AcGePoint3d p = *this;
  for (unsigned r = 0; r < 3; ++r) {
    (*this)[r] = m(r, 0) * p.x + m(r, 1) * p.y + m(r, 2) * p.z + m(r, 3);
  }
  return *this;
}
