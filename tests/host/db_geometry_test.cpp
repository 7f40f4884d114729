// Entity geometry: ellipse angles, the block transform, true extents, and the
// window tests that must judge geometry rather than boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "db_fixture.h"
#include "host/work_threads.h"

namespace {

using GeometryTest = DbTest;
constexpr double kPi = 3.14159265358979323846;

// Brings an angle difference into one positive turn. std::fmod keeps the sign of its argument, so
// a negative remainder gets a turn added: -pi/2 becomes 3pi/2.
double normalizeSpan(double a) {
  a = std::fmod(a, 2 * kPi);
  return a < 0 ? a + 2 * kPi : a;
}

HostRect rect(double x0, double y0, double x1, double y1) {
  return HostRect{AcGePoint2d(x0, y0), AcGePoint2d(x1, y1)};
}

// Compares both corners within 1e-9, since the expected values come from sines and roots that
// carry rounding, and prints the corner found when one differs.
void expectBox(const AcDbExtents& e, AcGePoint3d mn, AcGePoint3d mx) {
  AcGeTol tol;
  tol.setEqualPoint(1e-9);
  EXPECT_TRUE(e.minPoint().isEqualTo(mn, tol))
      << e.minPoint().x << " " << e.minPoint().y << " " << e.minPoint().z;
  EXPECT_TRUE(e.maxPoint().isEqualTo(mx, tol))
      << e.maxPoint().x << " " << e.maxPoint().y << " " << e.maxPoint().z;
}

// The constructor takes parameters, not angles. With radii 4 and 2, parameter pi/4 gives the point
// (4 cos, 2 sin), whose direction from the centre is atan(0.5), about 0.46 rather than 0.79.
TEST_F(GeometryTest, EllipseAnglesAreGeometricAndParametersAsStored) {
  AcDbEllipse el(AcGePoint3d(0, 0, 0), AcGeVector3d(0, 0, 1), AcGeVector3d(4, 0, 0), 0.5, kPi / 4,
                 kPi);
  EXPECT_DOUBLE_EQ(el.startParam(), kPi / 4);
  EXPECT_NEAR(el.startAngle(), std::atan(0.5), 1e-15);  // atan2(0.5 sin p, cos p)
  EXPECT_NEAR(el.paramAtAngle(el.startAngle()), kPi / 4, 1e-15);
  EXPECT_NEAR(el.endAngle(), kPi, 1e-15);
  // On an axis the angle and the parameter agree. The result must stay in the same turn, 3pi/2 and
  // not the -pi/2 that a bare atan2 gives.
  EXPECT_NEAR(el.paramAtAngle(3 * kPi / 2), 3 * kPi / 2, 1e-15);
  // The minor axis is the normal crossed with the major axis, times the ratio: (0,4,0) by 0.5
  // gives (0,2,0).
  EXPECT_TRUE(el.minorAxis().isEqualTo(AcGeVector3d(0, 2, 0)));
  AcGePoint3d start;
  el.getStartPoint(start);
  EXPECT_TRUE(start.isEqualTo(AcGePoint3d(4 * std::cos(kPi / 4), 2 * std::sin(kPi / 4), 0)));
  // The setter takes an angle and stores the matching parameter, so setting atan(0.5) must bring
  // back pi/4.
  ASSERT_EQ(el.setStartAngle(std::atan(0.5)), Acad::eOk);
  EXPECT_NEAR(el.startParam(), kPi / 4, 1e-15);

  // A full ellipse ends a whole turn after it starts, not on its start.
  AcDbEllipse full(AcGePoint3d(0, 0, 0), AcGeVector3d(0, 0, 1), AcGeVector3d(4, 0, 0), 0.5);
  EXPECT_TRUE(full.isClosed());
  EXPECT_DOUBLE_EQ(full.startAngle(), 0.0);
  EXPECT_DOUBLE_EQ(full.endAngle(), 2 * kPi);
  AcDbExtents e;
  ASSERT_EQ(full.getGeomExtents(e), Acad::eOk);
  expectBox(e, AcGePoint3d(-4, -2, 0), AcGePoint3d(4, 2, 0));
}

// The order of steps is subtract the base point, scale, rotate, then move to the position. The
// point (2,1) becomes (1,0), then (2,0), then (0,2) and ends at (10,2); another order would land
// elsewhere.
TEST_F(GeometryTest, BlockTransformAppliesBasePointScaleRotationPosition) {
  AcDbObjectId block = addBlock("B", AcGePoint3d(1, 1, 0));
  AcDbBlockReference ref(AcGePoint3d(10, 0, 0), block);
  ref.setScaleFactors(AcGeScale3d(2, 2, 2));
  ref.setRotation(kPi / 2);
  AcGePoint3d p(2, 1, 0);  // one unit right of the base point
  p.transformBy(ref.blockTransform());
  EXPECT_TRUE(p.isEqualTo(AcGePoint3d(10, 2, 0), AcGeTol())) << p.x << " " << p.y;
  // The base point itself goes to the insertion position, whatever the scale and rotation are.
  AcGePoint3d base(1, 1, 0);
  base.transformBy(ref.blockTransform());
  EXPECT_TRUE(base.isEqualTo(AcGePoint3d(10, 0, 0), AcGeTol()));
}

TEST_F(GeometryTest, TransformedReferencePlacesItsBlockByTheComposedTransform) {
  AcGeMatrix3d mirror;
  // The matrix starts as the identity, so changing this one entry negates x and leaves the rest
  // alone.
  mirror(0, 0) = -1.0;
  struct Case {
    const char* name;
    AcGeMatrix3d xform;
  };
  const Case cases[] = {
      {"rotation about a point",
       AcGeMatrix3d::rotation(0.7, AcGeVector3d::kZAxis, AcGePoint3d(3, 4, 0))},
      {"uniform scale", AcGeMatrix3d::scaling(2.5, AcGePoint3d(1, 1, 0))},
      {"mirror in x", mirror},
  };
  AcDbObjectId block = addBlock("B", AcGePoint3d(1, 2, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AcDbBlockReference ref(AcGePoint3d(10, 0, 0), block);
    ref.setRotation(0.3);
    ref.setScaleFactors(AcGeScale3d(2, 3, 1));
    // The right-hand factor applies first: the block is placed, then the change acts on the
    // result. This must be computed before transformBy, which alters the reference.
    AcGeMatrix3d expected = c.xform * ref.blockTransform();
    ASSERT_EQ(ref.transformBy(c.xform), Acad::eOk);
    AcGeTol tol;
    tol.setEqualPoint(1e-9);
    tol.setEqualVector(1e-9);
    EXPECT_TRUE(ref.blockTransform().isEqualTo(expected, tol));
  }
  AcDbBlockReference sheared(AcGePoint3d(0, 0, 0), block);
  AcGeMatrix3d shear;
  // The shear sends the y axis to (0.5,1), no longer square to x. A reference holds just a
  // position, a rotation and scale factors, which cannot express that, so the call must refuse.
  shear(0, 1) = 0.5;
  EXPECT_EQ(sheared.transformBy(shear), Acad::eNotApplicable);
}

TEST_F(GeometryTest, ArcEndsAreWorldPointsThroughItsPlane) {
  // Normal -z: the OCS x axis is world -x, so angle 0 points to world -x and
  // the arc runs clockwise as seen from above.
  AcDbArc arc(AcGePoint3d(5, 0, 0), 2, 0, kPi / 2);
  // With this normal the OCS y axis is still world +y. Angle 0 therefore gives (5-2,0) = (3,0) and
  // angle pi/2 gives (5,2), and these two ends are also the corners of the box.
  arc.setNormal(AcGeVector3d(0, 0, -1));
  AcGePoint3d s, e;
  arc.getStartPoint(s);
  arc.getEndPoint(e);
  EXPECT_TRUE(s.isEqualTo(AcGePoint3d(3, 0, 0), AcGeTol()));
  EXPECT_TRUE(e.isEqualTo(AcGePoint3d(5, 2, 0), AcGeTol()));
  AcDbExtents ext;
  ASSERT_EQ(arc.getGeomExtents(ext), Acad::eOk);
  expectBox(ext, AcGePoint3d(3, 0, 0), AcGePoint3d(5, 2, 0));
}

// Mirroring reverses the direction of travel, so to stay counter-clockwise the arc must swap its
// ends: the new start is the old end mirrored. Angles 0.2 and 1.2 become pi-1.2 and pi-0.2, still
// a span of 1.
TEST_F(GeometryTest, MirroredArcKeepsItsPointsCounterClockwise) {
  AcDbArc arc(AcGePoint3d(1, 0, 0), 2, 0.2, 1.2);
  AcGePoint3d s, e;
  arc.getStartPoint(s);
  arc.getEndPoint(e);
  AcGeMatrix3d mirror;
  mirror(0, 0) = -1.0;
  ASSERT_EQ(arc.transformBy(mirror), Acad::eOk);
  AcGePoint3d s2, e2;
  arc.getStartPoint(s2);
  arc.getEndPoint(e2);
  // transformBy changes the point in place, so e and s hold mirrored points after these two
  // checks.
  EXPECT_TRUE(s2.isEqualTo(e.transformBy(mirror), AcGeTol()));
  EXPECT_TRUE(e2.isEqualTo(s.transformBy(mirror), AcGeTol()));
  // The stored angles may lie on either side of zero, so the difference is normalised before it is
  // compared with the span.
  EXPECT_NEAR(normalizeSpan(arc.endAngle() - arc.startAngle()), 1.0, 1e-12);
}

TEST_F(GeometryTest, BestFitExtentsFollowBulgesAndStopAtSelfReference) {
  AcDbObjectId block = addBlock("Arcs");
  auto* pl = new AcDbPolyline();
  // A bulge is the tangent of a quarter of the arc's angle, so 1.0 means a half circle.
  pl->addVertexAt(0, AcGePoint2d(0, 0), 1.0);  // half circle below the chord, through (1,-1)
  pl->addVertexAt(1, AcGePoint2d(2, 0));
  add(pl, block);
  // Extents that followed this reference without a stop would recurse for ever. It must add
  // nothing to the box.
  add(new AcDbBlockReference(AcGePoint3d(0, 0, 0), block), block);  // contains itself

  AcDbBlockReference ref(AcGePoint3d(5, 5, 0), block);
  ref.setRotation(kPi / 2);  // the arc now bulges towards +x
  AcDbExtents e;
  ASSERT_EQ(ref.geomExtentsBestFit(e), Acad::eOk);
  // A quarter turn sends (1,-1) to (1,1) and (2,0) to (0,2). Moved by (5,5), the arc starts at
  // (5,5), passes (6,6) and ends at (5,7).
  expectBox(e, AcGePoint3d(5, 5, 0), AcGePoint3d(6, 7, 0));

  AcDbBlockReference empty(AcGePoint3d(0, 0, 0), addBlock("Empty"));
  // A block with no contents reports an error instead of a box shrunk to its insertion point.
  EXPECT_EQ(empty.geomExtentsBestFit(e), Acad::eInvalidExtents);
}

TEST_F(GeometryTest, TrueExtentsOfCurves) {
  struct Case {
    const char* name;
    AcDbEntity* ent;
    AcGePoint3d mn, mx;
  };
  // Both ends lie at y = sqrt(2), but the arc passes (0,2) between them, so a box made from the
  // ends alone would be too low.
  AcDbArc* quarter = new AcDbArc(AcGePoint3d(0, 0, 0), 2, kPi / 4, 3 * kPi / 4);  // over the top
  Case cases[] = {
      {"arc through its top", quarter, AcGePoint3d(-std::sqrt(2.0), std::sqrt(2.0), 0),
       AcGePoint3d(std::sqrt(2.0), 2, 0)},
      {"circle", new AcDbCircle(AcGePoint3d(1, 1, 1), AcGeVector3d(0, 0, 1), 1),
       AcGePoint3d(0, 0, 1), AcGePoint3d(2, 2, 1)},
      {"line", new AcDbLine(AcGePoint3d(3, 0, 1), AcGePoint3d(0, 4, -1)), AcGePoint3d(0, 0, -1),
       AcGePoint3d(3, 4, 1)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    AcDbExtents e;
    ASSERT_EQ(c.ent->getGeomExtents(e), Acad::eOk);
    expectBox(e, c.mn, c.mx);
    // These entities are not added to the database, so the test deletes them itself.
    delete c.ent;
  }
}

// For the first row the box of the diagonal covers the window's corner, but at x = 6 the line is
// already at y = 6, above the window's top of 3. A test on boxes alone would wrongly accept it.
TEST_F(GeometryTest, CrossingJudgesGeometryNotItsBox) {
  struct Case {
    const char* name;
    AcDbEntity* ent;
    HostRect r;
    // Meeting means that the curve touches the window, so a circle around the whole window does
    // not meet it. Being inside also implies meeting, as the third row shows.
    bool meets;
    bool inside;
  };
  auto* diagonal = new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(10, 10, 0));
  // The full circle passes (-5,0), which this arc does not reach, while (0,5) is its end point.
  auto* arc = new AcDbArc(AcGePoint3d(0, 0, 0), 5, 0, kPi / 2);  // first quadrant only
  auto* circle = new AcDbCircle(AcGePoint3d(0, 0, 0), AcGeVector3d(0, 0, 1), 5);
  Case cases[] = {
      {"diagonal misses a corner of its box", diagonal, rect(6, 0, 10, 3), false, false},
      {"diagonal crosses", diagonal, rect(4, 0, 6, 10), true, false},
      {"diagonal inside", diagonal, rect(-1, -1, 11, 11), true, true},
      {"arc's circle passes, its span does not", arc, rect(-5.5, -0.5, -4.5, 0.5), false, false},
      {"arc's span passes", arc, rect(-0.5, 4.5, 0.5, 5.5), true, false},
      {"window inside a circle does not meet it", circle, rect(-1, -1, 1, 1), false, false},
      {"circle tangent to the window edge", circle, rect(5, -1, 6, 1), true, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.ent->meetsRect(c.r), c.meets);
    EXPECT_EQ(c.ent->insideRect(c.r), c.inside);
  }
  delete diagonal;
  delete arc;
  delete circle;
}

// The window's left edge is at x = 1 and the line runs at half the window's height, so the end's
// distance from that edge alone decides the result.
TEST_F(GeometryTest, TouchCountsWithinTheGlobalToleranceOnly) {
  const double tol = AcGeContext::gTol.equalPoint();
  struct Case {
    const char* name;
    double endX;
    bool meets;
  };
  const Case cases[] = {
      {"ends on the edge", 1.0, true},
      {"short by half the tolerance", 1.0 - 0.5 * tol, true},
      {"short by twice the tolerance", 1.0 - 2.0 * tol, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AcDbLine line(AcGePoint3d(-3, 0.5, 0), AcGePoint3d(c.endX, 0.5, 0));
    EXPECT_EQ(line.meetsRect(rect(1, 0, 2, 1), AcGeContext::gTol), c.meets);
  }
}

// The reference has no curves of its own: the ring comes from the definition through the block
// transform, and the attribute is a separate object already in world coordinates. Both count for
// meeting, and both must fit for the reference to be inside.
TEST_F(GeometryTest, BlockReferenceMeetsThroughItsDefinitionAndAttributes) {
  AcDbObjectId block = addBlock("Ring");
  add(new AcDbCircle(AcGePoint3d(0, 0, 0), AcGeVector3d(0, 0, 1), 1), block);
  AcDbObjectId refId;
  auto* ref = new AcDbBlockReference(AcGePoint3d(10, 0, 0), block);
  ref->setScaleFactors(AcGeScale3d(2, 2, 2));
  // The reference is added without the fixture's add(), which would close it, because
  // appendAttribute below needs it open and in the database.
  ASSERT_EQ(db.addObject(refId, ref, db.modelSpaceId()), Acad::eOk);
  auto* att = new AcDbAttribute();
  att->setPosition(AcGePoint3d(20, 0, 0));
  att->setTextString("A");
  AcDbObjectId attId;
  ASSERT_EQ(ref->appendAttribute(attId, att), Acad::eOk);
  att->close();
  ref->close();

  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, refId, AcDb::kForRead), Acad::eOk);
  auto* r = AcDbBlockReference::cast(obj);
  EXPECT_FALSE(
      r->meetsRect(rect(9, -1, 11, 1), AcGeContext::gTol));  // inside the ring, touching nothing
  EXPECT_TRUE(r->meetsRect(rect(11.5, -1, 12.5, 1),
                           AcGeContext::gTol));  // the scaled ring's edge at x = 12
  EXPECT_TRUE(r->meetsRect(rect(19.9, -0.1, 20.1, 0.1), AcGeContext::gTol));  // the attribute
  // The ring spans 8 to 12 in x and -2 to 2 in y, and the attribute stands at x = 20, so this
  // window holds both while one ending at 13 holds the ring alone.
  EXPECT_TRUE(r->insideRect(rect(7, -3, 21, 3), AcGeContext::gTol));
  EXPECT_FALSE(r->insideRect(rect(7, -3, 13, 3), AcGeContext::gTol));  // the attribute lies outside
  obj->close();

  // Moving the reference carries its attribute along (opened, moved, closed).
  ASSERT_EQ(acdbOpenAcDbObject(obj, refId, AcDb::kForWrite), Acad::eOk);
  // The attribute is not opened here. Its new position, (20,5), must come from the transform of
  // its owner.
  ASSERT_EQ(AcDbEntity::cast(obj)->transformBy(AcGeMatrix3d::translation(AcGeVector3d(0, 5, 0))),
            Acad::eOk);
  obj->close();
  ASSERT_EQ(acdbOpenAcDbObject(obj, attId, AcDb::kForRead), Acad::eOk);
  EXPECT_EQ(AcDbText::cast(obj)->position(), AcGePoint3d(20, 5, 0));
  obj->close();
}

// Each change is made through open, alter and close, and the next query must already show it.
TEST_F(GeometryTest, ModelSpaceCandidatesFollowChangesInHandleOrder) {
  AcDbObjectId a = add(new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(1, 1, 0)));
  AcDbObjectId b = add(new AcDbLine(AcGePoint3d(0, 5, 0), AcGePoint3d(1, 6, 0)));
  AcDbObjectId far = add(new AcDbLine(AcGePoint3d(50, 50, 0), AcGePoint3d(51, 51, 0)));
  HostRect around = rect(-1, -1, 2, 7);
  EXPECT_EQ(db.modelSpaceCandidates(around, 0), (std::vector<AcDbObjectId>{a, b}));

  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, far, AcDb::kForWrite), Acad::eOk);
  // The line from (50,50) now starts at (0,3), below b. It is still listed after b, since the
  // order follows handles and not positions or the time of the change.
  AcDbEntity::cast(obj)->transformBy(AcGeMatrix3d::translation(AcGeVector3d(-50, -47, 0)));
  obj->close();
  ASSERT_EQ(acdbOpenAcDbObject(obj, a, AcDb::kForWrite), Acad::eOk);
  obj->erase();
  obj->close();
  EXPECT_EQ(db.modelSpaceCandidates(around, 0), (std::vector<AcDbObjectId>{b, far}));
  // The box of b ends at (1,6) and the query starts at (1.5,6.5), a gap of 0.5 on each axis. No
  // widening misses it, and 0.6 on the next line reaches it.
  EXPECT_EQ(db.modelSpaceCandidates(rect(1.5, 6.5, 2, 7), 0), std::vector<AcDbObjectId>{});
  EXPECT_EQ(db.modelSpaceCandidates(rect(1.5, 6.5, 2, 7), 0.6), (std::vector<AcDbObjectId>{b}));
  // Moving far and erasing a do not alter which entity was added last.
  EXPECT_EQ(db.lastEntity(), far);
}

