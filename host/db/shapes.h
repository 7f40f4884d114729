// Private to host/db: an entity's true geometry as world pieces, for extents
// and the window tests. A piece is a straight segment or a conic arc
// c + u cos t + v sin t, t in [t0, t0 + span]: every circle, arc, bulge and
// ellipse stays exact under any affine transform in that form, and so does its
// shadow on the x-y plane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "host/db/entity.h"

class AcDbBlockReference;

struct Shape {
  bool conic = false;
  AcGePoint3d a, b;   // segment ends (a == b: a single point)
  AcGePoint3d c;      // conic centre
  AcGeVector3d u, v;  // conic axes
  double t0 = 0.0, span = 0.0;
};

using ShapeList = std::vector<Shape>;

// Nested block references are followed at most this deep; a block that
// contains itself, directly or not, is cut off where it repeats.
constexpr int kMaxBlockDepth = 64;

// A walk places at most this many pieces through block references (about
// 38 MB of them): a block that inserts the next one four times, twenty deep,
// places 4^20 from a file of a few kilobytes. Past it the walk stops and is
// marked cut, and the entity is judged by its bounding box instead, which
// boxes each definition once.
constexpr std::size_t kMaxPlacedShapes = std::size_t(1) << 18;

// A walk through nested block definitions: the slots of the definitions
// being walked, to stop at a cycle, and the budget of placed pieces.
struct BlockWalk {
  std::vector<std::uint32_t> open;
  std::size_t limit = 0;  // the list may grow to this size; set at the first block entered
  bool cut = false;       // the budget ran out: pieces are missing
};

void addSegment(ShapeList& out, const AcGeMatrix3d& xf, AcGePoint3d p, AcGePoint3d q);
void addConic(ShapeList& out, const AcGeMatrix3d& xf, AcGePoint3d c, AcGeVector3d u, AcGeVector3d v,
              double t0, double span);

// Appends the entity's pieces carried by xf. Reads the entity without the
// open rules (HostPeek). withAttributes: a block reference's attributes too.
void appendEntityShapes(const AcDbEntity& ent, const AcGeMatrix3d& xf, ShapeList& out,
                        BlockWalk& walk, bool withAttributes = true);
// The pieces of a block definition's entities (erased ones left out) carried by xf.
void appendBlockShapes(AcDbObjectId blockId, const AcGeMatrix3d& xf, ShapeList& out,
                       BlockWalk& walk);

// The box of a block definition's entities in its own coordinates: a nested
// reference adds its definition's box carried as eight corners, and each
// definition is boxed once (memo, by slot), so it costs what the definitions
// hold whatever they place. It holds every piece the walk would place, and
// is larger where a nested reference turns.
using DefinitionBoxes = std::unordered_map<std::uint32_t, AcDbExtents>;
AcDbExtents definitionBox(AcDbObjectId blockId, DefinitionBoxes& memo, BlockWalk& walk);
// The box of an entity carried by xf by the same rule: what a cut walk falls back on.
AcDbExtents boundingBoxOf(const AcDbEntity& ent, const AcGeMatrix3d& xf);
// The box of the eight corners of `box` carried by xf; empty for an empty box.
AcDbExtents carriedBox(const AcDbExtents& box, const AcGeMatrix3d& xf);

// The world box of the pieces; false when there are none.
bool shapesExtents(const ShapeList& shapes, AcDbExtents& ext);
// x-y tests against the rectangle widened by tol.equalPoint() on every side.
bool shapesMeetRect(const ShapeList& shapes, const HostRect& rect, const AcGeTol& tol);
bool shapesInsideRect(const ShapeList& shapes, const HostRect& rect, const AcGeTol& tol);

// The arc of a bulged polyline segment from p to q in its own plane, as a
// conic: centre, radius, start parameter and (positive) span.
void bulgeArc(const AcGePoint2d& p, const AcGePoint2d& q, double bulge, AcGePoint2d& centre,
              double& radius, double& t0, double& span);

// An angle in [0, 2pi).
double normalizeAngle(double a);
constexpr double kTwoPi = 6.28318530717958647692;

// Whether the transform only moves: its 3x3 part is the identity within 1e-12.
bool isTranslationOnly(const AcGeMatrix3d& xf);
// Whether the normal is exactly the world z axis, whose OCS is the world.
bool isWorldNormal(const AcGeVector3d& n);
// Whether a scale factor of the reference is zero (it then has no geometry).
bool hasZeroScale(const AcDbBlockReference& ref);
// The reference's blockTransform for a definition whose origin is `origin`;
// reads the reference alone.
AcGeMatrix3d referenceTransform(const AcDbBlockReference& ref, const AcGePoint3d& origin);
// The unit normal that a plane with normal n gets under xf (the linear part
// applied, then normalised); n itself when that collapses to zero.
AcGeVector3d carriedNormal(const AcGeMatrix3d& xf, const AcGeVector3d& n);
// Whether xf carries the plane of normal n into a parallel plane.
bool keepsPlaneParallel(const AcGeMatrix3d& xf, const AcGeVector3d& n);
// Whether xf turns the sense of rotation about n around (a mirror in the plane).
bool mirrorsPlane(const AcGeMatrix3d& xf, const AcGeVector3d& n);
