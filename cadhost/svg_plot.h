// The SVG plot of model space: y up, the extents of what is drawn with a
// margin, each entity in the colour of its colour index.
#pragma once

#include <string>
#include <vector>

#include "cadhost/plot_scene.h"
#include "host/db/database.h"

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
