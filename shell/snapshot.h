// Where each moved block stood before MOVE: the insertion-point record.
#pragma once

// XData application of the insertion-point record on every block reference:
// 1001 with this name, then 1010 with the insertion point (x, y, z, world).
inline constexpr const char* kInsertionPointApp = "TarvixLinmendSaveBlockInsertionPoint";

// At MOVE start: writes the current insertion point of every block reference
// of the drawing onto it as its record, replacing the record it had. Stops at
// the first block reference it cannot open for read or upgrade to write; those
// before it carry the new record, it and those after keep their old one.
// Closes what it opened and releases every list and the selection set.
void snapshotInsertionPoints();

// At MOVE end, unless rejoining is switched off: for each block reference of
// the previous selection set, in its order, reads the record back and calls
// rejoinAroundBlock with the displacement from its current insertion point to
// the recorded one (x and y only). Stops at the first one it cannot open or
// whose record (or its 1010 group) is missing. Releases everything it acquired.
void processMovedBlocks();
