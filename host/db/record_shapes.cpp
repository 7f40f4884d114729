// Geometry of record-carried entities, per kind.
#include "host/db/record_shapes.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/db/block.h"
#include "host/db/database.h"
#include "host/db/db_internal.h"
#include "host/db/entities.h"
#include "host/db/record_pieces.h"
#include "host/dxf/coordinate_groups.h"
#include "host/dxf/fields.h"
#include "host/dxf/record_move.h"

namespace {

using dxf::npos;
using dxf::RecordEditor;

// A flattened spline takes this many chords per knot span, and at most
// kMaxSplineChords in all: enough for selection and a plot.
constexpr int kChordsPerSpan = 8;
constexpr int kMaxSplineChords = 2048;
// Splines of a higher degree than this (the platform makes none above 11)
// are shown by their control polygon: each point of the curve costs the
// square of the degree.
constexpr int kMaxSplineDegree = 25;
// A ray or construction line reaches this far each way for the window
// tests: no drawing spans more.
constexpr double kEndlessReach = 1e12;

// The value of tag i; 0 when there is no such tag (i is npos) or it is no number.
double number(const RecordEditor& r, std::size_t i) {
  double d = 0.0;
  // The bound is tested before the tag is read, so callers can pass the result of a search
  // straight in, found or not.
  return i < r.size() && r.number(i, d) ? d : 0.0;
}

// Like number(), gives 0 for a missing or unreadable tag, so a missing count makes the loops that
// use it run zero times.
long long integer(const RecordEditor& r, std::size_t i) {
  long long v = 0;
  return i < r.size() && r.integer(i, v) ? v : 0;
}

// The point at tag i (x) with y and z following when they do.
AcGePoint3d pointAt(const RecordEditor& r, std::size_t i) {
  AcGePoint3d p(number(r, i), 0, 0);
  // The tag is read without a bounds check, unlike in number(): i must be a tag that exists.
  int code = r.tags()[i].code;
  // DXF numbers y and z as the x code plus 10 and plus 20, so 11 is followed by 21 and 31. A z is
  // looked for after a matching y; what is missing stays 0.
  if (i + 1 < r.defEnd() && r.tags()[i + 1].code == code + 10) {
    p.y = number(r, i + 1);
    if (i + 2 < r.defEnd() && r.tags()[i + 2].code == code + 20) p.z = number(r, i + 2);
  }
  return p;
}

void addPolyline(ShapeList& out, const AcGeMatrix3d& xf, const std::vector<AcGePoint3d>& pts,
                 bool closed) {
  // A lone point becomes a segment of no length, so that it still counts as a shape. An empty list
  // adds nothing.
  if (pts.size() == 1) addSegment(out, xf, pts[0], pts[0]);
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) addSegment(out, xf, pts[i], pts[i + 1]);
  // Two points are not closed, as the way back would repeat their one segment.
  if (closed && pts.size() > 2) addSegment(out, xf, pts.back(), pts.front());
}

// A segment of a polyline in its plane, straight or bulged.
void addBulged(ShapeList& out, const AcGeMatrix3d& xf, const AcGePoint3d& p, const AcGePoint3d& q,
               double bulge) {
  // Ends that coincide in plan give no circle to compute, so they are added as a plain segment
  // whatever the bulge.
  if (bulge == 0.0 || (p.x == q.x && p.y == q.y)) return addSegment(out, xf, p, q);
  AcGePoint2d c;
  double radius, t0, span;
  bulgeArc(AcGePoint2d(p.x, p.y), AcGePoint2d(q.x, q.y), bulge, c, radius, t0, span);
  // The arc is a conic with two equal axes in the plane, laid at p's height; q's own z is not
  // used.
  addConic(out, xf, AcGePoint3d(c.x, c.y, p.z), AcGeVector3d(radius, 0, 0),
           AcGeVector3d(0, radius, 0), t0, span);
}

