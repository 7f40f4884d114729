// The plot of the kinds the host carries as records: a dimension through its
// block, a hatch by its boundary, a spline flattened, an old polyline with
// its bulges; endless lines are left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cadhost/plot_scene.h"
#include "host/accounting.h"
#include "host/dxf/drawing_io.h"
#include "tests/dxf/record_drawing.h"

namespace {

using dxf_test::drawing;
using dxf_test::tags;

PlotScene plotOf(const std::string& text) {
  DxfReadResult r = dxfReadDrawingFromBytes(text, "t.dxf");
  EXPECT_FALSE(r.error.has_value());
  if (!r.db) return {};
  return collectModelSpace(*r.db);
}

// Every point the scene's paths pass through, arcs sampled.
std::vector<AcGePoint2d> pointsOf(const PlotScene& scene) {
  std::vector<AcGePoint2d> out;
  for (const PlotPath& p : scene.paths) {
    out.push_back(p.start);
    for (const PathStep& s : p.steps) {
      if (s.isArc)
        for (int k = 0; k <= 16; ++k)
          out.push_back(s.arc.pointAt(s.arc.t0 + (s.arc.t1 - s.arc.t0) * k / 16));
      out.push_back(s.to);
    }
  }
  return out;
}

bool passes(const PlotScene& scene, double x, double y) {
  auto pts = pointsOf(scene);
  return std::any_of(pts.begin(), pts.end(),
                     [&](const AcGePoint2d& p) { return std::hypot(p.x - x, p.y - y) < 1e-9; });
}

double highest(const PlotScene& scene) {
  double y = -1e300;
  for (const AcGePoint2d& p : pointsOf(scene)) y = std::max(y, p.y);
  return y;
}

class PlotRecords : public ::testing::Test {
 protected:
  void TearDown() override {
    HostCounters c = hostCounters();
    EXPECT_EQ(c.openObjects, 0);
  }
};

TEST_F(PlotRecords, EachKindIsDrawnByItsGeometry) {
  PlotScene dim = plotOf(drawing(tags("0 DIMENSION;5 20;8 0;2 *D1;10 10;20 5;30 0;11 5;21 6;31 "
                                      "0;70 32;13 0;23 0;33 0;14 10;24 0;34 0"),
                                 tags("0 BLOCK;8 0;2 *D1;70 1;10 0;20 0;30 0;3 *D1;0 LINE;5 30;8 "
                                      "0;62 3;10 0;20 5;30 0;11 10;21 5;31 0;"
                                      "0 ENDBLK;5 31;8 0")));
  ASSERT_EQ(dim.paths.size(), 1u);
  EXPECT_TRUE(passes(dim, 0, 5) && passes(dim, 10, 5));
  EXPECT_EQ(dim.paths[0].colour, 3);

  PlotScene hatch =
      plotOf(drawing(tags("0 HATCH;5 20;8 0;10 0;20 0;30 0;2 SOLID;70 1;71 0;91 1;92 2;72 0;73 1;"
                          "93 4;10 0;20 0;10 2;20 0;10 2;20 2;10 0;20 2;97 0;75 0;76 1;98 0")));
  EXPECT_EQ(hatch.paths.size(), 4u);  // the closed boundary's four sides
  EXPECT_TRUE(passes(hatch, 2, 2) && passes(hatch, 0, 2));

  // The quadratic spline reaches y = 1, half its middle control point's height.
  PlotScene spline = plotOf(
      drawing(tags("0 SPLINE;5 20;8 0;71 2;72 6;73 3;40 0;40 0;40 0;40 1;40 1;40 1;10 0;20 0;"
                   "30 0;10 1;20 2;30 0;10 2;20 0;30 0")));
  EXPECT_GT(spline.paths.size(), 2u);
  EXPECT_NEAR(highest(spline), 1.0, 1e-12);
  EXPECT_TRUE(passes(spline, 0, 0) && passes(spline, 2, 0));

  // Bulge -1 from (0,0) to (2,0): the half circle above, through (1, 1).
  PlotScene pl = plotOf(
      drawing(tags("0 POLYLINE;5 20;8 0;66 1;10 0;20 0;30 0;70 0;0 VERTEX;5 21;8 0;10 0;20 0;"
                   "30 0;42 -1;0 VERTEX;5 22;8 0;10 2;20 0;30 0;0 SEQEND;5 23;8 0")));
  ASSERT_EQ(pl.paths.size(), 1u);
  EXPECT_NEAR(highest(pl), 1.0, 1e-9);

  PlotScene ray = plotOf(drawing(tags("0 RAY;5 20;8 0;10 0;20 0;30 0;11 1;21 0;31 0")));
  EXPECT_TRUE(ray.paths.empty());
}

}  // namespace
