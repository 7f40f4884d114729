/*
 * Turns single entities into drawing data packed in columns, and packs those columns into one
 * binary blob that can also be written as base64 text. appendEntityGeometry adds one entity at the
 * end of each column it needs and can hash what it added; geometryBlob then writes a header, the
 * columns and a JSON tail. Nothing is kept between calls: the state is the caller's
 * GeometryColumns, where running end positions tie an entity to its paths, dots and texts. The
 * same entity hashes alike wherever it lands in the columns, so the server can compare its look
 * before and after a command.
 */
#include "cadhost/serve_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "cadhost/aci_colour.h"
#include "cadhost/svg_plot.h"
#include "host/arx.h"

namespace {

// FNV-1a, 64 bits: enough to tell an entity's new look from its old one.
void mix(std::uint64_t& h, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
}

// Hashes only the elements from index `from` on, which are those the current entity added. It
// works on raw bytes, so T must be a plain type without padding.
template <class T>
void mixTail(std::uint64_t& h, const std::vector<T>& v, std::size_t from) {
  if (v.size() > from) mix(h, v.data() + from, (v.size() - from) * sizeof(T));
}

// A glyph reaches below the baseline and past the rough width the plot
// gives a text (0.6 of the height a character): the page repaints a text's
// box, so the box holds that much more on every side, in heights.
constexpr double kTextPad = 0.3;

// The name is copied into a string before the object is closed; an object that can't be opened, or
// is no entity, gives "?".
std::string dxfKind(AcDbObjectId id) {
  AcDbObject* obj = nullptr;
  if (acdbOpenAcDbObject(obj, id, AcDb::kForRead) != Acad::eOk) return "?";
  const AcDbEntity* e = AcDbEntity::cast(obj);
  std::string kind = e ? e->dxfName() : "?";
  obj->close();
  return kind;
}

// Kinds are numbered in order of first use, so the number depends on what was appended before.
// That is why the hash takes the kind's name instead.
std::uint16_t kindIndex(GeometryColumns& g, const std::string& kind) {
  auto it = std::find(g.kinds.begin(), g.kinds.end(), kind);
  if (it != g.kinds.end()) return static_cast<std::uint16_t>(it - g.kinds.begin());
  g.kinds.push_back(kind);
  return static_cast<std::uint16_t>(g.kinds.size() - 1);
}

// A negative colour becomes 0; a bare cast would turn -1 into 65535.
std::uint16_t colourOf(short aci) { return static_cast<std::uint16_t>(aci < 0 ? 0 : aci); }

// Appends the elements as they lie in memory, in the machine's own byte order and with no length,
// so the reader needs the counts in the header.
template <class T>
void put(std::string& out, const std::vector<T>& v) {
  out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
}

void pad(std::string& out, std::size_t to) {
  while (out.size() % to != 0) out.push_back('\0');
}

}  // namespace