// A B-spline (rational when weights are given) as chords; its control
// polygon when the knots do not suit the degree.
void addSpline(ShapeList& out, const AcGeMatrix3d& xf, int degree, const std::vector<double>& knots,
               const std::vector<AcGePoint3d>& ctrl, std::vector<double> weights) {
  const int n = static_cast<int>(ctrl.size());
  // A weight count that does not match the control points cannot be paired with them, so all
  // become 1 and the curve is taken as non-rational.
  if (weights.size() != ctrl.size()) weights.assign(ctrl.size(), 1.0);
  // The knot vector must hold n + degree + 1 values: a cubic with 7 control points needs 11. The
  // size is tested before knots[degree] and knots[n] are read, and those two bound the curve, so
  // they must differ.
  bool usable = degree >= 1 && degree <= kMaxSplineDegree && n > degree &&
                knots.size() == std::size_t(n + degree + 1) &&
                std::is_sorted(knots.begin(), knots.end()) && knots[degree] < knots[n];
  if (!usable) return addPolyline(out, xf, ctrl, false);
  // De Boor's algorithm: the point at u is blended from the degree + 1 control points that act on
  // its knot span.
  auto at = [&](double u) {
    // Looks for the span that holds u. Stopping at n - 1 puts the curve's very end, u == knots[n],
    // in the last span and not past it.
    int k = degree;
    while (k < n - 1 && knots[k + 1] <= u) ++k;
    std::vector<AcGePoint3d> d(degree + 1);
    std::vector<double> w(degree + 1);
    for (int j = 0; j <= degree; ++j) {
      const AcGePoint3d& c = ctrl[j + k - degree];
      w[j] = weights[j + k - degree];
      // Points are carried multiplied by their weight, so that the same blending serves rational
      // curves; the division at the end undoes it.
      d[j] = AcGePoint3d(c.x * w[j], c.y * w[j], c.z * w[j]);
    }
    for (int s = 1; s <= degree; ++s) {
      // Runs downwards because each entry is blended with d[j - 1] of the previous round, which an
      // upward loop would have overwritten.
      for (int j = degree; j >= s; --j) {
        double lo = knots[j + k - degree], hi = knots[j + 1 + k - s];
        // Repeated knots make an interval of no length; a factor of 0 avoids dividing by it.
        double a = hi > lo ? (u - lo) / (hi - lo) : 0.0;
        d[j] = AcGePoint3d(d[j - 1].x * (1 - a) + d[j].x * a, d[j - 1].y * (1 - a) + d[j].y * a,
                           d[j - 1].z * (1 - a) + d[j].z * a);
        w[j] = w[j - 1] * (1 - a) + w[j] * a;
      }
    }
    double wt = w[degree] != 0.0 ? w[degree] : 1.0;
    return AcGePoint3d(d[degree].x / wt, d[degree].y / wt, d[degree].z / wt);
  };
  std::vector<AcGePoint3d> pts;
  int spans = 0;
  // Spans between repeated knots are empty and get no chords, so they are left out of the count.
  for (int k = degree; k < n; ++k) spans += knots[k + 1] > knots[k];
  // With 10 spans each gets 8 chords; with 500 the cap gives 2048 / 500 = 4. The outer max keeps
  // at least one chord per span however many there are.
  int per = std::max(1, std::min(kChordsPerSpan, kMaxSplineChords / std::max(1, spans)));
  for (int k = degree; k < n; ++k) {
    if (!(knots[k + 1] > knots[k])) continue;
    // Each span gives its start and inner points but not its end, which the next span's start
    // supplies. A span from 0 to 1 in 8 parts gives 0 to 0.875.
    for (int s = 0; s < per; ++s) pts.push_back(at(knots[k] + (knots[k + 1] - knots[k]) * s / per));
  }
  // The last span has no successor, so the end of the curve is added here.
  pts.push_back(at(knots[n]));
  addPolyline(out, xf, pts, false);
}

// SPLINE and HELIX: 71 degree, 40 knots, 41 weights, 10 control and 11 fit points.
void appendSpline(const RecordEditor& r, const AcGeMatrix3d& xf, ShapeList& out) {
  std::vector<double> knots, weights;
  std::vector<AcGePoint3d> ctrl, fit;
  int degree = 3;
  for (std::size_t i = 1; i < r.defEnd(); ++i) {
    int code = r.tags()[i].code;
    if (code == 71)
      degree = static_cast<int>(integer(r, i));
    else if (code == 40)
      knots.push_back(number(r, i));
    else if (code == 41)
      weights.push_back(number(r, i));
    else if (code == 10)
      ctrl.push_back(pointAt(r, i));
    else if (code == 11)
      fit.push_back(pointAt(r, i));
    else if (code == 100 && dxf::trimBlanks(r.text(i)) == "AcDbHelix")
      break;  // its axis points follow
  }
  // With no control points the fit points are joined by straight chords, which pass through them
  // but do not follow the curve between.
  if (ctrl.empty()) return addPolyline(out, xf, fit, false);
  addSpline(out, xf, degree, knots, ctrl, weights);
}

