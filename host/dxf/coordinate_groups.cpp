#include "host/dxf/coordinate_groups.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "host/dxf/fields.h"

namespace dxf {

namespace {

using R = CoordRole;
using W = CoordWhere;

// From the DXF reference's group codes of each entity. Kinds the host models
// are here too: a record of theirs that the reader could not model (a zero
// normal, say) is still moved by its groups.
constexpr CoordGroup kGroups[] = {
    // Modelled kinds, for records carried unmodelled.
    {"LINE", 10, R::kWorld, false},
    {"LINE", 11, R::kWorld, false},
    {"POINT", 10, R::kWorld, false},
    {"CIRCLE", 10, R::kOcs, false},
    {"ARC", 10, R::kOcs, false},
    {"ELLIPSE", 10, R::kWorld, false},  // 11 is the major axis, a vector
    {"TEXT", 10, R::kOcs, false},
    {"TEXT", 11, R::kOcs, false},
    {"ATTRIB", 10, R::kOcs, false},
    {"ATTRIB", 11, R::kOcs, false},
    {"MTEXT", 10, R::kWorld, false},  // 11 is the text direction
    {"ATTDEF", 10, R::kOcs, false},
    {"ATTDEF", 11, R::kOcs, false},
    // Plane figures: the four corners (a triangle repeats the third).
    {"SOLID", 10, R::kOcs, false},
    {"SOLID", 11, R::kOcs, false},
    {"SOLID", 12, R::kOcs, false},
    {"SOLID", 13, R::kOcs, false},
    {"TRACE", 10, R::kOcs, false},
    {"TRACE", 11, R::kOcs, false},
    {"TRACE", 12, R::kOcs, false},
    {"TRACE", 13, R::kOcs, false},
    {"3DFACE", 10, R::kWorld, false},
    {"3DFACE", 11, R::kWorld, false},
    {"3DFACE", 12, R::kWorld, false},
    {"3DFACE", 13, R::kWorld, false},
    // Old polylines: the POLYLINE's dummy point carries a 2-D one's
    // elevation; its vertices are OCS points in 2-D, world points in 3-D.
    {"POLYLINE(2D)", 10, R::kElevation, false},
    {"VERTEX(2D)", 10, R::kOcs, false},
    {"VERTEX(3D)", 10, R::kWorld, false},
    // Curves: control points (10) and fit points (11); 12 and 13 are the
    // end tangents.
    {"SPLINE", 10, R::kWorld, true},
    {"SPLINE", 11, R::kWorld, true},
    {"HELIX", 10, R::kWorld, true},  // control points, then the axis base point
    {"HELIX", 11, R::kWorld, true},  // fit points, then the start point
    // Multilines: start point and vertices; 12 and 13 are directions.
    {"MLINE", 10, R::kWorld, false},
    {"MLINE", 11, R::kWorld, true},
    // Leaders: the vertices; 211, 212 and 213 are directions and offsets.
    {"LEADER", 10, R::kWorld, true},
    {"MESH", 10, R::kWorld, true},
    // Lines without end: the base point; 11 is the direction.
    {"RAY", 10, R::kWorld, false},
    {"XLINE", 10, R::kWorld, false},
    // Placed things: the insertion point; their other points are vectors or
    // in their own pixel or sheet coordinates (clip boundaries).
    {"TOLERANCE", 10, R::kWorld, false},
    {"SHAPE", 10, R::kWorld, false},
    {"IMAGE", 10, R::kWorld, false},
    {"WIPEOUT", 10, R::kWorld, false},
    {"PDFUNDERLAY", 10, R::kWorld, false},
    {"DWFUNDERLAY", 10, R::kWorld, false},
    {"DGNUNDERLAY", 10, R::kWorld, false},
    {"ACAD_TABLE", 10, R::kWorld, false},  // 11 is the horizontal direction
    {"OLE2FRAME", 10, R::kWorld, false},
    {"OLE2FRAME", 11, R::kWorld, false},
    {"LIGHT", 10, R::kWorld, false},
    {"LIGHT", 11, R::kWorld, false},
    // Dimensions: the definition points are world points, the text middle
    // (11), the clone insertion point (12) and the arc point (16) OCS ones.
    {"DIMENSION", 10, R::kWorld, false},
    {"DIMENSION", 11, R::kOcs, false},
    {"DIMENSION", 12, R::kOcs, false},
    {"DIMENSION", 13, R::kWorld, false},
    {"DIMENSION", 14, R::kWorld, false},
    {"DIMENSION", 15, R::kWorld, false},
    {"DIMENSION", 16, R::kOcs, false},
    {"ARC_DIMENSION", 10, R::kWorld, false},
    {"ARC_DIMENSION", 11, R::kOcs, false},
    {"ARC_DIMENSION", 12, R::kOcs, false},
    {"ARC_DIMENSION", 13, R::kWorld, false},
    {"ARC_DIMENSION", 14, R::kWorld, false},
    {"ARC_DIMENSION", 15, R::kWorld, false},
    {"ARC_DIMENSION", 16, R::kWorld, false},  // the leader's two points
    {"ARC_DIMENSION", 17, R::kWorld, false},
    {"LARGE_RADIAL_DIMENSION", 10, R::kWorld, false},
    {"LARGE_RADIAL_DIMENSION", 11, R::kOcs, false},
    {"LARGE_RADIAL_DIMENSION", 12, R::kOcs, false},
    {"LARGE_RADIAL_DIMENSION", 13, R::kWorld, false},  // chord point
    {"LARGE_RADIAL_DIMENSION", 14, R::kWorld, false},  // overridden centre
    {"LARGE_RADIAL_DIMENSION", 15, R::kWorld, false},  // jog point
    // Hatches: the elevation point first, then the boundary paths' points
    // and the seed points, all 2-D in the OCS. In an edge path 11 is a
    // line's end or a spline's fit point, except in an elliptic edge; 12
    // and 13 are tangents.
    {"HATCH", 10, R::kElevation, false, W::kFirst},
    {"HATCH", 10, R::kOcsPlane, true, W::kLater},
    {"HATCH", 11, R::kOcsPlane, true, W::kNotEllipseEdge},
    {"MPOLYGON", 10, R::kElevation, false, W::kFirst},
    {"MPOLYGON", 10, R::kOcsPlane, true, W::kLater},
    {"MPOLYGON", 11, R::kOcsPlane, true, W::kNotEllipseEdge},
    // Multileaders: in the context data the content base point, the text
    // location, the block location and the plane's origin; in a leader its
    // last point and its breaks; in a leader line its vertices and breaks.
    {"MULTILEADER", 10, R::kWorld, false, W::kContext},
    {"MULTILEADER", 12, R::kWorld, false, W::kContext},
    {"MULTILEADER", 15, R::kWorld, false, W::kContext},
    {"MULTILEADER", 110, R::kWorld, false, W::kContext},
    {"MULTILEADER", 10, R::kWorld, false, W::kLeader},
    {"MULTILEADER", 12, R::kWorld, true, W::kLeader},
    {"MULTILEADER", 13, R::kWorld, true, W::kLeader},
    {"MULTILEADER", 10, R::kWorld, true, W::kLeaderLine},
    {"MULTILEADER", 11, R::kWorld, true, W::kLeaderLine},
    {"MULTILEADER", 12, R::kWorld, true, W::kLeaderLine},
};

struct Refusal {
  std::string_view kind;
  const char* why;
};

constexpr const char* kAcis = "its ACIS body is not translated by this host";
constexpr Refusal kRefusals[] = {
    {"3DSOLID", kAcis},
    {"REGION", kAcis},
    {"BODY", kAcis},
    {"SURFACE", kAcis},
    {"EXTRUDEDSURFACE", kAcis},
    {"LOFTEDSURFACE", kAcis},
    {"NURBSURFACE", kAcis},
    {"PLANESURFACE", kAcis},
    {"REVOLVEDSURFACE", kAcis},
    {"SWEPTSURFACE", kAcis},
    {"ACAD_PROXY_ENTITY", "a proxy's geometry is not known to this host"},
};

bool hasRows(std::string_view kind) {
  return std::any_of(std::begin(kGroups), std::end(kGroups),
                     [&](const CoordGroup& g) { return g.kind == kind; });
}

// The multileader's nesting: 300 opens the context data, 302 a leader, 304
// a leader line; 301, 303 and 305 close them.
enum class Nest : std::uint8_t { kTop, kContext, kLeader, kLeaderLine };

bool rowApplies(const CoordGroup& g, std::size_t seen, Nest nest, long long edgeType) {
  switch (g.where) {
    case W::kAnywhere: return true;
    case W::kFirst: return seen == 0;
    case W::kLater: return seen > 0;
    case W::kNotEllipseEdge: return edgeType != 3;
    case W::kContext: return nest == Nest::kContext;
    case W::kLeader: return nest == Nest::kLeader;
    case W::kLeaderLine: return nest == Nest::kLeaderLine;
  }
  return false;
}

// One point as found: its row, the tags of x, y and z (z npos when absent),
// and the stored values.
struct FoundPoint {
  const CoordGroup* row;
  std::size_t ix, iy, iz;
  AcGePoint3d stored;
};

// The walk both public routines share: every applicable point in order.
template <class OnPoint>
bool walkPoints(const RecordEditor& r, std::string_view kind, OnPoint onPoint, std::string& why) {
  std::vector<const CoordGroup*> rows;
  for (const CoordGroup& g : kGroups)
    if (g.kind == kind) rows.push_back(&g);
  if (rows.empty()) return true;
  auto isX = [&](int code) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const CoordGroup* g) { return g->code == code; });
  };
  std::vector<std::pair<int, std::size_t>> seen;  // x code, points of it so far
  auto seenOf = [&](int code) -> std::size_t& {
    for (auto& s : seen)
      if (s.first == code) return s.second;
    seen.emplace_back(code, 0);
    return seen.back().second;
  };
  std::vector<std::pair<const CoordGroup*, bool>> given;  // single rows already given
  Nest nest = Nest::kTop;
  long long edgeType = 0;
  int depth = 0;
  const std::vector<Tag>& tags = r.tags();
  auto fail = [&](std::size_t i, const std::string& what) {
    why = "group " + std::to_string(tags[i].code) + " " + what;
    return false;
  };
  for (std::size_t i = 1; i < r.defEnd(); ++i) {
    int code = tags[i].code;
    if (code == 102) {
      std::string_view v = trimBlanks(r.text(i));
      if (!v.empty() && v.front() == '{')
        ++depth;
      else if (v == "}" && depth > 0)
        --depth;
      continue;
    }
    if (depth > 0) continue;
    if (kind == "MULTILEADER" && code >= 300 && code <= 305) {
      // 304 is also the text of the content: the markers are told by their values.
      std::string_view v = trimBlanks(r.text(i));
      if (code == 300 && v == "CONTEXT_DATA{")
        nest = Nest::kContext;
      else if (code == 302 && v == "LEADER{")
        nest = Nest::kLeader;
      else if (code == 304 && v == "LEADER_LINE{")
        nest = Nest::kLeaderLine;
      else if (code == 305 && v == "}")
        nest = Nest::kLeader;
      else if (code == 303 && v == "}")
        nest = Nest::kContext;
      else if (code == 301 && v == "}")
        nest = Nest::kTop;
      continue;
    }
    // A multileader's block content carries a transform (sixteen 47s) whose
    // layout this host does not know: it is not guessed at.
    if (kind == "MULTILEADER" && code == 47 && nest == Nest::kContext)
      return fail(i, "is the transform of block content, which this host does not translate");
    if (code == 72) {
      long long v = 0;
      if (r.integer(i, v)) edgeType = v;
    }
    if (!isX(code)) {
      if (isX(code - 10) || isX(code - 20)) return fail(i, "is a coordinate without its x");
      continue;
    }
    // The point's tags: x, then y, then maybe z, one after the other.
    std::size_t ix = i, iy = npos, iz = npos;
    if (i + 1 < r.defEnd() && tags[i + 1].code == code + 10) iy = i + 1;
    if (iy != npos && iy + 1 < r.defEnd() && tags[iy + 1].code == code + 20) iz = iy + 1;
    std::size_t& count = seenOf(code);
    const CoordGroup* row = nullptr;
    for (const CoordGroup* g : rows)
      if (g->code == code && rowApplies(*g, count, nest, edgeType)) row = row ? row : g;
    ++count;
    i = iz != npos ? iz : (iy != npos ? iy : i);
    if (row == nullptr) continue;  // the same code as a vector here
    if (iy == npos) return fail(ix, "has no y (group " + std::to_string(code + 10) + ") after it");
    AcGePoint3d p;
    if (!r.number(ix, p.x) || !r.number(iy, p.y) || (iz != npos && !r.number(iz, p.z)))
      return fail(ix, "holds a coordinate that is not a finite number");
    if (!row->repeats) {
      bool again =
          std::any_of(given.begin(), given.end(), [&](const auto& g) { return g.first == row; });
      if (again) return fail(ix, "is given twice");
      given.emplace_back(row, true);
    }
    onPoint(FoundPoint{row, ix, iy, iz, p});
  }
  return true;
}

