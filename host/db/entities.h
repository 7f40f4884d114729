// The entity kinds the host models. Points are world coordinates unless a
// comment says OCS (the entity's own plane, by the arbitrary-axis rule of its
// normal). A new entity that is not yet in a database is open for write.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/db/entity.h"

class HOST_API AcDbLine : public AcDbCurve {
 public:
  ACRX_DECLARE_MEMBERS(AcDbLine)
  AcDbLine();
  AcDbLine(const AcGePoint3d& start, const AcGePoint3d& end);
  AcGePoint3d startPoint() const;
  AcGePoint3d endPoint() const;
  Acad::ErrorStatus setStartPoint(const AcGePoint3d& p);
  Acad::ErrorStatus setEndPoint(const AcGePoint3d& p);
  AcGeVector3d normal() const;
  Acad::ErrorStatus setNormal(const AcGeVector3d& n);
  double thickness() const;
  Acad::ErrorStatus setThickness(double t);
  Acad::ErrorStatus getStartPoint(AcGePoint3d& p) const override;
  Acad::ErrorStatus getEndPoint(AcGePoint3d& p) const override;
  Acad::ErrorStatus transformBy(const AcGeMatrix3d& xform) override;
  Acad::ErrorStatus getGeomExtents(AcDbExtents& extents) const override;
  bool meetsRect(const HostRect& rect, const AcGeTol& tol) const override;
  bool insideRect(const HostRect& rect, const AcGeTol& tol) const override;
  const char* dxfName() const override { return "LINE"; }

 private:
  AcGePoint3d mStart, mEnd;
  CompactNormal mNormal;
  double mThickness = 0.0;
};

// A lightweight polyline: 2-D vertices in its OCS at one elevation. Segment i
// runs from vertex i to vertex i+1 (the closing segment, of a closed one, from
// the last vertex to vertex 0) with the bulge and widths stored at vertex i.
class HOST_API AcDbPolyline : public AcDbCurve {
 public:
  ACRX_DECLARE_MEMBERS(AcDbPolyline)
  enum SegType { kLine, kArc, kCoincident, kPoint, kEmpty };
  AcDbPolyline();

  unsigned int numVerts() const;
  // eOk, or eInvalidIndex for index >= numVerts().
  Acad::ErrorStatus getPointAt(unsigned int index, AcGePoint2d& pt) const;
  Acad::ErrorStatus getPointAt(unsigned int index, AcGePoint3d& pt) const;  // world
  Acad::ErrorStatus getBulgeAt(unsigned int index, double& bulge) const;
  Acad::ErrorStatus getWidthsAt(unsigned int index, double& startWidth, double& endWidth) const;
  Acad::ErrorStatus setPointAt(unsigned int index, const AcGePoint2d& pt);
  Acad::ErrorStatus setBulgeAt(unsigned int index, double bulge);
  Acad::ErrorStatus setWidthsAt(unsigned int index, double startWidth, double endWidth);
  // Inserts a vertex so that it has that index: 0 makes it the first, an index
  // equal to numVerts() appends it. eInvalidIndex past numVerts(). A width of -1
  // takes the polyline's constant width (0 when it has none).
  Acad::ErrorStatus addVertexAt(unsigned int index, const AcGePoint2d& pt, double bulge = 0.0,
                                double startWidth = -1.0, double endWidth = -1.0);
  // Removes the vertex with its bulge and widths; eInvalidIndex past the end.
  Acad::ErrorStatus removeVertexAt(unsigned int index);
  SegType segType(unsigned int index) const;
  // Segment `index` as a straight segment in the OCS plane: eOk only when it is
  // a straight segment (bulge exactly 0) of a polyline with at least two
  // vertices and index < numVerts() - 1 (< numVerts() when closed);
  // eNotApplicable for an arc segment, eInvalidIndex otherwise.
  Acad::ErrorStatus getLineSegAt(unsigned int index, AcGeLineSeg2d& ln) const;
  Acad::ErrorStatus getArcSegAt(unsigned int index, AcGeCircArc2d& arc) const;
  bool isOnlyLines() const;