// A hatch's boundary paths, in its OCS at its elevation.
void appendHatch(const RecordEditor& r, const AcGeMatrix3d& ocs, ShapeList& out) {
  const auto& tags = r.tags();
  std::size_t i = r.find(91);
  if (i == npos) return;
  // The first point 10 is the hatch's elevation point; its z serves every boundary point, as those
  // carry x and y.
  double z = dxf::findPoint(r, 10).value_or(AcGePoint3d()).z;
  auto at = [&](std::size_t k) {
    AcGePoint3d p = pointAt(r, k);
    return AcGePoint3d(p.x, p.y, z);
  };
  auto next = [&](std::size_t from, int code) {
    for (std::size_t k = from; k < r.defEnd(); ++k)
      if (tags[k].code == code) return k;
    return npos;
  };
  long long paths = integer(r, i);
  std::size_t k = i + 1;
  // The cursor k moves forward through the tags, so each part must leave it past what it has read.
  // When the tags run out before the counts do, the walk stops and the shapes already added stay.
  for (long long p = 0; p < paths; ++p) {
    k = next(k, 92);
    if (k == npos) return;
    long long flags = integer(r, k);
    // Bit 2 of the path flags marks a polyline path: 7 (1 + 2 + 4) is one, 1 is a list of edges.
    if ((flags & 2) != 0) {  // a polyline: 72 has bulges, 73 closed, 93 vertices
      std::size_t nAt = next(k, 93);
      if (nAt == npos) return;
      bool closed = false;
      // A closed flag is accepted between the path's 92 and 93 only, as a 73 further on may be the
      // direction of an arc edge in another path.
      if (std::size_t c = next(k, 73); c != npos && c < nAt) closed = integer(r, c) != 0;
      long long n = integer(r, nAt);
      std::vector<std::pair<AcGePoint3d, double>> verts;
      std::size_t v = nAt + 1;
      for (long long j = 0; j < n; ++j) {
        v = next(v, 10);
        if (v == npos) return;
        double bulge = 0.0;
        // The bulge, when there is one, follows the vertex's x and y, hence two tags on. Without
        // this check at a fixed place, a later vertex's bulge could be taken.
        if (v + 2 < r.defEnd() && tags[v + 2].code == 42) bulge = number(r, v + 2);
        verts.emplace_back(at(v), bulge);
        // Steps off the 10 just read; the next search would otherwise find the same vertex again.
        ++v;
      }
      for (std::size_t j = 0; j + 1 < verts.size(); ++j)
        addBulged(out, ocs, verts[j].first, verts[j + 1].first, verts[j].second);
      // Two vertices are enough here, unlike in addPolyline: with a bulge of 1 on each, the way
      // out and the way back are two halves of a circle.
      if (closed && verts.size() > 1)
        addBulged(out, ocs, verts.back().first, verts.front().first, verts.back().second);
      k = v;
      continue;
    }
    std::size_t nAt = next(k, 93);
    if (nAt == npos) return;
    long long edges = integer(r, nAt);
    k = nAt + 1;
    for (long long j = 0; j < edges; ++j) {
      k = next(k, 72);
      if (k == npos) return;
      long long type = integer(r, k);
      std::size_t c = next(k, 10);
      if (c == npos) return;
      if (type == 1) {
        std::size_t e = next(c, 11);
        if (e == npos) return;
        addSegment(out, ocs, at(c), at(e));
        k = e + 1;
      } else if (type == 2 || type == 3) {
        // For a circular arc, 40 is the radius and gives two equal axes. For an ellipse it is the
        // axis ratio, and both vectors are replaced below.
        AcGeVector3d u(number(r, next(c, 40)), 0, 0), v(0, u.x, 0);
        std::size_t a0 = next(c, 50);
        if (a0 == npos || next(c, 40) == npos) return;
        if (type == 3) {
          std::size_t m = next(c, 11);
          if (m == npos) return;
          AcGePoint3d major = pointAt(r, m);
          double ratio = number(r, next(c, 40));
          u = AcGeVector3d(major.x, major.y, 0);
          // The minor axis is the major one turned a quarter and scaled by the ratio: a major axis
          // of (4, 0) with ratio 0.5 gives (0, 2).
          v = AcGeVector3d(-major.y * ratio, major.x * ratio, 0);
        }
        // The end angle is taken from the tag right after the start angle.
        double t0 = number(r, a0) * dxf::kDegToRad, t1 = number(r, a0 + 1) * dxf::kDegToRad;
        bool ccw = true;
        if (std::size_t f = next(a0, 73); f != npos) ccw = integer(r, f) != 0;
        // A clockwise edge keeps its angles as counter-clockwise ones of the mirrored arc.
        if (!ccw) v = -v;
        double span = normalizeAngle(t1 - t0);
        // A span that comes out as zero means a whole circle or ellipse, not an empty arc.
        addConic(out, ocs, at(c), u, v, t0, span == 0.0 ? kTwoPi : span);
        k = a0 + 1;
      } else if (type == 4) {
        // A missing degree reads as 0, which addSpline answers with the control polygon.
        int degree = static_cast<int>(integer(r, next(k, 94)));
        std::size_t nk = next(k, 95), nc = next(k, 96);
        if (nk == npos || nc == npos) return;
        std::vector<double> knots, weights;
        std::vector<AcGePoint3d> ctrl;
        std::size_t q = nc + 1;
        for (long long t = 0; t < integer(r, nk); ++t, ++q) {
          q = next(q, 40);
          if (q == npos) return;
          knots.push_back(number(r, q));
        }
        for (long long t = 0; t < integer(r, nc); ++t, ++q) {
          q = next(q, 10);
          if (q == npos) return;
          ctrl.push_back(at(q));
          // Weights are gathered as they are met. If some points lack one, the counts differ and
          // addSpline drops them all.
          if (q + 2 < r.defEnd() && tags[q + 2].code == 42) weights.push_back(number(r, q + 2));
        }
        addSpline(out, ocs, degree, knots, ctrl, weights);
        k = q;
      } else {
        // How many tags an unknown edge type takes is not known, so neither the next edge nor the
        // next path can be found reliably.
        return;
      }
    }
  }
}

