// dispatchGapPieces: repeats collapsed, collinear alike pieces joined in
// pairs, lone pieces extended to the block's old insertion point.
#include "gap/dispatch.h"

#include "tests/module/fixtures.h"

using namespace fixtures;

namespace {

// Draws LINEs in a fresh drawing, puts records for them into a gap table in a chosen order, runs
// dispatchGapPieces over it and reads the drawing back. Most of the behaviour is checked by one
// list of cases that covers joins, extensions and repeated records. Separate tests check the order
// of the records that remain, a collinear line and polyline, and an empty table. The records share
// kBlock as block point, so a lone piece is expected to grow to (5,0). The Drawing has to exist
// before any line is added, and it stays alive until the last read.
class DispatchTest : public ModuleTest {};

// Halfway across the gap between (4,0) and (6,0), so the outcomes can be told apart: an extended
// piece ends at x = 5, a joined one runs from 0 to 10.
const AcGePoint2d kBlock(5, 0);

// Takes the ends from the drawn LINE and drops z, so the record agrees with the drawing. It starts
// out available, the state that the dispatch has to clear.
GapPiece pieceOf(AcDbObjectId id) {
  const LineEnds ends = readLine(id);
  return GapPiece{id, {ends.start.x, ends.start.y}, {ends.end.x, ends.end.y}, kBlock, true};
}

// The constructor lets a case leave out the properties; only a piece that must differ from its
// neighbour names them.
struct Piece {
  Piece(AcGePoint2d s, AcGePoint2d e, Props p = {}) : start(s), end(e), props(std::move(p)) {}
  AcGePoint2d start, end;
  Props props;
};

struct DispatchCase {
  const char* name;
  std::vector<Piece> pieces;
  std::vector<int> records;  // indexes into pieces, in table order
  // Expected afterwards, per piece: its ends, or erased.
  std::vector<std::optional<std::pair<AcGePoint2d, AcGePoint2d>>> expected;
};

TEST_F(DispatchTest, PairsAndExtensions) {
  using Ends = std::optional<std::pair<AcGePoint2d, AcGePoint2d>>;
  // Wraps the pair in an optional, so that std::nullopt in the same list can stand for an erased
  // piece.
  auto ends = [](AcGePoint2d a, AcGePoint2d b) { return Ends(std::pair{a, b}); };
  // Each set differs from the default Props in one field only: red in the colour, other in the
  // layer, dashed in the linetype. A refused join therefore shows that this single property is
  // enough to keep two pieces apart.
  const Props red{"0", 1, "ByLayer"}, other{"Other", 256, "ByLayer"}, dashed{"0", 256, "DASHED"};
  const std::vector<DispatchCase> cases = {
      {"one cut line: joined into the earlier record's piece",
       {{{0, 0}, {4, 0}}, {{6, 0}, {10, 0}}},
       {0, 1},
       {ends({0, 0}, {10, 0}), std::nullopt}},
      {"table order decides which piece survives",
       {{{0, 0}, {4, 0}}, {{6, 0}, {10, 0}}},
       {1, 0},
       {std::nullopt, ends({0, 0}, {10, 0})}},
      {"a lone piece is extended", {{{0, 0}, {4, 0}}}, {0}, {ends({0, 0}, {5, 0})}},
      {"two crossing lines: each piece joined with its own partner",
       {{{0, 0}, {4, 0}}, {{5, -5}, {5, -1}}, {{6, 0}, {10, 0}}, {{5, 1}, {5, 5}}},
       {0, 1, 2, 3},
       {ends({0, 0}, {10, 0}), ends({5, -5}, {5, 5}), std::nullopt, std::nullopt}},
      {"different layers: both extended",
       {{{0, 0}, {4, 0}}, {{6, 0}, {10, 0}, other}},
       {0, 1},
       {ends({0, 0}, {5, 0}), ends({5, 0}, {10, 0})}},
      {"different colours: both extended",
       {{{0, 0}, {4, 0}}, {{6, 0}, {10, 0}, red}},
       {0, 1},
       {ends({0, 0}, {5, 0}), ends({5, 0}, {10, 0})}},
      {"different linetypes: both extended",
       {{{0, 0}, {4, 0}}, {{6, 0}, {10, 0}, dashed}},
       {0, 1},
       {ends({0, 0}, {5, 0}), ends({5, 0}, {10, 0})}},
      // A with B makes A (0,0)-(10,0); A with C then grows A over C: every
      // join spans both pieces as they are at that moment.
      {"three collinear: A with B, then A with C",
       {{{0, 0}, {4, 0}}, {{6, 0}, {10, 0}}, {{10, 0}, {12, 0}}},
       {0, 1, 2},
       {ends({0, 0}, {12, 0}), std::nullopt, std::nullopt}},
      {"three collinear, the far piece first: A with C, then A with B absorbed",
       {{{0, 0}, {4, 0}}, {{4.5, 0}, {5.5, 0}}, {{6, 0}, {10, 0}}},
       {0, 2, 1},
       {ends({0, 0}, {10, 0}), std::nullopt, std::nullopt}},
      {"repeats collapse: a piece is never its own partner",
       {{{0, 0}, {4, 0}}, {{6, 0}, {10, 0}}},
       {0, 0, 1, 1, 0},
       {ends({0, 0}, {10, 0}), std::nullopt}},
      {"repeats of one piece collapse to an extension",
       {{{0, 0}, {4, 0}}},
       {0, 0, 0},
       {ends({0, 0}, {5, 0})}},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing drawing;
    std::vector<AcDbObjectId> ids;
    for (const Piece& p : c.pieces) ids.push_back(drawing.addLine(p.start, p.end, p.props));
    GapTable table = makeGapTable(static_cast<long>(ids.size()));
    // The same index may come up several times: {0, 0, 1, 1, 0} gives five records for two lines.
    for (int r : c.records) appendGapPiece(table, pieceOf(ids[r]));
    dispatchGapPieces(table);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      SCOPED_TRACE(i);
      if (!c.expected[i]) {
        EXPECT_TRUE(isErased(ids[i]));
        continue;
      }
      EXPECT_FALSE(isErased(ids[i]));
      const LineEnds e = readLine(ids[i]);
      // Start and end are compared separately, so the direction of a piece counts: (6,0)-(10,0)
      // extended to (5,0) has to move its start and keep its end.
      EXPECT_TRUE(samePoint(AcGePoint2d(e.start.x, e.start.y), c.expected[i]->first))
          << text(e.start);
      EXPECT_TRUE(samePoint(AcGePoint2d(e.end.x, e.end.y), c.expected[i]->second)) << text(e.end);
    }
    // No record left in the table may stay available, whether its piece was joined, absorbed or
    // extended.
    for (const GapPiece& piece : table.pieces) EXPECT_FALSE(piece.available);
    expectHostCountersZero();
  }
}

