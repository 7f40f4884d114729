// Elliptical arcs: angles are parameters, not the angles of the points.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "host/ge/ge.h"
#include "tests/ge/curve_meet.h"

namespace {

using P = AcGePoint2d;
using V = AcGeVector2d;
constexpr double kPi = std::numbers::pi;

// Major radius 2 along x, minor radius 1 (ratio 0.5), parameters pi/6 to 5pi/6.
AcGeEllipArc2d upperArc() {
  return AcGeEllipArc2d(P(0, 0), V(1, 0), V(0, 1), 2.0, 1.0, kPi / 6, 5 * kPi / 6);
}

TEST(GeEllipArc2d, EndsSitAtTheirParameters) {
  AcGeEllipArc2d arc = upperArc();
  // Parameter pi/6 is the point (2 cos, sin) = (sqrt 3, 0.5), whose own angle is about 14 degrees.
  EXPECT_TRUE(arc.startPoint() == P(std::sqrt(3.0), 0.5));
  EXPECT_TRUE(arc.endPoint() == P(-std::sqrt(3.0), 0.5));
  EXPECT_TRUE(arc.evalPoint(kPi / 2) == P(0, 1));
  // Axes come back unit, whatever length they were given with.
  AcGeEllipArc2d scaled(P(1, 1), V(0, 4), V(-3, 0), 4.0, 3.0, 0.0, kPi);
  EXPECT_TRUE(scaled.majorAxis() == V(0, 1));
  EXPECT_TRUE(scaled.startPoint() == P(1, 5));
  EXPECT_TRUE(scaled.evalPoint(kPi / 2) == P(-2, 1));
}

// The horizontal line y = sin(35 deg) meets the ellipse at parameters 35 and
// 145 degrees, inside the range [30, 150]; the points' own angles (19.3 and
// 160.7 degrees) are not, so a kernel that takes the range as point angles
// finds nothing. The line y = sin(25 deg) lies outside the range either way.
TEST(GeEllipArc2d, RangeIsJudgedByParameter) {
  AcGeEllipArc2d arc = upperArc();
  struct Case {
    const char* name;
    P a, b;
    std::vector<P> points;
  } cases[] = {
      {"parameters 35 and 145 degrees",
       {-3, std::sin(35 * kPi / 180)},
       {3, std::sin(35 * kPi / 180)},
       {{2 * std::cos(145 * kPi / 180), std::sin(35 * kPi / 180)},
        {2 * std::cos(35 * kPi / 180), std::sin(35 * kPi / 180)}}},
      {"parameters 25 and 155 degrees",
       {-3, std::sin(25 * kPi / 180)},
       {3, std::sin(25 * kPi / 180)},
       {}},
      {"down to the start point",
       {std::sqrt(3.0), 2},
       {std::sqrt(3.0), 0.5},
       {{std::sqrt(3.0), 0.5}}},
      {"stopping 1e-11 short of the start",
       {std::sqrt(3.0), 2},
       {std::sqrt(3.0), 0.5 + 1e-11},
       {{std::sqrt(3.0), 0.5}}},
      {"stopping 1e-9 short of the start", {std::sqrt(3.0), 2}, {std::sqrt(3.0), 0.5 + 1e-9}, {}},
      {"tangent at the top", {-3, 1}, {3, 1}, {{0, 1}}},
      {"tangent 5e-11 above", {-3, 1 + 5e-11}, {3, 1 + 5e-11}, {{0, 1 + 5e-11}}},
      {"5e-10 above", {-3, 1 + 5e-10}, {3, 1 + 5e-10}, {}},
      {"through the centre", {0, 0}, {0, 3}, {{0, 1}}},
      {"below the arc", {-3, -0.5}, {3, -0.5}, {}},
      {"zero length", {0, 1}, {0, 1}, {}},
  };
  for (const Case& c : cases) {
    std::vector<P> got = meetingPoints(arc, AcGeLineSeg2d(c.a, c.b));
    ASSERT_EQ(got.size(), c.points.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(got[i] == c.points[i]) << c.name << ": " << got[i].x << ", " << got[i].y;
    }
  }
}

// Points picked at parameters of a rotated ellipse, and of one with skewed
// axes (the image of an ellipse under a shear), are found again where a
// segment between them meets the curve.
TEST(GeEllipArc2d, FindsPointsAtKnownParametersInAnyFrame) {
  const double c = std::sqrt(0.5);
  AcGeEllipArc2d frames[] = {
      AcGeEllipArc2d(P(5, -3), V(c, c), V(-c, c), 3.0, 1.2, 0.0, 2 * kPi),
      AcGeEllipArc2d(P(5, -3), V(1, 0), V(c, c), 3.0, 1.2, 0.0, 2 * kPi),
      AcGeEllipArc2d(P(5, -3), V(1, 0), V(0, -1), 3.0, 1.2, 0.5, 3.0),  // clockwise sense
  };
  for (const AcGeEllipArc2d& e : frames) {
    P a = e.evalPoint(1.0), b = e.evalPoint(2.5);
    std::vector<P> got = meetingPoints(e, AcGeLineSeg2d(a, b));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0] == a) << got[0].x - a.x << ", " << got[0].y - a.y;
    EXPECT_TRUE(got[1] == b) << got[1].x - b.x << ", " << got[1].y - b.y;
    // An unbounded line through them finds the same two.
    got = meetingPoints(e, AcGeLine2d(a, b));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(e.isOn(a));
    EXPECT_TRUE(e.isOn(P(0.5 * (a.x + b.x), 0.5 * (a.y + b.y))) == false);
  }
}

