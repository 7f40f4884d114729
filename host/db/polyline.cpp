// LWPOLYLINE: 2-D vertices with bulges and widths in the polyline's OCS.
#include <cmath>

#include "host/db/entities.h"
#include "host/db/shapes.h"

// Keeps a planar polyline as 2-D vertices in the plane given by mNormal and mElevation, and
// answers for its points, segments and widths. A vertex's bulge and widths belong to the segment
// that starts there: segment i runs from vertex i to vertex i + 1, wrapping to vertex 0 when
// closed. Widths sit in mWidths, a list that may be missing; once made, it must keep one entry per
// vertex, so adding and removing vertices edits both lists. Transforms rewrite the vertices and
// the elevation and leave the normal as it is.
ACRX_DEFINE_MEMBERS(AcDbPolyline, AcDbCurve)

AcDbPolyline::AcDbPolyline() = default;

// Written out by hand because mWidths is a unique_ptr: the copy gets a list of its own, or none
// when the source has none. A new field has to be added here too, or copies silently lose it.
AcDbPolyline::AcDbPolyline(const AcDbPolyline& other)
    : AcDbCurve(other),
      mVerts(other.mVerts),
      mWidths(other.mWidths ? std::make_unique<std::vector<Widths>>(*other.mWidths) : nullptr),
      mElevation(other.mElevation),
      mNormal(other.mNormal),
      mConstantWidth(other.mConstantWidth),
      mClosed(other.mClosed),
      mHasConstantWidth(other.mHasConstantWidth) {}

namespace {

// How many segments the vertices make: the closing one counts when closed.
unsigned int segmentCount(std::size_t n, bool closed) {
  // Fewer than two vertices make no segment, closed or not; this also keeps n - 1 from wrapping
  // round at zero. Four vertices make 3 segments open and 4 closed.
  if (n < 2) return 0;
  return static_cast<unsigned int>(closed ? n : n - 1);
}

}  // namespace

std::vector<AcDbPolyline::Widths>& AcDbPolyline::ownWidths() {
  // Sized from mVerts as it stands now, so a caller that inserts a vertex has to do so before
  // asking for the list.
  if (!mWidths) mWidths = std::make_unique<std::vector<Widths>>(mVerts.size());
  return *mWidths;
}

unsigned int AcDbPolyline::numVerts() const {
  assertReadEnabled();
  return static_cast<unsigned int>(mVerts.size());
}