  bool isClosed() const override;
  void setClosed(bool closed);
  double elevation() const;
  void setElevation(double elev);
  AcGeVector3d normal() const;
  Acad::ErrorStatus setNormal(const AcGeVector3d& n);
  double constantWidth() const;  // group 43; 0 when absent
  Acad::ErrorStatus setConstantWidth(double w);
  bool hasConstantWidth() const { return mHasConstantWidth; }
  Acad::ErrorStatus getStartPoint(AcGePoint3d& p) const override;
  Acad::ErrorStatus getEndPoint(AcGePoint3d& p) const override;
  Acad::ErrorStatus transformBy(const AcGeMatrix3d& xform) override;
  Acad::ErrorStatus getGeomExtents(AcDbExtents& extents) const override;
  bool meetsRect(const HostRect& rect, const AcGeTol& tol) const override;
  bool insideRect(const HostRect& rect, const AcGeTol& tol) const override;
  const char* dxfName() const override { return "LWPOLYLINE"; }

  // A vertex as kept. Its widths are kept apart: nearly every polyline has
  // none, and they would more than double what a vertex takes.
  struct Vertex {
    AcGePoint2d point;
    double bulge = 0.0;
  };
  struct Widths {
    double start = 0.0;
    double end = 0.0;
  };
  // Host side, no open check; widthsAt wants index < numVerts().
  const std::vector<Vertex>& vertices() const { return mVerts; }
  Widths widthsAt(std::size_t index) const { return mWidths ? (*mWidths)[index] : Widths{}; }

 private:
  friend struct HostUndoCopy;
  AcDbPolyline(const AcDbPolyline& other);  // the widths copied too
  std::vector<Widths>& ownWidths();         // made, all zero, when first needed
  std::vector<Vertex> mVerts;
  std::unique_ptr<std::vector<Widths>> mWidths;  // by vertex; null while every width is 0
  double mElevation = 0.0;
  CompactNormal mNormal;
  double mConstantWidth = 0.0;
  bool mClosed = false;
  bool mHasConstantWidth = false;
};

// A circle: centre in world coordinates, radius; in the plane of its normal.
class HOST_API AcDbCircle : public AcDbCurve {
 public:
  ACRX_DECLARE_MEMBERS(AcDbCircle)
  AcDbCircle();
  AcDbCircle(const AcGePoint3d& center, const AcGeVector3d& normal, double radius);
  AcGePoint3d center() const;
  Acad::ErrorStatus setCenter(const AcGePoint3d& c);
  double radius() const;
  Acad::ErrorStatus setRadius(double r);
  AcGeVector3d normal() const;
  Acad::ErrorStatus setNormal(const AcGeVector3d& n);
  bool isClosed() const override { return true; }
  Acad::ErrorStatus getStartPoint(AcGePoint3d& p) const override;
  Acad::ErrorStatus getEndPoint(AcGePoint3d& p) const override;
  Acad::ErrorStatus transformBy(const AcGeMatrix3d& xform) override;
  Acad::ErrorStatus getGeomExtents(AcDbExtents& extents) const override;
  bool meetsRect(const HostRect& rect, const AcGeTol& tol) const override;
  bool insideRect(const HostRect& rect, const AcGeTol& tol) const override;
  const char* dxfName() const override { return "CIRCLE"; }

 private:
  AcGePoint3d mCenter;
  CompactNormal mNormal;
  double mRadius = 0.0;
};