TEST_F(DispatchTest, RepeatsAreRemovedFromTheTableInOrder) {
  Drawing drawing;
  const AcDbObjectId a = drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
  const AcDbObjectId b = drawing.addLine(AcGePoint2d(5, -5), AcGePoint2d(5, -1));
  GapTable table = makeGapTable(2);
  // First appearances give b, a. Line a is drawn first but listed second, so the expected order
  // follows the table and not the drawing. The two lines are perpendicular and cannot be joined.
  for (AcDbObjectId id : {b, a, b, a, a}) appendGapPiece(table, pieceOf(id));
  dispatchGapPieces(table);
  ASSERT_EQ(gapPieceCount(table), 2);
  EXPECT_EQ(table.pieces[0].entityId, b);
  EXPECT_EQ(table.pieces[1].entityId, a);
}

TEST_F(DispatchTest, LineAndPolylineAreDeclinedAndNotExtended) {
  Drawing drawing;
  const AcDbObjectId line = drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
  const AcDbObjectId pline = drawing.addPolyline({{{6, 0}}, {{10, 0}}});
  const std::string before = describeModelSpace(drawing);
  GapTable table = makeGapTable(2);
  appendGapPiece(table, pieceOf(line));
  // Written out by hand because pieceOf reads LINEs only. The polyline lies on the line's own axis
  // across the gap, so geometry alone would make the two partners.
  appendGapPiece(table, GapPiece{pline, {6, 0}, {10, 0}, kBlock, true});
  dispatchGapPieces(table);
  EXPECT_EQ(describeModelSpace(drawing), before);
  // The declined pair is used up all the same. Were the line still available, it would count as a
  // lone piece and grow from (4,0) to (5,0).
  EXPECT_FALSE(table.pieces[0].available);
  EXPECT_FALSE(table.pieces[1].available);
}

TEST_F(DispatchTest, EmptyTableDoesNothing) {
  Drawing drawing;
  // This line is in the drawing but in no record, so the dispatch has no reason to touch it.
  drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
  const std::string before = describeModelSpace(drawing);
  GapTable table = makeGapTable(0);
  dispatchGapPieces(table);
  EXPECT_EQ(describeModelSpace(drawing), before);
}

}  // namespace