Acad::ErrorStatus AcDbPolyline::getPointAt(unsigned int index, AcGePoint2d& pt) const {
  assertReadEnabled();
  if (index >= mVerts.size()) return Acad::eInvalidIndex;
  pt = mVerts[index].point;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::getPointAt(unsigned int index, AcGePoint3d& pt) const {
  assertReadEnabled();
  if (index >= mVerts.size()) return Acad::eInvalidIndex;
  // The vertex is lifted to the elevation while still in OCS coordinates, then the whole point is
  // turned into the world.
  AcGePoint3d p(mVerts[index].point.x, mVerts[index].point.y, mElevation);
  pt = p.transformBy(AcGeMatrix3d::planeToWorld(mNormal));
  return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::getBulgeAt(unsigned int index, double& bulge) const {
  assertReadEnabled();
  if (index >= mVerts.size()) return Acad::eInvalidIndex;
  bulge = mVerts[index].bulge;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::getWidthsAt(unsigned int index, double& startWidth,
                                            double& endWidth) const {
  assertReadEnabled();
  if (index >= mVerts.size()) return Acad::eInvalidIndex;
  Widths w = widthsAt(index);
  startWidth = w.start;
  endWidth = w.end;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::setPointAt(unsigned int index, const AcGePoint2d& pt) {
  assertWriteEnabled();
  if (index >= mVerts.size()) return Acad::eInvalidIndex;
  mVerts[index].point = pt;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::setBulgeAt(unsigned int index, double bulge) {
  assertWriteEnabled();
  if (index >= mVerts.size()) return Acad::eInvalidIndex;
  mVerts[index].bulge = bulge;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::setWidthsAt(unsigned int index, double startWidth,
                                            double endWidth) {
  assertWriteEnabled();
  if (index >= mVerts.size()) return Acad::eInvalidIndex;
  // Zero widths on a polyline without a list need no list. A list that exists must take the zeros,
  // or the old widths would stay.
  if (mWidths || startWidth != 0.0 || endWidth != 0.0)
    ownWidths()[index] = Widths{startWidth, endWidth};
  mHasConstantWidth = false;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::addVertexAt(unsigned int index, const AcGePoint2d& pt, double bulge,
                                            double startWidth, double endWidth) {
  assertWriteEnabled();
  // An index equal to the vertex count is accepted and appends.
  if (index > mVerts.size()) return Acad::eInvalidIndex;
  // A width of -1 stands for the constant width: with mConstantWidth 2, passing -1 and 0 gives a
  // start of 2 and an end of 0, and the differing end then clears the flag below.
  Widths w{startWidth == -1.0 ? mConstantWidth : startWidth,
           endWidth == -1.0 ? mConstantWidth : endWidth};
  if (w.start != mConstantWidth || w.end != mConstantWidth) mHasConstantWidth = false;
  // The vertex goes in before the widths: when no list exists, ownWidths() makes one that already
  // counts the new vertex, so it is written by index and not inserted again.
  mVerts.insert(mVerts.begin() + index, Vertex{pt, bulge});
  if (mWidths)
    mWidths->insert(mWidths->begin() + index, w);
  else if (w.start != 0.0 || w.end != 0.0)
    ownWidths()[index] = w;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::removeVertexAt(unsigned int index) {
  assertWriteEnabled();
  if (index >= mVerts.size()) return Acad::eInvalidIndex;
  mVerts.erase(mVerts.begin() + index);
  if (mWidths) mWidths->erase(mWidths->begin() + index);
  return Acad::eOk;
}

AcDbPolyline::SegType AcDbPolyline::segType(unsigned int index) const {
  assertReadEnabled();
  std::size_t n = mVerts.size();
  if (n == 0) return kEmpty;
  if (n == 1) return kPoint;
  // An open polyline's last vertex starts no segment and is reported as kEmpty, as is an index
  // past the end.
  if (index >= segmentCount(n, mClosed)) return kEmpty;
  const Vertex& a = mVerts[index];
  // The remainder takes the closing segment back to vertex 0: with 4 vertices, segment 3 joins
  // vertex 3 to vertex 0.
  const Vertex& b = mVerts[(index + 1) % n];
  // Coincident ends are tested before the bulge, so a bulged segment of no length is not called an
  // arc.
  if (a.point == b.point) return kCoincident;
  return a.bulge == 0.0 ? kLine : kArc;
}

Acad::ErrorStatus AcDbPolyline::getLineSegAt(unsigned int index, AcGeLineSeg2d& ln) const {
  assertReadEnabled();
  std::size_t n = mVerts.size();
  if (index >= segmentCount(n, mClosed)) return Acad::eInvalidIndex;
  const Vertex& a = mVerts[index];
  if (a.bulge != 0.0) return Acad::eNotApplicable;
  // Coincident ends are not refused here: the caller gets a line of zero length.
  ln.set(a.point, mVerts[(index + 1) % n].point);
  return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::getArcSegAt(unsigned int index, AcGeCircArc2d& arc) const {
  assertReadEnabled();
  std::size_t n = mVerts.size();
  if (index >= segmentCount(n, mClosed)) return Acad::eInvalidIndex;
  const Vertex& a = mVerts[index];
  const Vertex& b = mVerts[(index + 1) % n];
  // Without two distinct ends a bulge fixes no circle, so such a segment is refused like a
  // straight one.
  if (a.bulge == 0.0 || a.point == b.point) return Acad::eNotApplicable;
  arc = AcGeCircArc2d(a.point, b.point, a.bulge, false);
  return Acad::eOk;
}

bool AcDbPolyline::isOnlyLines() const {
  assertReadEnabled();
  // Bulges are read per segment, not per vertex: one left on the last vertex of an open polyline
  // shapes nothing and is passed over.
  unsigned int segments = segmentCount(mVerts.size(), mClosed);
  for (unsigned int i = 0; i < segments; ++i) {
    if (mVerts[i].bulge != 0.0) return false;
  }
  return true;
}

bool AcDbPolyline::isClosed() const {
  assertReadEnabled();
  return mClosed;
}
void AcDbPolyline::setClosed(bool closed) {
  assertWriteEnabled();
  // Closing brings the last vertex's bulge into play, as it then shapes the segment back to vertex
  // 0.
  mClosed = closed;
}
double AcDbPolyline::elevation() const {
  assertReadEnabled();
  return mElevation;
}
void AcDbPolyline::setElevation(double elev) {
  assertWriteEnabled();
  mElevation = elev;
}
AcGeVector3d AcDbPolyline::normal() const {
  assertReadEnabled();
  return mNormal;
}

Acad::ErrorStatus AcDbPolyline::setNormal(const AcGeVector3d& n) {
  assertWriteEnabled();
  // A zero vector has no direction to normalise. The vertices keep their OCS numbers, so a new
  // normal swings the polyline in the world.
  if (n.length() == 0.0) return Acad::eInvalidInput;
  mNormal = n.normal();
  return Acad::eOk;
}

double AcDbPolyline::constantWidth() const {
  assertReadEnabled();
  return mConstantWidth;
}

Acad::ErrorStatus AcDbPolyline::setConstantWidth(double w) {
  assertWriteEnabled();
  if (w < 0.0) return Acad::eInvalidInput;
  mConstantWidth = w;
  mHasConstantWidth = true;
  // Zero drops the list, while any other width is written to every vertex and replaces widths set
  // one by one.
  if (w == 0.0)
    mWidths.reset();
  else
    ownWidths().assign(mVerts.size(), Widths{w, w});
  return Acad::eOk;
}

// Vertex 0, and the last vertex (vertex 0 again when closed: the curve ends
// where it starts).
Acad::ErrorStatus AcDbPolyline::getStartPoint(AcGePoint3d& p) const {
  if (numVerts() == 0) return Acad::eDegenerateGeometry;
  return getPointAt(0u, p);
}

Acad::ErrorStatus AcDbPolyline::getEndPoint(AcGePoint3d& p) const {
  unsigned int n = numVerts();
  if (n == 0) return Acad::eDegenerateGeometry;
  // With 4 vertices this is vertex 3 when open and vertex 0 when closed. The zero test above keeps
  // n - 1 in range.
  return getPointAt(mClosed ? 0u : n - 1, p);
}

// A translation moves the vertices by the displacement seen in the OCS and
// the elevation by its normal part. Other transforms are taken when they
// keep the plane parallel; bulges survive only a uniform scale (a mirror
// turns their sign), widths scale with it.
Acad::ErrorStatus AcDbPolyline::transformBy(const AcGeMatrix3d& xform) {
  assertWriteEnabled();
  AcGeMatrix3d toWorld = AcGeMatrix3d::planeToWorld(mNormal);
  AcGeMatrix3d toOcs = toWorld.inverse();
  if (isTranslationOnly(xform)) {
    AcGeVector3d d = xform.translation();
    // With the normal along world Z, a move by (1, 2, 3) adds (1, 2) to each vertex and 3 to the
    // elevation.
    d.transformBy(toOcs);
    for (Vertex& v : mVerts) v.point += AcGeVector2d(d.x, d.y);
    mElevation += d.z;
    return Acad::eOk;
  }
  // Both refusals come before the first write, so a transform that is not taken leaves the
  // polyline unchanged.
  if (!keepsPlaneParallel(xform, mNormal)) return Acad::eNotApplicable;
  // Read from right to left: OCS to world, the transform, then back into the same OCS. This is why
  // mNormal need not change.
  AcGeMatrix3d local = toOcs * xform * toWorld;
  bool uniform = local.isUniScaledOrtho();
  if (!uniform && !isOnlyLines()) return Acad::eNotApplicable;
  bool mirrored = mirrorsPlane(xform, mNormal);
  double scale = local.scale();
  double z = mElevation;
  for (std::size_t i = 0; i < mVerts.size(); ++i) {
    // mElevation must keep its old value until the loop ends, as each vertex is lifted by it. The
    // new one waits in z, taken from the first vertex since the plane stays parallel.
    AcGePoint3d p(mVerts[i].point.x, mVerts[i].point.y, mElevation);
    p.transformBy(local);
    mVerts[i].point = AcGePoint2d(p.x, p.y);
    if (i == 0) z = p.z;
    if (mirrored) mVerts[i].bulge = -mVerts[i].bulge;
    if (uniform && mWidths) {
      (*mWidths)[i].start *= scale;
      (*mWidths)[i].end *= scale;
    }
  }
  // With no vertex to read it from, the new elevation comes from the OCS origin lifted to the old
  // one.
  if (mVerts.empty()) z = AcGePoint3d(0, 0, mElevation).transformBy(local).z;
  mElevation = z;
  // Scaled together with the per-vertex widths, so that the two still agree.
  if (uniform) mConstantWidth *= scale;
  return Acad::eOk;
}

Acad::ErrorStatus AcDbPolyline::getGeomExtents(AcDbExtents& extents) const {
  return AcDbEntity::getGeomExtents(extents);
}
bool AcDbPolyline::meetsRect(const HostRect& rect, const AcGeTol& tol) const {
  return AcDbEntity::meetsRect(rect, tol);
}
bool AcDbPolyline::insideRect(const HostRect& rect, const AcGeTol& tol) const {
  return AcDbEntity::insideRect(rect, tol);
}
