// The geometry of the entities the host carries as records, for the plot.
#pragma once

#include <vector>

#include "host/db/entity.h"

// The world pieces of an entity the host carries as
// a record, endless ones (rays, construction lines) left out; empty for any
// other entity and for one drawn through a block.
struct HOST_API HostPiece {
  bool conic = false;
  AcGePoint3d a, b;  // a segment's ends (a == b: a point)
  AcGePoint3d c;     // a conic's centre and axes: c + u cos t + v sin t
  AcGeVector3d u, v;
  double t0 = 0.0, span = 0.0;
};
HOST_API std::vector<HostPiece> hostRecordPieces(const AcDbEntity& ent);
// The block a dimension or a table is drawn through; null for any other entity.
HOST_API AcDbObjectId hostDrawnBlock(const AcDbEntity& ent);
