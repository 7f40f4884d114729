// What a plot of model space draws: paths, dots and texts in world x-y with
// their resolved colour indexes, gathered from the drawing database.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "host/db/database.h"
#include "host/ge/ge.h"

// An elliptical arc by parameter: centre + u cos t + v sin t for t from t0 up
// to t1 (t1 > t0, at most one turn). A circular arc has |u| = |v|, u
// perpendicular to v; a clockwise one has v turned the other way.
struct PlotArc {
  AcGePoint2d centre;
  AcGeVector2d u, v;
  double t0 = 0.0, t1 = 0.0;
  AcGePoint2d pointAt(double t) const {
    return {centre.x + u.x * std::cos(t) + v.x * std::sin(t),
            centre.y + u.y * std::cos(t) + v.y * std::sin(t)};
  }
};

struct PathStep {
  bool isArc = false;
  AcGePoint2d to;  // the end of the step (for an arc: pointAt(t1))
  PlotArc arc;
};

struct PlotPath {
  AcGePoint2d start;
  std::vector<PathStep> steps;
  bool closed = false;
  short colour = 7;
};

struct PlotDot {
  AcGePoint2d at;
  short colour = 7;
};

struct PlotText {
  AcGePoint2d at;  // the left end of the baseline
  double height = 1.0;
  double angle = 0.0;  // radians, counter-clockwise from the x axis
  std::string text;    // UTF-8, formatting codes removed
  short colour = 7;
};

struct PlotScene {
  std::vector<PlotPath> paths;
  std::vector<PlotDot> dots;
  std::vector<PlotText> texts;
  int skippedForDepth = 0;  // block references nested deeper than kMaxBlockDepth
  int cutForSize = 0;       // model-space references drawn only in part (kMaxPlottedInBlock)
};

// A model-space block reference draws at most this many entities through
// its definitions: blocks that insert the next one four times, twenty deep,
// would place 4^20 from a file of a few kilobytes. The rest is left out.
constexpr std::size_t kMaxPlottedInBlock = std::size_t(1) << 18;

// Blocks nested deeper than this are not drawn: it stops a block that
// (through a broken file) contains itself.
constexpr int kMaxBlockDepth = 16;

// Every visible entity of model space, block references drawn through their
// block definitions (nested ones too). Entities on layers that are off are
// left out, as a plotter leaves them. Colours: by layer through the layer
// table, by block from the reference (a block's entities on layer "0" take
// the reference's layer). Opens each object for read and closes it again;
// an object that cannot be opened is left out.
PlotScene collectModelSpace(AcDbDatabase& db);
// The same for one entity of model space alone (nothing when it is erased).
PlotScene collectEntity(AcDbDatabase& db, AcDbObjectId id);

// The text of a TEXT or an MTEXT as UTF-8: special codes (%%d, %%p, %%c,
// \U+XXXX) turned into their characters, MTEXT formatting removed, bytes that
// are not UTF-8 read as Latin-1.
std::string plainText(const std::string& raw, bool isMText);
