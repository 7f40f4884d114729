#include "cadhost/svg_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "cadhost/aci_colour.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

PlotPath arcPath(const PlotArc& arc, short colour = 7) {
  PlotPath p;
  p.start = arc.pointAt(arc.t0);
  p.steps.push_back({true, arc.pointAt(arc.t1), arc});
  p.colour = colour;
  return p;
}

// The numbers after each "A" of the first path: rx ry tilt large sweep x y.
std::vector<std::vector<double>> arcCommandsOf(const std::string& svg) {
  std::vector<std::vector<double>> out;
  std::smatch m;
  std::regex path("<path d=\"([^\"]*)\"");
  if (!std::regex_search(svg, m, path)) return out;
  std::string d = m[1];
  std::regex arc("A([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([01]) ([01]) ([-0-9.]+) ([-0-9.]+)");
  for (auto it = std::sregex_iterator(d.begin(), d.end(), arc); it != std::sregex_iterator();
       ++it) {
    std::vector<double> v;
    for (int i = 1; i <= 7; ++i) v.push_back(std::stod((*it)[i]));
    out.push_back(v);
  }
  return out;
}

double attr(const std::string& svg, const std::string& name) {
  std::smatch m;
  std::regex re(name + "=\"([-0-9.]+)\"");
  return std::regex_search(svg, m, re) ? std::stod(m[1]) : NAN;
}