// An old polyline: its vertices, bulged in the OCS for a 2-D one, straight
// in the world for a 3-D one; a mesh by its vertices. A curve-fitted or
// spline-fitted polyline is drawn through its fitted vertices.
void appendOldPolyline(const AcDbUnmodelledEntity& pl, const RecordEditor& r,
                       const dxf::Document& doc, const AcGeMatrix3d& xf, ShapeList& out) {
  long long flags = dxf::findInteger(r, 70).value_or(0);
  // Bits 8, 16 and 64 mark a 3-D polyline, a polygon mesh and a polyface mesh. A 70 of 1 is thus a
  // closed 2-D polyline, and 9 a closed 3-D one.
  bool flat = (flags & (8 | 16 | 64)) == 0;
  bool mesh = (flags & (16 | 64)) != 0;
  // The polyline's own shift is not in xf: each vertex below adds its own, and adding both would
  // move the drawing twice.
  AcGeMatrix3d m = flat ? xf * AcGeMatrix3d::planeToWorld(dxf::readerNormal(r)) : xf;
  struct V {
    AcGePoint3d p;
    double bulge;
    long long flags;
  };
  std::vector<V> verts;
  bool fitted = false;
  RecordEditor vr(doc);
  for (AcDbObjectId id : dxf::companionsOf(pl)) {
    // Companions that are erased, are not vertices or have no record of their own are skipped.
    const auto* v = AcDbUnmodelledEntity::cast(dbObjectOf(id));
    if (v == nullptr || v->isErased() || std::string_view(v->dxfName()) != "VERTEX" ||
        v->sourceRecord() == nullptr)
      continue;
    vr.reset(*v->sourceRecord());
    AcGeVector3d s = v->shift();
    // The vertex's own displacement, in the OCS for a 2-D polyline.
    if (flat && (s.x != 0.0 || s.y != 0.0 || s.z != 0.0))
      s.transformBy(AcGeMatrix3d::planeToWorld(dxf::readerNormal(r)).inverse());
    long long vf = dxf::findInteger(vr, 70).value_or(0);
    fitted = fitted || (vf & 8) != 0;
    verts.push_back({dxf::findPoint(vr, 10).value_or(AcGePoint3d()) + s,
                     dxf::findDouble(vr, 42).value_or(0.0), vf});
  }
  if (mesh) {
    // Meshes are shown as points, not edges. In a polyface mesh those are the vertices with bit
    // 64; in a polygon mesh, all of them.
    for (const V& v : verts)
      if ((v.flags & 64) != 0 || (flags & 16) != 0) addSegment(out, m, v.p, v.p);
    return;
  }
  // Frame points of a spline fit (16) are not drawn; with fitted ones (8), only those.
  std::erase_if(verts, [&](const V& v) {
    // The test for bit 8 applies only when the polyline itself is marked as spline-fitted (4) and
    // a fitted vertex was found, so other polylines keep their vertices.
    return (v.flags & 16) != 0 || (fitted && (v.flags & 8) == 0 && (flags & 4) != 0);
  });
  bool closed = (flags & 1) != 0;
  if (verts.size() == 1) addSegment(out, m, verts[0].p, verts[0].p);
  for (std::size_t i = 0; i + 1 < verts.size(); ++i)
    addBulged(out, m, verts[i].p, verts[i + 1].p, flat ? verts[i].bulge : 0.0);
  if (closed && verts.size() > 1)
    addBulged(out, m, verts.back().p, verts.front().p, flat ? verts.back().bulge : 0.0);
}

