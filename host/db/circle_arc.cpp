// CIRCLE and ARC: a world centre, a radius, and for the arc its angles in the OCS.
#include <cmath>

#include "host/db/entities.h"
#include "host/db/shapes.h"

ACRX_DEFINE_MEMBERS(AcDbCircle, AcDbCurve)
ACRX_DEFINE_MEMBERS(AcDbArc, AcDbCurve)

namespace {

// The point at an OCS angle on a circle about a world centre.
AcGePoint3d pointAtAngle(const AcGePoint3d& centre, const AcGeVector3d& normal, double r,
                         double angle) {
  AcGeVector3d d(r * std::cos(angle), r * std::sin(angle), 0.0);
  d.transformBy(AcGeMatrix3d::planeToWorld(normal));
  return centre + d;
}

// The OCS angle of a world point seen from the centre.
double angleOfPoint(const AcGePoint3d& centre, const AcGeVector3d& normal, const AcGePoint3d& p) {
  AcGeVector3d d = p - centre;
  d.transformBy(AcGeMatrix3d::planeToWorld(normal).inverse());
  return normalizeAngle(std::atan2(d.y, d.x));
}

}  // namespace

// --- circle ------------------------------------------------------------------

AcDbCircle::AcDbCircle() = default;
AcDbCircle::AcDbCircle(const AcGePoint3d& center, const AcGeVector3d& normal, double radius)
    : mCenter(center),
      mNormal(normal.length() == 0.0 ? AcGeVector3d(0, 0, 1) : normal.normal()),
      mRadius(radius) {}

AcGePoint3d AcDbCircle::center() const {
  assertReadEnabled();
  return mCenter;
}
Acad::ErrorStatus AcDbCircle::setCenter(const AcGePoint3d& c) {
  assertWriteEnabled();
  mCenter = c;
  return Acad::eOk;
}
double AcDbCircle::radius() const {
  assertReadEnabled();
  return mRadius;
}
Acad::ErrorStatus AcDbCircle::setRadius(double r) {
  assertWriteEnabled();
  if (!(r > 0.0)) return Acad::eInvalidInput;
  mRadius = r;
  return Acad::eOk;
}
AcGeVector3d AcDbCircle::normal() const {
  assertReadEnabled();
  return mNormal;
}
Acad::ErrorStatus AcDbCircle::setNormal(const AcGeVector3d& n) {
  assertWriteEnabled();
  if (n.length() == 0.0) return Acad::eInvalidInput;
  mNormal = n.normal();
  return Acad::eOk;
}

// A circle starts and ends at OCS angle 0.
Acad::ErrorStatus AcDbCircle::getStartPoint(AcGePoint3d& p) const {
  assertReadEnabled();
  p = pointAtAngle(mCenter, mNormal, mRadius, 0.0);
  return Acad::eOk;
}
Acad::ErrorStatus AcDbCircle::getEndPoint(AcGePoint3d& p) const { return getStartPoint(p); }

// Rotations, uniform scales and mirrors: the image is a circle again.
Acad::ErrorStatus AcDbCircle::transformBy(const AcGeMatrix3d& xform) {
  assertWriteEnabled();
  if (!xform.isUniScaledOrtho()) return Acad::eNotApplicable;
  mCenter.transformBy(xform);
  mRadius *= xform.scale();
  mNormal = carriedNormal(xform, mNormal);
  return Acad::eOk;
}

Acad::ErrorStatus AcDbCircle::getGeomExtents(AcDbExtents& extents) const {
  return AcDbEntity::getGeomExtents(extents);
}
bool AcDbCircle::meetsRect(const HostRect& rect, const AcGeTol& tol) const {
  return AcDbEntity::meetsRect(rect, tol);
}
bool AcDbCircle::insideRect(const HostRect& rect, const AcGeTol& tol) const {
  return AcDbEntity::insideRect(rect, tol);
}

// --- arc -----------------------------------------------------------------------