// An arc: counter-clockwise about its normal from startAngle to endAngle
// (radians, measured in its OCS from the OCS x axis).
class HOST_API AcDbArc : public AcDbCurve {
 public:
  ACRX_DECLARE_MEMBERS(AcDbArc)
  AcDbArc();
  AcDbArc(const AcGePoint3d& center, double radius, double startAngle, double endAngle);
  AcGePoint3d center() const;
  Acad::ErrorStatus setCenter(const AcGePoint3d& c);
  double radius() const;
  Acad::ErrorStatus setRadius(double r);
  double startAngle() const;
  Acad::ErrorStatus setStartAngle(double a);
  double endAngle() const;
  Acad::ErrorStatus setEndAngle(double a);
  AcGeVector3d normal() const;
  Acad::ErrorStatus setNormal(const AcGeVector3d& n);
  Acad::ErrorStatus getStartPoint(AcGePoint3d& p) const override;  // world
  Acad::ErrorStatus getEndPoint(AcGePoint3d& p) const override;    // world
  Acad::ErrorStatus transformBy(const AcGeMatrix3d& xform) override;
  Acad::ErrorStatus getGeomExtents(AcDbExtents& extents) const override;
  bool meetsRect(const HostRect& rect, const AcGeTol& tol) const override;
  bool insideRect(const HostRect& rect, const AcGeTol& tol) const override;
  const char* dxfName() const override { return "ARC"; }

 private:
  AcGePoint3d mCenter;  // world
  CompactNormal mNormal;
  double mRadius = 0.0;
  double mStartAngle = 0.0;
  double mEndAngle = 0.0;
};

// An ellipse or elliptical arc. The drawing stores start and end parameters
// (DXF 41/42); startAngle()/endAngle() are the platform's geometric angles of
// the end points, measured from the major axis. The two differ unless the
// ellipse is a circle.
class HOST_API AcDbEllipse : public AcDbCurve {
 public:
  ACRX_DECLARE_MEMBERS(AcDbEllipse)
  AcDbEllipse();
  // Parameters as the drawing stores them (full ellipse: 0 and 2pi).
  AcDbEllipse(const AcGePoint3d& center, const AcGeVector3d& unitNormal,
              const AcGeVector3d& majorAxis, double radiusRatio, double startParam = 0.0,
              double endParam = 6.28318530717958647692);
  AcGePoint3d center() const;
  Acad::ErrorStatus setCenter(const AcGePoint3d& c);
  AcGeVector3d normal() const;
  AcGeVector3d majorAxis() const;  // as long as the major radius
  AcGeVector3d minorAxis() const;  // normal x major, scaled by the ratio
  double radiusRatio() const;
  Acad::ErrorStatus setMajorAxis(const AcGeVector3d& v);
  Acad::ErrorStatus setRadiusRatio(double r);
  double startParam() const;
  double endParam() const;
  Acad::ErrorStatus setStartParam(double p);
  Acad::ErrorStatus setEndParam(double p);
  double startAngle() const;  // geometric
  double endAngle() const;    // geometric
  Acad::ErrorStatus setStartAngle(double a);
  Acad::ErrorStatus setEndAngle(double a);
  // The parameter of the point at a geometric angle, and back; both in [0, 2pi).
  double paramAtAngle(double angle) const;
  double angleAtParam(double param) const;
  Acad::ErrorStatus getStartPoint(AcGePoint3d& p) const override;
  Acad::ErrorStatus getEndPoint(AcGePoint3d& p) const override;
  bool isClosed() const override;
  Acad::ErrorStatus transformBy(const AcGeMatrix3d& xform) override;
  Acad::ErrorStatus getGeomExtents(AcDbExtents& extents) const override;
  bool meetsRect(const HostRect& rect, const AcGeTol& tol) const override;
  bool insideRect(const HostRect& rect, const AcGeTol& tol) const override;
  const char* dxfName() const override { return "ELLIPSE"; }

 private:
  AcGePoint3d mCenter;
  CompactNormal mNormal;
  AcGeVector3d mMajor{1, 0, 0};
  double mRatio = 1.0;
  double mStartParam = 0.0;
  double mEndParam = 6.28318530717958647692;
};

class HOST_API AcDbPoint : public AcDbEntity {
 public:
  ACRX_DECLARE_MEMBERS(AcDbPoint)
  AcDbPoint();
  explicit AcDbPoint(const AcGePoint3d& position);
  AcGePoint3d position() const;
  Acad::ErrorStatus setPosition(const AcGePoint3d& p);
  Acad::ErrorStatus transformBy(const AcGeMatrix3d& xform) override;
  Acad::ErrorStatus getGeomExtents(AcDbExtents& extents) const override;
  const char* dxfName() const override { return "POINT"; }