// An entity whose box reaches past the range of numbers is not indexed: its
// box would hold infinities (-inf to inf for the circle), which a scan takes
// for a box meeting every query and which break the tree's arithmetic. The
// queries run past the scans into the packed tree.
TEST_F(GeometryTest, ModelSpaceIndexRefusesABoxThatIsNotFinite) {
  struct Case {
    const char* name;
    // A function and not an object, so that each entity is created when it is added to the
    // database, which then keeps it.
    AcDbEntity* (*make)();
  };
  // For the circle, centre plus radius is 2e308, above the largest double of about 1.8e308, so the
  // sum becomes infinity though both inputs are finite.
  const std::vector<Case> cases = {
      {"circle at 1e308 of radius 1e308",
       [] {
         return static_cast<AcDbEntity*>(
             new AcDbCircle(AcGePoint3d(1e308, 0, 0), AcGeVector3d::kZAxis, 1e308));
       }},
      {"line to infinity",
       [] {
         return static_cast<AcDbEntity*>(new AcDbLine(
             AcGePoint3d(0, 0, 0), AcGePoint3d(std::numeric_limits<double>::infinity(), 0, 0)));
       }},
      {"line to nan",
       [] {
         return static_cast<AcDbEntity*>(
             new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(std::nan(""), 1, 0)));
       }},
  };
  AcDbObjectId line = add(new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(1, 1, 0)));
  for (const Case& c : cases) add(c.make());
  // The same query repeats so that the index answers it both by scanning and from the tree. The
  // ordinary line must remain the one result throughout.
  for (int i = 0; i < 40; ++i)
    ASSERT_EQ(db.modelSpaceCandidates(rect(-1, -1, 2, 2), 0), std::vector<AcDbObjectId>{line})
        << "query " << i;
}

