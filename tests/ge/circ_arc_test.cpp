// Circular arcs: the constructions the module uses (bulge, centre and angles,
// full circle), the three-point form, and the meeting rules at ends and tangents.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "host/ge/ge.h"
#include "tests/ge/curve_meet.h"

namespace {

using P = AcGePoint2d;
constexpr double kPi = std::numbers::pi;
const double kR = std::sqrt(0.5);

// The point halfway along the stored (counter-clockwise) arc.
P arcMidpoint(const AcGeCircArc2d& arc) {
  return arc.evalPoint(0.5 * (arc.startAng() + arc.endAng()));
}

std::vector<P> meet(const AcGeCircArc2d& arc, const AcGeLinearEnt2d& line) {
  return meetingPoints(arc, line);
}

TEST(GeCircArc2d, BulgeSignGivesDirectionAndSizeGivesIncludedAngle) {
  struct Case {
    double bulge;
    bool bulgeFlag;
    P mid;          // the arc's midpoint
    P storedStart;  // counter-clockwise storage swaps the ends of a clockwise arc
    double included;
  } cases[] = {
      {1.0, false, {1, -1}, {0, 0}, kPi},
      {-1.0, false, {1, 1}, {2, 0}, kPi},
      {std::tan(kPi / 8), false, {1, -(std::sqrt(2.0) - 1)}, {0, 0}, kPi / 2},
      {-std::tan(kPi / 8), false, {1, std::sqrt(2.0) - 1}, {2, 0}, kPi / 2},
      {2.0, false, {1, -2}, {0, 0}, 4 * std::atan(2.0)},  // more than half a turn
      {1.0, true, {1, -1}, {0, 0}, kPi},                  // as a distance: the same semicircle
      {-0.5, true, {1, 0.5}, {2, 0}, 4 * std::atan(0.5)},
  };
  for (const Case& c : cases) {
    AcGeCircArc2d arc(P(0, 0), P(2, 0), c.bulge, c.bulgeFlag);
    EXPECT_TRUE(arcMidpoint(arc) == c.mid) << c.bulge << ": " << arcMidpoint(arc).y;
    EXPECT_TRUE(arc.isOn(c.mid)) << c.bulge;
    EXPECT_FALSE(arc.isOn(P(c.mid.x, -c.mid.y))) << c.bulge;  // the mirror side is not the arc
    EXPECT_TRUE(arc.startPoint() == c.storedStart) << c.bulge;
    EXPECT_NEAR(arc.endAng() - arc.startAng(), c.included, 1e-14) << c.bulge;
    EXPECT_FALSE(arc.isClockWise());
    EXPECT_TRUE(arc.evalPoint(arc.startAng()) == arc.startPoint());
    EXPECT_TRUE(arc.evalPoint(arc.endAng()) == arc.endPoint());
  }
}

// A bulge of 1e-9 over a chord of 10 has its centre 2.5e9 away: one rounding
// step of that centre is 5e-7, far more than the point tolerance. The arc must
// still pass through its vertices and its midpoint 5e-9 off the chord.
TEST(GeCircArc2d, TinyBulgeStaysExactAtItsEndsAndMidpoint) {
  for (P origin : {P(0, 0), P(1000, -2000)}) {
    P s(origin.x, origin.y), e(origin.x + 10, origin.y);
    AcGeCircArc2d arc(s, e, 1e-9, false);
    EXPECT_EQ(arc.startPoint().x, s.x);
    EXPECT_EQ(arc.endPoint().x, e.x);
    P sagittaMid(origin.x + 5, origin.y - 5e-9);
    EXPECT_TRUE(arc.isOn(sagittaMid));
    EXPECT_FALSE(arc.isOn(P(origin.x + 5, origin.y)));  // the chord is 5e-9 away
    // A piece that ends at the arc's end vertex, and one that ends on its middle.
    std::vector<P> atEnd = meet(arc, AcGeLineSeg2d(e, P(e.x, e.y + 5)));
    ASSERT_EQ(atEnd.size(), 1u);
    EXPECT_TRUE(atEnd[0] == e) << atEnd[0].x - e.x << ", " << atEnd[0].y - e.y;
    std::vector<P> atMid = meet(arc, AcGeLineSeg2d(P(origin.x + 5, origin.y + 3), sagittaMid));
    ASSERT_EQ(atMid.size(), 1u);
    EXPECT_TRUE(atMid[0] == sagittaMid) << atMid[0].y - sagittaMid.y;
  }
}

// The quarter of the unit circle from angle 0 to pi/2.
TEST(GeCircArc2d, MeetsSegmentAtEndsAndTangentsWithinTolerance) {
  AcGeCircArc2d quarter(P(0, 0), 1.0, 0.0, kPi / 2);
  struct Case {
    const char* name;
    P a, b;
    std::vector<P> points;
  } cases[] = {
      {"crossing inside", {0, 0}, {2, 2}, {{kR, kR}}},
      {"through the start", {0, 0}, {2, 0}, {{1, 0}}},
      {"tangent at the start", {1, -1}, {1, 1}, {{1, 0}}},
      {"tangent at the end", {-1, 1}, {1, 1}, {{0, 1}}},
      {"segment ends 1e-11 short", {0, 0}, {1 - 1e-11, 0}, {{1, 0}}},
      {"segment ends 1e-9 short", {0, 0}, {1 - 1e-9, 0}, {}},
      {"crossing 1e-11 beyond the arc's start", {0, -1e-11}, {2, -1e-11}, {{1, -1e-11}}},
      {"crossing 1e-9 beyond the arc's start", {0, -1e-9}, {2, -1e-9}, {}},
      {"tangent inside", {0, std::sqrt(2.0)}, {std::sqrt(2.0), 0}, {{kR, kR}}},
      {"tangent 5e-11 outside", {-1, 1 + 5e-11}, {0.5, 1 + 5e-11}, {{0, 1 + 5e-11}}},
      {"tangent 5e-11 inside", {-1, 1 - 5e-11}, {0.5, 1 - 5e-11}, {{0, 1 - 5e-11}}},
      {"line 5e-10 outside", {-1, 1 + 5e-10}, {0.5, 1 + 5e-10}, {}},
      {"two crossings in line order", {0.2, 1.2}, {1.2, 0.2}, {{0.6, 0.8}, {0.8, 0.6}}},
      {"one crossing on the segment", {0, 0.99}, {1, 0.99}, {{std::sqrt(1 - 0.99 * 0.99), 0.99}}},
      {"crossing off the arc", {-2, -0.5}, {0, -0.5}, {}},
      {"inside the circle", {0.1, 0.1}, {0.2, 0.2}, {}},
      {"zero-length segment on the arc", {kR, kR}, {kR, kR}, {}},
  };
  for (const Case& c : cases) {
    std::vector<P> got = meet(quarter, AcGeLineSeg2d(c.a, c.b));
    ASSERT_EQ(got.size(), c.points.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(got[i] == c.points[i]) << c.name << ": " << got[i].x << ", " << got[i].y;
      EXPECT_TRUE(quarter.isOn(got[i])) << c.name;
    }
  }
}

TEST(GeCircArc2d, FullCircleGivesBothCrossingsInLineOrder) {
  AcGeCircArc2d circle(P(3, 4), 2.0);
  EXPECT_TRUE(circle.isClosed());
  EXPECT_EQ(circle.startAng(), 0.0);
  EXPECT_EQ(circle.endAng(), 2 * kPi);
  std::vector<P> got = meet(circle, AcGeLineSeg2d(P(6, 4), P(0, 4)));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0] == P(5, 4));
  EXPECT_TRUE(got[1] == P(1, 4));
  // An unbounded line meets it though its defining points lie far off.
  got = meet(circle, AcGeLine2d(P(100, 5), P(101, 5)));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NEAR(got[0].x, 3 - std::sqrt(3.0), 1e-12);
  EXPECT_NEAR(got[1].x, 3 + std::sqrt(3.0), 1e-12);
  AcGeCircArc2d unit;
  EXPECT_EQ(unit.radius(), 1.0);
  EXPECT_TRUE(unit.isOn(P(0, -1)));
}

