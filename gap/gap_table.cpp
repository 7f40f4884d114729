#include "gap/gap_table.h"

GapTable makeGapTable(long selectedCount) {
  GapTable table;
  if (selectedCount > 0) {
    table.pieces.reserve(static_cast<std::size_t>(selectedCount) * 4);
  }
  return table;
}

void appendGapPiece(GapTable& table, const GapPiece& piece) {
  // The vector doubles its room when full: a record is never dropped, never
  // written past the room, and those present keep their order.
  table.pieces.push_back(piece);
}

long gapPieceCount(const GapTable& table) { return static_cast<long>(table.pieces.size()); }
