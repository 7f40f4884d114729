// The cut pieces found at one moved block's old place.
#pragma once

#include <vector>

#include "host/arx.h"

// One cut piece that ends on the moved block's outline at its old place.
struct GapPiece {
  AcDbObjectId entityId;     // the LINE or LWPOLYLINE piece
  AcGePoint2d segmentStart;  // its candidate segment in world x-y: a LINE whole,
  AcGePoint2d segmentEnd;    // or a polyline's first or last segment as a chord
  AcGePoint2d blockPoint;    // the block's old insertion point, the same in every record
  bool available = true;     // false once handed to a rejoin operation
};

// The ordered records of one gap analysis. It starts with room for four
// records per selected entity and grows when a candidate adds more: a block
// whose entities meet at one point can yield more hits than that, and no hit
// may be dropped or written past the room the table has.
struct GapTable {
  std::vector<GapPiece> pieces;  // in the order the hits were found
};

// A table with room for four records per selected entity, and no record.
// A count of zero or less gives a table without room, which still grows.
GapTable makeGapTable(long selectedCount);

// Appends one record at the end, growing the room first when it is full.
void appendGapPiece(GapTable& table, const GapPiece& piece);

// Number of records in the table.
long gapPieceCount(const GapTable& table);
