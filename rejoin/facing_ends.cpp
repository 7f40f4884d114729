#include "rejoin/facing_ends.h"

#include <algorithm>
#include <vector>

namespace {

bool isOnLineThrough(const AcGePoint2d& p, const AcGePoint2d& q, const AcGePoint2d& point) {
  AcGeLine2d line;
  line.set(p, q);
  return line.isOn(point, AcGeContext::gTol);
}

// One end of a piece: its gap vertex and the vertex next to it inside.
struct PieceEnd {
  GapEnd end;
  AcGePoint2d outer, inner;
  AcGeVector2d outward() const { return outer - inner; }
};

PieceEnd pieceEnd(const AcDbPolyline* pline, GapEnd end) {
  const unsigned int n = pline->numVerts();
  PieceEnd e{end, {}, {}};
  pline->getPointAt(end == GapEnd::kStart ? 0 : n - 1, e.outer);
  pline->getPointAt(end == GapEnd::kStart ? 1 : n - 2, e.inner);
  return e;
}

// The ends whose end segment's line holds the gap point, in the order given.
std::vector<PieceEnd> possibleEnds(const AcDbPolyline* pline, const AcGePoint2d& gapPoint,
                                   GapEnd preferred) {
  std::vector<PieceEnd> ends;
  // Fewer than two vertices make no segment: there is no line to test, and
  // reading vertex 1 or n - 2 would read outside the polyline.
  if (pline->numVerts() < 2) return ends;
  const GapEnd other = preferred == GapEnd::kEnd ? GapEnd::kStart : GapEnd::kEnd;
  for (GapEnd end : {preferred, other}) {
    const PieceEnd e = pieceEnd(pline, end);
    if (isOnLineThrough(e.inner, e.outer, gapPoint)) ends.push_back(e);
  }
  return ends;
}

bool facesAcross(const PieceEnd& a, const PieceEnd& b) {
  const AcGeVector2d way = a.outward();
  return way.dotProduct(b.outward()) < 0.0 && way.dotProduct(b.inner - a.inner) > 0.0;
}

// Whether every vertex of `second` lies within the straight run of `first`
// that ends at `end` (its end segment and the straight segments in line with
// it behind), and every segment of `second` is straight.
bool coversAlong(const AcDbPolyline* first, const PieceEnd& end, const AcDbPolyline* second) {
  const unsigned int m = first->numVerts();
  const unsigned int k = second->numVerts();
  AcGeVector2d way = end.outward();
  if (way.isZeroLength()) return false;
  way.normalize();
  AcGeLine2d line;
  line.set(end.inner, end.outer);
  const double tol = AcGeContext::gTol.equalPoint();
  double low = (end.inner - end.outer).dotProduct(way), high = 0.0;
  // Walk inwards from the gap vertex while the segments stay straight and in line.
  for (unsigned int step = 1; step < m; ++step) {
    const unsigned int from = end.end == GapEnd::kStart ? step - 1 : m - step;
    const unsigned int to = end.end == GapEnd::kStart ? step : m - step - 1;
    double bulge = 0.0;
    first->getBulgeAt(std::min(from, to), bulge);
    AcGePoint2d p;
    first->getPointAt(to, p);
    if (bulge != 0.0 || !line.isOn(p, AcGeContext::gTol)) break;
    const double t = (p - end.outer).dotProduct(way);
    low = std::min(low, t);
    high = std::max(high, t);
  }
  for (unsigned int i = 0; i < k; ++i) {
    AcGePoint2d p;
    double bulge = 0.0;
    second->getPointAt(i, p);
    second->getBulgeAt(i, bulge);
    if (i + 1 < k && bulge != 0.0) return false;
    const double t = (p - end.outer).dotProduct(way);
    if (!line.isOn(p, AcGeContext::gTol) || t < low - tol || t > high + tol) return false;
  }
  return true;
}

}  // namespace

FacingEnds findFacingEnds(const AcDbPolyline* first, const AcDbPolyline* second,
                          const AcGePoint2d& gapPoint) {
  FacingEnds found;
  const std::vector<PieceEnd> a = possibleEnds(first, gapPoint, GapEnd::kEnd);
  const std::vector<PieceEnd> b = possibleEnds(second, gapPoint, GapEnd::kStart);
  if (a.empty() || b.empty()) return found;
  for (const PieceEnd& end : a) {
    if (coversAlong(first, end, second)) {
      found.first = end.end;
      found.second = b.front().end;
      found.covered = true;
      return found;
    }
  }
  double best = -1.0;
  bool bestFaces = false;
  for (const PieceEnd& ea : a) {
    for (const PieceEnd& eb : b) {
      const bool faces = facesAcross(ea, eb);
      const double distance = ea.outer.distanceTo(eb.outer);
      if (best < 0.0 || (faces && !bestFaces) || (faces == bestFaces && distance < best)) {
        best = distance;
        bestFaces = faces;
        found.first = ea.end;
        found.second = eb.end;
      }
    }
  }
  return found;
}