TEST(AciColour, StandardColoursAndPalette) {
  struct Case {
    int index;
    Rgb rgb;
  };
  const std::vector<Case> cases = {
      {1, {255, 0, 0}},       {2, {255, 255, 0}},  {3, {0, 255, 0}},      {4, {0, 255, 255}},
      {5, {0, 0, 255}},       {6, {255, 0, 255}},  {7, {0, 0, 0}},        {8, {128, 128, 128}},
      {9, {192, 192, 192}},   {10, {255, 0, 0}},   {11, {255, 127, 127}}, {13, {165, 82, 82}},
      {20, {255, 63, 0}},     {30, {255, 127, 0}}, {140, {0, 191, 255}},  {250, {51, 51, 51}},
      {255, {255, 255, 255}}, {0, {0, 0, 0}},      {256, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Rgb got = aciColour(c.index);
    EXPECT_TRUE(got == c.rgb) << c.index << " gave " << svgColour(got);
  }
  EXPECT_EQ(svgColour({255, 0, 16}), "#FF0010");
}

TEST(RenderSvg, ArcsKeepTheirTurningSenseWithYUp) {
  struct Case {
    const char* name;
    PlotArc arc;
    int commands, large, sweep;
  };
  const std::vector<Case> cases = {
      // Counter-clockwise in the world looks counter-clockwise in the
      // picture, which in SVG's y-down frame is the negative sense.
      {"ccw quarter", {{0, 0}, {1, 0}, {0, 1}, 0, kPi / 2}, 1, 0, 0},
      {"cw quarter", {{0, 0}, {1, 0}, {0, -1}, 0, kPi / 2}, 1, 0, 1},
      {"ccw three quarters", {{0, 0}, {1, 0}, {0, 1}, 0, 1.5 * kPi}, 1, 1, 0},
      {"whole circle", {{0, 0}, {1, 0}, {0, 1}, 0, 2 * kPi}, 2, 0, 0},
  };
  for (const Case& c : cases) {
    PlotScene scene;
    scene.paths.push_back(arcPath(c.arc));
    auto arcs = arcCommandsOf(renderSvg(scene));
    ASSERT_EQ(static_cast<int>(arcs.size()), c.commands) << c.name;
    EXPECT_EQ(arcs[0][3], c.large) << c.name;
    EXPECT_EQ(arcs[0][4], c.sweep) << c.name;
    EXPECT_NEAR(arcs[0][0], arcs[0][1], 1e-3) << c.name;  // a circle stays round
  }
}

TEST(RenderSvg, EllipseRadiiAndTilt) {
  // Major axis (2,2) (radius 2.83 at 45 degrees), minor half as long.
  PlotScene scene;
  double s = std::sqrt(0.5);
  scene.paths.push_back(arcPath({{0, 0}, {2, 2}, {-s, s}, 0, 2 * kPi}));
  std::string svg = renderSvg(scene);
  auto arcs = arcCommandsOf(svg);
  ASSERT_EQ(arcs.size(), 2u);
  // Its box is 2 sqrt(8 cos^2 45 + sin^2 45) = 2 sqrt(4.5) square, plus 10%.
  double k = attr(svg, "width") / (2 * std::sqrt(4.5) * 1.1);  // pixels per unit
  EXPECT_NEAR(arcs[0][0] / k, std::hypot(2, 2), 0.01);
  EXPECT_NEAR(arcs[0][1] / k, 1.0, 0.01);
  // 45 degrees up in the world is -45 degrees in y-down pixels.
  EXPECT_NEAR(std::fmod(arcs[0][2] + 360.0, 180.0), 135.0, 0.01);
}

TEST(RenderSvg, FitsTheTrueExtentsWithAMargin) {
  // A half circle above the x axis: 2 wide, 1 high, plus 5% of 2 on each side.
  PlotScene scene;
  scene.paths.push_back(arcPath({{10, 10}, {1, 0}, {0, 1}, 0, kPi}, 1));
  std::string svg = renderSvg(scene);
  double w = attr(svg, "width"), h = attr(svg, "height");
  EXPECT_NEAR(w, 1000.0, 1e-6);
  EXPECT_NEAR(h / w, (1 + 0.2) / (2 + 0.2), 1e-3);
  EXPECT_NE(svg.find("stroke=\"#FF0000\""), std::string::npos);
  // Starts at the right end, 5% in from the right edge, on the bottom margin.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(svg, m, std::regex("d=\"M([-0-9.]+) ([-0-9.]+)")));
  EXPECT_NEAR(std::stod(m[1]), w - 0.1 * 1000 / 2.2, 0.01);
  EXPECT_NEAR(std::stod(m[2]), h - 0.1 * 1000 / 2.2, 0.01);
}

TEST(RenderSvg, LeavesOutNonFiniteGeometryAndEscapesText) {
  PlotScene scene;
  PlotPath bad;
  bad.start = {NAN, 0};
  bad.steps.push_back({false, {1, 1}, {}});
  scene.paths.push_back(bad);
  scene.dots.push_back({{INFINITY, 0}, 1});
  scene.texts.push_back({{0, 0}, 1.0, kPi / 2, "a<b&\"c\"", 3});
  std::string svg = renderSvg(scene);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
  EXPECT_EQ(svg.find("<path"), std::string::npos);
  EXPECT_EQ(svg.find("<circle"), std::string::npos);
  EXPECT_NE(svg.find(">a&lt;b&amp;&quot;c&quot;</text>"), std::string::npos);
  EXPECT_NE(svg.find("rotate(-90 "), std::string::npos);
  EXPECT_NE(renderSvg(PlotScene{}).find("</svg>"), std::string::npos);
}

// Geometry of finite numbers whose reach is not finite: each case is left
// out and counted, the rest is drawn, and every number of the picture is
// finite (a circle of radius 1e308 once gave a view box of -nan).
TEST(RenderSvg, LeavesOutWhatReachesBeyondTheRangeOfNumbers) {
  PlotPath line;
  line.start = {0, 0};
  line.steps.push_back({false, {10, 5}, {}});
  PlotPath farLine;
  farLine.start = {-1e308, 0};
  farLine.steps.push_back({false, {1e308, 0}, {}});
  struct Case {
    const char* name;
    PlotScene extra;
  };
  std::vector<Case> cases(4);
  cases[0].name = "circle of radius 1e308";
  cases[0].extra.paths.push_back(arcPath({{0, 0}, {1e308, 0}, {0, 1e308}, 0, 2 * kPi}));
  cases[1].name = "line from -1e308 to 1e308";
  cases[1].extra.paths.push_back(farLine);
  cases[2].name = "dot at 1.7e308";
  cases[2].extra.dots.push_back({{1.7e308, 0}, 1});
  cases[3].name = "text of height 1e308";
  cases[3].extra.texts.push_back({{0, 0}, 1e308, 0.0, "big", 2});
  for (const Case& c : cases) {
    PlotScene scene = c.extra;
    scene.paths.push_back(line);
    int leftOut = -1;
    std::string svg = renderSvg(scene, &leftOut);
    EXPECT_EQ(leftOut, 1) << c.name;
    EXPECT_EQ(svg.find("nan"), std::string::npos) << c.name;
    EXPECT_EQ(svg.find("inf"), std::string::npos) << c.name;
    // The view box is the drawn line's: 10 wide and 5 high with the margins.
    EXPECT_NEAR(attr(svg, "height") / attr(svg, "width"), (5 + 1.0) / (10 + 1.0), 1e-3) << c.name;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, std::regex("viewBox=\"0 0 ([0-9.]+) ([0-9.]+)\"")))
        << c.name;
  }
}

TEST(PlainText, SpecialCodesFormattingAndBytes) {
  struct Case {
    const char* raw;
    bool mtext;
    const char* plain;
  };
  const std::vector<Case> cases = {
      {"45%%d %%p1 %%c5 100%%%", false, "45\u00B0 \u00B11 \u23005 100%"},
      {"%%uunder%%u", false, "under"},
      {"\\U+00E4x", false, "\u00E4x"},
      {"caf\xE9", false, "caf\u00E9"},                // a code-page byte read as Latin-1
      {"caf\xC3\xA9", false, "caf\u00E9"},            // already UTF-8
      {"\xED\xA0\x80", false, "\u00ED\u00A0\u0080"},  // a surrogate is not UTF-8
      {"a\x01"
       "b",
       false, "ab"},
      {"{\\fArial|b1;Big} \\PLine\\~2 \\S1^2; \\\\x", true, "Big  Line 2 1/2 \\x"},
      {"\\P stays", false, "\\P stays"},  // TEXT has no MTEXT codes
  };
  for (const Case& c : cases) EXPECT_EQ(plainText(c.raw, c.mtext), c.plain) << c.raw;
}

}  // namespace
