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
// A two-vertex polyline is one segment whose two vertices are both ends, so
// nothing can fold: vertex 0 takes a target level with or beyond it, vertex 1
// any other target on the line, also one between the two.
bool extendTwoVertices(AcDbPolyline* pline, const AcGePoint2d& target) {
  AcGeLineSeg2d segment;
  if (pline->getLineSegAt(0, segment) != Acad::eOk) {
    return false;
  }
  if (isOnLineOf(segment, target)) {
    const AcGePoint2d closest = segment.closestPointTo(target, AcGeContext::gTol);
    pline->setPointAt(closest == segment.startPoint() ? 0 : 1, target);
  }
  return true;
}

// With three or more vertices only vertex 0 and the last vertex are ends. The
// end that faces the target is the one whose end segment's line holds it;
// when both lines do (a straight piece), the one whose vertex is nearer the
// target, a tie going to the last, as the candidate search chose it. That
// vertex moves onto the target only when the target is level with it or
// beyond it along its segment: a target within the segment or past its inner
// vertex would fold the piece back on itself, so nothing moves, and no inner
// vertex ever moves. A last segment that is an arc only rules out the last
// end; false when the first segment is one, or when the last is one and the
// first segment's line misses the target.
bool extendLongerPolyline(AcDbPolyline* pline, const AcGePoint2d& target) {
  const unsigned int count = pline->numVerts();
  AcGeLineSeg2d first;
  if (pline->getLineSegAt(0, first) != Acad::eOk) {
    return false;
  }
  const bool onFirst = isOnLineOf(first, target);
  AcGeLineSeg2d last;
  const bool lastStraight = pline->getLineSegAt(count - 2, last) == Acad::eOk;
  if (!onFirst && !lastStraight) {
    return false;
  }
  const bool onLast = lastStraight && isOnLineOf(last, target);
  bool atStart = onFirst;
  if (onFirst && onLast) {
    atStart = target.distanceTo(first.startPoint()) < target.distanceTo(last.endPoint());
  }
  if (atStart) {
    if (first.closestPointTo(target, AcGeContext::gTol) == first.startPoint()) {
      pline->setPointAt(0, target);
    }
  } else if (onLast) {
    if (last.closestPointTo(target, AcGeContext::gTol) == last.endPoint()) {
      pline->setPointAt(count - 1, target);
    }
  }
  return true;
}

bool extendPolyline(AcDbPolyline* pline, const AcGePoint2d& target) {
  // Fewer than two vertices make no segment; getLineSegAt refuses them.
  return pline->numVerts() > 2 ? extendLongerPolyline(pline, target)
                               : extendTwoVertices(pline, target);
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
