// ELLIPSE: centre, major axis, ratio and the start and end parameters that the
// drawing stores; the geometric angles are derived from them.
#include <cmath>

#include "host/db/entities.h"
#include "host/db/shapes.h"

ACRX_DEFINE_MEMBERS(AcDbEllipse, AcDbCurve)

namespace {

// A full turn passed in stays a full turn, so a closed ellipse's end (2pi)
// does not fold onto its start (0).
bool isFullTurn(double a) { return std::fabs(a - kTwoPi) <= 1e-12; }

// A span of at least this much of a turn is a closed ellipse.
constexpr double kClosedSlack = 1e-10;

}  // namespace

AcDbEllipse::AcDbEllipse() = default;

AcDbEllipse::AcDbEllipse(const AcGePoint3d& center, const AcGeVector3d& unitNormal,
                         const AcGeVector3d& majorAxis, double radiusRatio, double startParam,
                         double endParam)
    : mCenter(center),
      mNormal(unitNormal.length() == 0.0 ? AcGeVector3d(0, 0, 1) : unitNormal.normal()),
      mMajor(majorAxis),
      mRatio(radiusRatio),
      mStartParam(startParam),
      mEndParam(endParam) {}

AcGePoint3d AcDbEllipse::center() const {
  assertReadEnabled();
  return mCenter;
}
Acad::ErrorStatus AcDbEllipse::setCenter(const AcGePoint3d& c) {
  assertWriteEnabled();
  mCenter = c;
  return Acad::eOk;
}
AcGeVector3d AcDbEllipse::normal() const {
  assertReadEnabled();
  return mNormal;
}
AcGeVector3d AcDbEllipse::majorAxis() const {
  assertReadEnabled();
  return mMajor;
}
AcGeVector3d AcDbEllipse::minorAxis() const {
  assertReadEnabled();
  return mNormal.get().crossProduct(mMajor) * mRatio;
}
double AcDbEllipse::radiusRatio() const {
  assertReadEnabled();
  return mRatio;
}

// The major axis must lie in the ellipse's plane.
Acad::ErrorStatus AcDbEllipse::setMajorAxis(const AcGeVector3d& v) {
  assertWriteEnabled();
  double len = v.length();
  if (len == 0.0 || std::fabs(v.dotProduct(mNormal)) > 1e-9 * len) return Acad::eInvalidInput;
  mMajor = v;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbEllipse::setRadiusRatio(double r) {
  assertWriteEnabled();
  if (!(r > 0.0 && r <= 1.0)) return Acad::eInvalidInput;
  mRatio = r;
  return Acad::eOk;
}

double AcDbEllipse::startParam() const {
  assertReadEnabled();
  return mStartParam;
}
double AcDbEllipse::endParam() const {
  assertReadEnabled();
  return mEndParam;
}
Acad::ErrorStatus AcDbEllipse::setStartParam(double p) {
  assertWriteEnabled();
  mStartParam = p;
  return Acad::eOk;
}
Acad::ErrorStatus AcDbEllipse::setEndParam(double p) {
  assertWriteEnabled();
  mEndParam = p;
  return Acad::eOk;
}

double AcDbEllipse::startAngle() const { return angleAtParam(startParam()); }

// A closed ellipse ends a full turn after its start.
double AcDbEllipse::endAngle() const {
  if (isClosed()) return startAngle() + kTwoPi;
  return angleAtParam(endParam());
}

Acad::ErrorStatus AcDbEllipse::setStartAngle(double a) { return setStartParam(paramAtAngle(a)); }
Acad::ErrorStatus AcDbEllipse::setEndAngle(double a) { return setEndParam(paramAtAngle(a)); }

// The point at parameter p is c + major cos p + minor sin p, whose angle from
// the major axis is atan2(ratio sin p, cos p); the inverse divides by the ratio.
double AcDbEllipse::paramAtAngle(double angle) const {
  assertReadEnabled();
  if (isFullTurn(angle)) return kTwoPi;
  return normalizeAngle(std::atan2(std::sin(angle) / mRatio, std::cos(angle)));
}

double AcDbEllipse::angleAtParam(double param) const {
  assertReadEnabled();
  if (isFullTurn(param)) return kTwoPi;
  return normalizeAngle(std::atan2(mRatio * std::sin(param), std::cos(param)));
}

Acad::ErrorStatus AcDbEllipse::getStartPoint(AcGePoint3d& p) const {
  p = center() + majorAxis() * std::cos(startParam()) + minorAxis() * std::sin(startParam());
  return Acad::eOk;
}

Acad::ErrorStatus AcDbEllipse::getEndPoint(AcGePoint3d& p) const {
  p = center() + majorAxis() * std::cos(endParam()) + minorAxis() * std::sin(endParam());
  return Acad::eOk;
}

bool AcDbEllipse::isClosed() const {
  assertReadEnabled();
  return mEndParam - mStartParam >= kTwoPi - kClosedSlack;
}

// Rotations, uniform scales and mirrors. A mirror runs the parameter
// backwards (the minor axis, normal x major, turns over), so the span [s, e]
// becomes [-e, -s].
Acad::ErrorStatus AcDbEllipse::transformBy(const AcGeMatrix3d& xform) {
  assertWriteEnabled();
  if (!xform.isUniScaledOrtho()) return Acad::eNotApplicable;
  mCenter.transformBy(xform);
  mMajor.transformBy(xform);
  mNormal = carriedNormal(xform, mNormal);
  if (xform.det() < 0.0) {
    double span = mEndParam - mStartParam;
    mStartParam = normalizeAngle(-mEndParam);
    mEndParam = mStartParam + span;
  }
  return Acad::eOk;
}

Acad::ErrorStatus AcDbEllipse::getGeomExtents(AcDbExtents& extents) const {
  return AcDbEntity::getGeomExtents(extents);
}
bool AcDbEllipse::meetsRect(const HostRect& rect, const AcGeTol& tol) const {
  return AcDbEntity::meetsRect(rect, tol);
}
bool AcDbEllipse::insideRect(const HostRect& rect, const AcGeTol& tol) const {
  return AcDbEntity::insideRect(rect, tol);
}
