// ellipArcFromConjugates: an elliptical arc given by conjugate semi-diameters
// is handed to the kernel by its principal axes, every parameter naming the
// same point.
#include "gap/affine_arc.h"

#include "tests/module/fixtures.h"

using namespace fixtures;

namespace {

struct ConjugateCase {
  const char* name;
  AcGeVector2d a, b;
  double start, end;
  double major, minor;  // the semi-axes the arc must have
};

class AffineArcTest : public ModuleTest {};

TEST_F(AffineArcTest, PrincipalAxesKeepEveryPoint) {
  const double s = std::sqrt(0.5);
  const std::vector<ConjugateCase> cases = {
      {"already principal", {2, 0}, {0, 1}, 0.3, 2.0, 2, 1},
      {"minor given first", {0, 1}, {-3, 0}, 0.0, 2 * kPi, 3, 1},
      // The unit circle sheared by x += y: semi-axes are the roots of the
      // singular values of [[1,1],[0,1]], the golden ratio and its inverse.
      {"sheared circle",
       {1, 0},
       {1, 1},
       -1.0,
       1.5,
       (1 + std::sqrt(5.0)) / 2,
       (std::sqrt(5.0) - 1) / 2},
      {"circle scaled (2,1) then turned 45 degrees", {2 * s, 2 * s}, {-s, s}, 1.0, 4.0, 2, 1},
      {"mirrored: b clockwise of a", {1, 0.5}, {0.2, -1}, 0.5, 5.5, -1, -1},
      {"end before start: one turn later", {2, 0.3}, {0.1, 1}, 5.0, 1.0, -1, -1},
  };
  const AcGePoint2d c(3, -2);
  for (const ConjugateCase& k : cases) {
    SCOPED_TRACE(k.name);
    const AcGeEllipArc2d arc = ellipArcFromConjugates(c, k.a, k.b, k.start, k.end);
    auto at = [&](double t) { return c + k.a * std::cos(t) + k.b * std::sin(t); };
    EXPECT_NEAR(arc.majorAxis().dotProduct(arc.minorAxis()), 0.0, 1e-12)
        << "axes not perpendicular";
    EXPECT_GE(arc.majorRadius(), arc.minorRadius());
    if (k.major > 0) {
      EXPECT_NEAR(arc.majorRadius(), k.major, 1e-12);
      EXPECT_NEAR(arc.minorRadius(), k.minor, 1e-12);
    }
    const double end = k.end > k.start ? k.end : k.end + 2 * kPi;
    EXPECT_TRUE(samePoint(arc.startPoint(), at(k.start), 1e-12)) << text(arc.startPoint());
    EXPECT_TRUE(samePoint(arc.endPoint(), at(end), 1e-12)) << text(arc.endPoint());
    // Every point of the conjugate form within the range lies on the arc,
    // and one just outside the range does not.
    for (int i = 1; i < 8; ++i) {
      EXPECT_TRUE(arc.isOn(at(k.start + (end - k.start) * i / 8))) << i;
    }
    if (end - k.start < 2 * kPi - 0.2) {
      EXPECT_FALSE(arc.isOn(at(k.start - 0.1)));
    }
  }
}

}  // namespace