// A multileader: each leader line's vertices and then its leader's last point.
void appendMultiLeader(const RecordEditor& r, const AcGeMatrix3d& xf, ShapeList& out) {
  std::vector<AcGePoint3d> line;
  AcGePoint3d last;
  bool inLeader = false, inLine = false;
  std::vector<std::vector<AcGePoint3d>> lines;
  // Lines are held back until their leader closes, because its last point may be read after them
  // or before them. Vertices (0,0) and (5,5) with a last point of (8,5) give two segments. The
  // list is then cleared for the next leader.
  auto endLeader = [&]() {
    for (auto& l : lines) {
      l.push_back(last);
      addPolyline(out, xf, l, false);
    }
    lines.clear();
  };
  for (std::size_t i = 1; i < r.defEnd(); ++i) {
    int code = r.tags()[i].code;
    // The text is read for the bracket codes alone; for other codes v stays empty and matches none
    // of the words below.
    std::string_view v =
        code >= 302 && code <= 305 ? dxf::trimBlanks(r.text(i)) : std::string_view();
    if (code == 302 && v == "LEADER{")
      inLeader = true, last = AcGePoint3d();
    else if (code == 303 && v == "}")
      endLeader(), inLeader = false;
    else if (code == 304 && v == "LEADER_LINE{")
      inLine = true, line.clear();
    else if (code == 305 && v == "}")
      inLine = false, lines.push_back(line);
    else if (code == 10 && inLine)
      line.push_back(pointAt(r, i));
    else if (code == 10 && inLeader)
      last = pointAt(r, i);
    else if (code == 12 && !inLeader)
      addSegment(out, xf, pointAt(r, i), pointAt(r, i));  // the text location
  }
}

void appendCorners(const RecordEditor& r, const AcGeMatrix3d& xf, ShapeList& out, bool solid) {
  AcGePoint3d p[4];
  // Corners are read in rising order because a missing fourth falls back on the third, which must
  // be there by then; the figure is then a triangle.
  for (int k = 0; k < 4; ++k)
    p[k] = dxf::findPoint(r, 10 + k).value_or(k == 3 ? p[2] : AcGePoint3d());
  // A SOLID's third and fourth corners are across from each other.
  if (solid) std::swap(p[2], p[3]);
  // For a SOLID with corners (0,0), (1,0), (0,1), (1,1) the swap gives the order (0,0), (1,0),
  // (1,1), (0,1), which goes round the square. Unswapped, the outline would cross itself.
  addPolyline(out, xf, {p[0], p[1], p[2], p[3]}, true);
}

