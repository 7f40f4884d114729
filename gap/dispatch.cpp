#include "gap/dispatch.h"

#include <cstddef>

#include "rejoin/extend.h"
#include "rejoin/property_match.h"
#include "rejoin/rejoin_pair.h"

namespace {

bool isRepeat(const GapPiece& a, const GapPiece& b) {
  return a.entityId == b.entityId && a.segmentStart == b.segmentStart &&
         a.segmentEnd == b.segmentEnd;
}

// One candidate yields one record per block entity it touched; keeping the
// first of each group leaves one record per cut piece, so that a piece is
// never paired with itself.
void removeRepeats(GapTable& table) {
  std::vector<GapPiece>& pieces = table.pieces;
  std::vector<bool> repeat(pieces.size(), false);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (repeat[i]) continue;
    for (std::size_t j = 0; j < pieces.size(); ++j) {
      if (j != i && !repeat[j] && isRepeat(pieces[i], pieces[j])) repeat[j] = true;
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!repeat[i]) pieces[kept++] = pieces[i];
  }
  pieces.resize(kept);
}

bool areCollinear(const GapPiece& a, const GapPiece& b) {
  const AcGeLineSeg2d sa(a.segmentStart, a.segmentEnd);
  const AcGeLineSeg2d sb(b.segmentStart, b.segmentEnd);
  return sa.isColinearTo(sb, AcGeContext::gTol);
}

void extendAlone(GapPiece& piece) {
  extendToPoint(piece.entityId, piece.blockPoint);
  piece.available = false;
}

// A is not dropped from the scan once it has a partner: every further
// collinear, alike record is joined with it too, in table order.
void pairFrom(std::vector<GapPiece>& pieces, std::size_t a) {
  bool partnered = false;
  for (std::size_t b = 0; b < pieces.size(); ++b) {
    if (b == a || !pieces[b].available) continue;
    if (areCollinear(pieces[a], pieces[b]) &&
        propertiesMatch(pieces[a].entityId, pieces[b].entityId)) {
      rejoinPair(pieces[a].entityId, pieces[b].entityId, pieces[a].blockPoint);
      pieces[a].available = false;
      pieces[b].available = false;
      partnered = true;
    }
  }
  if (!partnered) extendAlone(pieces[a]);
}

}  // namespace

void dispatchGapPieces(GapTable& table) {
  if (table.pieces.empty()) return;
  if (table.pieces.size() == 1) {
    extendAlone(table.pieces[0]);
    return;
  }
  removeRepeats(table);
  if (table.pieces.size() == 1) {
    extendAlone(table.pieces[0]);
    return;
  }
  for (std::size_t a = 0; a < table.pieces.size(); ++a) {
    if (table.pieces[a].available) pairFrom(table.pieces, a);
  }
}