TEST(GeEllipArc2d, IsOnAndClosestPoint) {
  AcGeEllipArc2d arc = upperArc();
  EXPECT_TRUE(arc.isOn(P(0, 1)));
  EXPECT_TRUE(arc.isOn(P(0, 1 + 5e-11)));
  EXPECT_FALSE(arc.isOn(P(0, 1 + 2e-10)));
  EXPECT_FALSE(arc.isOn(P(0, -1)));  // on the ellipse, off the arc
  EXPECT_TRUE(arc.closestPointTo(P(0, 1.5)) == P(0, 1));
  EXPECT_TRUE(arc.closestPointTo(P(0, 0.2)) == P(0, 1));
  // Beyond the arc's start the start itself is nearest.
  EXPECT_TRUE(arc.closestPointTo(P(2, 0)) == arc.startPoint());
  // A point off the axes: the answer is where the distance is stationary.
  P p(1.5, 1.5);
  P q = arc.closestPointTo(p);
  V tangent(-2 * q.y, 0.5 * q.x);  // d/dt of (2 cos t, sin t) at q
  EXPECT_NEAR((p - q).dotProduct(tangent), 0.0, 1e-12);
  EXPECT_NEAR(q.x * q.x / 4 + q.y * q.y, 1.0, 1e-14);
}

TEST(GeEllipArc2d, AnglesNormalizeAndEqualAnglesMeanTheWholeEllipse) {
  AcGeEllipArc2d whole(P(0, 0), V(1, 0), V(0, 1), 2.0, 1.0, 1.0, 1.0);
  EXPECT_NEAR(whole.endAng() - whole.startAng(), 2 * kPi, 1e-15);
  EXPECT_TRUE(whole.isOn(P(0, -1)));
  AcGeEllipArc2d wrapped(P(0, 0), V(1, 0), V(0, 1), 2.0, 1.0, -kPi / 2, kPi / 2);
  EXPECT_NEAR(wrapped.startAng(), 1.5 * kPi, 1e-15);
  EXPECT_TRUE(wrapped.isOn(P(2, 0)));
  EXPECT_FALSE(wrapped.isOn(P(-2, 0)));
}

TEST(GeEllipArc2d, DegenerateFrameGivesFiniteAnswers) {
  AcGeEllipArc2d frames[] = {
      AcGeEllipArc2d(P(1, 1), V(1, 0), V(0, 1), 2.0, 0.0, 0.0, kPi),   // flat
      AcGeEllipArc2d(P(1, 1), V(0, 0), V(0, 1), 2.0, 1.0, 0.0, kPi),   // no major axis
      AcGeEllipArc2d(P(1, 1), V(1, 0), V(-3, 0), 2.0, 1.0, 0.0, kPi),  // parallel axes
      AcGeEllipArc2d(P(1, 1), V(1, 0), V(0, 1), std::nan(""), 1.0, 0.0, kPi),
  };
  for (const AcGeEllipArc2d& e : frames) {
    P s = e.startPoint();
    EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.y));
    EXPECT_TRUE(e.isOn(s));
    P c = e.closestPointTo(P(7, 7));
    EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y));
    EXPECT_TRUE(meetingPoints(e, AcGeLineSeg2d(P(-5, 1), P(5, 1))).empty());
  }
}

}  // namespace