void appendImageFrame(const RecordEditor& r, const AcGeMatrix3d& xf, ShapeList& out) {
  AcGePoint3d p = dxf::findPoint(r, 10).value_or(AcGePoint3d());
  AcGePoint3d u = dxf::findPoint(r, 11).value_or(AcGePoint3d(1, 0, 0));
  AcGePoint3d v = dxf::findPoint(r, 12).value_or(AcGePoint3d(0, 1, 0));
  AcGePoint3d size = dxf::findPoint(r, 13).value_or(AcGePoint3d(1, 1, 0));
  // 11 and 12 are the sides of one pixel and 13 is the size in pixels: a pixel side of 0.1 and 200
  // pixels make a frame 20 long.
  AcGeVector3d a = u.asVector() * size.x, b = v.asVector() * size.y;
  addPolyline(out, xf, {p, p + a, p + a + b, p + b}, true);
}

void appendEndless(const RecordEditor& r, const AcGeMatrix3d& xf, ShapeList& out, bool bothWays) {
  AcGePoint3d p = dxf::findPoint(r, 10).value_or(AcGePoint3d());
  AcGePoint3d dir = dxf::findPoint(r, 11).value_or(AcGePoint3d(1, 0, 0));
  AcGeVector3d d = dir.asVector();
  // A zero direction cannot be normalised, so only the base point is shown.
  if (d.length() == 0.0) return addSegment(out, xf, p, p);
  // Normalised first, so that the reach does not depend on the length of the stored direction.
  d = d.normal() * kEndlessReach;
  addSegment(out, xf, bothWays ? p - d : p, p + d);
}

// The block the entity is drawn through, when its kind is so drawn and the
// block is not a layout's or its own owner.
AcDbObjectId drawnBlockOf(const AcDbUnmodelledEntity& ent, const RecordEditor& r,
                          const std::string& kind) {
  int code = dxf::drawnBlockGroup(kind);
  // Both callers have checked that the entity has a database, which is used below without a test.
  AcDbDatabase* db = ent.database();
  std::optional<std::string_view> name = code != 0 ? dxf::findText(r, code) : std::nullopt;
  AcDbObjectId block = name ? db->blockTableRecordId(std::string(*name).c_str()) : AcDbObjectId();
  // An entity drawn through the block that owns it would lead the walk back to itself. A kind
  // without a block, or a record without a name, gives a null id.
  if (block == db->modelSpaceId() || block == db->paperSpaceId() || block == ent.ownerId())
    return {};
  return block;
}

}  // namespace

AcDbObjectId hostDrawnBlock(const AcDbEntity& e) {
  const auto* ent = AcDbUnmodelledEntity::cast(&e);
  if (ent == nullptr || ent->database() == nullptr || ent->sourceRecord() == nullptr) return {};
  HostPeek peek(ent);
  // Held for the rest of the function, so the document outlives the editor that reads from it.
  std::shared_ptr<dxf::Document> doc = ent->database()->sourceDocument();
  dxf::RecordFrame frame;
  if (doc == nullptr || !dxf::recordFrameOf(*ent, frame)) return {};
  RecordEditor r(*doc, *ent->sourceRecord());
  return drawnBlockOf(*ent, r, frame.kind);
}

std::vector<HostPiece> hostRecordPieces(const AcDbEntity& e) {
  std::vector<HostPiece> out;
  const auto* ent = AcDbUnmodelledEntity::cast(&e);
  // An entity with a usable block gives no pieces of its own; hostDrawnBlock names the block to
  // draw in its place.
  if (ent == nullptr || !hostDrawnBlock(*ent).isNull()) return out;
  std::string_view kind = ent->dxfName();
  if (kind == "RAY" || kind == "XLINE") return out;
  ShapeList shapes;
  BlockWalk walk;
  // The identity matrix leaves the shapes in world coordinates.
  appendRecordShapes(*ent, AcGeMatrix3d(), shapes, walk);
  // HostPiece is filled by position, so this order has to follow its fields.
  for (const Shape& s : shapes)
    out.push_back(HostPiece{s.conic, s.a, s.b, s.c, s.u, s.v, s.t0, s.span});
  return out;
}