TEST(GeCircArc2d, AngleFormMeasuresFromRefVecAndStoresClockwiseReversed) {
  AcGeCircArc2d ccw(P(0, 0), 1.0, 0.0, kPi / 2);
  EXPECT_TRUE(ccw.startPoint() == P(1, 0));
  EXPECT_TRUE(ccw.endPoint() == P(0, 1));
  EXPECT_TRUE(ccw.isOn(P(kR, kR)));
  EXPECT_FALSE(ccw.isOn(P(-1, 0)));
  EXPECT_FALSE(ccw.isClosed());

  // Clockwise from 0 to pi/2 is the long way round, kept as pi/2 to 2pi.
  AcGeCircArc2d cw(P(0, 0), 1.0, 0.0, kPi / 2, AcGeVector2d::kXAxis, true);
  EXPECT_TRUE(cw.startPoint() == P(0, 1));
  EXPECT_TRUE(cw.endPoint() == P(1, 0));
  EXPECT_NEAR(cw.startAng(), kPi / 2, 1e-15);
  EXPECT_NEAR(cw.endAng(), 2 * kPi, 1e-15);
  EXPECT_TRUE(cw.isOn(P(-1, 0)));
  EXPECT_FALSE(cw.isOn(P(kR, kR)));

  // Angles are measured from the reference vector.
  AcGeCircArc2d turned(P(0, 0), 2.0, 0.0, kPi / 2, AcGeVector2d(0, 5));
  EXPECT_TRUE(turned.startPoint() == P(0, 2));
  EXPECT_TRUE(turned.endPoint() == P(-2, 0));

  // Across the zero angle, and an angle given beyond a full turn.
  AcGeCircArc2d wrapped(P(0, 0), 1.0, 1.5 * kPi, 2.5 * kPi);
  EXPECT_NEAR(wrapped.endAng() - wrapped.startAng(), kPi, 1e-14);
  EXPECT_TRUE(wrapped.isOn(P(1, 0)));
  EXPECT_FALSE(wrapped.isOn(P(-1, 0)));
  AcGeCircArc2d negative(P(0, 0), 1.0, -kPi / 2, kPi / 2);
  EXPECT_NEAR(negative.startAng(), 1.5 * kPi, 1e-15);
  EXPECT_TRUE(negative.isOn(P(1, 0)));
}