// The index first answers by scanning its boxes and packs a tree once the
// scans add up; through both, and through moves, erasures and additions
// after the tree exists, it names every entity whose extents meet the query
// (bent, turned, scaled and nested ones too), each once and in handle order.
// Its boxes may be a little larger than the extents, but a line's is exact.
// The index's candidates against a check of every entity, through changes,
// erasures, a changed block definition and both of the index's phases.
struct IndexTest : DbTest {
  void expectEveryMeetingEntityIsACandidate();
};

TEST_F(IndexTest, ModelSpaceCandidatesHoldEveryEntityMeetingTheQuery) {
  expectEveryMeetingEntityIsACandidate();
}

TEST_F(IndexTest, ModelSpaceCandidatesAreTheSameBoxedOnSeveralThreads) {
  struct ThreeThreads {
    // The destructor sets the count back to 0 even when an ASSERT ends the shared body early, so
    // later tests do not inherit three threads.
    ThreeThreads() { hostSetWorkThreads(3); }
    ~ThreeThreads() { hostSetWorkThreads(0); }
  } threads;
  expectEveryMeetingEntityIsACandidate();
}

// Runs random moves, erasures and additions, and after each round compares the index with a plain
// loop over the extents of every entity. The sequence of database calls is the same for both tests
// that use it.
void IndexTest::expectEveryMeetingEntityIsACandidate() {
  AcDbObjectId inner = addBlock("INNER", AcGePoint3d(1, 0, 0));
  add(new AcDbArc(AcGePoint3d(3, 1, 0), 2.0, 0.3, 2.9), inner);
  AcDbObjectId outer =
      addBlock("OUTER", AcGePoint3d(2, -1, 0));  // references are placed by its origin
  add(new AcDbCircle(AcGePoint3d(0, 0, 0), AcGeVector3d(0, 0, 1), 1.5), outer);
  // The pointer is kept for round 20, where its object id is used to open and move this reference
  // inside OUTER.
  auto* nested = new AcDbBlockReference(AcGePoint3d(4, 4, 0), inner);
  nested->setRotation(0.7);
  add(nested, outer);

  std::vector<AcDbObjectId> ids;
  // A grid of 20 by 20 places, 3 apart. Since 20 is a multiple of 5, each column holds one kind of
  // entity, and neighbours overlap, so queries hit several kinds at once.
  for (int i = 0; i < 400; ++i) {
    double x = (i % 20) * 3.0, y = (i / 20) * 3.0;
    AcDbEntity* e = nullptr;
    switch (i % 5) {
      case 0: e = new AcDbCircle(AcGePoint3d(x, y, 0), AcGeVector3d(0, 0, 1), 0.5 + i % 3); break;
      // The arc runs from 5.5 through zero to 0.4, so its rightmost point, x + 1.5, lies between
      // the ends and is missed if angles are compared without wrapping.
      case 1: e = new AcDbArc(AcGePoint3d(x, y, 0), 1.5, 5.5, 0.4); break;
      case 2: {
        auto* pl = new AcDbPolyline();
        pl->addVertexAt(0, AcGePoint2d(x, y), 0.4);
        // A bulge of -3 turns clockwise through 4 atan(3), about 286 degrees, so the curve reaches
        // far outside its chord. The 1e-9 below is almost straight and gives a huge radius, and it
        // takes effect when the polyline is closed.
        pl->addVertexAt(1, AcGePoint2d(x + 2, y + 1), -3.0);
        pl->addVertexAt(2, AcGePoint2d(x + 1, y + 2), 1e-9);
        pl->setClosed(i % 2 == 0);
        e = pl;
        break;
      }
      case 3: {
        auto* ref = new AcDbBlockReference(AcGePoint3d(x, y, 0), outer);
        ref->setRotation(0.1 * i);
        // Odd i gives a negative x scale, so the block is mirrored as well as turned and scaled
        // unevenly.
        ref->setScaleFactors(AcGeScale3d(i % 2 ? -0.5 : 0.3, 0.4, 1.0));
        e = ref;
        break;
      }
      default: e = new AcDbLine(AcGePoint3d(x, y, 0), AcGePoint3d(x + 2, y + 1, 0));
    }
    ids.push_back(add(e));
  }
  // The fixed seed makes every run perform the same changes, so a failing round can be repeated.
  // Unsigned arithmetic wraps on overflow, and the shift drops the low bits, which vary least in
  // such a generator.
  unsigned seed = 12345;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  // What a check of every entity's extents finds, and which of those are lines.
  auto fullCheck = [&](const HostRect& r, double widen, std::vector<AcDbObjectId>& lines) {
    std::vector<AcDbObjectId> want;
    lines.clear();
    for (AcDbObjectId id : ids) {
      AcDbObject* obj = nullptr;
      if (acdbOpenAcDbObject(obj, id, AcDb::kForRead) != Acad::eOk) continue;  // erased
      AcDbExtents e;
      bool has = AcDbEntity::cast(obj)->getGeomExtents(e) == Acad::eOk;
      bool isLine = AcDbLine::cast(obj) != nullptr;
      obj->close();
      // Boxes that merely touch count as meeting, and the widening applies on all four sides, as
      // it must in the index for the results to be comparable.
      if (has && e.minPoint().x <= r.hi.x + widen && e.maxPoint().x >= r.lo.x - widen &&
          e.minPoint().y <= r.hi.y + widen && e.maxPoint().y >= r.lo.y - widen) {
        want.push_back(id);
        if (isLine) lines.push_back(id);
      }
    }
    return want;  // ids are in handle order
  };
  for (int round = 0; round < 40; ++round) {
    for (int change = 0; change < 5; ++change) {
      AcDbObjectId id = ids[next(static_cast<unsigned>(ids.size()))];
      AcDbObject* obj = nullptr;
      // An entity erased in an earlier round fails to open and is skipped, so a round may make
      // fewer than five changes.
      if (acdbOpenAcDbObject(obj, id, AcDb::kForWrite) != Acad::eOk) continue;
      // About a quarter of the picks erase; the others move by whole steps from -3 to 3 on each
      // axis.
      if (next(4) == 0)
        obj->erase();
      else
        AcDbEntity::cast(obj)->transformBy(
            AcGeMatrix3d::translation(AcGeVector3d(next(7) - 3.0, next(7) - 3.0, 0)));
      obj->close();
    }
    if (round % 3 == 0)
      ids.push_back(add(
          new AcDbLine(AcGePoint3d(next(60), next(60), 0), AcGePoint3d(next(60), next(60), 0))));
    if (round == 20) {  // a changed definition moves every reference's box
      AcDbObject* obj = nullptr;
      // Just the nested reference is opened, yet every reference to OUTER changes its extents. The
      // index must notice this although none of those references was opened for writing.
      ASSERT_EQ(acdbOpenAcDbObject(obj, nested->objectId(), AcDb::kForWrite), Acad::eOk);
      AcDbEntity::cast(obj)->transformBy(AcGeMatrix3d::translation(AcGeVector3d(5, 0, 0)));
      obj->close();
    }
    double x = next(60), y = next(60);
    HostRect r = rect(x, y, x + next(10), y + next(10));
    std::vector<AcDbObjectId> lines;
    std::vector<AcDbObjectId> want = fullCheck(r, 0.5, lines);
    std::vector<AcDbObjectId> got = db.modelSpaceCandidates(r, 0.5);
    // is_sorted lets equal neighbours pass, so the adjacent_find check below is what rules out an
    // entity named twice.
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](AcDbObjectId a, AcDbObjectId b) {
      return a.handle() < b.handle();
    }));
    EXPECT_TRUE(std::adjacent_find(got.begin(), got.end()) == got.end()) << "round " << round;
    // The index may return more than the full check but must not miss anything, so this tests for
    // a subset. std::includes needs both lists sorted by the same handle order.
    EXPECT_TRUE(
        std::includes(got.begin(), got.end(), want.begin(), want.end(),
                      [](AcDbObjectId a, AcDbObjectId b) { return a.handle() < b.handle(); }))
        << "round " << round;
    std::vector<AcDbObjectId> gotLines;
    for (AcDbObjectId id : got)
      if (std::find(ids.begin(), ids.end(), id) != ids.end() && id.isValid()) {
        AcDbObject* obj = nullptr;
        // Opening must succeed: an erased entity among the candidates would fail here.
        ASSERT_EQ(acdbOpenAcDbObject(obj, id, AcDb::kForRead), Acad::eOk);
        if (AcDbLine::cast(obj) != nullptr) gotLines.push_back(id);
        obj->close();
      }
    // Lines are held to equality, not to a subset, because their boxes are exact: an extra line
    // here means a stale or enlarged box.
    EXPECT_EQ(gotLines, lines) << "round " << round;
    // The check below makes two queries per live entity, so it runs in rounds 0, 10, 20, 30 and 39
    // only, the last one after all the changes.
    if (round % 10 != 0 && round != 39) continue;
    // Every entity is a candidate at the corners of its own extents.
    for (AcDbObjectId id : ids) {
      AcDbObject* obj = nullptr;
      if (acdbOpenAcDbObject(obj, id, AcDb::kForRead) != Acad::eOk) continue;
      AcDbExtents e;
      bool has = AcDbEntity::cast(obj)->getGeomExtents(e) == Acad::eOk;
      obj->close();
      if (!has) continue;
      for (const AcGePoint3d& p : {e.minPoint(), e.maxPoint()}) {
        // A query of zero size on the very corner of the box: it finds the entity only if touching
        // counts and the stored box is no smaller than the extents.
        std::vector<AcDbObjectId> at = db.modelSpaceCandidates(rect(p.x, p.y, p.x, p.y), 0);
        EXPECT_NE(std::find(at.begin(), at.end(), id), at.end()) << "round " << round;
      }
    }
  }
}

}  // namespace