 private:
  AcGePoint3d mPosition;
};

// TEXT: the first alignment point (10) and, when the text is aligned other
// than left/baseline, the second (11); both in the OCS, kept as stored.
class HOST_API AcDbText : public AcDbEntity {
 public:
  ACRX_DECLARE_MEMBERS(AcDbText)
  AcDbText();
  AcGePoint3d position() const;  // OCS
  Acad::ErrorStatus setPosition(const AcGePoint3d& p);
  AcGePoint3d alignmentPoint() const;  // OCS
  Acad::ErrorStatus setAlignmentPoint(const AcGePoint3d& p);
  bool hasAlignmentPoint() const { return mHasAlignment; }
  double height() const;
  Acad::ErrorStatus setHeight(double h);
  double rotation() const;  // radians
  Acad::ErrorStatus setRotation(double r);
  const char* textStringConst() const;
  Acad::ErrorStatus setTextString(const char* s);
  AcGeVector3d normal() const;
  Acad::ErrorStatus setNormal(const AcGeVector3d& n);
  Acad::ErrorStatus transformBy(const AcGeMatrix3d& xform) override;  // translations only
  Acad::ErrorStatus getGeomExtents(AcDbExtents& extents) const override;
  const char* dxfName() const override { return "TEXT"; }

 private:
  AcGePoint3d mPosition, mAlignment;
  bool mHasAlignment = false;
  double mHeight = 1.0, mRotation = 0.0;
  std::string mText;
  CompactNormal mNormal;
};

// ATTRIB: a text that belongs to a block reference.
class HOST_API AcDbAttribute : public AcDbText {
 public:
  ACRX_DECLARE_MEMBERS(AcDbAttribute)
  AcDbAttribute();
  const char* tagConst() const;
  Acad::ErrorStatus setTag(const char* tag);
  const char* dxfName() const override { return "ATTRIB"; }

 private:
  std::string mTag;
};

class HOST_API AcDbMText : public AcDbEntity {
 public:
  ACRX_DECLARE_MEMBERS(AcDbMText)
  AcDbMText();
  AcGePoint3d location() const;  // world
  Acad::ErrorStatus setLocation(const AcGePoint3d& p);
  double textHeight() const;
  Acad::ErrorStatus setTextHeight(double h);
  const char* contentsConst() const;
  Acad::ErrorStatus setContents(const char* s);
  Acad::ErrorStatus transformBy(const AcGeMatrix3d& xform) override;  // translations only
  Acad::ErrorStatus getGeomExtents(AcDbExtents& extents) const override;
  const char* dxfName() const override { return "MTEXT"; }

 private:
  AcGePoint3d mLocation;
  double mHeight = 1.0;
  std::string mContents;
};

// Any entity type the host does not model (SPLINE, HATCH, DIMENSION, POLYLINE,
// VERTEX, ...): carried as its record. A translation is checked against the
// record's coordinate groups and kept as a displacement that the save writes
// into the record; its geometry for extents and selection is read from the
// record. A POLYLINE owns the VERTEX and SEQEND records after it.
class HOST_API AcDbUnmodelledEntity : public AcDbEntity {
 public:
  ACRX_DECLARE_MEMBERS(AcDbUnmodelledEntity)
  explicit AcDbUnmodelledEntity(std::string dxfName);
  const char* dxfName() const override { return mDxfName.c_str(); }
  // Translations only, with the entities that move with it (a polyline's
  // vertices, a dimension's block); eNotApplicable for any other transform
  // or a record the host cannot translate (then nothing changes).
  Acad::ErrorStatus transformBy(const AcGeMatrix3d& xform) override;
  // Host side: the displacement since the drawing was read.
  const AcGeVector3d& shift() const { return mShift; }

 private:
  std::string mDxfName;
  AcGeVector3d mShift;
};