// The displacement in the OCS of `normal`.
AcGeVector3d ocsDisplacement(const AcGeVector3d& normal, const AcGeVector3d& d) {
  AcGePoint3d o = worldToOcs(normal, AcGePoint3d(d.x, d.y, d.z));
  AcGePoint3d origin = worldToOcs(normal, AcGePoint3d(0, 0, 0));
  return o - origin;
}

}  // namespace

std::string_view coordinateKind(std::string_view type, long long polylineFlags,
                                long long vertexFlags) {
  // 8: a 3-D polyline, 16: a polygon mesh, 64: a polyface mesh.
  bool flat = (polylineFlags & (8 | 16 | 64)) == 0;
  if (type == "POLYLINE") return flat ? "POLYLINE(2D)" : "POLYLINE(3D)";
  if (type == "VERTEX") {
    // A polyface mesh's face record (128 without 64) holds vertex indices.
    if ((vertexFlags & 128) != 0 && (vertexFlags & 64) == 0) return "VERTEX(FACE)";
    return flat ? "VERTEX(2D)" : "VERTEX(3D)";
  }
  return type;
}

const char* untranslatableReason(std::string_view kind) {
  for (const Refusal& r : kRefusals)
    if (r.kind == kind) return r.why;
  // Kinds whose records hold no coordinates move with nothing to change.
  if (kind == "POLYLINE(3D)" || kind == "VERTEX(FACE)" || kind == "SEQEND") return nullptr;
  if (!hasRows(kind)) return "its coordinates are not known to this host";
  return nullptr;
}

