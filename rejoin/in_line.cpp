#include "rejoin/in_line.h"

#include "rejoin/plane.h"

namespace {

bool isOnLineThrough(const AcGePoint2d& p, const AcGePoint2d& q, const AcGePoint2d& point) {
  AcGeLine2d line;
  line.set(p, q);
  return line.isOn(point, AcGeContext::gTol);
}

// A polyline is judged by its end segments only: those are the ones Sundrix
// cut at the block's outline. Both must be straight, as the later steps take
// them as chords.
bool polylineIsInLine(const AcDbPolyline* pline, const AcGePoint2d& point) {
  AcGeLineSeg2d first;
  if (pline->getLineSegAt(0, first) != Acad::eOk) {
    return false;
  }
  bool inLine = isOnLineThrough(first.startPoint(), first.endPoint(), point);
  AcGeLineSeg2d last;
  if (pline->getLineSegAt(pline->numVerts() - 2, last) != Acad::eOk) {
    return false;
  }
  if (isOnLineThrough(last.startPoint(), last.endPoint(), point)) {
    inLine = true;
  }
  return inLine;
}

}  // namespace

bool isInLineWithPoint(AcDbObjectId candidateId, AcGePoint3d point) {
  AcDbObject* object = nullptr;
  if (acdbOpenAcDbObject(object, candidateId, AcDb::kForRead, false) != Acad::eOk) {
    return false;
  }
  const AcGePoint2d p = toPoint2d(point);
  bool inLine = false;
  if (const AcDbLine* line = AcDbLine::cast(object)) {
    inLine = isOnLineThrough(toPoint2d(line->startPoint()), toPoint2d(line->endPoint()), p);
  } else if (const AcDbPolyline* pline = AcDbPolyline::cast(object)) {
    inLine = polylineIsInLine(pline, p);
  }
  object->close();
  return inLine;
}
