// INSERT: a placed block definition, with its attributes.
#include <cmath>

#include "host/db/block.h"
#include "host/db/database.h"
#include "host/db/db_internal.h"
#include "host/db/entities.h"
#include "host/db/shapes.h"

ACRX_DEFINE_MEMBERS(AcDbBlockReference, AcDbEntity)

AcDbBlockReference::AcDbBlockReference() = default;
AcDbBlockReference::AcDbBlockReference(const AcGePoint3d& position, AcDbObjectId blockTableRecord)
    : mBlock(blockTableRecord), mPosition(position) {}

AcDbObjectId AcDbBlockReference::blockTableRecord() const {
  assertReadEnabled();
  return mBlock;
}
Acad::ErrorStatus AcDbBlockReference::setBlockTableRecord(AcDbObjectId id) {
  assertWriteEnabled();
  mBlock = id;
  return Acad::eOk;
}
AcGePoint3d AcDbBlockReference::position() const {
  assertReadEnabled();
  return mPosition;
}
Acad::ErrorStatus AcDbBlockReference::setPosition(const AcGePoint3d& p) {
  assertWriteEnabled();
  mPosition = p;
  return Acad::eOk;
}
AcGeScale3d AcDbBlockReference::scaleFactors() const {
  assertReadEnabled();
  return mScale;
}
Acad::ErrorStatus AcDbBlockReference::setScaleFactors(const AcGeScale3d& s) {
  assertWriteEnabled();
  if (s.sx == 0.0 || s.sy == 0.0 || s.sz == 0.0) return Acad::eInvalidInput;
  mScale = s;
  return Acad::eOk;
}
double AcDbBlockReference::rotation() const {
  assertReadEnabled();
  return mRotation;
}
Acad::ErrorStatus AcDbBlockReference::setRotation(double r) {
  assertWriteEnabled();
  mRotation = r;
  return Acad::eOk;
}
AcGeVector3d AcDbBlockReference::normal() const {
  assertReadEnabled();
  return mNormal;
}
Acad::ErrorStatus AcDbBlockReference::setNormal(const AcGeVector3d& n) {
  assertWriteEnabled();
  if (n.length() == 0.0) return Acad::eInvalidInput;
  mNormal = n.normal();
  return Acad::eOk;
}

// The position is kept in world coordinates, so the OCS frame turns the
// scaled and rotated definition and the translation comes last.
AcGeMatrix3d AcDbBlockReference::blockTransform() const {
  assertReadEnabled();
  AcGePoint3d origin;
  if (const auto* btr = AcDbBlockTableRecord::cast(dbObjectOf(mBlock))) origin = btr->origin();
  return referenceTransform(*this, origin);
}

AcGeMatrix3d referenceTransform(const AcDbBlockReference& ref, const AcGePoint3d& origin) {
  const AcGeVector3d normal = ref.normal();
  const double rotation = ref.rotation();
  const AcGeScale3d scale = ref.scaleFactors();
  // Left to right, leaving out the factors that are the identity: a product
  // with the identity gives the same values, and most references need only
  // their translation.
  AcGeMatrix3d m = AcGeMatrix3d::translation(ref.position().asVector());
  if (!isWorldNormal(normal)) m = m * AcGeMatrix3d::planeToWorld(normal);
  if (rotation != 0.0) m = m * AcGeMatrix3d::rotation(rotation, AcGeVector3d::kZAxis);
  if (scale.sx != 1.0 || scale.sy != 1.0 || scale.sz != 1.0) m = m * AcGeMatrix3d::scaling(scale);
  if (origin.x != 0.0 || origin.y != 0.0 || origin.z != 0.0)
    m = m * AcGeMatrix3d::translation(-origin.asVector());
  return m;
}

Acad::ErrorStatus AcDbBlockReference::geomExtentsBestFit(AcDbExtents& extents,
                                                         const AcGeMatrix3d& parentXform) const {
  assertReadEnabled();
  if (hasZeroScale(*this)) return Acad::eInvalidExtents;
  ShapeList shapes;
  BlockWalk walk;
  appendBlockShapes(mBlock, parentXform * blockTransform(), shapes, walk);
  if (walk.cut) {
    // Too many pieces to place: the definitions' boxes, each boxed once.
    DefinitionBoxes memo;
    BlockWalk boxing;
    extents = carriedBox(definitionBox(mBlock, memo, boxing), parentXform * blockTransform());
    return extents.isEmpty() ? Acad::eInvalidExtents : Acad::eOk;
  }
  return shapesExtents(shapes, extents) ? Acad::eOk : Acad::eInvalidExtents;
}