int drawnBlockGroup(std::string_view kind) {
  bool dimension =
      kind == "DIMENSION" || kind == "ARC_DIMENSION" || kind == "LARGE_RADIAL_DIMENSION";
  return dimension || kind == "ACAD_TABLE" ? 2 : 0;
}

bool visitCoordinates(const RecordEditor& r, std::string_view kind, const AcGeVector3d& normal,
                      const CoordVisit& visit, std::string& why) {
  double elevation = 0.0;
  return walkPoints(
      r, kind,
      [&](const FoundPoint& f) {
        AcGePoint3d p = f.stored;
        switch (f.row->role) {
          case R::kWorld: break;
          case R::kOcs: p = ocsToWorld(normal, p); break;
          case R::kOcsPlane: p = ocsToWorld(normal, AcGePoint3d(p.x, p.y, elevation)); break;
          case R::kElevation:
            elevation = p.z;
            p = ocsToWorld(normal, AcGePoint3d(0, 0, p.z));
            break;
        }
        visit(f.row->code, p, f.ix);
      },
      why);
}

bool translateRecord(RecordEditor& r, std::string_view kind, const AcGeVector3d& normal,
                     const AcGeVector3d& d, std::string& why) {
  std::vector<FoundPoint> points;
  if (!walkPoints(
          r, kind, [&](const FoundPoint& f) { points.push_back(f); }, why))
    return false;
  AcGeVector3d o = ocsDisplacement(normal, d);
  for (const FoundPoint& f : points) {
    AcGePoint3d to = f.stored + (f.row->role == R::kWorld ? d : o);
    if (!std::isfinite(to.x) || !std::isfinite(to.y) || !std::isfinite(to.z)) {
      why = "group " + std::to_string(f.row->code) + " would move beyond the range of numbers";
      return false;
    }
  }
  auto put = [&r](std::size_t i, double was, double now) {
    if (now != was) r.replace(i, TagValue::ofDouble(now));
  };
  for (const FoundPoint& f : points) {
    AcGeVector3d by = f.row->role == R::kWorld ? d : o;
    const AcGePoint3d& p = f.stored;
    if (f.row->role != R::kElevation) {
      put(f.ix, p.x, p.x + by.x);
      put(f.iy, p.y, p.y + by.y);
    }
    if (f.row->role == R::kOcsPlane) continue;
    double z = p.z + by.z;
    if (f.iz != npos)
      put(f.iz, p.z, z);
    else if (z != 0.0)
      r.insertBefore(f.iy + 1, f.row->code + 20, TagValue::ofDouble(z));
  }
  return true;
}

}  // namespace dxf