void appendRecordShapes(const AcDbUnmodelledEntity& ent, const AcGeMatrix3d& xf, ShapeList& out,
                        BlockWalk& walk) {
  HostPeek peek(&ent);
  AcDbDatabase* db = ent.database();
  // An entity without a database, record or source document adds nothing and reports no error.
  if (db == nullptr || ent.sourceRecord() == nullptr) return;
  std::shared_ptr<dxf::Document> doc = db->sourceDocument();
  if (doc == nullptr) return;
  dxf::RecordFrame frame;
  if (!dxf::recordFrameOf(ent, frame)) return;
  RecordEditor r(*doc, *ent.sourceRecord());
  const std::string& kind = frame.kind;
  if (dxf::drawnBlockGroup(kind) != 0) {
    // Drawn through its block, whose entities move with it.
    AcDbObjectId block = drawnBlockOf(ent, r, kind);
    // When no usable block is found nothing is added, not even the points of the record. The
    // entity's own shift is left out, since the block's entities have already moved.
    if (!block.isNull()) appendBlockShapes(block, xf, out, walk);
    return;
  }
  // The record keeps the coordinates it was read with; shift() is the move made since, applied in
  // the world before xf.
  AcGeMatrix3d moved = xf * AcGeMatrix3d::translation(ent.shift());
  // For kinds whose coordinates lie in the entity's own plane: first into the world, then the
  // shift, then xf.
  AcGeMatrix3d ocs = moved * AcGeMatrix3d::planeToWorld(frame.normal);
  // The list may already hold other entities' shapes, so whether this one added something is told
  // by the size, not by emptiness.
  std::size_t before = out.size();
  // Each kind gets the matrix its coordinates are stored for: ocs for plane coordinates, moved for
  // world ones. Old polylines take the bare xf and add the shifts themselves.
  if (kind == "SOLID" || kind == "TRACE")
    appendCorners(r, ocs, out, true);
  else if (kind == "3DFACE")
    appendCorners(r, moved, out, false);
  else if (kind == "SPLINE" || kind == "HELIX")
    appendSpline(r, moved, out);
  else if (kind == "HATCH" || kind == "MPOLYGON")
    appendHatch(r, ocs, out);
  else if (kind == "POLYLINE(2D)" || kind == "POLYLINE(3D)")
    appendOldPolyline(ent, r, *doc, xf, out);
  else if (kind == "MULTILEADER")
    appendMultiLeader(r, moved, out);
  else if (kind == "IMAGE" || kind == "WIPEOUT")
    appendImageFrame(r, moved, out);
  else if (kind == "RAY" || kind == "XLINE")
    appendEndless(r, moved, out, kind == "XLINE");
  else if (kind == "LEADER" || kind == "MLINE") {
    std::vector<AcGePoint3d> pts;
    // A LEADER keeps its vertices under 10, an MLINE under 11; an MLINE's own 10 is its start
    // point and would repeat the first vertex.
    int code = kind == "LEADER" ? 10 : 11;
    for (std::size_t i = 1; i < r.defEnd(); ++i)
      if (r.tags()[i].code == code) pts.push_back(pointAt(r, i));
    // Bit 2 of an MLINE's 71 marks it closed, so 3 is closed and 1 is not.
    bool closed = kind == "MLINE" && (dxf::findInteger(r, 71).value_or(0) & 2) != 0;
    addPolyline(out, moved, pts, closed);
  }
  // Old polylines and their VERTEX and SEQEND records stop here even when nothing was added: the
  // vertices are drawn by their polyline and would otherwise appear a second time as loose points.
  if (out.size() != before || kind.starts_with("POLYLINE") || kind == "SEQEND" ||
      kind.starts_with("VERTEX"))
    return;
  // Any other kind, or one whose own geometry could not be read: the points
  // of its coordinate groups.
  std::string why;
  dxf::visitCoordinates(
      r, kind, frame.normal,
      [&](int, const AcGePoint3d& p, std::size_t) { addSegment(out, moved, p, p); }, why);
}
