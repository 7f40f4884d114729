// Affine transforms of space, row-major, acting on column vectors.
#include <algorithm>
#include <cmath>

#include "host/ge/ge.h"

namespace {

AcGeVector3d column(const AcGeMatrix3d& m, unsigned c) { return {m(0, c), m(1, c), m(2, c)}; }

void setColumn(AcGeMatrix3d& m, unsigned c, const AcGeVector3d& v) {
  for (unsigned r = 0; r < 3; ++r) m(r, c) = v[r];
}

bool isAffine(const AcGeMatrix3d& m) {
  return m(3, 0) == 0.0 && m(3, 1) == 0.0 && m(3, 2) == 0.0 && m(3, 3) == 1.0;
}

// Below this volume ratio (|det| over the product of the column lengths, 1 for
// an orthogonal frame) the three columns are taken as lying in one plane.
// Measuring the ratio keeps tiny but honest scales (a block at 1e-9) invertible.
constexpr double kSingularVolumeRatio = 1e-12;

// The 3x3 part's inverse and its translation, when the matrix is affine.
bool invertAffine(const AcGeMatrix3d& m, AcGeMatrix3d& out) {
  AcGeVector3d c0 = column(m, 0), c1 = column(m, 1), c2 = column(m, 2);
  double det = c0.dotProduct(c1.crossProduct(c2));
  double volume = c0.length() * c1.length() * c2.length();
  if (!(volume > 0.0) || !(std::fabs(det) > kSingularVolumeRatio * volume)) return false;
  // Rows of the inverse are the cross products of the columns over det.
  AcGeVector3d r0 = c1.crossProduct(c2) * (1.0 / det);
  AcGeVector3d r1 = c2.crossProduct(c0) * (1.0 / det);
  AcGeVector3d r2 = c0.crossProduct(c1) * (1.0 / det);
  AcGeVector3d t = column(m, 3);
  const AcGeVector3d rows[3] = {r0, r1, r2};
  out.setToIdentity();
  for (unsigned r = 0; r < 3; ++r) {
    for (unsigned c = 0; c < 3; ++c) out(r, c) = rows[r][c];
    out(r, 3) = -rows[r].dotProduct(t);
  }
  return true;
}

// Gauss-Jordan with partial pivoting, for a matrix whose bottom row is not
// (0, 0, 0, 1). False on an exactly zero pivot.
bool invertGeneral(const AcGeMatrix3d& m, AcGeMatrix3d& out) {
  double a[4][8];
  for (unsigned r = 0; r < 4; ++r) {
    for (unsigned c = 0; c < 4; ++c) {
      a[r][c] = m(r, c);
      a[r][c + 4] = r == c ? 1.0 : 0.0;
    }
  }
  for (unsigned c = 0; c < 4; ++c) {
    unsigned pivot = c;
    for (unsigned r = c + 1; r < 4; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    if (a[pivot][c] == 0.0) return false;
    for (unsigned k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
    double inv = 1.0 / a[c][c];
    for (unsigned k = 0; k < 8; ++k) a[c][k] *= inv;
    for (unsigned r = 0; r < 4; ++r) {
      if (r == c) continue;
      double f = a[r][c];
      for (unsigned k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
    }
  }
  for (unsigned r = 0; r < 4; ++r) {
    for (unsigned c = 0; c < 4; ++c) out(r, c) = a[r][c + 4];
  }
  return true;
}

bool isFinite(const AcGeMatrix3d& m) {
  for (unsigned r = 0; r < 4; ++r) {
    for (unsigned c = 0; c < 4; ++c) {
      if (!std::isfinite(m(r, c))) return false;
    }
  }
  return true;
}

// Carries the linear map l about center: x -> l (x - center) + center.
AcGeMatrix3d aboutCenter(AcGeMatrix3d l, const AcGePoint3d& center) {
  AcGePoint3d moved = center;
  moved.transformBy(l);
  for (unsigned r = 0; r < 3; ++r) l(r, 3) = center[r] - moved[r];
  return l;
}

}  // namespace

const AcGeMatrix3d AcGeMatrix3d::kIdentity;

AcGeMatrix3d::AcGeMatrix3d() { setToIdentity(); }

AcGeMatrix3d& AcGeMatrix3d::setToIdentity() {
  for (unsigned r = 0; r < 4; ++r) {
    for (unsigned c = 0; c < 4; ++c) entry[r][c] = r == c ? 1.0 : 0.0;
  }
  return *this;
}

AcGeMatrix3d& AcGeMatrix3d::setToTranslation(const AcGeVector3d& v) {
  setToIdentity();
  setColumn(*this, 3, v);
  return *this;
}

AcGeMatrix3d AcGeMatrix3d::translation(const AcGeVector3d& v) {
  AcGeMatrix3d m;
  return m.setToTranslation(v);
}

// Rodrigues' rotation about the unit axis; a zero axis turns nothing.
AcGeMatrix3d AcGeMatrix3d::rotation(double angle, const AcGeVector3d& axis,
                                    const AcGePoint3d& center) {
  AcGeMatrix3d m;
  if (axis.isZeroLength() || !std::isfinite(angle)) return m;
  AcGeVector3d k = axis.normal();
  double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  m(0, 0) = t * k.x * k.x + c;
  m(0, 1) = t * k.x * k.y - s * k.z;
  m(0, 2) = t * k.x * k.z + s * k.y;
  m(1, 0) = t * k.x * k.y + s * k.z;
  m(1, 1) = t * k.y * k.y + c;
  m(1, 2) = t * k.y * k.z - s * k.x;
  m(2, 0) = t * k.x * k.z - s * k.y;
  m(2, 1) = t * k.y * k.z + s * k.x;
  m(2, 2) = t * k.z * k.z + c;
  return aboutCenter(m, center);
}

AcGeMatrix3d AcGeMatrix3d::scaling(double s, const AcGePoint3d& center) {
  return scaling(AcGeScale3d(s, s, s), center);
}

AcGeMatrix3d AcGeMatrix3d::scaling(const AcGeScale3d& s, const AcGePoint3d& center) {
  AcGeMatrix3d m;
  m(0, 0) = s.sx;
  m(1, 1) = s.sy;
  m(2, 2) = s.sz;
  return aboutCenter(m, center);
}

AcGeMatrix3d AcGeMatrix3d::alignCoordSys(const AcGePoint3d& origin, const AcGeVector3d& xAxis,
                                         const AcGeVector3d& yAxis, const AcGeVector3d& zAxis) {
  AcGeMatrix3d m;
  setColumn(m, 0, xAxis);
  setColumn(m, 1, yAxis);
  setColumn(m, 2, zAxis);
  setColumn(m, 3, origin.asVector());
  return m;
}

// The DXF arbitrary-axis algorithm: a normal close to the world z axis (both
// x and y below 1/64) takes its x axis from Wy x N, any other from Wz x N.
// A zero normal is read as the world z axis, the default extrusion.
AcGeMatrix3d AcGeMatrix3d::planeToWorld(const AcGeVector3d& normal) {
  AcGeVector3d n = normal.isZeroLength() ? AcGeVector3d::kZAxis : normal.normal();
  constexpr double kArbitraryAxisBound = 1.0 / 64.0;
  AcGeVector3d ax = (std::fabs(n.x) < kArbitraryAxisBound && std::fabs(n.y) < kArbitraryAxisBound)
                        ? AcGeVector3d::kYAxis.crossProduct(n)
                        : AcGeVector3d::kZAxis.crossProduct(n);
  ax.normalize();
  AcGeVector3d ay = n.crossProduct(ax).normalize();
  return alignCoordSys(AcGePoint3d::kOrigin, ax, ay, n);
}

AcGeMatrix3d AcGeMatrix3d::operator*(const AcGeMatrix3d& m) const {
  AcGeMatrix3d p;
  for (unsigned r = 0; r < 4; ++r) {
    for (unsigned c = 0; c < 4; ++c) {
      double sum = 0.0;
      for (unsigned k = 0; k < 4; ++k) sum += entry[r][k] * m.entry[k][c];
      p.entry[r][c] = sum;
    }
  }
  return p;
}

AcGeMatrix3d& AcGeMatrix3d::preMultBy(const AcGeMatrix3d& left) {
  *this = left * *this;
  return *this;
}

AcGeMatrix3d& AcGeMatrix3d::postMultBy(const AcGeMatrix3d& right) {
  *this = *this * right;
  return *this;
}

AcGeMatrix3d AcGeMatrix3d::inverse() const {
  AcGeMatrix3d inv;
  bool ok = isAffine(*this) ? invertAffine(*this, inv) : invertGeneral(*this, inv);
  if (!ok || !isFinite(inv)) return kIdentity;
  return inv;
}

// LU elimination with partial pivoting on a copy.
double AcGeMatrix3d::det() const {
  double a[4][4];
  for (unsigned r = 0; r < 4; ++r) {
    for (unsigned c = 0; c < 4; ++c) a[r][c] = entry[r][c];
  }
  double d = 1.0;
  for (unsigned c = 0; c < 4; ++c) {
    unsigned pivot = c;
    for (unsigned r = c + 1; r < 4; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    }
    if (a[pivot][c] == 0.0) return 0.0;
    if (pivot != c) {
      for (unsigned k = 0; k < 4; ++k) std::swap(a[c][k], a[pivot][k]);
      d = -d;
    }
    d *= a[c][c];
    for (unsigned r = c + 1; r < 4; ++r) {
      double f = a[r][c] / a[c][c];
      for (unsigned k = c; k < 4; ++k) a[r][k] -= f * a[c][k];
    }
  }
  return d;
}

AcGeVector3d AcGeMatrix3d::translation() const { return column(*this, 3); }

// Every column of a uniform scale (with any rotation or mirror) has the
// factor's length, so the largest column length is that factor; for a
// non-uniform matrix it is the widest stretch of the three axes.
double AcGeMatrix3d::scale() const {
  return std::max(
      {column(*this, 0).length(), column(*this, 1).length(), column(*this, 2).length()});
}

// Columns of one non-zero length (within equalVector relative to it) and
// mutually perpendicular (|cos| within equalVector).
bool AcGeMatrix3d::isUniScaledOrtho(const AcGeTol& tol) const {
  AcGeVector3d c[3] = {column(*this, 0), column(*this, 1), column(*this, 2)};
  double len[3] = {c[0].length(), c[1].length(), c[2].length()};
  if (!(len[0] > 0.0) || !(len[1] > 0.0) || !(len[2] > 0.0)) return false;
  double eq = tol.equalVector();
  for (unsigned i = 0; i < 3; ++i) {
    unsigned j = (i + 1) % 3;
    if (std::fabs(len[i] - len[j]) > eq * std::max(len[i], len[j])) return false;
    if (std::fabs(c[i].dotProduct(c[j])) > eq * len[i] * len[j]) return false;
  }
  return true;
}

bool AcGeMatrix3d::isEqualTo(const AcGeMatrix3d& m, const AcGeTol& tol) const {
  for (unsigned r = 0; r < 4; ++r) {
    for (unsigned c = 0; c < 4; ++c) {
      if (!(std::fabs(entry[r][c] - m.entry[r][c]) <= tol.equalVector())) return false;
    }
  }
  return true;
}