TEST(GeCircArc2d, ThreePointsFollowTheMiddlePoint) {
  AcGeCircArc2d upper(P(1, 0), P(0, 1), P(-1, 0));
  EXPECT_TRUE(upper.center() == P(0, 0));
  EXPECT_NEAR(upper.radius(), 1.0, 1e-15);
  EXPECT_TRUE(upper.startPoint() == P(1, 0));
  EXPECT_TRUE(upper.isOn(P(0, 1)));
  EXPECT_FALSE(upper.isOn(P(0, -1)));
  // The same points walked the other way run clockwise: stored reversed.
  AcGeCircArc2d reversed(P(-1, 0), P(0, 1), P(1, 0));
  EXPECT_TRUE(reversed.startPoint() == P(1, 0));
  EXPECT_TRUE(reversed.endPoint() == P(-1, 0));
  EXPECT_TRUE(reversed.isOn(P(0, 1)));
  EXPECT_FALSE(reversed.isOn(P(0, -1)));
  // Three quarters of a turn, clockwise from (1,0) through (0,-1) to (0,1).
  AcGeCircArc2d major(P(1, 0), P(0, -1), P(0, 1));
  EXPECT_NEAR(major.endAng() - major.startAng(), 1.5 * kPi, 1e-14);
  EXPECT_TRUE(major.isOn(P(-1, 0)));
  EXPECT_FALSE(major.isOn(P(kR, kR)));
}

