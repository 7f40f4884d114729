#include "rejoin/plane.h"

AcGePoint2d toPoint2d(const AcGePoint3d& point) { return AcGePoint2d(point.x, point.y); }

AcGePoint3d toPoint3d(const AcGePoint2d& point) { return AcGePoint3d(point.x, point.y, 0.0); }

bool lookUpEntityName(const AcDbObject* object, ads_name name) {
  AcDbHandle handle;
  object->getAcDbHandle(handle);
  // 256 characters: far more than the 17 a 64-bit handle needs, so the text
  // is never cut short whatever the host writes.
  char buffer[256] = {};
  handle.getIntoAsciiBuffer(buffer, sizeof buffer);
  ads_name found = {0, 0};
  if (acdbHandEnt(buffer, found) != RTNORM) {
    return false;
  }
  name[0] = found[0];
  name[1] = found[1];
  return true;
}
