// Tolerances, points and vectors: the one-tolerance rules everything else leans on.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "host/ge/ge.h"

namespace {

constexpr double kPi = std::numbers::pi;

TEST(GeTolerance, GlobalIsLooserThanDefaultConstructed) {
  EXPECT_EQ(AcGeContext::gTol.equalPoint(), 1e-10);
  EXPECT_EQ(AcGeContext::gTol.equalVector(), 1e-10);
  // A default-constructed tolerance does not pick up the global values, so passing AcGeTol()
  // explicitly asks for a comparison a hundred times stricter than operator==.
  AcGeTol fresh;
  EXPECT_EQ(fresh.equalPoint(), 1e-12);
  EXPECT_EQ(fresh.equalVector(), 1e-12);
}

// The measure is the distance, not each coordinate: 6e-11 on both axes is about 8.5e-11 and equal,
// while 8e-11 on both is about 1.13e-10 and differs, though each part is below 1e-10.
TEST(GePoint2d, EqualWithinPointToleranceInclusive) {
  struct Case {
    double dx, dy;
    bool equal;
  } cases[] = {
      {0.0, 0.0, true},      {1e-10, 0.0, true},    {0.0, -9e-11, true}, {6e-11, 6e-11, true},
      {1.5e-10, 0.0, false}, {8e-11, 8e-11, false}, {1e-9, 0.0, false},
  };
  // At the origin the offsets are exact, so the boundary case is exactly 1e-10.
  AcGePoint2d base(0.0, 0.0);
  for (const Case& c : cases) {
    AcGePoint2d other(base.x + c.dx, base.y + c.dy);
    EXPECT_EQ(base == other, c.equal) << c.dx << ", " << c.dy;
    EXPECT_EQ(base != other, !c.equal) << c.dx << ", " << c.dy;
  }
  // A caller's own tolerance is honoured: the default-constructed one is tighter.
  EXPECT_FALSE(base.isEqualTo(AcGePoint2d(base.x + 5e-11, base.y), AcGeTol()));
}

TEST(GePoint3d, EqualityAndDistanceUseAllThreeAxes) {
  AcGePoint3d p(1.0, 2.0, 3.0);
  EXPECT_TRUE(p == AcGePoint3d(1.0, 2.0, 3.0 + 5e-11));
  EXPECT_FALSE(p == AcGePoint3d(1.0, 2.0, 3.0 + 5e-10));
  // The offset is (0, 3, 4), so the distance is 5.
  EXPECT_DOUBLE_EQ(p.distanceTo(AcGePoint3d(1.0, 5.0, 7.0)), 5.0);
  EXPECT_EQ(asDblArray(p)[2], 3.0);
}

// The signed zeros matter: atan2 gives -pi for (-0.0, -0.0), and shifting that by a full turn
// would yield pi instead of the 0 expected of a vector without direction.
TEST(GeVector2d, AngleIsInZeroToTwoPi) {
  struct Case {
    AcGeVector2d v;
    double angle;
  } cases[] = {
      {{1.0, 0.0}, 0.0},        {{0.0, 1.0}, kPi / 2},     {{-1.0, 0.0}, kPi},
      {{0.0, -1.0}, 1.5 * kPi}, {{1.0, -1.0}, 1.75 * kPi}, {{0.0, 0.0}, 0.0},
      {{-0.0, -0.0}, 0.0},      {{-1.0, -0.0}, kPi},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.v.angle(), c.angle, 1e-15) << c.v.x << ", " << c.v.y;
  }
  // Just below the x axis: close to 2pi but never 2pi itself.
  double a = AcGeVector2d(1.0, -1e-300).angle();
  // The raw angle is about -1e-300, and adding 2pi to it rounds to exactly 2pi. A plain shift
  // would therefore leave the half-open range.
  EXPECT_GE(a, 0.0);
  EXPECT_LT(a, 2 * kPi);
}

TEST(GeVector2d, NormalOfZeroStaysZero) {
  AcGeVector2d unit = AcGeVector2d(3.0, -4.0).normal();
  EXPECT_DOUBLE_EQ(unit.x, 0.6);
  EXPECT_DOUBLE_EQ(unit.y, -0.8);
  // Dividing by a zero length would give NaN, so the zero vector has to come back unchanged, from
  // normalize() as well as from normal().
  AcGeVector2d zero = AcGeVector2d().normal();
  EXPECT_EQ(zero.x, 0.0);
  EXPECT_EQ(zero.y, 0.0);
  AcGeVector3d zero3 = AcGeVector3d().normalize();
  EXPECT_EQ(zero3.length(), 0.0);
  EXPECT_DOUBLE_EQ(AcGeVector3d(0.0, 0.0, -7.0).normal().z, -1.0);
}

TEST(GeVector2d, ParallelByUnitVectorsWithinEqualVector) {
  struct Case {
    AcGeVector2d a, b;
    bool parallel;
  } cases[] = {
      {{1.0, 0.0}, {5.0, 0.0}, true},    // same sense, other length
      {{1.0, 0.0}, {-2.0, 0.0}, true},   // opposite sense
      {{1.0, 0.0}, {1.0, 5e-11}, true},  // within tolerance
      {{1.0, 0.0}, {1.0, 1e-9}, false},  // beyond it
      {{0.0, 0.0}, {1.0, 0.0}, false},   // no direction
      {{1.0, 1.0}, {1.0, -1.0}, false},
  };
  for (const Case& c : cases) {
    // Both orders are tried because the relation must be symmetric, also when one side is zero or
    // much longer.
    EXPECT_EQ(c.a.isParallelTo(c.b), c.parallel) << c.b.x << ", " << c.b.y;
    EXPECT_EQ(c.b.isParallelTo(c.a), c.parallel) << c.b.x << ", " << c.b.y;
  }
}

TEST(GeVector2d, EqualityAndZeroLengthUseEqualVector) {
  EXPECT_TRUE(AcGeVector2d(1.0, 1.0) == AcGeVector2d(1.0, 1.0 + 5e-11));
  EXPECT_FALSE(AcGeVector2d(1.0, 1.0) == AcGeVector2d(1.0, 1.0 + 5e-10));
  // Zero length is judged with the same 1e-10 bound as equality, so a short but nonzero vector can
  // count as zero.
  EXPECT_TRUE(AcGeVector2d(5e-11, 0.0).isZeroLength());
  EXPECT_FALSE(AcGeVector2d(5e-10, 0.0).isZeroLength());
}

}  // namespace
