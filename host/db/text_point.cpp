// POINT, TEXT, ATTRIB, MTEXT and the carrier of every unmodelled entity type.
#include "host/db/entities.h"
#include "host/db/shapes.h"

// Stores and moves the entities that hold a position, a height or a string: a point, single-line
// text and its tagged variant, and multi-line text. Each getter asserts read access, and each
// setter asserts write access before it touches a field, so a pending undo copy can still hold the
// old state. A setter that refuses its input returns eInvalidInput and leaves the stored value
// alone. Extents come from AcDbEntity, which each getGeomExtents here calls.
ACRX_DEFINE_MEMBERS(AcDbPoint, AcDbEntity)
ACRX_DEFINE_MEMBERS(AcDbText, AcDbEntity)
ACRX_DEFINE_MEMBERS(AcDbAttribute, AcDbText)
ACRX_DEFINE_MEMBERS(AcDbMText, AcDbEntity)
ACRX_DEFINE_MEMBERS(AcDbUnmodelledEntity, AcDbEntity)

// --- point ---------------------------------------------------------------------

AcDbPoint::AcDbPoint() = default;
AcDbPoint::AcDbPoint(const AcGePoint3d& position) : mPosition(position) {}

AcGePoint3d AcDbPoint::position() const {
  assertReadEnabled();
  return mPosition;
}
Acad::ErrorStatus AcDbPoint::setPosition(const AcGePoint3d& p) {
  assertWriteEnabled();
  mPosition = p;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbPoint::transformBy(const AcGeMatrix3d& xform) {
  assertWriteEnabled();
  // Any matrix is taken here, rotation and scale included, because the position is all that has to
  // follow it.
  mPosition.transformBy(xform);
  return Acad::eOk;
}

Acad::ErrorStatus AcDbPoint::getGeomExtents(AcDbExtents& extents) const {
  return AcDbEntity::getGeomExtents(extents);
}

// --- text ------------------------------------------------------------------------

AcDbText::AcDbText() = default;

AcGePoint3d AcDbText::position() const {
  assertReadEnabled();
  return mPosition;
}
Acad::ErrorStatus AcDbText::setPosition(const AcGePoint3d& p) {
  assertWriteEnabled();
  mPosition = p;
  return Acad::eOk;
}
AcGePoint3d AcDbText::alignmentPoint() const {
  assertReadEnabled();
  return mAlignment;
}
Acad::ErrorStatus AcDbText::setAlignmentPoint(const AcGePoint3d& p) {
  assertWriteEnabled();
  mAlignment = p;
  // Set even when p is the origin, so the flag and not the coordinates tells whether a point was
  // given.
  mHasAlignment = true;
  return Acad::eOk;
}
double AcDbText::height() const {
  assertReadEnabled();
  return mHeight;
}
Acad::ErrorStatus AcDbText::setHeight(double h) {
  assertWriteEnabled();
  // Written as a negated comparison so that NaN is refused along with zero and negative heights.
  if (!(h > 0.0)) return Acad::eInvalidInput;
  mHeight = h;
  return Acad::eOk;
}
double AcDbText::rotation() const {
  assertReadEnabled();
  return mRotation;
}
Acad::ErrorStatus AcDbText::setRotation(double r) {
  assertWriteEnabled();
  // Stored as given, without wrapping into one turn: 7.0 stays 7.0.
  mRotation = r;
  return Acad::eOk;
}
const char* AcDbText::textStringConst() const {
  assertReadEnabled();
  // Points into mText, so it holds only until the string is next changed or the entity goes away.
  return mText.c_str();
}
Acad::ErrorStatus AcDbText::setTextString(const char* s) {
  assertWriteEnabled();
  if (s == nullptr) return Acad::eInvalidInput;
  mText = s;
  return Acad::eOk;
}
AcGeVector3d AcDbText::normal() const {
  assertReadEnabled();
  return mNormal;
}
Acad::ErrorStatus AcDbText::setNormal(const AcGeVector3d& n) {
  assertWriteEnabled();
  if (n.length() == 0.0) return Acad::eInvalidInput;
  // Kept at unit length: (0,0,5) is stored as (0,0,1). The two points stay as numbers in the OCS,
  // so a new normal moves the text in the world.
  mNormal = n.normal();
  return Acad::eOk;
}

// Both alignment points are OCS: the world displacement is seen in the OCS.
Acad::ErrorStatus AcDbText::transformBy(const AcGeMatrix3d& xform) {
  assertWriteEnabled();
  // Only the two points are updated below, not height, rotation or normal, so a matrix that turns
  // or scales is refused before anything changes.
  if (!isTranslationOnly(xform)) return Acad::eNotApplicable;
  AcGeVector3d d = xform.translation();
  // With normal (0,0,-1) the OCS x axis is world (-1,0,0), so a world move of (5,0,0) becomes
  // (-5,0,0) here.
  d.transformBy(AcGeMatrix3d::planeToWorld(mNormal).inverse());
  mPosition += d;
  // Moved whether or not an alignment point was set; mHasAlignment stays as it was.
  mAlignment += d;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbText::getGeomExtents(AcDbExtents& extents) const {
  return AcDbEntity::getGeomExtents(extents);
}

AcDbAttribute::AcDbAttribute() = default;
const char* AcDbAttribute::tagConst() const {
  assertReadEnabled();
  return mTag.c_str();
}
Acad::ErrorStatus AcDbAttribute::setTag(const char* tag) {
  assertWriteEnabled();
  // Only null is refused; an empty tag is stored.
  if (tag == nullptr) return Acad::eInvalidInput;
  mTag = tag;
  return Acad::eOk;
}

// --- mtext -----------------------------------------------------------------------

AcDbMText::AcDbMText() = default;

AcGePoint3d AcDbMText::location() const {
  assertReadEnabled();
  return mLocation;
}
Acad::ErrorStatus AcDbMText::setLocation(const AcGePoint3d& p) {
  assertWriteEnabled();
  mLocation = p;
  return Acad::eOk;
}
double AcDbMText::textHeight() const {
  assertReadEnabled();
  return mHeight;
}
Acad::ErrorStatus AcDbMText::setTextHeight(double h) {
  assertWriteEnabled();
  if (!(h > 0.0)) return Acad::eInvalidInput;
  mHeight = h;
  return Acad::eOk;
}
const char* AcDbMText::contentsConst() const {
  assertReadEnabled();
  return mContents.c_str();
}
Acad::ErrorStatus AcDbMText::setContents(const char* s) {
  assertWriteEnabled();
  if (s == nullptr) return Acad::eInvalidInput;
  mContents = s;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbMText::transformBy(const AcGeMatrix3d& xform) {
  assertWriteEnabled();
  if (!isTranslationOnly(xform)) return Acad::eNotApplicable;
  // The location takes the world displacement directly, with no OCS step as in AcDbText: (1,1,0)
  // moved by (3,4,0) gives (4,5,0).
  mLocation += xform.translation();
  return Acad::eOk;
}

Acad::ErrorStatus AcDbMText::getGeomExtents(AcDbExtents& extents) const {
  return AcDbEntity::getGeomExtents(extents);
}

// --- unmodelled ------------------------------------------------------------------

AcDbUnmodelledEntity::AcDbUnmodelledEntity(std::string dxfName) : mDxfName(std::move(dxfName)) {}

// transformBy is defined with the record translation it uses (host/dxf/record_move.cpp).
