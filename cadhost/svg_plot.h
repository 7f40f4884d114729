// The SVG plot of model space: y up, the extents of what is drawn with a
// margin, each entity in the colour of its colour index.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "cadhost/plot_scene.h"
#include "host/db/database.h"

// World x-y extents of what a plot draws; empty while x0 > x1.
struct PlotExtents {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -x0, y1 = -x0;
};
// Widens the extents by everything the scene draws (a text by its rough width).
void extendByScene(PlotExtents& extents, const PlotScene& scene);

// Which of a scene's paths, dots and texts a plot draws (what reaches beyond
// the range of numbers is left out, as renderSvg leaves it), and their box.
struct PlotDrawn {
  std::vector<char> paths, dots, texts;
  PlotExtents box;
};
PlotDrawn plotDrawnOf(const PlotScene& scene);

// The SVG document for a scene. Circles, arcs, bulges and ellipses are SVG
// arc commands; points are small dots; texts are SVG text at their height.
// A path, dot or text that reaches a coordinate that is not finite, or one so
// large that the picture's size would not be, is left out (counted in
// *leftOut), so the view box stays finite. An empty scene gives a small
// blank picture.
std::string renderSvg(const PlotScene& scene, int* leftOut = nullptr);

// collectModelSpace, then renderSvg; what was left out or cut is said in
// *warnings, one line each.
std::string plotModelSpaceSvg(AcDbDatabase& db, std::vector<std::string>* warnings = nullptr);

// One entity drawn for the served page, in world units with y negated (SVG's
// y points down), without a frame: its paths, dots and texts as --svg draws
// them (what it would leave out, left out), carrying the handle in
// data-handle (on a <g> around them when there are several). Empty when the
// scene draws nothing.
std::string entitySvg(const std::string& handle, const PlotScene& scene);
