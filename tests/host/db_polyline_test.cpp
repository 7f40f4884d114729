// LWPOLYLINE vertex operations and their index rules.
#include <gtest/gtest.h>

#include <cmath>

#include "db_fixture.h"

namespace {

using PolylineTest = DbTest;

// A polyline not in a database: write-enabled and readable without opens.
AcDbPolyline* makePolyline(std::vector<AcGePoint2d> pts, std::vector<double> bulges = {},
                           bool closed = false) {
  auto* pl = new AcDbPolyline();
  // A bulge list shorter than the points is filled up with 0, a straight segment: three points
  // with {1e-15} give one arc and straight segments after it.
  for (std::size_t i = 0; i < pts.size(); ++i) {
    pl->addVertexAt(unsigned(i), pts[i], i < bulges.size() ? bulges[i] : 0.0);
  }
  pl->setClosed(closed);
  // No database owns the polyline, so each test deletes what it gets from here.
  return pl;
}

TEST_F(PolylineTest, LineSegmentOnlyForAStraightSegmentThatExists) {
  struct Case {
    const char* name;
    std::vector<AcGePoint2d> pts;
    std::vector<double> bulges;
    bool closed;
    // A segment has the index of its start vertex. Three vertices give segments 0 and 1, and
    // closing adds segment 2 from (10,10) back to (0,0).
    unsigned index;
    Acad::ErrorStatus expected;
  };
  const std::vector<AcGePoint2d> three = {{0, 0}, {10, 0}, {10, 10}};
  const Case cases[] = {
      {"first segment", three, {}, false, 0, Acad::eOk},
      {"last segment of an open one", three, {}, false, 1, Acad::eOk},
      {"closing segment of an open one", three, {}, false, 2, Acad::eInvalidIndex},
      {"closing segment of a closed one", three, {}, true, 2, Acad::eOk},
      {"past the closing segment", three, {}, true, 3, Acad::eInvalidIndex},
      {"arc segment", three, {0.0, 0.5}, false, 1, Acad::eNotApplicable},
      {"tiny bulge is still an arc", three, {1e-15}, false, 0, Acad::eNotApplicable},
      {"one vertex", {{1, 1}}, {}, false, 0, Acad::eInvalidIndex},
      {"one vertex, closed", {{1, 1}}, {}, true, 0, Acad::eInvalidIndex},
      {"no vertex", {}, {}, false, 0, Acad::eInvalidIndex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AcDbPolyline* pl = makePolyline(c.pts, c.bulges, c.closed);
    // Starts with points no row uses, so the comparison below holds only if the call filled the
    // segment in.
    AcGeLineSeg2d seg(AcGePoint2d(-1, -1), AcGePoint2d(-2, -2));
    EXPECT_EQ(pl->getLineSegAt(c.index, seg), c.expected);
    if (c.expected == Acad::eOk) {
      EXPECT_EQ(seg.startPoint(), c.pts[c.index]);
      // The modulo handles the closing segment: for index 2 of 3 vertices the end is vertex (2 +
      // 1) % 3 = 0.
      EXPECT_EQ(seg.endPoint(), c.pts[(c.index + 1) % c.pts.size()]);
    }
    delete pl;
  }
}

TEST_F(PolylineTest, AddAndRemoveVertexByIndex) {
  AcDbPolyline* pl = makePolyline({{0, 0}, {10, 0}});
  pl->setConstantWidth(0.5);
  // Valid insert positions run from 0 to the vertex count. With 2 vertices 3 is too far; after the
  // insert at 0 the same index appends.
  EXPECT_EQ(pl->addVertexAt(3, AcGePoint2d(1, 1)), Acad::eInvalidIndex);
  EXPECT_EQ(pl->addVertexAt(0, AcGePoint2d(-5, 0), 0.25), Acad::eOk);        // first
  EXPECT_EQ(pl->addVertexAt(3, AcGePoint2d(20, 0)), Acad::eOk);              // appended
  EXPECT_EQ(pl->addVertexAt(2, AcGePoint2d(5, 0), 0, 1.0, 2.0), Acad::eOk);  // before (10,0)
  std::vector<double> xs;
  for (const auto& v : pl->vertices()) xs.push_back(v.point.x);
  // Traced: -5 0 10, then 20 at the end, then 5 put in at index 2.
  EXPECT_EQ(xs, (std::vector<double>{-5, 0, 5, 10, 20}));
  double bulge = 0, sw = 0, ew = 0;
  pl->getBulgeAt(0, bulge);
  EXPECT_EQ(bulge, 0.25);
  pl->getWidthsAt(0, sw, ew);  // -1 took the constant width
  EXPECT_EQ(sw, 0.5);
  pl->getWidthsAt(2, sw, ew);
  EXPECT_EQ(sw, 1.0);
  EXPECT_EQ(ew, 2.0);

  // One past the end is a valid place to insert but not a vertex to remove, so 5 is refused with 5
  // vertices.
  EXPECT_EQ(pl->removeVertexAt(5), Acad::eInvalidIndex);
  EXPECT_EQ(pl->removeVertexAt(0), Acad::eOk);  // takes its bulge along
  pl->getBulgeAt(0, bulge);
  EXPECT_EQ(bulge, 0.0);
  // Indices closed up after the first removal, leaving 0 5 10 20, so 3 now means (20,0).
  EXPECT_EQ(pl->removeVertexAt(3), Acad::eOk);
  EXPECT_EQ(pl->numVerts(), 3u);
  AcGePoint2d last;
  pl->getPointAt(2, last);
  EXPECT_EQ(last, AcGePoint2d(10, 0));
  EXPECT_EQ(pl->getPointAt(3, last), Acad::eInvalidIndex);
  delete pl;
}

// A polyline without widths keeps none; once one vertex has some, every
// width stays with its vertex through inserts, removals and scaling.
TEST_F(PolylineTest, WidthsStayWithTheirVertices) {
  using Widths = std::vector<std::pair<double, double>>;
  AcDbPolyline* pl = makePolyline({{0, 0}, {10, 0}, {20, 0}});
  auto widths = [pl] {
    Widths w;
    for (unsigned i = 0; i < pl->numVerts(); ++i) {
      // Preset to -1, which no expected list contains, so a value the call failed to write would
      // show.
      double start = -1, end = -1;
      EXPECT_EQ(pl->getWidthsAt(i, start, end), Acad::eOk);
      w.emplace_back(start, end);
    }
    return w;
  };
  EXPECT_EQ(widths(), (Widths{{0, 0}, {0, 0}, {0, 0}}));
  // Only the new vertex is given widths; its neighbours must go on reading as 0.
  EXPECT_EQ(pl->addVertexAt(1, AcGePoint2d(5, 0), 0, 1.0, 2.0), Acad::eOk);
  EXPECT_EQ(widths(), (Widths{{0, 0}, {1, 2}, {0, 0}, {0, 0}}));
  // Sets the widths of (20,0). The removal of vertex 0 then shifts that vertex to index 2, and 3
  // and 4 must move with it.
  EXPECT_EQ(pl->setWidthsAt(3, 3.0, 4.0), Acad::eOk);
  EXPECT_EQ(pl->removeVertexAt(0), Acad::eOk);
  EXPECT_EQ(widths(), (Widths{{1, 2}, {0, 0}, {3, 4}}));
  // Widths are lengths and scale with the geometry, so 1 and 2 become 2 and 4.
  EXPECT_EQ(pl->transformBy(AcGeMatrix3d::scaling(2.0)), Acad::eOk);
  EXPECT_EQ(widths(), (Widths{{2, 4}, {0, 0}, {6, 8}}));
  // A constant width overwrites the widths of the single vertices and is also what a vertex added
  // later receives.
  EXPECT_EQ(pl->setConstantWidth(0.0), Acad::eOk);
  EXPECT_EQ(pl->addVertexAt(3, AcGePoint2d(30, 0)), Acad::eOk);
  EXPECT_EQ(widths(), (Widths{{0, 0}, {0, 0}, {0, 0}, {0, 0}}));
  EXPECT_EQ(pl->setConstantWidth(0.5), Acad::eOk);
  EXPECT_EQ(pl->addVertexAt(0, AcGePoint2d(-10, 0)), Acad::eOk);
  EXPECT_EQ(widths(), (Widths{{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}}));
  delete pl;
}

TEST_F(PolylineTest, WorldPointsThroughTheObjectCoordinateSystem) {
  // Normal -z: by the arbitrary-axis rule the OCS x axis is world -x.
  AcDbPolyline* pl = makePolyline({{2, 3}, {4, 3}});
  pl->setNormal(AcGeVector3d(0, 0, -1));
  pl->setElevation(5);
  AcGePoint3d p;
  ASSERT_EQ(pl->getPointAt(0, p), Acad::eOk);
  // With x and z both reversed, the point (2,3) at elevation 5 lies at world (-2,3,-5).
  EXPECT_EQ(p, AcGePoint3d(-2, 3, -5));
  // A world move by +x is a move by -x in that OCS.
  ASSERT_EQ(pl->transformBy(AcGeMatrix3d::translation(AcGeVector3d(1, 0, 2))), Acad::eOk);
  AcGePoint2d q;
  pl->getPointAt(0, q);
  EXPECT_EQ(q, AcGePoint2d(1, 3));
  // The move by +2 in world z runs against the normal, so the elevation falls from 5 to 3.
  EXPECT_DOUBLE_EQ(pl->elevation(), 3.0);
  pl->getPointAt(0, p);
  EXPECT_EQ(p, AcGePoint3d(-1, 3, -3));
  // A rotation out of the plane cannot be taken.
  EXPECT_EQ(pl->transformBy(AcGeMatrix3d::rotation(0.5, AcGeVector3d::kXAxis)),
            Acad::eNotApplicable);
  delete pl;
}

TEST_F(PolylineTest, RotationInThePlaneKeepsBulgesAndMirrorTurnsThem) {
  AcDbPolyline* pl = makePolyline({{0, 0}, {2, 0}}, {1.0});
  // acos(-1) / 2 is a quarter turn, which takes (2,0) to (0,2). The point is compared with a
  // tolerance since the cosine is not exactly 0 in floating point; the bulge must come through
  // unchanged.
  ASSERT_EQ(pl->transformBy(AcGeMatrix3d::rotation(std::acos(-1.0) / 2, AcGeVector3d::kZAxis)),
            Acad::eOk);
  AcGePoint2d p;
  pl->getPointAt(1, p);
  EXPECT_TRUE(p.isEqualTo(AcGePoint2d(0, 2), AcGeTol()));
  double b = 0;
  pl->getBulgeAt(0, b);
  EXPECT_EQ(b, 1.0);
  AcGeMatrix3d mirror;
  mirror(0, 0) = -1.0;  // x -> -x
  ASSERT_EQ(pl->transformBy(mirror), Acad::eOk);
  pl->getBulgeAt(0, b);
  // A mirror reverses the sense in which an arc turns, and the sign of the bulge carries that
  // sense.
  EXPECT_EQ(b, -1.0);
  delete pl;
}

}  // namespace
