#include "rejoin/rejoin_pair.h"

#include "rejoin/facing_ends.h"
#include "rejoin/plane.h"
#include "rejoin/property_match.h"

namespace {

// The first LINE grows over the second along their common line: each of its
// ends that the second LINE reaches beyond takes the second LINE's point
// farthest out on that side, with its full 3-D point; an end that nothing
// passes stays. So the ends that face each other across the gap are the
// ones joined, whichever side of the gap the block's insertion point lies
// on (a base point off the outline, a mirrored block); a second LINE that
// the first covers changes nothing, and overlapping LINEs give their union.
// The joined LINE is never shorter than either piece.
void joinLines(AcDbLine* first, const AcDbLine* second) {
  const AcGePoint2d s1 = toPoint2d(first->startPoint());
  const AcGePoint2d e1 = toPoint2d(first->endPoint());
  const AcGePoint3d ends2[2] = {second->startPoint(), second->endPoint()};
  // Measured along the first LINE, or along the second when the first has
  // no length.
  AcGeVector2d along = e1 - s1;
  if (along.isZeroLength()) along = toPoint2d(ends2[1]) - toPoint2d(ends2[0]);
  if (along.isZeroLength()) return;
  along.normalize();
  const double length1 = (e1 - s1).dotProduct(along);
  const double tol = AcGeContext::gTol.equalPoint();
  double lowest = -tol, highest = length1 + tol;
  const AcGePoint3d* beforeStart = nullptr;
  const AcGePoint3d* beyondEnd = nullptr;
  for (const AcGePoint3d& p : ends2) {
    const double t = (toPoint2d(p) - s1).dotProduct(along);
    if (t < lowest) {
      lowest = t;
      beforeStart = &p;
    }
    if (t > highest) {
      highest = t;
      beyondEnd = &p;
    }
  }
  if (beforeStart != nullptr) first->setStartPoint(*beforeStart);
  if (beyondEnd != nullptr) first->setEndPoint(*beyondEnd);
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

int rejoinLines(AcDbLine* first, AcDbLine* second) {
  if (!openPropertiesMatch(first, second) || first->objectId() == second->objectId()) {
    first->close();
    second->close();
    return 0;
  }
  joinLines(first, second);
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
  const FacingEnds ends = findFacingEnds(first, second, gapPoint);
  if (ends.first == GapEnd::kNone || ends.second == GapEnd::kNone) {
    first->close();
    second->close();
    return 0;
  }
  // A second piece that the first already covers is absorbed as it is.
  if (!ends.covered) splicePolylines(first, ends.first, second, ends.second);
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
    return rejoinLines(lineA, lineB);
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
