#include "gap/candidates.h"

#include <vector>

#include "gap/dispatch.h"
#include "gap/outline_hits.h"
#include "rejoin/in_line.h"
#include "rejoin/plane.h"

namespace {

GapTable* gGapTable = nullptr;

// Holds the table in the module-level slot for the length of one analysis.
struct ActiveTable {
  explicit ActiveTable(GapTable* table) { gGapTable = table; }
  ~ActiveTable() { gGapTable = nullptr; }
  ActiveTable(const ActiveTable&) = delete;
  ActiveTable& operator=(const ActiveTable&) = delete;
};

struct BlockAtOldPlace {
  AcDbObjectId definitionId;
  AcGeMatrix3d transform;  // block definition to world at the current place
  AcGePoint3d oldInsertion;
  AcGePoint3d windowLow, windowHigh;  // z = 0 whatever the extents' z
};

// Opened for write, as the analysis expects to be the block's only user
// while it runs. False when it cannot be opened, is no block reference, or
// has no extents.
bool readMovedBlock(AcDbObjectId blockRefId, const AcGeVector2d& d, BlockAtOldPlace& block) {
  AcDbObject* object = nullptr;
  if (acdbOpenAcDbObject(object, blockRefId, AcDb::kForWrite, false) != Acad::eOk) {
    return false;
  }
  const AcDbBlockReference* ref = AcDbBlockReference::cast(object);
  if (ref == nullptr) {
    object->close();
    return false;
  }
  const AcGePoint3d position = ref->position();
  AcDbExtents extents;
  const bool hasExtents = ref->geomExtentsBestFit(extents, AcGeMatrix3d::kIdentity) == Acad::eOk;
  block.definitionId = ref->blockTableRecord();
  block.transform = ref->blockTransform();
  object->close();
  if (!hasExtents) {
    return false;
  }
  // MOVE only translates, so the current extents shifted by the
  // displacement are the extents at the old place.
  block.oldInsertion = position + AcGeVector3d(d.x, d.y, 0.0);
  block.windowLow.set(extents.minPoint().x + d.x, extents.minPoint().y + d.y, 0.0);
  block.windowHigh.set(extents.maxPoint().x + d.x, extents.maxPoint().y + d.y, 0.0);
  return true;
}

// False when no selection set was made or it holds nothing; a set that was
// made but is empty is freed here.
bool selectCrossingPieces(const BlockAtOldPlace& block, ads_name ss, long& count) {
  resbuf* filter =
      acutBuildList(-4, "<OR", RTDXF0, "LINE", RTDXF0, "LWPOLYLINE", -4, "OR>", RTNONE);
  // Without its filter the selection would take every entity type.
  if (filter == nullptr) {
    return false;
  }
  // The selection reads its corners in the current UCS: the window passed
  // is the UCS-aligned box around the world window's four corners, which
  // holds it whatever the UCS's rotation (and is that window under the world).
  double low[3] = {0.0, 0.0, 0.0}, high[3] = {0.0, 0.0, 0.0};
  bool first = true;
  for (const double x : {block.windowLow.x, block.windowHigh.x}) {
    for (const double y : {block.windowLow.y, block.windowHigh.y}) {
      const double world[3] = {x, y, 0.0};
      double ucs[3] = {x, y, 0.0};
      acdbWcs2Ucs(world, ucs, false);
      for (int k = 0; k < 2; ++k) {
        low[k] = first || ucs[k] < low[k] ? ucs[k] : low[k];
        high[k] = first || ucs[k] > high[k] ? ucs[k] : high[k];
      }
      first = false;
    }
  }
  const int status = acedSSGet("C", low, high, filter, ss);
  acutRelRb(filter);
  if (status != RTNORM) {
    return false;
  }
  count = 0;
  if (acedSSLength(ss, &count) != RTNORM || count <= 0) {
    acedSSFree(ss);
    return false;
  }
  return true;
}

// The straight segments of the candidate that may face the block, each
// taken as the chord between its vertices, the likelier first: a LINE whole;
// for a polyline, the end segment whose line holds the old insertion point.
// When both end segments' lines hold it (a straight piece), both are given,
// the one whose outer vertex is nearer the point first, a tie going to the
// last: the first segment of a straight piece cut at its last vertex does
// not reach the outline, and a block whose base point lies off its outline
// can put the point nearer the far end of the piece that faces it. None
// when the candidate cannot be opened or is neither kind.
std::vector<AcGeLineSeg2d> readCandidateSegments(AcDbObjectId id, const AcGePoint2d& oldPoint) {
  std::vector<AcGeLineSeg2d> segments;
  AcDbObject* object = nullptr;
  if (acdbOpenAcDbObject(object, id, AcDb::kForRead, false) != Acad::eOk) {
    return segments;
  }
  if (const AcDbLine* line = AcDbLine::cast(object)) {
    segments.emplace_back(toPoint2d(line->startPoint()), toPoint2d(line->endPoint()));
  } else if (const AcDbPolyline* pline = AcDbPolyline::cast(object)) {
    const unsigned int n = pline->numVerts();
    if (n >= 2) {
      AcGePoint2d v0, v1, beforeLast, last;
      pline->getPointAt(0, v0);
      pline->getPointAt(1, v1);
      pline->getPointAt(n - 2, beforeLast);
      pline->getPointAt(n - 1, last);
      AcGeLine2d firstLine, lastLine;
      firstLine.set(v0, v1);
      lastLine.set(beforeLast, last);
      const bool onFirst = firstLine.isOn(oldPoint, AcGeContext::gTol);
      const AcGeLineSeg2d first(v0, v1), lastSegment(beforeLast, last);
      if (onFirst && lastLine.isOn(oldPoint, AcGeContext::gTol) && n > 2) {
        const bool firstNearer = oldPoint.distanceTo(v0) < oldPoint.distanceTo(last);
        segments.push_back(firstNearer ? first : lastSegment);
        segments.push_back(firstNearer ? lastSegment : first);
      } else {
        segments.push_back(onFirst ? first : lastSegment);
      }
    }
  }
  object->close();
  return segments;
}

// Records the hits of every candidate; false at the first candidate whose
// block definition cannot be opened. Of a candidate's segments the first
// that meets the outline is the one recorded.
bool collectCandidates(const ads_name ss, long count, const BlockAtOldPlace& block,
                       const AcGeVector2d& d, GapTable& table) {
  const AcGePoint2d oldPoint = toPoint2d(block.oldInsertion);
  for (long i = 0; i < count; ++i) {
    ads_name name;
    AcDbObjectId id;
    if (acedSSName(ss, i, name) != RTNORM || acdbGetObjectId(id, name) != RTNORM) {
      continue;
    }
    if (!isInLineWithPoint(id, block.oldInsertion)) {
      continue;
    }
    // The candidate is closed before the definition is walked for it.
    for (const AcGeLineSeg2d& segment : readCandidateSegments(id, oldPoint)) {
      const long before = gapPieceCount(table);
      if (!collectOutlineHits(block.definitionId, block.transform, d, id, segment, oldPoint,
                              table)) {
        return false;
      }
      if (gapPieceCount(table) > before) break;
    }
  }
  return true;
}

}  // namespace

const GapTable* activeGapTable() { return gGapTable; }

void rejoinAroundBlock(AcDbObjectId blockRefId, const AcGeVector2d* displacement) {
  // One analysis at a time: the rejoin operations it calls never start another.
  if (displacement == nullptr || gGapTable != nullptr) {
    return;
  }
  const AcGeVector2d d = *displacement;
  // A block that did not move in x-y (a MOVE by 0,0 or along z alone, or an
  // empty MOVE right after SELECT, whose block comes from the previous
  // selection set) still fills its gap: joining the pieces through it would
  // undo the cut.
  if (d.length() <= AcGeContext::gTol.equalPoint()) {
    return;
  }
  BlockAtOldPlace block;
  if (!readMovedBlock(blockRefId, d, block)) {
    return;
  }
  ads_name ss;
  long count = 0;
  if (!selectCrossingPieces(block, ss, count)) {
    return;
  }
  {
    GapTable table = makeGapTable(count);
    ActiveTable active(&table);
    // No rejoin runs before every candidate has been tested: the rejoins
    // open the pieces for write and change or delete them.
    if (collectCandidates(ss, count, block, d, table)) {
      dispatchGapPieces(table);
    }
  }
  acedSSFree(ss);
}