AcDbArc::AcDbArc() = default;
AcDbArc::AcDbArc(const AcGePoint3d& center, double radius, double startAngle, double endAngle)
    : mCenter(center), mRadius(radius), mStartAngle(startAngle), mEndAngle(endAngle) {}

AcGePoint3d AcDbArc::center() const {
  assertReadEnabled();
  return mCenter;
}
Acad::ErrorStatus AcDbArc::setCenter(const AcGePoint3d& c) {
  assertWriteEnabled();
  mCenter = c;
  return Acad::eOk;
}
double AcDbArc::radius() const {
  assertReadEnabled();
  return mRadius;
}
Acad::ErrorStatus AcDbArc::setRadius(double r) {
  assertWriteEnabled();
  if (!(r > 0.0)) return Acad::eInvalidInput;
  mRadius = r;
  return Acad::eOk;
}
double AcDbArc::startAngle() const {
  assertReadEnabled();
  return mStartAngle;
}
Acad::ErrorStatus AcDbArc::setStartAngle(double a) {
  assertWriteEnabled();
  mStartAngle = a;
  return Acad::eOk;
}
double AcDbArc::endAngle() const {
  assertReadEnabled();
  return mEndAngle;
}
Acad::ErrorStatus AcDbArc::setEndAngle(double a) {
  assertWriteEnabled();
  mEndAngle = a;
  return Acad::eOk;
}
AcGeVector3d AcDbArc::normal() const {
  assertReadEnabled();
  return mNormal;
}
Acad::ErrorStatus AcDbArc::setNormal(const AcGeVector3d& n) {
  assertWriteEnabled();
  if (n.length() == 0.0) return Acad::eInvalidInput;
  mNormal = n.normal();
  return Acad::eOk;
}

Acad::ErrorStatus AcDbArc::getStartPoint(AcGePoint3d& p) const {
  assertReadEnabled();
  p = pointAtAngle(mCenter, mNormal, mRadius, mStartAngle);
  return Acad::eOk;
}
Acad::ErrorStatus AcDbArc::getEndPoint(AcGePoint3d& p) const {
  assertReadEnabled();
  p = pointAtAngle(mCenter, mNormal, mRadius, mEndAngle);
  return Acad::eOk;
}

// Rotations, uniform scales and mirrors. The ends are carried and the angles
// read off again about the carried normal; a transform that turns space
// inside out (negative determinant) turns the arc's sense, so its
// ends swap to keep it counter-clockwise.
Acad::ErrorStatus AcDbArc::transformBy(const AcGeMatrix3d& xform) {
  assertWriteEnabled();
  if (!xform.isUniScaledOrtho()) return Acad::eNotApplicable;
  // A translation keeps the angles as they are, unnormalised ones included:
  // read off again they would come back reduced (441.75 degrees as 81.75)
  // and the record's text would change for no change of the arc.
  if (isTranslationOnly(xform)) {
    mCenter.transformBy(xform);
    return Acad::eOk;
  }
  AcGePoint3d s = pointAtAngle(mCenter, mNormal, mRadius, mStartAngle);
  AcGePoint3d e = pointAtAngle(mCenter, mNormal, mRadius, mEndAngle);
  bool mirrored = xform.det() < 0.0;
  s.transformBy(xform);
  e.transformBy(xform);
  mCenter.transformBy(xform);
  mRadius *= xform.scale();
  mNormal = carriedNormal(xform, mNormal);
  if (mirrored) std::swap(s, e);
  mStartAngle = angleOfPoint(mCenter, mNormal, s);
  mEndAngle = angleOfPoint(mCenter, mNormal, e);
  return Acad::eOk;
}

Acad::ErrorStatus AcDbArc::getGeomExtents(AcDbExtents& extents) const {
  return AcDbEntity::getGeomExtents(extents);
}
bool AcDbArc::meetsRect(const HostRect& rect, const AcGeTol& tol) const {
  return AcDbEntity::meetsRect(rect, tol);
}
bool AcDbArc::insideRect(const HostRect& rect, const AcGeTol& tol) const {
  return AcDbEntity::insideRect(rect, tol);
}
