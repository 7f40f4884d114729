#include "rejoin/rejoin_pair.h"

#include "rejoin/plane.h"
#include "rejoin/property_match.h"

namespace {

enum class GapEnd { kNone, kStart, kEnd };

AcGePoint2d closestOnSegment(const AcGePoint2d& start, const AcGePoint2d& end,
                             const AcGePoint2d& point) {
  AcGeLineSeg2d segment;
  segment.set(start, end);
  return segment.closestPointTo(point, AcGeContext::gTol);
}

// The first LINE grows from its far end to the far end of the second; its
// own end that faces the gap is the one replaced.
void joinLines(AcDbLine* first, const AcDbLine* second, const AcGePoint2d& gapPoint) {
  const AcGePoint2d end1 = toPoint2d(first->endPoint());
  const AcGePoint2d closest1 = closestOnSegment(toPoint2d(first->startPoint()), end1, gapPoint);
  const AcGePoint2d end2 = toPoint2d(second->endPoint());
  const AcGePoint2d closest2 = closestOnSegment(toPoint2d(second->startPoint()), end2, gapPoint);
  const AcGePoint3d farPoint = closest2 == end2 ? second->startPoint() : second->endPoint();
  if (closest1 == end1) {
    first->setEndPoint(farPoint);
  } else {
    first->setStartPoint(farPoint);
  }
}

bool isOnLineThrough(const AcGePoint2d& p, const AcGePoint2d& q, const AcGePoint2d& point) {
  AcGeLine2d line;
  line.set(p, q);
  return line.isOn(point, AcGeContext::gTol);
}

// Which end of a piece faces the gap. When the gap point is on both end
// segments' lines (a straight piece), the nearer end wins, a tie going to end.
GapEnd findGapEnd(const AcDbPolyline* pline, const AcGePoint2d& gapPoint) {
  const unsigned int count = pline->numVerts();
  // Fewer than two vertices make no segment: there is no line to test, and
  // reading vertex 1 or n - 2 would read outside the polyline.
  if (count < 2) {
    return GapEnd::kNone;
  }
  AcGePoint2d v0, v1, beforeLast, last;
  pline->getPointAt(0, v0);
  pline->getPointAt(1, v1);
  pline->getPointAt(count - 2, beforeLast);
  pline->getPointAt(count - 1, last);
  const bool onFirst = isOnLineThrough(v0, v1, gapPoint);
  const bool onLast = isOnLineThrough(beforeLast, last, gapPoint);
  if (onFirst && onLast) {
    return gapPoint.distanceTo(last) <= gapPoint.distanceTo(v0) ? GapEnd::kEnd : GapEnd::kStart;
  }
  if (onFirst) return GapEnd::kStart;
  if (onLast) return GapEnd::kEnd;
  return GapEnd::kNone;
}

struct VertexValues {
  AcGePoint2d point;
  double bulge = 0.0;
  double startWidth = 0.0;
  double endWidth = 0.0;
};

VertexValues readVertex(const AcDbPolyline* pline, unsigned int index) {
  VertexValues v;
  pline->getPointAt(index, v.point);
  pline->getBulgeAt(index, v.bulge);
  pline->getWidthsAt(index, v.startWidth, v.endWidth);
  return v;
}

// Vertex `index` of `pline` as it starts the segment that runs from it back
// to vertex index - 1: that segment walked backwards, so the bulge is
// negated and the widths swapped, which keeps arcs and tapers on their path.
VertexValues readVertexReversed(const AcDbPolyline* pline, unsigned int index) {
  VertexValues v = readVertex(pline, index);
  const VertexValues before = readVertex(pline, index - 1);
  v.bulge = -before.bulge;
  v.startWidth = before.endWidth;
  v.endWidth = before.startWidth;
  return v;
}

void insertVertex(AcDbPolyline* pline, unsigned int index, const VertexValues& v) {
  pline->addVertexAt(index, v.point, v.bulge, v.startWidth, v.endWidth);
}

// The splice of the second piece into the first. The first piece's gap
// vertex goes first, so index 0 and the current count always address the
// first piece's present ends; the second piece's gap vertex is never copied
// and the second piece is not changed.
void splicePolylines(AcDbPolyline* first, GapEnd firstEnd, const AcDbPolyline* second,
                     GapEnd secondEnd) {
  const unsigned int k = second->numVerts();
  const unsigned int m = first->numVerts();
  if (firstEnd == GapEnd::kStart) {
    first->removeVertexAt(0);
    if (secondEnd == GapEnd::kStart) {
      // B[k-1], ..., B[1], A[1], ...: the second piece walked backwards.
      for (unsigned int i = 1; i < k; ++i) insertVertex(first, 0, readVertexReversed(second, i));
    } else {
      // B[0], ..., B[k-2], A[1], ...: the bridge takes B[k-2]'s values, those
      // of the second piece's segment next to the gap.
      for (unsigned int i = k - 1; i-- > 0;) insertVertex(first, 0, readVertex(second, i));
    }
    return;
  }
  // The closing segment of a closed first piece starts at its last vertex;
  // its values go with the first piece when a reversed run ends it.
  const VertexValues closing = readVertex(first, m - 1);
  first->removeVertexAt(m - 1);
  if (secondEnd == GapEnd::kStart) {
    // A[0], ..., A[m-2], B[1], ..., B[k-1]: the bridge keeps A[m-2]'s values.
    for (unsigned int i = 1; i < k; ++i) {
      insertVertex(first, first->numVerts(), readVertex(second, i));
    }
  } else {
    // A[0], ..., A[m-2], B[k-2], ..., B[0]: B[i] starts B's segment i-1 walked
    // backwards; B[0] ends the run and starts no segment of the second piece.
    for (unsigned int i = k - 1; i-- > 1;) {
      insertVertex(first, first->numVerts(), readVertexReversed(second, i));
    }
    VertexValues tail = readVertex(second, 0);
    tail.bulge = closing.bulge;
    tail.startWidth = closing.startWidth;
    tail.endWidth = closing.endWidth;
    insertVertex(first, first->numVerts(), tail);
  }
}

// Takes both names, closing each piece right after its name is taken, so
// that the delete and redraw requests find both closed.
struct PairNames {
  ads_name first = {0, 0};
  ads_name second = {0, 0};
  bool firstNamed = false;
  bool secondNamed = false;
};

PairNames closeNamed(AcDbObject* first, AcDbObject* second) {
  PairNames names;
  names.firstNamed = lookUpEntityName(first, names.first);
  first->close();
  names.secondNamed = lookUpEntityName(second, names.second);
  second->close();
  return names;
}

int rejoinLines(AcDbLine* first, AcDbLine* second, const AcGePoint2d& gapPoint) {
  if (!openPropertiesMatch(first, second) || first->objectId() == second->objectId()) {
    first->close();
    second->close();
    return 0;
  }
  joinLines(first, second, gapPoint);
  const PairNames names = closeNamed(first, second);
  if (names.secondNamed) acdbEntDel(names.second);
  if (names.firstNamed) acdbEntUpd(names.first);
  return 1;
}

int rejoinPolylines(AcDbPolyline* first, AcDbPolyline* second, const AcGePoint2d& gapPoint) {
  if (!openPropertiesMatch(first, second)) {
    first->close();
    second->close();
    return 0;
  }
  // Both gap ends are found before anything changes.
  const GapEnd firstEnd = findGapEnd(first, gapPoint);
  const GapEnd secondEnd = findGapEnd(second, gapPoint);
  if (firstEnd == GapEnd::kNone || secondEnd == GapEnd::kNone) {
    first->close();
    second->close();
    return 0;
  }
  splicePolylines(first, firstEnd, second, secondEnd);
  const PairNames names = closeNamed(first, second);
  if (names.firstNamed) acdbEntUpd(names.first);
  if (names.secondNamed) acdbEntDel(names.second);
  return 1;
}

}  // namespace

int rejoinPair(AcDbObjectId first, AcDbObjectId second, AcGePoint2d gapPoint) {
  AcDbObject* a = nullptr;
  if (acdbOpenAcDbObject(a, first, AcDb::kForWrite, false) != Acad::eOk) {
    return 0;
  }
  // A second write-open of one id fails, so the same id twice ends here.
  AcDbObject* b = nullptr;
  if (acdbOpenAcDbObject(b, second, AcDb::kForWrite, false) != Acad::eOk) {
    a->close();
    return 0;
  }
  AcDbLine* lineA = AcDbLine::cast(a);
  AcDbLine* lineB = AcDbLine::cast(b);
  if (lineA && lineB) {
    return rejoinLines(lineA, lineB, gapPoint);
  }
  AcDbPolyline* plineA = AcDbPolyline::cast(a);
  AcDbPolyline* plineB = AcDbPolyline::cast(b);
  if (plineA && plineB) {
    return rejoinPolylines(plineA, plineB, gapPoint);
  }
  a->close();
  b->close();
  return 0;
}
