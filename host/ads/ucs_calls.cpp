// The ADS conversions between the current UCS and the world.
#include "host/ads/ads_internal.h"
#include "host/db/db_internal.h"

namespace {

// The result is built in locals and stored last, so p and q may be the same array.
bool carry(const AcGeMatrix3d& m, const ads_point p, ads_point q, bool vec) {
  if (p == nullptr || q == nullptr) return false;
  AcGePoint3d r(p[0], p[1], p[2]);
  // A vector takes no translation: with the UCS origin at (5, 0, 0) and world axes, (1, 0, 0)
  // going to the world stays (1, 0, 0), while as a point it becomes (6, 0, 0).
  if (vec) {
    AcGeVector3d v(p[0], p[1], p[2]);
    v.transformBy(m);
    r.set(v.x, v.y, v.z);
  } else {
    r.transformBy(m);
  }
  q[0] = r.x;
  q[1] = r.y;
  q[2] = r.z;
  return true;
}

// 0 the world, 1 the UCS; -1 for anything else.
int systemCode(const resbuf* rb) {
  // resval is a union, so rint is read only once the type is known.
  if (rb == nullptr || rb->restype != RTSHORT) return -1;
  return rb->resval.rint == 0 || rb->resval.rint == 1 ? rb->resval.rint : -1;
}

}  // namespace

bool acdbUcs2Wcs(const ads_point p, ads_point q, bool vec) {
  AcDbDatabase* db = acdbCurDwg();
  return db != nullptr && carry(hostUcsToWorld(*db), p, q, vec);
}

bool acdbWcs2Ucs(const ads_point p, ads_point q, bool vec) {
  AcDbDatabase* db = acdbCurDwg();
  return db != nullptr && carry(hostWorldToUcs(*db), p, q, vec);
}

int acedTrans(const ads_point pt, const resbuf* from, const resbuf* to, int disp,
              ads_point result) {
  AcDbDatabase* db = acdbCurDwg();
  const int f = systemCode(from), t = systemCode(to);
  if (db == nullptr || f < 0 || t < 0) return RTERROR;
  // Starts as the identity, so 0 to 0 copies the point; pre-multiplying applies the step into the
  // UCS after the step out of it.
  AcGeMatrix3d m;
  if (f == 1) m = hostUcsToWorld(*db);
  if (t == 1) m.preMultBy(hostWorldToUcs(*db));
  return carry(m, pt, result, disp != 0) ? RTNORM : RTERROR;
}
