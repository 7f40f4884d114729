// isInLineWithPoint: a LINE by its unbounded line, a polyline by the
// unbounded lines of its first and last segments.
#include "rejoin/in_line.h"

#include "tests/module/fixtures.h"

using namespace fixtures;

namespace {

// Asks isInLineWithPoint about one drawn entity and one point at a time and compares the yes or
// no. Each case draws either its polyline or, when it lists no vertices, a fixed LINE on the x
// axis. A second test covers a circle and ids that cannot be opened, where the answer has to be no
// even though the point fits the geometry.
struct InLineCase {
  const char* name;
  std::vector<Vertex> polyline;  // empty: the LINE (0,0)-(10,0)
  bool closed;
  AcGePoint3d point;
  bool expected;
};

class InLineTest : public ModuleTest {};

TEST_F(InLineTest, CasesOfLinesAndPolylines) {
  const std::vector<Vertex> ell = {{{0, 0}}, {{10, 0}}, {{10, 10}}};
  // One arc among the two examined segments is enough for a no: (10,20) lies on the straight last
  // segment's line and (-4,0) on the straight first one's, yet both give false. A single vertex
  // has no segment, so even the point on that vertex gives false.
  const std::vector<InLineCase> cases = {
      {"line, point beyond its end, z ignored", {}, false, {15, 0, 7}, true},
      {"line, point beside it", {}, false, {5, 1, 0}, false},
      {"polyline, through the first segment", ell, false, {-4, 0, 0}, true},
      {"polyline, through the last segment", ell, false, {10, 20, 0}, true},
      {"polyline, through neither", ell, false, {20, 20, 0}, false},
      {"first segment an arc, last in line",
       {{{0, 0}, 0.5}, {{10, 0}}, {{10, 10}}},
       false,
       {10, 20, 0},
       false},
      {"first in line, segment n-2 an arc",
       {{{0, 0}}, {{10, 0}, 0.5}, {{10, 10}}},
       false,
       {-4, 0, 0},
       false},
      {"single vertex", {{{0, 0}}}, false, {0, 0, 0}, false},
      {"two vertices, the one segment serves both ends",
       {{{0, 0}}, {{10, 0}}},
       false,
       {-3, 0, 0},
       true},
      // The closing segment (10,10)->(0,0) holds (20,20) but is never examined.
      {"closed polyline, closing segment ignored", ell, true, {20, 20, 0}, false},
  };
  for (const InLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing drawing;
    // An empty vertex list selects the LINE, so a polyline without vertices cannot be expressed as
    // a case.
    const AcDbObjectId id = c.polyline.empty()
                                ? drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(10, 0))
                                : drawing.addPolyline(c.polyline, c.closed);
    EXPECT_EQ(isInLineWithPoint(id, c.point), c.expected);
    expectHostCountersZero();
  }
}

TEST_F(InLineTest, OtherClassesAndUnopenableIdsAreNotInLine) {
  Drawing drawing;
  const AcDbObjectId circle =
      drawing.addToModelSpace(new AcDbCircle(AcGePoint3d(0, 0, 0), AcGeVector3d::kZAxis, 1.0));
  // The point is the circle's centre; the class alone decides the answer.
  EXPECT_FALSE(isInLineWithPoint(circle, AcGePoint3d(0, 0, 0)));

  const AcDbObjectId erased = drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(10, 0));
  ads_name name;
  ASSERT_EQ(acdbGetAdsName(name, erased), RTNORM);
  ASSERT_EQ(acdbEntDel(name), RTNORM);
  // (5,0) is the middle of the line, so a false here comes from the refused open and not from the
  // geometry.
  EXPECT_FALSE(isInLineWithPoint(erased, AcGePoint3d(5, 0, 0)));
  EXPECT_FALSE(isInLineWithPoint(AcDbObjectId::kNull, AcGePoint3d(5, 0, 0)));

  // Open for write elsewhere: the read-open is refused, and the test says no.
  const AcDbObjectId busy = drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(10, 0));
  AcDbObject* holder = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(holder, busy, AcDb::kForWrite), Acad::eOk);
  EXPECT_FALSE(isInLineWithPoint(busy, AcGePoint3d(5, 0, 0)));
  // Has to be closed before the test ends, as the open-object count is checked afterwards.
  holder->close();
}

}  // namespace
