// LINE: two world points, a normal and a thickness.
#include "host/db/entities.h"
#include "host/db/shapes.h"

ACRX_DEFINE_MEMBERS(AcDbLine, AcDbCurve)

AcDbLine::AcDbLine() = default;
AcDbLine::AcDbLine(const AcGePoint3d& start, const AcGePoint3d& end) : mStart(start), mEnd(end) {}

AcGePoint3d AcDbLine::startPoint() const {
  assertReadEnabled();
  return mStart;
}
AcGePoint3d AcDbLine::endPoint() const {
  assertReadEnabled();
  return mEnd;
}

Acad::ErrorStatus AcDbLine::setStartPoint(const AcGePoint3d& p) {
  // The write check comes before the assignment because it may hand the undo log this object,
  // which must still hold its old point then.
  assertWriteEnabled();
  mStart = p;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbLine::setEndPoint(const AcGePoint3d& p) {
  assertWriteEnabled();
  mEnd = p;
  return Acad::eOk;
}

AcGeVector3d AcDbLine::normal() const {
  assertReadEnabled();
  return mNormal;
}

Acad::ErrorStatus AcDbLine::setNormal(const AcGeVector3d& n) {
  assertWriteEnabled();
  // A zero vector has no direction to scale, so it is refused and the old normal stays; (0, 0, 5)
  // is kept as (0, 0, 1). The write check has already marked the line modified, even when the
  // vector is refused.
  if (n.length() == 0.0) return Acad::eInvalidInput;
  mNormal = n.normal();
  return Acad::eOk;
}

double AcDbLine::thickness() const {
  assertReadEnabled();
  return mThickness;
}

Acad::ErrorStatus AcDbLine::setThickness(double t) {
  assertWriteEnabled();
  mThickness = t;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbLine::getStartPoint(AcGePoint3d& p) const {
  // Reading through startPoint() brings its open check along: a line that is not open stops the
  // process before p is written.
  p = startPoint();
  return Acad::eOk;
}
Acad::ErrorStatus AcDbLine::getEndPoint(AcGePoint3d& p) const {
  p = endPoint();
  return Acad::eOk;
}

// Any affine transform: a line stays a line.
Acad::ErrorStatus AcDbLine::transformBy(const AcGeMatrix3d& xform) {
  // One check covers the three changes below, since the undo log needs the line only as it was
  // before the first.
  assertWriteEnabled();
  mStart.transformBy(xform);
  mEnd.transformBy(xform);
  mNormal = carriedNormal(xform, mNormal);
  return Acad::eOk;
}

Acad::ErrorStatus AcDbLine::getGeomExtents(AcDbExtents& extents) const {
  return AcDbEntity::getGeomExtents(extents);
}
bool AcDbLine::meetsRect(const HostRect& rect, const AcGeTol& tol) const {
  return AcDbEntity::meetsRect(rect, tol);
}
bool AcDbLine::insideRect(const HostRect& rect, const AcGeTol& tol) const {
  return AcDbEntity::insideRect(rect, tol);
}
