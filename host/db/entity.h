// Entities: the common properties (layer, colour, linetype), extents and the
// curve base class. Text properties are bytes as the drawing holds them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/db/object.h"
#include "host/ge/ge.h"

// A release-15 colour: by layer, by block, or an index colour 1..255.
class HOST_API AcCmColor {
 public:
  enum Method : unsigned char { kByLayer = 0xC0, kByBlock = 0xC1, kByACI = 0xC3 };
  AcCmColor() = default;  // by layer
  Method colorMethod() const { return mMethod; }
  bool isByLayer() const { return mMethod == kByLayer; }
  bool isByBlock() const { return mMethod == kByBlock; }
  bool isByACI() const { return mMethod == kByACI; }
  void setByLayer() {
    mMethod = kByLayer;
    mIndex = 256;
  }
  void setByBlock() {
    mMethod = kByBlock;
    mIndex = 0;
  }
  // 0 means by block, 256 by layer, 1..255 an index colour; other values are refused.
  Acad::ErrorStatus setColorIndex(short index);
  short colorIndex() const { return mIndex; }  // 256 by layer, 0 by block
  // Method and value compared.
  bool operator==(const AcCmColor& o) const { return mMethod == o.mMethod && mIndex == o.mIndex; }
  bool operator!=(const AcCmColor& o) const { return !(*this == o); }

 private:
  Method mMethod = kByLayer;
  short mIndex = 256;
};

struct HOST_API AcDbExtents {
  AcDbExtents();  // empty: min > max
  AcDbExtents(const AcGePoint3d& mn, const AcGePoint3d& mx) : minPoint_(mn), maxPoint_(mx) {}
  AcGePoint3d minPoint() const { return minPoint_; }
  AcGePoint3d maxPoint() const { return maxPoint_; }
  void set(const AcGePoint3d& mn, const AcGePoint3d& mx) {
    minPoint_ = mn;
    maxPoint_ = mx;
  }
  void addPoint(const AcGePoint3d& p);
  void addExt(const AcDbExtents& e);
  bool isEmpty() const { return minPoint_.x > maxPoint_.x; }
  AcGePoint3d minPoint_;
  AcGePoint3d maxPoint_;
};

// A rectangle of the x-y plane, for the host's window and crossing selections.
struct HOST_API HostRect {
  AcGePoint2d lo, hi;
};

// An entity's normal, which is nearly always the world Z axis: one pointer,
// and a vector of its own only when it is another. Reads and assigns as an
// AcGeVector3d.
class HOST_API CompactNormal {
 public:
  CompactNormal() = default;
  CompactNormal(const AcGeVector3d& v) { *this = v; }
  CompactNormal(const CompactNormal& o) { *this = o.get(); }
  CompactNormal& operator=(const CompactNormal& o) { return *this = o.get(); }
  CompactNormal& operator=(const AcGeVector3d& v) {
    if (v.x == 0.0 && v.y == 0.0 && v.z == 1.0)
      mOther.reset();
    else if (mOther)
      *mOther = v;
    else
      mOther = std::make_unique<AcGeVector3d>(v);
    return *this;
  }
  AcGeVector3d get() const { return mOther ? *mOther : AcGeVector3d(0, 0, 1); }
  operator AcGeVector3d() const { return get(); }

 private:
  std::unique_ptr<AcGeVector3d> mOther;  // null: the Z axis
};

class HOST_API AcDbEntity : public AcDbObject {
 public:
  ACRX_DECLARE_MEMBERS(AcDbEntity)
  AcDbEntity();

  // A malloc'd copy of the layer name (or linetype name); the caller frees it
  // with free() or acutDelString.
  char* layer() const;
  Acad::ErrorStatus setLayer(const char* newVal);
  AcCmColor color() const;
  Acad::ErrorStatus setColor(const AcCmColor& color);
  short colorIndex() const;
  Acad::ErrorStatus setColorIndex(short color);
  char* linetype() const;
  Acad::ErrorStatus setLinetype(const char* newVal);
  // Views for the host's own code, without the copy.
  const std::string& layerName() const { return *mLayer; }
  const std::string& linetypeName() const { return *mLinetype; }

  // eOk after applying the transform; eNotApplicable for an entity the host
  // cannot transform (then nothing changes). Needs a write-open.
  virtual Acad::ErrorStatus transformBy(const AcGeMatrix3d& xform);
  // World extents of the entity's true geometry; eInvalidExtents when empty.
  virtual Acad::ErrorStatus getGeomExtents(AcDbExtents& extents) const;

  // Host side, for the selection modes. Both work in the x-y plane with the
  // window's edges belonging to it, widened by tol.equalPoint().
  // Whether the geometry meets the rectangle at all (inside, crossing or touching).
  virtual bool meetsRect(const HostRect& rect, const AcGeTol& tol = AcGeContext::gTol) const;
  // Whether the whole geometry lies inside the rectangle.
  virtual bool insideRect(const HostRect& rect, const AcGeTol& tol = AcGeContext::gTol) const;
  // The DXF type name ("LINE", "LWPOLYLINE", "INSERT", ...).
  virtual const char* dxfName() const = 0;

  // Host side, for the reader: set without the write-open rule.
  void loadProperties(std::string_view layer, AcCmColor color, std::string_view linetype);

 private:
  // Shared copies from hostInternName: a drawing has a few names and very
  // many entities.
  AcCmColor mColor;  // first: it fits in the padding at the end of AcDbObject
  const std::string* mLayer;
  const std::string* mLinetype;
};

// The one copy of a layer or linetype name that every entity spelling it
// shares. The copies live as long as the process: there are only as many as
// there are distinct names in use.
HOST_API const std::string* hostInternName(std::string_view name);

class HOST_API AcDbCurve : public AcDbEntity {
 public:
  ACRX_DECLARE_MEMBERS(AcDbCurve)
  virtual bool isClosed() const;
  virtual Acad::ErrorStatus getStartPoint(AcGePoint3d& point) const;
  virtual Acad::ErrorStatus getEndPoint(AcGePoint3d& point) const;
};

// Opens an object as an entity: as acdbOpenAcDbObject, and eNotAnEntity (the
// object closed again) when it is not one.
HOST_API Acad::ErrorStatus acdbOpenAcDbEntity(AcDbEntity*& pEnt, AcDbObjectId id,
                                              AcDb::OpenMode mode, bool openErased = false);