TEST(GeCircArc2d, ClosestPointIsRadialOrNearerEnd) {
  AcGeCircArc2d quarter(P(0, 0), 1.0, 0.0, kPi / 2);
  EXPECT_TRUE(quarter.closestPointTo(P(3, 3)) == P(kR, kR));
  EXPECT_TRUE(quarter.closestPointTo(P(0.1, 0.1)) == P(kR, kR));
  EXPECT_TRUE(quarter.closestPointTo(P(2, -5)) == P(1, 0));
  EXPECT_TRUE(quarter.closestPointTo(P(-3, 0.5)) == P(0, 1));
  EXPECT_TRUE(quarter.closestPointTo(P(0, 0)) == P(1, 0));
  AcGeCircArc2d nearlyStraight(P(0, 0), P(10, 0), 1e-9, false);
  EXPECT_TRUE(nearlyStraight.closestPointTo(P(5, 7)) == P(5, -5e-9));
}

// Every degenerate construction is the point at its start: finite, on itself,
// and met by a line through it.
TEST(GeCircArc2d, DegenerateInputGivesAFinitePointArc) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    AcGeCircArc2d arc;
    P at;
  } cases[] = {
      {"bulge with equal ends", AcGeCircArc2d(P(2, 3), P(2, 3), 1.0, false), {2, 3}},
      {"bulge with ends within tolerance",
       AcGeCircArc2d(P(2, 3), P(2, 3 + 5e-11), 0.5, false),
       {2, 3}},
      {"bulge zero", AcGeCircArc2d(P(2, 3), P(5, 3), 0.0, false), {2, 3}},
      {"bulge not a number", AcGeCircArc2d(P(2, 3), P(5, 3), nan, false), {2, 3}},
      {"bulge infinite",
       AcGeCircArc2d(P(2, 3), P(5, 3), std::numeric_limits<double>::infinity(), false),
       {2, 3}},
      {"bulge distance with equal ends", AcGeCircArc2d(P(2, 3), P(2, 3), 1.0, true), {2, 3}},
      {"zero radius circle", AcGeCircArc2d(P(2, 3), 0.0), {2, 3}},
      {"zero radius arc", AcGeCircArc2d(P(2, 3), 0.0, 1.0, 2.0), {2, 3}},
      {"collinear points", AcGeCircArc2d(P(2, 3), P(4, 3), P(6, 3)), {2, 3}},
      {"nearly collinear points", AcGeCircArc2d(P(2, 3), P(4, 3 + 5e-11), P(6, 3)), {2, 3}},
      {"equal points", AcGeCircArc2d(P(2, 3), P(2, 3), P(6, 3)), {2, 3}},
  };
  for (const Case& c : cases) {
    const AcGeCircArc2d& a = c.arc;
    EXPECT_EQ(a.radius(), 0.0) << c.name;
    for (double v : {a.center().x, a.center().y, a.startAng(), a.endAng(), a.startPoint().x,
                     a.endPoint().y, a.evalPoint(1.0).x, a.closestPointTo(P(9, 9)).y}) {
      EXPECT_TRUE(std::isfinite(v)) << c.name;
    }
    EXPECT_TRUE(a.startPoint() == c.at) << c.name;
    EXPECT_TRUE(a.isOn(c.at)) << c.name;
    EXPECT_FALSE(a.isOn(P(c.at.x + 1, c.at.y))) << c.name;
    std::vector<P> got =
        meet(a, AcGeLineSeg2d(P(c.at.x - 1, c.at.y - 1), P(c.at.x + 1, c.at.y + 1)));
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_TRUE(got[0] == c.at) << c.name;
    EXPECT_TRUE(
        meet(a, AcGeLineSeg2d(P(c.at.x - 1, c.at.y + 1), P(c.at.x - 1, c.at.y + 2))).empty());
  }
}

}  // namespace
