#include "rejoin/extend.h"

#include "rejoin/plane.h"

namespace {

// A target level with or beyond an end moves that end; a zero-length LINE
// has both ends closest, so both move.
void extendLine(AcDbLine* line, const AcGePoint2d& target) {
  const AcGePoint2d start = toPoint2d(line->startPoint());
  const AcGePoint2d end = toPoint2d(line->endPoint());
  AcGeLineSeg2d segment;
  segment.set(start, end);
  const AcGePoint2d closest = segment.closestPointTo(target, AcGeContext::gTol);
  if (closest == start) {
    line->setStartPoint(toPoint3d(target));
  }
  if (closest == end) {
    line->setEndPoint(toPoint3d(target));
  }
}

bool isOnLineOf(const AcGeLineSeg2d& segment, const AcGePoint2d& point) {
  AcGeLine2d line;
  line.set(segment.startPoint(), segment.endPoint());
  return line.isOn(point, AcGeContext::gTol);
}

// False when an end segment it needs is not straight. Only the end segments
// are examined: the closing segment of a closed polyline is never a cut end.
bool extendPolyline(AcDbPolyline* pline, const AcGePoint2d& target) {
  const unsigned int count = pline->numVerts();
  AcGeLineSeg2d first;
  if (pline->getLineSegAt(0, first) != Acad::eOk) {
    return false;
  }
  if (isOnLineOf(first, target)) {
    const AcGePoint2d closest = first.closestPointTo(target, AcGeContext::gTol);
    if (closest == first.startPoint()) {
      pline->setPointAt(0, target);
      return true;
    }
    // Vertex 1 is the piece's end only in a two-vertex polyline. In a longer
    // one, a target level with or beyond vertex 1 would drag an inner vertex
    // past its neighbours and fold the piece back on itself; such a target
    // is judged by the last segment instead.
    if (count == 2 || closest != first.endPoint()) {
      pline->setPointAt(1, target);
      return true;
    }
  }
  AcGeLineSeg2d last;
  if (pline->getLineSegAt(count - 2, last) != Acad::eOk) {
    return false;
  }
  if (isOnLineOf(last, target)) {
    pline->setPointAt(count - 1, target);
  }
  return true;
}

}  // namespace

int extendToPoint(AcDbObjectId entityId, AcGePoint2d target) {
  AcDbObject* object = nullptr;
  if (acdbOpenAcDbObject(object, entityId, AcDb::kForWrite, false) != Acad::eOk) {
    return 0;
  }
  bool examined = false;
  if (AcDbLine* line = AcDbLine::cast(object)) {
    extendLine(line, target);
    examined = true;
  } else if (AcDbPolyline* pline = AcDbPolyline::cast(object)) {
    examined = extendPolyline(pline, target);
  }
  if (!examined) {
    object->close();
    return 0;
  }
  ads_name name;
  const bool named = lookUpEntityName(object, name);
  object->close();
  // The update is asked for after the close, also when nothing moved.
  if (named) {
    acdbEntUpd(name);
  }
  return 1;
}