// Returns false, with no column touched, when the entity draws nothing. Otherwise every per-entity
// column grows by one entry, even if the entity has no paths, dots or texts, so that all stay in
// step.
bool appendEntityGeometry(GeometryColumns& g, AcDbDatabase& db, AcDbObjectId id,
                          std::uint64_t* hash) {
  PlotScene scene = collectEntity(db, id);
  PlotDrawn drawn = plotDrawnOf(scene);
  // An inverted box is one that no drawn item has widened.
  if (drawn.box.x0 > drawn.box.x1) return false;
  const std::size_t paths0 = g.pathColour.size(), steps0 = g.stepKind.size();
  const std::size_t points0 = g.points.size(), arcs0 = g.arcs.size(), dots0 = g.dots.size();
  const std::size_t texts0 = g.textsJson.size();
  PlotExtents box = drawn.box;
  for (std::size_t i = 0; i < scene.paths.size(); ++i) {
    if (!drawn.paths[i]) continue;
    const PlotPath& p = scene.paths[i];
    g.pathColour.push_back(colourOf(p.colour));
    g.pathClosed.push_back(p.closed ? 1 : 0);
    // The start point counts as a step of kind 0, which keeps one point for each step: a path with
    // a line and an arc adds kinds 0, 0, 1 and six coordinates.
    g.stepKind.push_back(0);
    g.points.insert(g.points.end(), {p.start.x, p.start.y});
    for (const PathStep& s : p.steps) {
      g.stepKind.push_back(s.isArc ? 1 : 0);
      g.points.insert(g.points.end(), {s.to.x, s.to.y});
      if (s.isArc) {
        const PlotArc& a = s.arc;
        g.arcs.insert(g.arcs.end(),
                      {a.centre.x, a.centre.y, a.u.x, a.u.y, a.v.x, a.v.y, a.t0, a.t1});
      }
    }
    // Running totals taken after the path's steps: path p owns the steps from pathStep[p] up to
    // pathStep[p + 1]. Arcs take eight numbers each, hence the division.
    g.pathStep.push_back(static_cast<std::uint32_t>(g.stepKind.size()));
    g.pathArc.push_back(static_cast<std::uint32_t>(g.arcs.size() / 8));
  }
  for (std::size_t i = 0; i < scene.dots.size(); ++i) {
    if (!drawn.dots[i]) continue;
    g.dots.insert(g.dots.end(), {scene.dots[i].at.x, scene.dots[i].at.y});
    g.dotColour.push_back(colourOf(scene.dots[i].colour));
  }
  for (std::size_t i = 0; i < scene.texts.size(); ++i) {
    if (!drawn.texts[i]) continue;
    const PlotText& t = scene.texts[i];
    nlohmann::json j = nlohmann::json::array({t.at.x, t.at.y, t.height, t.angle, t.colour, t.text});
    // Bytes that are not valid UTF-8 are replaced, since a strict dump would throw.
    g.textsJson.push_back(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    g.textColour.push_back(colourOf(t.colour));
    double m = kTextPad * t.height;
    if (std::isfinite(m)) {
      // Measured from the unpadded box, so several texts don't add up their margins: heights 10
      // and 5 widen it by 3, not 4.5.
      box.x0 = std::min(box.x0, drawn.box.x0 - m);
      box.y0 = std::min(box.y0, drawn.box.y0 - m);
      box.x1 = std::max(box.x1, drawn.box.x1 + m);
      box.y1 = std::max(box.y1, drawn.box.y1 + m);
    }
  }
  g.box.insert(g.box.end(), {box.x0, box.y0, box.x1, box.y1});
  g.entPath.push_back(static_cast<std::uint32_t>(g.pathColour.size()));
  g.entDot.push_back(static_cast<std::uint32_t>(g.dotColour.size()));
  g.entText.push_back(static_cast<std::uint32_t>(g.textsJson.size()));
  const std::string kind = dxfKind(id);
  g.entKind.push_back(kindIndex(g, kind));
  // Sixteen hexadecimal digits of a 64-bit handle and the closing NUL.
  char handle[17];
  id.handle().getIntoAsciiBuffer(handle);
  if (!g.handles.empty()) g.handles += ' ';
  g.handles += handle;
  if (hash != nullptr) {
    // What the entity looks like, wherever in the columns it sits.
    std::uint64_t h = 1469598103934665603ull;
    mix(h, kind.data(), kind.size());
    mix(h, g.box.data() + g.box.size() - 4, 4 * sizeof(double));
    mixTail(h, g.pathColour, paths0);
    mixTail(h, g.pathClosed, paths0);
    mixTail(h, g.stepKind, steps0);
    mixTail(h, g.points, points0);
    mixTail(h, g.arcs, arcs0);
    mixTail(h, g.dots, dots0);
    // dots holds two coordinates for each dot but dotColour one entry, so the start index is
    // halved.
    mixTail(h, g.dotColour, dots0 / 2);
    for (std::size_t i = texts0; i < g.textsJson.size(); ++i)
      mix(h, g.textsJson[i].data(), g.textsJson[i].size() + 1);
    // Where each path's steps end, as counts from the entity's first.
    for (std::size_t p = paths0; p < g.pathColour.size(); ++p) {
      std::uint32_t steps = g.pathStep[p + 1] - static_cast<std::uint32_t>(steps0);
      mix(h, &steps, sizeof steps);
    }
    *hash = h | 1;
  }
  return true;
}

// Only estimates, such as three steps an entity; the columns still grow past them. The n + 1
// leaves room for the entry that stands before the first end position.
void GeometryColumns::reserve(std::size_t n) {
  box.reserve(4 * n);
  for (auto* v : {&entPath, &entDot, &entText}) v->reserve(n + 1);
  entKind.reserve(n);
  pathStep.reserve(n + 1);
  pathArc.reserve(n + 1);
  pathColour.reserve(n);
  pathClosed.reserve(n);
  stepKind.reserve(3 * n);
  points.reserve(6 * n);
  handles.reserve(6 * n);
}

std::string geometryBlob(const GeometryColumns& g) {
  // The colours the paths, dots and texts use, as the plot draws them.
  std::map<int, std::string> used;
  for (std::uint16_t c : g.pathColour) used.emplace(c, "");
  for (std::uint16_t c : g.dotColour) used.emplace(c, "");
  for (std::uint16_t c : g.textColour) used.emplace(c, "");
  nlohmann::json colours = nlohmann::json::object();
  for (auto& [c, text] : used) colours[std::to_string(c)] = svgColour(aciColour(c));
  // Joined by hand because each text is already dumped JSON; passing it through the library again
  // would quote it as a string.
  std::string json = "{\"handles\":" + nlohmann::json(g.handles).dump() +
                     ",\"kinds\":" + nlohmann::json(g.kinds).dump() +
                     ",\"colours\":" + colours.dump() + ",\"texts\":[";
  for (std::size_t i = 0; i < g.textsJson.size(); ++i) json += (i ? "," : "") + g.textsJson[i];
  json += "]}";

  // Sixteen 32-bit words make 64 bytes, so the doubles that follow start at a multiple of 8. The
  // columns then go from the widest elements to the narrowest, which keeps each aligned without
  // gaps. Changing their order changes the format for the reader.
  std::uint32_t header[16] = {0};
  std::memcpy(&header[0], "LMG1", 4);
  header[1] = 1;
  header[2] = static_cast<std::uint32_t>(g.entities());
  header[3] = static_cast<std::uint32_t>(g.pathColour.size());
  header[4] = static_cast<std::uint32_t>(g.stepKind.size());
  header[5] = static_cast<std::uint32_t>(g.arcs.size() / 8);
  header[6] = static_cast<std::uint32_t>(g.dotColour.size());
  header[7] = static_cast<std::uint32_t>(g.textsJson.size());
  header[8] = static_cast<std::uint32_t>(json.size());
  std::string out(reinterpret_cast<const char*>(header), sizeof header);
  out.reserve(out.size() + 8 * (g.box.size() + g.points.size() + g.arcs.size() + g.dots.size()) +
              4 * (3 * g.entPath.size() + 2 * g.pathStep.size()) + json.size() + 64);
  put(out, g.box);
  put(out, g.points);
  put(out, g.arcs);
  put(out, g.dots);
  put(out, g.entPath);
  put(out, g.entDot);
  put(out, g.entText);
  put(out, g.pathStep);
  put(out, g.pathArc);
  put(out, g.pathColour);
  put(out, g.dotColour);
  put(out, g.entKind);
  put(out, g.pathClosed);
  put(out, g.stepKind);
  pad(out, 8);
  out += json;
  return out;
}

std::string base64(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the unsigned casts, a byte above 127 could be sign-extended and overwrite the other
    // bits.
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kDigits[(v >> k) & 63];
  }
  // One byte left gives two digits and "==", two bytes give three digits and "=": the single byte
  // "M" (77) becomes digits 19 and 16, "TQ==".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}
