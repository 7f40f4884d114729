// The current UCS of a drawing and the conversions between it and the world.
#include <cmath>

#include "host/db/database.h"
#include "host/db/db_internal.h"

namespace {

// The platform keeps this many previous UCSs for "UCS Previous".
constexpr std::size_t kPreviousUcsKept = 10;

// Perpendicular within this much of the cosine, as unit vectors.
constexpr double kPerpendicularCosine = 1e-10;

}  // namespace

bool HostUcs::operator==(const HostUcs& o) const {
  auto same = [](const auto& a, const auto& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  return same(origin, o.origin) && same(xAxis, o.xAxis) && same(yAxis, o.yAxis);
}

Acad::ErrorStatus AcDbDatabase::setUcs(const AcGePoint3d& origin, const AcGeVector3d& xAxis,
                                       const AcGeVector3d& yAxis) {
  if (xAxis.isZeroLength() || yAxis.isZeroLength()) return Acad::eInvalidInput;
  AcGeVector3d x = xAxis.normal(), y = yAxis.normal();
  if (std::abs(x.dotProduct(y)) > kPerpendicularCosine) return Acad::eInvalidInput;
  mPreviousUcs.push_back(mUcs);
  if (mPreviousUcs.size() > kPreviousUcsKept) mPreviousUcs.erase(mPreviousUcs.begin());
  mUcs = HostUcs{origin, x, y};
  return Acad::eOk;
}

bool AcDbDatabase::restorePreviousUcs() {
  if (mPreviousUcs.empty()) return false;
  mUcs = mPreviousUcs.back();
  mPreviousUcs.pop_back();
  return true;
}

AcGeMatrix3d hostUcsToWorld(const AcDbDatabase& db) {
  const HostUcs& u = db.ucs();
  return AcGeMatrix3d::alignCoordSys(u.origin, u.xAxis, u.yAxis, u.xAxis.crossProduct(u.yAxis));
}

AcGeMatrix3d hostWorldToUcs(const AcDbDatabase& db) {
  // The axes are orthonormal: the inverse is the transpose, exactly enough
  // that a point carried there and back comes home within rounding.
  const HostUcs& u = db.ucs();
  const AcGeVector3d z = u.xAxis.crossProduct(u.yAxis);
  const AcGeVector3d axes[3] = {u.xAxis, u.yAxis, z};
  const AcGeVector3d o = u.origin.asVector();
  AcGeMatrix3d m;
  for (unsigned r = 0; r < 3; ++r) {
    m.entry[r][0] = axes[r].x;
    m.entry[r][1] = axes[r].y;
    m.entry[r][2] = axes[r].z;
    m.entry[r][3] = -axes[r].dotProduct(o);
  }
  return m;
}

bool hostUcsIsWorld(const AcDbDatabase& db) { return db.ucs() == HostUcs(); }
