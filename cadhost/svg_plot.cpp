#include "cadhost/svg_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "cadhost/aci_colour.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPicture = 1000.0;  // pixels along the longer side
constexpr double kDotRadius = 2.0;   // pixels

struct Box {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -x0, y1 = -x0;
  bool empty() const { return x0 > x1; }
  void add(const AcGePoint2d& p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
};

bool finite(const AcGePoint2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool finite(const PlotArc& a) {
  return finite(a.centre) && std::isfinite(a.u.x) && std::isfinite(a.u.y) && std::isfinite(a.v.x) &&
         std::isfinite(a.v.y) && std::isfinite(a.t0) && std::isfinite(a.t1);
}

bool finite(const PlotPath& p) {
  if (!finite(p.start)) return false;
  for (const PathStep& s : p.steps)
    if (!finite(s.to) || (s.isArc && !finite(s.arc))) return false;
  return true;
}

// The arc's true box: its ends and every axis extreme it passes. Along x,
// u.x cos t + v.x sin t peaks at t = atan2(v.x, u.x) and half a turn on.
void addArc(Box& box, const PlotArc& a) {
  box.add(a.pointAt(a.t0));
  box.add(a.pointAt(a.t1));
  for (double base : {std::atan2(a.v.x, a.u.x), std::atan2(a.v.y, a.u.y)}) {
    // The first extreme at or after t0; an arc spans at most one turn.
    double t = base + kPi * std::ceil((a.t0 - base) / kPi);
    for (int k = 0; k < 3; ++k, t += kPi)
      if (t >= a.t0 && t <= a.t1) box.add(a.pointAt(t));
  }
}

// Where text roughly reaches: a width of 0.6 of the height per character.
void addText(Box& box, const PlotText& t) {
  double w = 0.6 * t.height * static_cast<double>(t.text.size());
  AcGeVector2d along(std::cos(t.angle) * w, std::sin(t.angle) * w);
  AcGeVector2d up(-std::sin(t.angle) * t.height, std::cos(t.angle) * t.height);
  box.add(t.at);
  box.add(t.at + along);
  box.add(t.at + up);
  box.add(t.at + along + up);
}

std::string num(double v) {
  if (std::fabs(v) < 0.0005) v = 0.0;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  std::string s(buf, r.ptr);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string escapeXml(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// World x-y to picture pixels: y turned to point down, as SVG has it.
struct View {
  double x0, y1, k, margin;
  AcGePoint2d map(const AcGePoint2d& p) const {
    return {(p.x - x0) * k + margin, (y1 - p.y) * k + margin};
  }
  AcGeVector2d map(const AcGeVector2d& v) const { return {v.x * k, -v.y * k}; }
};

// One SVG arc command to the end of the arc (or two half arcs for a whole
// turn, which one command cannot draw). The radii and tilt are those of the
// picture's ellipse: the singular values of the axis matrix [u v].
std::string arcCommands(const View& view, const PlotArc& arc) {
  AcGeVector2d u = view.map(arc.u), v = view.map(arc.v);
  double a = u.x * u.x + v.x * v.x, b = u.x * u.y + v.x * v.y, c = u.y * u.y + v.y * v.y;
  double mean = (a + c) / 2, diff = std::sqrt((a - c) * (a - c) / 4 + b * b);
  double rx = std::sqrt(std::max(0.0, mean + diff)), ry = std::sqrt(std::max(0.0, mean - diff));
  double tilt = 0.5 * std::atan2(2 * b, a - c) * 180.0 / kPi;
  // The parameter runs the picture's positive way when [u v] keeps orientation.
  int sweep = u.x * v.y - u.y * v.x > 0 ? 1 : 0;
  std::string out;
  auto one = [&](double t0, double t1) {
    AcGePoint2d end = view.map(arc.pointAt(t1));
    out += " A" + num(rx) + " " + num(ry) + " " + num(tilt) + " " + (t1 - t0 > kPi ? "1" : "0") +
           " " + std::to_string(sweep) + " " + num(end.x) + " " + num(end.y);
  };
  if (arc.t1 - arc.t0 > 2 * kPi - 1e-9) {
    double mid = (arc.t0 + arc.t1) / 2;
    one(arc.t0, mid);
    one(mid, arc.t1);
  } else {
    one(arc.t0, arc.t1);
  }
  return out;
}

std::string pathElement(const View& view, const PlotPath& path) {
  AcGePoint2d s = view.map(path.start);
  std::string d = "M" + num(s.x) + " " + num(s.y);
  for (const PathStep& step : path.steps) {
    if (step.isArc) {
      d += arcCommands(view, step.arc);
    } else {
      AcGePoint2d p = view.map(step.to);
      d += " L" + num(p.x) + " " + num(p.y);
    }
  }
  if (path.closed) d += " Z";
  return "<path d=\"" + d + "\" stroke=\"" + svgColour(aciColour(path.colour)) + "\"/>\n";
}

// A text at its height, turned by its angle (drawnOf tells which are drawn).
std::string textElement(const View& view, const PlotText& t) {
  AcGePoint2d p = view.map(t.at);
  std::string out = "<text x=\"" + num(p.x) + "\" y=\"" + num(p.y) +
                    "\" font-family=\"sans-serif\" font-size=\"" + num(t.height * view.k) +
                    "\" fill=\"" + svgColour(aciColour(t.colour)) + "\"";
  if (std::fabs(t.angle) > 1e-12)
    out += " transform=\"rotate(" + num(-t.angle * 180.0 / kPi) + " " + num(p.x) + " " + num(p.y) +
           ")\"";
  return out + ">" + escapeXml(t.text) + "</text>\n";
}

std::string dotElement(const View& view, const PlotDot& d, double radius) {
  AcGePoint2d p = view.map(d.at);
  return "<circle cx=\"" + num(p.x) + "\" cy=\"" + num(p.y) + "\" r=\"" + num(radius) +
         "\" fill=\"" + svgColour(aciColour(d.colour)) + "\"/>\n";
}

// Geometry is drawn only where every coordinate it reaches lies within this
// of the origin: the picture's size, margin and scale are then finite too (a
// circle of radius 1e308 reaches 2e308, which is not).
constexpr double kPlotReach = std::numeric_limits<double>::max() / 8;

bool plottable(const Box& b) {
  return !b.empty() && b.x0 >= -kPlotReach && b.y0 >= -kPlotReach && b.x1 <= kPlotReach &&
         b.y1 <= kPlotReach;
}

// Which of the scene's paths, dots and texts are drawn, and the box of those.
struct Drawn {
  std::vector<char> paths, dots, texts;
  Box box;
  int leftOut = 0;
};

Drawn drawnOf(const PlotScene& scene) {
  Drawn d;
  auto take = [&d](std::vector<char>& flags, bool ok, const Box& own) {
    ok = ok && plottable(own);
    flags.push_back(ok);
    if (!ok) {
      ++d.leftOut;
      return;
    }
    d.box.add({own.x0, own.y0});
    d.box.add({own.x1, own.y1});
  };
  for (const PlotPath& p : scene.paths) {
    Box own;
    bool ok = finite(p);
    if (ok) {
      own.add(p.start);
      for (const PathStep& s : p.steps) s.isArc ? addArc(own, s.arc) : own.add(s.to);
    }
    take(d.paths, ok, own);
  }
  for (const PlotDot& dot : scene.dots) {
    Box own;
    if (finite(dot.at)) own.add(dot.at);
    take(d.dots, finite(dot.at), own);
  }
  for (const PlotText& t : scene.texts) {
    Box own;
    bool ok = finite(t.at) && std::isfinite(t.height) && std::isfinite(t.angle);
    if (ok) addText(own, t);
    take(d.texts, ok, own);
  }
  return d;
}

}  // namespace

void extendByScene(PlotExtents& extents, const PlotScene& scene) {
  Box box{extents.x0, extents.y0, extents.x1, extents.y1};
  Box drawn = drawnOf(scene).box;
  if (!drawn.empty()) {
    box.add({drawn.x0, drawn.y0});
    box.add({drawn.x1, drawn.y1});
  }
  extents = {box.x0, box.y0, box.x1, box.y1};
}

PlotDrawn plotDrawnOf(const PlotScene& scene) {
  Drawn d = drawnOf(scene);
  return {std::move(d.paths),
          std::move(d.dots),
          std::move(d.texts),
          {d.box.x0, d.box.y0, d.box.x1, d.box.y1}};
}

std::string renderSvg(const PlotScene& scene, int* leftOut) {
  Drawn drawn = drawnOf(scene);
  if (leftOut != nullptr) *leftOut = drawn.leftOut;
  Box box = drawn.box;
  if (box.empty()) box = Box{0, 0, 1, 1};
  double w = box.x1 - box.x0, h = box.y1 - box.y0;
  double size = std::max(w, h);
  if (!(size > 0)) size = 1.0;  // one point alone: a unit square around it
  // 5% of the drawing's size on every side, so that nothing touches the edge.
  double margin = 0.05 * size;
  double k = kPicture / (size + 2 * margin);
  View view{box.x0, box.y1, k, margin * k};
  double width = (w + 2 * margin) * k, height = (h + 2 * margin) * k;

  std::string out;
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" +
         num(height) + "\" viewBox=\"0 0 " + num(width) + " " + num(height) + "\">\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/>\n";
  out +=
      "<g fill=\"none\" stroke-width=\"1.5\" stroke-linecap=\"round\" "
      "stroke-linejoin=\"round\">\n";
  for (std::size_t i = 0; i < scene.paths.size(); ++i)
    if (drawn.paths[i]) out += pathElement(view, scene.paths[i]);
  out += "</g>\n";
  for (std::size_t i = 0; i < scene.dots.size(); ++i)
    if (drawn.dots[i]) out += dotElement(view, scene.dots[i], kDotRadius);
  for (std::size_t i = 0; i < scene.texts.size(); ++i)
    if (drawn.texts[i]) out += textElement(view, scene.texts[i]);
  out += "</svg>\n";
  return out;
}

std::string plotModelSpaceSvg(AcDbDatabase& db, std::vector<std::string>* warnings) {
  PlotScene scene = collectModelSpace(db);
  int leftOut = 0;
  std::string svg = renderSvg(scene, &leftOut);
  if (warnings != nullptr && leftOut > 0)
    warnings->push_back(std::to_string(leftOut) +
                        " piece(s) left out of the plot: their geometry "
                        "reaches beyond the range of numbers");
  if (warnings != nullptr && scene.cutForSize > 0)
    warnings->push_back(std::to_string(scene.cutForSize) +
                        " block reference(s) plotted in part: "
                        "each places more than " +
                        std::to_string(kMaxPlottedInBlock) + " entities");
  return svg;
}

std::string entitySvg(const std::string& handle, const PlotScene& scene) {
  const View world{0.0, 0.0, 1.0, 0.0};  // (x, y) to (x, -y)
  // What the plot would leave out, the page leaves out too.
  Drawn drawn = drawnOf(scene);
  std::string body;
  int elements = 0;
  for (std::size_t i = 0; i < scene.paths.size(); ++i) {
    if (!drawn.paths[i]) continue;
    body += pathElement(world, scene.paths[i]);
    ++elements;
  }
  // A dot is a small disc on the page too: the page scales it with the view.
  for (std::size_t i = 0; i < scene.dots.size(); ++i) {
    if (!drawn.dots[i]) continue;
    body += dotElement(world, scene.dots[i], 0.0);
    ++elements;
  }
  for (std::size_t i = 0; i < scene.texts.size(); ++i) {
    if (!drawn.texts[i]) continue;
    body += textElement(world, scene.texts[i]);
    ++elements;
  }
  if (elements == 0) return {};
  const std::string tag = " data-handle=\"" + escapeXml(handle) + "\"";
  if (elements == 1) {
    // The element alone carries the handle: a large drawing has one DOM node per entity.
    std::size_t at = body.find(' ');
    return body.insert(at, tag);
  }
  return "<g" + tag + ">\n" + body + "</g>\n";
}
