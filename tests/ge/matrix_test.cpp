// Transforms: composition order, inverse, scale factor, the arbitrary-axis frame.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "host/ge/ge.h"

namespace {

using P3 = AcGePoint3d;
using V3 = AcGeVector3d;
constexpr double kPi = std::numbers::pi;

// The point arrives by value, so a transform that works in place changes only this copy and the
// caller's point can be used again.
P3 carried(P3 p, const AcGeMatrix3d& m) { return p.transformBy(m); }

// Each coordinate is held to an absolute tolerance on its own. The default of 1e-12 is stricter
// than operator== on points, which lets 5e-11 pass, so small drift shows up here first.
void expectNear(const P3& got, const P3& want, double tol = 1e-12) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// A block transform's shape: scale, then rotate about a tilted axis through a
// point, then move.
AcGeMatrix3d sample() {
  // Rotation keeps lengths, so the linear part's columns measure 2, 3 and 0.5 and the determinant
  // is 2 * -3 * 0.5 = -3: mirrored, not uniform, yet invertible. Later tests rely on each of these
  // traits.
  return AcGeMatrix3d::translation(V3(10, -20, 3)) *
         AcGeMatrix3d::rotation(0.7, V3(1, 2, 3), P3(4, 5, 6)) *
         AcGeMatrix3d::scaling(AcGeScale3d(2, -3, 0.5), P3(1, 1, 1));
}

TEST(GeMatrix3d, ProductAppliesTheRightFactorFirst) {
  AcGeMatrix3d move = AcGeMatrix3d::translation(V3(5, 0, 0));
  AcGeMatrix3d grow = AcGeMatrix3d::scaling(2.0);
  // Doubling gives (2, 2, 2) and the move then adds 5 to x. In the swapped product below the move
  // comes first, so x is (1 + 5) * 2 = 12.
  expectNear(carried(P3(1, 1, 1), move * grow), P3(7, 2, 2));
  expectNear(carried(P3(1, 1, 1), grow * move), P3(12, 2, 2));
  AcGeMatrix3d m = grow;
  // preMultBy puts its argument on the left, so the argument is applied last; postMultBy puts it
  // on the right. Both change m itself, hence the reset to grow in between.
  m.preMultBy(move);
  EXPECT_TRUE(m == move * grow);
  m = grow;
  m.postMultBy(move);
  EXPECT_TRUE(m == grow * move);
}

TEST(GeMatrix3d, RotationAndScalingAboutAPoint) {
  // Seen from the centre (1, 1, 0) the point (2, 1, 0) lies at offset (1, 0, 0); a quarter turn
  // makes that (0, 1, 0), which lands on (1, 2, 0).
  AcGeMatrix3d turn = AcGeMatrix3d::rotation(kPi / 2, V3::kZAxis, P3(1, 1, 0));
  expectNear(carried(P3(2, 1, 0), turn), P3(1, 2, 0));
  expectNear(carried(P3(1, 1, 7), turn), P3(1, 1, 7));  // the axis stays put
  // The offset from the centre is (2, 0, 0); tripled it is (6, 0, 0), and adding the centre back
  // gives x = 7.
  expectNear(carried(P3(3, 1, 0), AcGeMatrix3d::scaling(3.0, P3(1, 1, 0))), P3(7, 1, 0));
  // A zero axis turns nothing.
  EXPECT_TRUE(AcGeMatrix3d::rotation(1.0, V3(0, 0, 0)) == AcGeMatrix3d::kIdentity);
}

TEST(GeMatrix3d, VectorsIgnoreTranslation) {
  // The move is the left factor, so its offset is not doubled and translation() reads back exactly
  // (5, 5, 5).
  AcGeMatrix3d m = AcGeMatrix3d::translation(V3(5, 5, 5)) * AcGeMatrix3d::scaling(2.0);
  V3 v(1, 0, 0);
  v.transformBy(m);
  EXPECT_TRUE(v == V3(2, 0, 0));
  expectNear(carried(P3(1, 0, 0), m), P3(7, 5, 5));
  EXPECT_TRUE(m.translation() == V3(5, 5, 5));
}

TEST(GeMatrix3d, InverseUndoesAndSingularGivesIdentity) {
  struct Case {
    const char* name;
    AcGeMatrix3d m;
  } invertible[] = {
      {"block-like", sample()},
      {"tiny scale", AcGeMatrix3d::rotation(0.4, V3(0, 1, 1)) * AcGeMatrix3d::scaling(1e-9)},
      {"mirror", AcGeMatrix3d::scaling(AcGeScale3d(-1, 1, 1))},
  };
  // The tiny scale has a determinant of about 1e-27 and must still be inverted. A singularity
  // check against a fixed bound such as 1e-12 would wrongly return identity for it.
  for (const Case& c : invertible) {
    AcGeMatrix3d inv = c.m.inverse();
    P3 p(3, -7, 11);
    expectNear(carried(carried(p, c.m), inv), p, 1e-9);
    // This product applies the inverse first, while the round trip above applies it second, so
    // both orders are covered.
    EXPECT_TRUE((c.m * inv).isEqualTo(AcGeMatrix3d::kIdentity, AcGeTol())) << c.name;
  }
  AcGeMatrix3d flat = AcGeMatrix3d::scaling(AcGeScale3d(1, 1, 0));
  EXPECT_TRUE(flat.inverse() == AcGeMatrix3d::kIdentity);
  // Everything collapses onto (4, 4, 4), so this matrix has a translation as well as a zero linear
  // part. The identity fallback must drop that translation too.
  AcGeMatrix3d zero = AcGeMatrix3d::scaling(0.0, P3(4, 4, 4));
  EXPECT_TRUE(zero.inverse() == AcGeMatrix3d::kIdentity);
  // Two columns along one direction: singular though no column is zero.
  AcGeMatrix3d sheared =
      AcGeMatrix3d::alignCoordSys(P3(1, 2, 3), V3(1, 1, 0), V3(2, 2, 0), V3(0, 0, 1));
  EXPECT_TRUE(sheared.inverse() == AcGeMatrix3d::kIdentity);
}

TEST(GeMatrix3d, DeterminantAndUniformity) {
  EXPECT_NEAR(AcGeMatrix3d::scaling(AcGeScale3d(2, 3, 4)).det(), 24.0, 1e-12);
  EXPECT_NEAR(AcGeMatrix3d::rotation(0.3, V3(1, 1, 1)).det(), 1.0, 1e-12);
  // The determinant keeps its sign, which is how a mirror differs from a rotation.
  EXPECT_NEAR(AcGeMatrix3d::scaling(AcGeScale3d(-1, 1, 1)).det(), -1.0, 1e-12);
  AcGeMatrix3d uniform = AcGeMatrix3d::rotation(0.3, V3(1, 1, 1)) * AcGeMatrix3d::scaling(2.0);
  EXPECT_TRUE(uniform.isUniScaledOrtho());
  EXPECT_FALSE(sample().isUniScaledOrtho());
  // Zero columns are equally long and have zero dot products, so the zero matrix must be refused
  // explicitly.
  EXPECT_FALSE(AcGeMatrix3d::scaling(0.0).isUniScaledOrtho());
}

TEST(GeMatrix3d, ScaleIsTheFactorOrTheLargestColumnLength) {
  struct Case {
    const char* name;
    AcGeMatrix3d m;
    double scale;
  } cases[] = {
      {"identity", AcGeMatrix3d::kIdentity, 1.0},
      {"uniform 2, rotated and moved",
       AcGeMatrix3d::translation(V3(9, 9, 9)) * AcGeMatrix3d::rotation(1.1, V3(0, 0, 1)) *
           AcGeMatrix3d::scaling(2.0),
       2.0},
      {"mirror", AcGeMatrix3d::scaling(AcGeScale3d(-1, 1, 1)), 1.0},
      {"non-uniform", AcGeMatrix3d::scaling(AcGeScale3d(2, 3, 0.5)), 3.0},
      {"non-uniform, mirrored and rotated", sample(), 3.0},
      {"zero", AcGeMatrix3d::scaling(0.0), 0.0},
  };
  for (const Case& c : cases) {
    // The factor is a length and carries no sign: the mirror gives 1, not -1, and sample() gives 3
    // from its y factor of -3.
    EXPECT_NEAR(c.m.scale(), c.scale, 1e-12) << c.name;
  }
}

// The arbitrary-axis rule: normals with |x| and |y| both below 1/64 take their
// x axis from Wy x N, all others from Wz x N.
TEST(GeMatrix3d, PlaneToWorldFollowsTheArbitraryAxisRule) {
  struct Case {
    const char* name;
    V3 normal;
    // Where the world X and Y axes must land. For normal (0, 1, 0), Wz x N is (-1, 0, 0), and N
    // crossed with that gives (0, 0, 1) for y.
    V3 xAxis, yAxis;
  } cases[] = {
      {"world z", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {"mirrored", {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
      {"world x", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"world y", {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
      {"zero normal is world z", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    AcGeMatrix3d m = AcGeMatrix3d::planeToWorld(c.normal);
    V3 x = V3::kXAxis, y = V3::kYAxis;
    x.transformBy(m);
    y.transformBy(m);
    EXPECT_TRUE(x == c.xAxis) << c.name << ": " << x.x << " " << x.y << " " << x.z;
    EXPECT_TRUE(y == c.yAxis) << c.name << ": " << y.x << " " << y.y << " " << y.z;
  }
  // Either side of the 1/64 bound: the two branches give different x axes.
  for (double nx : {0.015, 0.017}) {
    // Unit length barely changes the inputs: x becomes about 0.014998 and 0.016998, either side of
    // 1/64 = 0.015625.
    V3 n = V3(nx, 0, 1).normal();
    V3 expectedX = (std::fabs(n.x) < 1.0 / 64 ? V3::kYAxis : V3::kZAxis).crossProduct(n).normal();
    // The normal goes in unnormalized, so the z check below also shows that its length does not
    // leak into the frame.
    AcGeMatrix3d m = AcGeMatrix3d::planeToWorld(V3(nx, 0, 1));
    V3 x = V3::kXAxis, z = V3::kZAxis;
    x.transformBy(m);
    z.transformBy(m);
    EXPECT_TRUE(x == expectedX) << nx;
    EXPECT_TRUE(z == n) << nx;
    EXPECT_TRUE(m.isUniScaledOrtho()) << nx;
  }
  V3 belowBound = V3::kXAxis, aboveBound = V3::kXAxis;
  belowBound.transformBy(AcGeMatrix3d::planeToWorld(V3(0.015, 0, 1)));
  aboveBound.transformBy(AcGeMatrix3d::planeToWorld(V3(0.017, 0, 1)));
  EXPECT_GT(belowBound.x, 0.99);          // Wy x N points along +x
  EXPECT_NEAR(aboveBound.x, 0.0, 1e-15);  // Wz x N has no x part when N.y is 0
}

TEST(GeMatrix3d, AlignCoordSysPutsAxesInColumns) {
  AcGeMatrix3d m = AcGeMatrix3d::alignCoordSys(P3(1, 2, 3), V3(0, 1, 0), V3(-1, 0, 0), V3(0, 0, 1));
  // The image is the origin plus each coordinate times its axis: (1, 2, 3) + (0, 1, 0). The next
  // point adds 2 * (-1, 0, 0) and 5 * (0, 0, 1).
  expectNear(carried(P3(1, 0, 0), m), P3(1, 3, 3));
  expectNear(carried(P3(0, 2, 5), m), P3(-1, 2, 8));
  AcGeMatrix3d t;
  t.setToTranslation(V3(1, 2, 3));
  EXPECT_TRUE(t == AcGeMatrix3d::translation(V3(1, 2, 3)));
  // t still holds a translation here, so the reset has to clear that part as well.
  EXPECT_TRUE(t.setToIdentity() == AcGeMatrix3d::kIdentity);
}

}  // namespace
