// Lines and segments: the touch, crossing and collinearity rules the gap
// analysis depends on, each case set near the tolerance from both sides.
#include <gtest/gtest.h>

#include "host/ge/ge.h"

namespace {

using P = AcGePoint2d;

// A segment end off the other segment by `offset` along its own line, for a
// short, a unit and a long segment: the widening is a distance, so all three
// accept 1e-11 and refuse 1e-9 (a widening by parameter would let the long
// one reach 1e-6 and hold the short one to 1e-13).
TEST(GeLineSeg2d, TouchAtEndCountsWithinPointToleranceOnly) {
  struct Case {
    double length, offset;
    bool meets;
  } cases[] = {
      {1.0, 0.0, true},   {1.0, 1e-11, true}, {1.0, -1e-11, true}, {1.0, 1e-9, false},
      {1e4, 5e-11, true}, {1e4, 1e-9, false}, {1e-3, 5e-11, true}, {1e-3, 1e-9, false},
  };
  for (const Case& c : cases) {
    AcGeLineSeg2d along(P(0.0, 0.0), P(c.length, 0.0));
    // Crosses the first one's line just beyond (or before) its end.
    AcGeLineSeg2d across(P(c.length + c.offset, -5.0), P(c.length + c.offset, 5.0));
    AcGePoint2d x;
    EXPECT_EQ(along.intersectWith(across, x), c.meets) << c.length << " " << c.offset;
    EXPECT_EQ(across.intersectWith(along, x), c.meets) << c.length << " " << c.offset;
    if (c.meets) {
      EXPECT_TRUE(x == P(c.length, 0.0)) << x.x;
    }
    // Ends short of the first one: its own end is off by the offset.
    AcGeLineSeg2d stub(P(c.length / 2, c.offset), P(c.length / 2, 10.0));
    bool stubMeets = c.offset <= 1e-10;  // a negative offset crosses outright
    EXPECT_EQ(stub.intersectWith(along, x), stubMeets) << c.length << " " << c.offset;
    if (stubMeets) {
      EXPECT_TRUE(x == stub.startPoint());
      EXPECT_NEAR(x.y, 0.0, 1e-15);
    }
  }
}

TEST(GeLineSeg2d, CrossingParallelCollinearApartDegenerate) {
  struct Case {
    const char* name;
    P a0, a1, b0, b1;
    bool meets;
    P at;
  } cases[] = {
      {"crossing", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true, {5, 5}},
      {"corner touch", {0, 0}, {4, 0}, {4, 0}, {4, 3}, true, {4, 0}},
      {"parallel", {0, 0}, {10, 0}, {0, 1}, {10, 1}, false, {}},
      {"collinear overlap", {0, 0}, {10, 0}, {5, 0}, {15, 0}, false, {}},
      {"collinear end to end", {0, 0}, {10, 0}, {10, 0}, {20, 0}, false, {}},
      {"parallel within equalVector", {0, 0}, {10, 0}, {0, -1e-12}, {10, 1e-10}, false, {}},
      {"apart", {0, 0}, {1, 0}, {5, -1}, {5, 1}, false, {}},
      {"zero length on the other", {3, 0}, {3, 0}, {0, 0}, {10, 0}, false, {}},
      {"zero length within tolerance", {3, 0}, {3, 5e-11}, {0, 0}, {10, 0}, false, {}},
  };
  for (const Case& c : cases) {
    AcGeLineSeg2d a(c.a0, c.a1), b(c.b0, c.b1);
    AcGePoint2d x(-99, -99);
    EXPECT_EQ(a.intersectWith(b, x), c.meets) << c.name;
    if (c.meets) {
      EXPECT_TRUE(x == c.at) << c.name << ": " << x.x << ", " << x.y;
    }
  }
}

TEST(GeLine2d, UnboundedLineMeetsSegmentAnywhereAlongItself) {
  AcGeLine2d xAxis(P(0, 0), P(1, 0));
  AcGePoint2d x;
  ASSERT_TRUE(xAxis.intersectWith(AcGeLineSeg2d(P(50, -1), P(50, 1)), x));
  EXPECT_TRUE(x == P(50, 0));
  // The segment is still bounded: y = x meets y = 0 at the origin, off the segment.
  AcGeLine2d diagonal(P(0, 0), P(1, 1));
  EXPECT_FALSE(diagonal.intersectWith(AcGeLineSeg2d(P(5, 0), P(10, 0)), x));
  ASSERT_TRUE(diagonal.intersectWith(xAxis, x));
  EXPECT_TRUE(x == P(0, 0));
}

// isColinearTo judges by distance from the longer entity's line.
TEST(GeLinearEnt2d, ColinearWithinPointTolerance) {
  struct Case {
    const char* name;
    P a0, a1, b0, b1;
    bool colinear;
  } cases[] = {
      {"two pieces of one line", {0, 0}, {4, 0}, {6, 0}, {10, 0}, true},
      {"reversed piece", {0, 0}, {4, 0}, {10, 0}, {6, 0}, true},
      {"off by 5e-11", {0, 0}, {4, 0}, {6, 5e-11}, {10, 5e-11}, true},
      {"off by 5e-10", {0, 0}, {4, 0}, {6, 5e-10}, {10, 5e-10}, false},
      {"parallel apart", {0, 0}, {10, 0}, {0, 1}, {10, 1}, false},
      {"crossing", {0, 0}, {10, 0}, {5, -1}, {5, 1}, false},
      // Parallel within equalVector, yet its far end is 1e-5 off the line.
      {"long and tilted", {0, 0}, {1e6, 0}, {0, 0}, {1e6, 1e-5}, false},
      // A short cut piece whose ends lie on the line within rounding: its
      // direction is 5e-8 off, far beyond equalVector, yet it is on the line.
      {"short piece within rounding", {0, 0}, {10, 0}, {5, 0}, {5.001, 5e-11}, true},
      {"diagonal pieces", {1, 1}, {3, 3}, {7, 7}, {9, 9}, true},
      {"degenerate", {0, 0}, {10, 0}, {5, 0}, {5, 0}, false},
  };
  for (const Case& c : cases) {
    AcGeLineSeg2d a(c.a0, c.a1), b(c.b0, c.b1);
    EXPECT_EQ(a.isColinearTo(b), c.colinear) << c.name;
    EXPECT_EQ(b.isColinearTo(a), c.colinear) << c.name << " (reversed)";
  }
}

TEST(GeLinearEnt2d, ParallelAndDirection) {
  AcGeLineSeg2d a(P(0, 0), P(10, 0));
  EXPECT_TRUE(a.isParallelTo(AcGeLineSeg2d(P(0, 3), P(-5, 3))));
  EXPECT_FALSE(a.isParallelTo(AcGeLineSeg2d(P(0, 3), P(5, 4))));
  EXPECT_FALSE(a.isParallelTo(AcGeLineSeg2d(P(2, 2), P(2, 2))));
  EXPECT_DOUBLE_EQ(AcGeLineSeg2d(P(1, 1), P(4, 5)).direction().x, 0.6);
  AcGeVector2d none = AcGeLine2d(P(2, 2), P(2, 2)).direction();
  EXPECT_EQ(none.x, 0.0);
  EXPECT_EQ(none.y, 0.0);
}

TEST(GeLine2d, IsOnIsDistanceFromUnboundedLine) {
  struct Case {
    P a, b, p;
    bool on;
  } cases[] = {
      {{0, 0}, {10, 0}, {15, 5e-11}, true},  // beyond the defining points
      {{0, 0}, {10, 0}, {-1e5, 0}, true},
      {{0, 0}, {10, 0}, {5, 2e-10}, false},
      {{0, 0}, {10, 10}, {20, 20 + 1e-10}, true},  // 0.7e-10 from the line
      {{0, 0}, {10, 10}, {20, 20 + 3e-10}, false},
      {{3, 3}, {3, 3}, {3, 3 + 5e-11}, true},  // degenerate: point equality
      {{3, 3}, {3, 3}, {4, 3}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AcGeLine2d(c.a, c.b).isOn(c.p), c.on) << c.p.x << ", " << c.p.y;
  }
  // A segment is judged within its bounds.
  EXPECT_FALSE(AcGeLineSeg2d(P(0, 0), P(10, 0)).isOn(P(15, 0)));
  EXPECT_TRUE(AcGeLineSeg2d(P(0, 0), P(10, 0)).isOn(P(10 + 5e-11, 0)));
}

TEST(GeLineSeg2d, ClosestPointIsFootOrNearerEndExactly) {
  AcGeLineSeg2d seg(P(1000000.1, 0.0), P(3.3, 0.0));
  // The end comes back bit for bit as given, not as start + (end - start).
  EXPECT_EQ(seg.endPoint().x, 3.3);
  EXPECT_EQ(seg.closestPointTo(P(-7.0, 2.0)).x, 3.3);
  EXPECT_EQ(seg.closestPointTo(P(2e6, -2.0)).x, 1000000.1);
  AcGePoint2d foot = seg.closestPointTo(P(500.0, 8.0));
  EXPECT_NEAR(foot.x, 500.0, 1e-9);  // one rounding step at 1e6 is 1.2e-10
  EXPECT_EQ(foot.y, 0.0);
  // Unbounded: the foot, wherever it falls.
  AcGePoint2d lineFoot = AcGeLine2d(P(0, 0), P(1, 1)).closestPointTo(P(10, 0));
  EXPECT_TRUE(lineFoot == P(5, 5));
  // Degenerate: its point.
  EXPECT_TRUE(AcGeLineSeg2d(P(2, 2), P(2, 2)).closestPointTo(P(9, 9)) == P(2, 2));
  EXPECT_TRUE(AcGeLineSeg2d(P(0, 0), P(4, 2)).midPoint() == P(2, 1));
  EXPECT_DOUBLE_EQ(AcGeLineSeg2d(P(0, 0), P(3, 4)).length(), 5.0);
}

}  // namespace