Acad::ErrorStatus AcDbBlockReference::appendAttribute(AcDbObjectId& id, AcDbEntity* attribute) {
  assertWriteEnabled();
  if (attribute == nullptr) return Acad::eNullEntityPointer;
  if (AcDbAttribute::cast(attribute) == nullptr) return Acad::eIllegalEntityType;
  if (attribute->database() != nullptr) return Acad::eAlreadyInDb;
  if (database() == nullptr) return Acad::eNullObjectId;
  Acad::ErrorStatus es = database()->addObject(id, attribute, objectId());
  if (es == Acad::eOk) mAttributes.push_back(id);
  return es;
}

namespace {

// The placement (rotation, scale factors) that the transform gives a reference
// whose plane it keeps; false when the image is not such a placement (a shear).
bool carriedPlacement(const AcGeMatrix3d& xform, const AcGeVector3d& normal, double& rotation,
                      AcGeScale3d& scale) {
  if (!keepsPlaneParallel(xform, normal)) return false;
  AcGeMatrix3d ocs = AcGeMatrix3d::planeToWorld(normal);
  AcGeMatrix3d local = ocs.inverse() * xform * ocs;
  AcGeVector3d c0(std::cos(rotation) * scale.sx, std::sin(rotation) * scale.sx, 0.0);
  AcGeVector3d c1(-std::sin(rotation) * scale.sy, std::cos(rotation) * scale.sy, 0.0);
  AcGeVector3d c2(0.0, 0.0, scale.sz);
  c0.transformBy(local);
  c1.transformBy(local);
  c2.transformBy(local);
  double sx = std::hypot(c0.x, c0.y);
  if (sx == 0.0 || c2.z == 0.0) return false;
  double rot = std::atan2(c0.y, c0.x);
  AcGeVector2d e0(std::cos(rot), std::sin(rot)), e1(-std::sin(rot), std::cos(rot));
  AcGeVector2d col1(c1.x, c1.y);
  if (std::fabs(col1.dotProduct(e0)) > 1e-9 * col1.length()) return false;
  rotation = normalizeAngle(rot);
  scale = AcGeScale3d(sx, col1.dotProduct(e1), c2.z);
  return true;
}

}  // namespace

// The attributes follow: each is opened for write, transformed and closed.
// They are texts, which only move, so a reference with attributes takes
// translations only. Nothing changes when an attribute cannot be opened.
Acad::ErrorStatus AcDbBlockReference::transformBy(const AcGeMatrix3d& xform) {
  assertWriteEnabled();
  bool translation = isTranslationOnly(xform);
  if (!translation && !mAttributes.empty()) return Acad::eNotApplicable;
  double rotation = mRotation;
  AcGeScale3d scale = mScale;
  if (!translation && !carriedPlacement(xform, mNormal, rotation, scale))
    return Acad::eNotApplicable;

  std::vector<AcDbEntity*> opened;
  for (AcDbObjectId id : mAttributes) {
    AcDbEntity* att = nullptr;
    Acad::ErrorStatus es = acdbOpenAcDbEntity(att, id, AcDb::kForWrite, true);
    if (es != Acad::eOk) {
      for (AcDbEntity* e : opened) e->close();
      return es;
    }
    opened.push_back(att);
  }
  mPosition.transformBy(xform);
  mRotation = rotation;
  mScale = scale;
  for (AcDbEntity* att : opened) {
    att->transformBy(xform);
    att->close();
  }
  return Acad::eOk;
}

Acad::ErrorStatus AcDbBlockReference::getGeomExtents(AcDbExtents& extents) const {
  return AcDbEntity::getGeomExtents(extents);
}
bool AcDbBlockReference::meetsRect(const HostRect& rect, const AcGeTol& tol) const {
  return AcDbEntity::meetsRect(rect, tol);
}
bool AcDbBlockReference::insideRect(const HostRect& rect, const AcGeTol& tol) const {
  return AcDbEntity::insideRect(rect, tol);
}
