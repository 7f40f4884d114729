// The gap analysis for one moved block reference.
#pragma once

#include "gap/gap_table.h"
#include "host/arx.h"

// Closes the gaps the block reference left at its old place (its current
// insertion point plus `displacement`): selects the LINEs and LWPOLYLINEs
// crossing the block's extents there, keeps those in line with the old
// insertion point, records the pieces that end on the block's geometry and
// hands the table to dispatchGapPieces. Ends without effect when the
// displacement's length is within the global point tolerance (the block did
// not move in x-y), when the block
// reference cannot be opened for write or is none, when its extents cannot
// be computed, when the selection is empty or fails, and, without
// dispatching anything, at the first candidate whose block definition cannot
// be opened. Reports and prints nothing; every object, list and selection set
// acquired is released on every path.
void rejoinAroundBlock(AcDbObjectId blockRefId, const AcGeVector2d* displacement);

// The table of the analysis now running, or null between analyses: the one
// module-level slot through which it is reachable while the call runs.
const GapTable* activeGapTable();
