// extendToPoint: the end of a lone piece that faces the target moves onto it.
#include "rejoin/extend.h"

#include "tests/module/fixtures.h"

using namespace fixtures;

namespace {

// Calls extendToPoint on one entity at a time and checks its return value, the geometry afterwards
// and the host's log of updated entities. LINEs and polylines each have a list of cases, and a
// last test covers entities that are refused. The result 1 means that the entity was handled, not
// that it changed: several cases expect 1 with the points as they were. The log is emptied once
// the entity has been drawn, so what it holds afterwards comes from the call under test.
class ExtendTest : public ModuleTest {};

struct LineCase {
  const char* name;
  AcGePoint3d start, end;
  AcGePoint2d target;
  AcGePoint3d expectedStart, expectedEnd;
};

TEST_F(ExtendTest, LineMovesTheEndNearestTheTarget) {
  // The target has no z. Where an end of a line at z 5 moves, it lands at z 0, as (10,0,5) does on
  // its way to (12,0,0), while the end that stays keeps its 5.
  const std::vector<LineCase> cases = {
      {"beyond the end", {0, 0, 5}, {10, 0, 5}, {12, 0}, {0, 0, 5}, {12, 0, 0}},
      {"beyond the start", {0, 0, 5}, {10, 0, 5}, {-3, 0}, {-3, 0, 0}, {10, 0, 5}},
      {"between the ends: nothing moves", {0, 0, 5}, {10, 0, 5}, {4, 0}, {0, 0, 5}, {10, 0, 5}},
      {"beside, past the end: no collinearity test",
       {0, 0, 5},
       {10, 0, 5},
       {12, 3},
       {0, 0, 5},
       {12, 3, 0}},
      {"zero length: both ends", {2, 2, 0}, {2, 2, 0}, {5, 6}, {5, 6, 0}, {5, 6, 0}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing drawing;
    const AcDbObjectId id = drawing.addLine(c.start, c.end);
    // Emptied after drawing the line, so that the single entry expected below can only come from
    // extendToPoint.
    hostClearEntUpdLog();
    EXPECT_EQ(extendToPoint(id, c.target), 1);
    const LineEnds after = readLine(id);
    EXPECT_TRUE(samePoint(after.start, c.expectedStart)) << text(after.start);
    EXPECT_TRUE(samePoint(after.end, c.expectedEnd)) << text(after.end);
    // Regenerated also when nothing moved.
    ASSERT_EQ(hostEntUpdLog().size(), 1u);
    EXPECT_EQ(hostEntUpdLog()[0], id);
    expectHostCountersZero();
  }
}

// The result and the points are expected separately, because a polyline that is handled without
// any change also gives 1.
struct PolylineCase {
  const char* name;
  std::vector<Vertex> vertices;
  bool closed;
  AcGePoint2d target;
  int expectedResult;
  std::vector<AcGePoint2d> expected;
};

TEST_F(ExtendTest, PolylineMovesAnEndVertex) {
  const std::vector<Vertex> two = {{{0, 0}}, {{10, 0}}};
  // The bend puts the two segments on different lines, y = 0 and x = 10, so a target such as
  // (10,14) lies on one of them only.
  const std::vector<Vertex> ell = {{{0, 0}}, {{10, 0}}, {{10, 10}}};
  // Both segments lie on y = 0, so a target on that line is in line with both and its position has
  // to decide which end moves.
  const std::vector<Vertex> straight = {{{0, 0}}, {{2, 0}}, {{4, 0}}};
  // A bulge belongs to the segment that starts at its vertex, so 0.3 on the second of three
  // vertices makes the last segment an arc. With an arc first, even (10,14) on the last segment's
  // line gives 0. With an arc last, (-2,0) still gives 1 because the first segment takes it, while
  // (3,7), which the first segment does not take, gives 0.
  const std::vector<PolylineCase> cases = {
      {"two vertices, beyond the end", two, false, {12, 0}, 1, {{0, 0}, {12, 0}}},
      {"two vertices, beyond the start", two, false, {-2, 0}, 1, {{-2, 0}, {10, 0}}},
      {"two vertices, between: vertex 1 takes it", two, false, {5, 0}, 1, {{0, 0}, {5, 0}}},
      {"last segment's line, beyond", ell, false, {10, 14}, 1, {{0, 0}, {10, 0}, {10, 14}}},
      // Past the last segment's inner vertex: moving the end there would turn
      // the segment over through its inner vertex, so nothing moves.
      {"last segment's line, past its inner vertex",
       ell,
       false,
       {10, -4},
       1,
       {{0, 0}, {10, 0}, {10, 10}}},
      {"on neither line: nothing moves", ell, false, {3, 7}, 1, {{0, 0}, {10, 0}, {10, 10}}},
      // Vertex 1 of a longer polyline is an inner vertex: the target beyond
      // it belongs to the last segment, which here runs on the same line.
      {"straight three vertices, beyond the end",
       straight,
       false,
       {5, 0},
       1,
       {{0, 0}, {2, 0}, {5, 0}}},
      {"bend at vertex 1, target beyond it", ell, false, {12, 0}, 1, {{0, 0}, {10, 0}, {10, 10}}},
      {"straight three vertices, beyond the start",
       straight,
       false,
       {-1, 0},
       1,
       {{-1, 0}, {2, 0}, {4, 0}}},
      // Only the two ends of a longer polyline ever move, and only outwards.
      {"bend at vertex 1, target between vertex 0 and 1",
       ell,
       false,
       {5, 0},
       1,
       {{0, 0}, {10, 0}, {10, 10}}},
      {"straight three vertices, target within the last segment",
       straight,
       false,
       {3, 0},
       1,
       {{0, 0}, {2, 0}, {4, 0}}},
      {"straight four vertices, beyond the end",
       {{{0, 0}}, {{2, 0}}, {{4, 0}}, {{6, 0}}},
       false,
       {7, 0},
       1,
       {{0, 0}, {2, 0}, {4, 0}, {7, 0}}},
      {"last segment an arc, target beyond vertex 0",
       {{{0, 0}}, {{10, 0}, 0.3}, {{10, 10}}},
       false,
       {-2, 0},
       1,
       {{-2, 0}, {10, 0}, {10, 10}}},
      {"closed: segment n-2 is the last, closing one ignored",
       ell,
       true,
       {10, 13},
       1,
       {{0, 0}, {10, 0}, {10, 13}}},
      {"first segment an arc",
       {{{0, 0}, 0.3}, {{10, 0}}, {{10, 10}}},
       false,
       {10, 14},
       0,
       {{0, 0}, {10, 0}, {10, 10}}},
      {"last segment an arc",
       {{{0, 0}}, {{10, 0}, 0.3}, {{10, 10}}},
       false,
       {3, 7},
       0,
       {{0, 0}, {10, 0}, {10, 10}}},
      {"one vertex", {{{1, 1}}}, false, {5, 5}, 0, {{1, 1}}},
  };
  for (const PolylineCase& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing drawing;
    const AcDbObjectId id = drawing.addPolyline(c.vertices, c.closed);
    hostClearEntUpdLog();
    EXPECT_EQ(extendToPoint(id, c.target), c.expectedResult);
    const PolylineShape after = readPolyline(id);
    EXPECT_TRUE(samePoints(pointsOf(after), c.expected)) << text(pointsOf(after));
    // The points read back do not show whether a polyline is closed, so the flag is compared by
    // itself.
    EXPECT_EQ(after.closed, c.closed);
    // Bulges are left as they were.
    for (std::size_t i = 0; i < after.vertices.size() && i < c.vertices.size(); ++i) {
      EXPECT_EQ(after.vertices[i].bulge, c.vertices[i].bulge);
    }
    // One update for a handled polyline, moved or not, and none for a refused one.
    EXPECT_EQ(hostEntUpdLog().size(), c.expectedResult == 1 ? 1u : 0u);
    expectHostCountersZero();
  }
}

TEST_F(ExtendTest, RefusedEntitiesAreLeftAlone) {
  Drawing drawing;
  const AcDbObjectId circle =
      drawing.addToModelSpace(new AcDbCircle(AcGePoint3d(0, 0, 0), AcGeVector3d::kZAxis, 1.0));
  // A circle is neither a LINE nor a polyline, so it gives 0.
  EXPECT_EQ(extendToPoint(circle, AcGePoint2d(5, 0)), 0);

  const AcDbObjectId erased = drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
  ads_name name;
  ASSERT_EQ(acdbGetAdsName(name, erased), RTNORM);
  // acdbEntDel toggles the erased state, so it is called just once here; a second call would bring
  // the line back.
  ASSERT_EQ(acdbEntDel(name), RTNORM);
  EXPECT_EQ(extendToPoint(erased, AcGePoint2d(5, 0)), 0);
  // readLine also opens erased objects, which is what allows the end of this line to be checked.
  EXPECT_TRUE(samePoint(readLine(erased).end, AcGePoint3d(4, 0, 0)));
  EXPECT_EQ(extendToPoint(AcDbObjectId::kNull, AcGePoint2d(5, 0)), 0);

  // Held open by the caller: the write-open fails and nothing changes.
  const AcDbObjectId held = drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
  AcDbObject* holder = nullptr;
  // An object open for read cannot be opened for write at the same time, which is the failure this
  // part needs.
  ASSERT_EQ(acdbOpenAcDbObject(holder, held, AcDb::kForRead), Acad::eOk);
  EXPECT_EQ(extendToPoint(held, AcGePoint2d(5, 0)), 0);
  // Closed by hand, since the counter check after the test expects no object left open.
  holder->close();
  EXPECT_TRUE(samePoint(readLine(held).end, AcGePoint3d(4, 0, 0)));
}

}  // namespace
