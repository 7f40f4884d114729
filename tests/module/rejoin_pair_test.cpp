// rejoinPair: two cut pieces of one line joined across the gap into the first.
#include "rejoin/rejoin_pair.h"

#include "tests/module/fixtures.h"

using namespace fixtures;

namespace {

// Adds nothing to ModuleTest; it only gives the tests a common suite name. The tests follow one
// pattern: build two pieces in a new Drawing, call rejoinPair with their ids and the gap point,
// then read the first piece back. A join returns 1, changes the first piece in place and erases
// the second; a refusal returns 0 and must leave the drawing as it was.
class RejoinPairTest : public ModuleTest {};

// Midway between the piece ends used most often here, (4,0) and (6,0), so neither piece is nearer
// to it by distance: each end lies 1 away.
const AcGePoint2d kGap(5, 0);

// Start and end of both pieces as drawn, then the ends the first LINE must have afterwards. Start
// and end are compared separately, so a join that covers the right span but turns the first LINE
// round fails.
struct LinePairCase {
  const char* name;
  AcGePoint3d s1, e1, s2, e2;
  AcGePoint3d expectedStart, expectedEnd;
};

// Goes through the drawing directions of the two pieces. The first LINE keeps its own direction:
// drawn 4 to 0 and joined to 6..10 it becomes 10 to 0, not 0 to 10, because only the end at the
// gap moves and the far end stays put.
TEST_F(RejoinPairTest, LinesJoinFromFarEndToFarEnd) {
  const std::vector<LinePairCase> cases = {
      {"both drawn left to right",
       {0, 0, 0},
       {4, 0, 0},
       {6, 0, 0},
       {10, 0, 0},
       {0, 0, 0},
       {10, 0, 0}},
      {"first drawn backwards: its start moves",
       {4, 0, 0},
       {0, 0, 0},
       {6, 0, 0},
       {10, 0, 0},
       {10, 0, 0},
       {0, 0, 0}},
      {"second drawn backwards: its start is the far point",
       {0, 0, 0},
       {4, 0, 0},
       {10, 0, 0},
       {6, 0, 0},
       {0, 0, 0},
       {10, 0, 0}},
      // The moved end takes the second LINE's full point, z included.
      {"far point keeps its z", {0, 0, 1}, {4, 0, 1}, {6, 0, 3}, {10, 0, 3}, {0, 0, 1}, {10, 0, 3}},
  };
  // Each case gets its own Drawing, so an erased or changed piece cannot leak into the next case.
  for (const LinePairCase& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing drawing;
    const AcDbObjectId first = drawing.addLine(c.s1, c.e1);
    const AcDbObjectId second = drawing.addLine(c.s2, c.e2);
    // Taken before the call and compared after it, to show that the join edits the existing entity
    // rather than putting a new LINE in its place.
    AcDbHandle handleBefore = first.handle();
    // Cleared after the pieces are added, so that whatever the log holds later comes from
    // rejoinPair alone.
    hostClearEntUpdLog();
    EXPECT_EQ(rejoinPair(first, second, kGap), 1);
    const LineEnds joined = readLine(first);
    EXPECT_TRUE(samePoint(joined.start, c.expectedStart)) << text(joined.start);
    EXPECT_TRUE(samePoint(joined.end, c.expectedEnd)) << text(joined.end);
    EXPECT_TRUE(isErased(second));
    EXPECT_FALSE(isErased(first));
    EXPECT_EQ(first.handle(), handleBefore);
    // ASSERT rather than EXPECT, since the next line indexes the log and must not run on an empty
    // one. One entry means the first piece is updated once and the erased second not at all.
    ASSERT_EQ(hostEntUpdLog().size(), 1u);
    EXPECT_EQ(hostEntUpdLog()[0], first);
    expectHostCountersZero();
  }
}

// The vertices of both polylines and the points of the joined one, listed in the order in which
// the first piece must run after the splice.
struct SpliceCase {
  const char* name;
  std::vector<Vertex> first, second;
  std::vector<AcGePoint2d> expected;
};

// Covers the four ways in which two polylines can meet at the gap. Both gap vertices disappear:
// with ends at (4,0) and (6,0), one segment from (2,0) to (8,0) takes the place of the two end
// segments and the gap.
TEST_F(RejoinPairTest, PolylineSplicesByGapEnds) {
  // The first piece in both directions: forward has its last vertex at the gap, backward its
  // first.
  const std::vector<Vertex> forward = {{{0, 0}}, {{2, 0}}, {{4, 0}}};
  const std::vector<Vertex> backward = {{{4, 0}}, {{2, 0}}, {{0, 0}}};
  // The second piece in both directions. hookOut starts at the gap and hookIn ends there; the
  // corner at (8,0) makes a wrong order of the inserted vertices show up in the expected points.
  const std::vector<Vertex> hookOut = {{{6, 0}}, {{8, 0}}, {{8, 3}}};
  const std::vector<Vertex> hookIn = {{{8, 3}}, {{8, 0}}, {{6, 0}}};
  // The result keeps the first piece's direction. With backward the second piece goes in front, so
  // the list opens at (8,3); hookOut has to be reversed for that, while hookIn already runs the
  // right way. In the tie case (3,0) and (7,0) both lie 2 from the gap point, and it is (7,0) that
  // gives way.
  const std::vector<SpliceCase> cases = {
      {"end with start", forward, hookOut, {{0, 0}, {2, 0}, {8, 0}, {8, 3}}},
      {"end with end", forward, hookIn, {{0, 0}, {2, 0}, {8, 0}, {8, 3}}},
      {"start with start", backward, hookOut, {{8, 3}, {8, 0}, {2, 0}, {0, 0}}},
      {"start with end", backward, hookIn, {{8, 3}, {8, 0}, {2, 0}, {0, 0}}},
      // Equally far from the gap point: the tie goes to end.
      {"single segment tie goes to end", {{{3, 0}}, {{7, 0}}}, hookOut, {{3, 0}, {8, 0}, {8, 3}}},
  };
  for (const SpliceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing drawing;
    const AcDbObjectId first = drawing.addPolyline(c.first);
    const AcDbObjectId second = drawing.addPolyline(c.second);
    hostClearEntUpdLog();
    EXPECT_EQ(rejoinPair(first, second, kGap), 1);
    const PolylineShape joined = readPolyline(first);
    EXPECT_TRUE(samePoints(pointsOf(joined), c.expected)) << text(pointsOf(joined));
    EXPECT_TRUE(isErased(second));
    // Reads the second piece although it is erased: its vertices must still be those it was built
    // from, so a splice that has to reverse it may not do so in the entity itself.
    EXPECT_TRUE(samePoints(pointsOf(readPolyline(second)), pointsOf({c.second, false})))
        << "the second piece itself is not changed";
    ASSERT_EQ(hostEntUpdLog().size(), 1u);
    EXPECT_EQ(hostEntUpdLog()[0], first);
    expectHostCountersZero();
  }
}

// The ends that face each other across the gap are joined whichever side of
// the gap the block's insertion point lies on: a block whose base point lies
// off its outline, or a mirrored block whose outline lies on the point's
// other side. The joined LINE spans both pieces and is never shorter than
// either; pieces it already covers are only absorbed.
TEST_F(RejoinPairTest, LinesSpanBothPiecesWhereverTheGapPointLies) {
  // Like LinePairCase, but with a gap point for each case, because its position is what varies
  // here.
  struct Case {
    const char* name;
    AcGePoint3d s1, e1, s2, e2;
    AcGePoint2d gap;
    AcGePoint3d expectedStart, expectedEnd;
  };
  // The expected ends follow from the pieces, not from their distance to the gap point. With the
  // point at 12, the end of the second piece farthest from it is 6, and joining to that would give
  // 0..6; the right span is 0..10. Where the second reaches past both ends, 4.5..5.5 grows to
  // 0..10 and keeps the first's direction although the second runs from 10 to 0.
  const std::vector<Case> cases = {
      {"point beyond the first's gap end, first drawn backwards",
       {10, 0, 0},
       {4, 0, 0},
       {0, 0, 0},
       {2, 0, 0},
       {5, 0},
       {10, 0, 0},
       {0, 0, 0}},
      {"point before the gap (mirrored block)",
       {0, 0, 0},
       {5.5, 0, 0},
       {6.5, 0, 0},
       {10, 0, 0},
       {5, 0},
       {0, 0, 0},
       {10, 0, 0}},
      {"point beyond both pieces",
       {0, 0, 0},
       {4, 0, 0},
       {10, 0, 0},
       {6, 0, 0},
       {12, 0},
       {0, 0, 0},
       {10, 0, 0}},
      {"moved end keeps its z",
       {10, 0, 1},
       {4, 0, 1},
       {0, 0, 3},
       {2, 0, 3},
       {5, 0},
       {10, 0, 1},
       {0, 0, 3}},
      {"second covered by the first: the first stays",
       {0, 0, 0},
       {10, 0, 0},
       {4.5, 0, 0},
       {5.5, 0, 0},
       {5, 0},
       {0, 0, 0},
       {10, 0, 0}},
      {"overlapping pieces: their union",
       {0, 0, 0},
       {6, 0, 0},
       {4, 0, 0},
       {10, 0, 0},
       {5, 0},
       {0, 0, 0},
       {10, 0, 0}},
      {"middle piece first: it grows over the second",
       {4.5, 0, 0},
       {5.5, 0, 0},
       {0, 0, 0},
       {4, 0, 0},
       {5, 0},
       {0, 0, 0},
       {5.5, 0, 0}},
      {"second reaching past both ends: both move",
       {4.5, 0, 0},
       {5.5, 0, 0},
       {10, 0, 0},
       {0, 0, 0},
       {5, 0},
       {0, 0, 0},
       {10, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing drawing;
    const AcDbObjectId first = drawing.addLine(c.s1, c.e1);
    const AcDbObjectId second = drawing.addLine(c.s2, c.e2);
    const AcDbHandle handleBefore = first.handle();
    hostClearEntUpdLog();
    EXPECT_EQ(rejoinPair(first, second, c.gap), 1);
    const LineEnds joined = readLine(first);
    EXPECT_TRUE(samePoint(joined.start, c.expectedStart)) << text(joined.start);
    EXPECT_TRUE(samePoint(joined.end, c.expectedEnd)) << text(joined.end);
    EXPECT_TRUE(isErased(second));
    EXPECT_EQ(first.handle(), handleBefore);
    // Holds for the covered case too: the first LINE keeps its ends there, yet one update is still
    // logged for it.
    ASSERT_EQ(hostEntUpdLog().size(), 1u);
    EXPECT_EQ(hostEntUpdLog()[0], first);
    expectHostCountersZero();
  }
}

// Polylines likewise: the ends spliced are the ones that face each other,
// found from the pieces themselves; a second piece lying along the first's
// straight run is absorbed and the first left as it is.
TEST_F(RejoinPairTest, PolylinesSpliceTheEndsThatFaceEachOther) {
  // The gap point is given for each case, since the splice must come out right even when the point
  // lies outside both pieces.
  struct Case {
    const char* name;
    std::vector<Vertex> first, second;
    AcGePoint2d gap;
    std::vector<AcGePoint2d> expected;
  };
  // In the first case the point at 12 is nearest to the first piece's end at 10, but the ends that
  // face each other are 4 and 2; those two are dropped, leaving 0, 1, 7, 10. Overlapping pieces
  // work the same way: 8 and 4 go, leaving 0, 2, 6, 10. A covered second piece adds no vertices,
  // even when it lies across a vertex of the first, as 4.5..5.5 does across 5.
  const std::vector<Case> cases = {
      {"point beyond both pieces, on the first's side",
       {{{4, 0}}, {{7, 0}}, {{10, 0}}},
       {{{0, 0}}, {{1, 0}}, {{2, 0}}},
       {12, 0},
       {{0, 0}, {1, 0}, {7, 0}, {10, 0}}},
      {"point beyond the second piece",
       {{{0, 0}}, {{2, 0}}, {{4, 0}}},
       {{{6, 0}}, {{7, 0}}},
       {8, 0},
       {{0, 0}, {2, 0}, {7, 0}}},
      {"second covered by the first's run",
       {{{0, 0}}, {{2, 0}}, {{10, 0}}},
       {{{4.5, 0}}, {{5.5, 0}}},
       {5, 0},
       {{0, 0}, {2, 0}, {10, 0}}},
      {"second covered by a run of several segments",
       {{{0, 0}}, {{5, 0}}, {{10, 0}}},
       {{{4.5, 0}}, {{5.5, 0}}},
       {5, 0},
       {{0, 0}, {5, 0}, {10, 0}}},
      {"overlapping pieces: their union",
       {{{0, 0}}, {{2, 0}}, {{8, 0}}},
       {{{4, 0}}, {{6, 0}}, {{10, 0}}},
       {5, 0},
       {{0, 0}, {2, 0}, {6, 0}, {10, 0}}},
      {"middle piece first",
       {{{4.5, 0}}, {{5.5, 0}}},
       {{{0, 0}}, {{2, 0}}, {{4, 0}}},
       {5, 0},
       {{0, 0}, {2, 0}, {5.5, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing drawing;
    const AcDbObjectId first = drawing.addPolyline(c.first);
    const AcDbObjectId second = drawing.addPolyline(c.second);
    hostClearEntUpdLog();
    EXPECT_EQ(rejoinPair(first, second, c.gap), 1);
    const PolylineShape joined = readPolyline(first);
    EXPECT_TRUE(samePoints(pointsOf(joined), c.expected)) << text(pointsOf(joined));
    EXPECT_TRUE(isErased(second));
    ASSERT_EQ(hostEntUpdLog().size(), 1u);
    EXPECT_EQ(hostEntUpdLog()[0], first);
    expectHostCountersZero();
  }
}

// The reversed second piece must keep its path: every arc bulges to the same
// side at the same midpoint and every taper runs the same way along the way.
TEST_F(RejoinPairTest, ReversingSplicesFollowTheSecondPiecesPath) {
  // A straight end at the gap, an arc, then a tapered segment.
  const std::vector<Vertex> away = {{{6, 0}}, {{8, 0}, 0.4}, {{10, 2}, 0.0, 0.2, 0.6}, {{12, 2}}};
  // The same path as away, run from the other end. A vertex holds the values of the segment it
  // starts, so reversing moves them to the segment's other vertex: bulge 0.4 at (8,0) becomes -0.4
  // at (10,2), and widths 0.2 to 0.6 at (10,2) become 0.6 to 0.2 at (12,2).
  const std::vector<Vertex> toward = {
      {{12, 2}, 0.0, 0.6, 0.2}, {{10, 2}, -0.4}, {{8, 0}}, {{6, 0}}};
  struct Case {
    const char* name;
    std::vector<Vertex> first, second;
    std::vector<AcGePoint2d> expected;
  };
  // Only the two pairings that force a reversal. In start with start, the second piece begins at
  // the gap but has to lead into the first, so it is inserted backwards in front; in end with end,
  // it is appended backwards.
  const std::vector<Case> cases = {
      {"start with start",
       {{{4, 0}}, {{2, 0}}, {{0, 0}}},
       away,
       {{12, 2}, {10, 2}, {8, 0}, {2, 0}, {0, 0}}},
      {"end with end",
       {{{0, 0}}, {{2, 0}}, {{4, 0}}},
       toward,
       {{0, 0}, {2, 0}, {8, 0}, {10, 2}, {12, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing drawing;
    const AcDbObjectId first = drawing.addPolyline(c.first);
    const AcDbObjectId second = drawing.addPolyline(c.second);
    ASSERT_EQ(rejoinPair(first, second, kGap), 1);
    const PolylineShape joined = readPolyline(first);
    // Checked with ASSERT because the search below finds segments by their points and would say
    // little about a joined shape with other vertices.
    ASSERT_TRUE(samePoints(pointsOf(joined), c.expected)) << text(pointsOf(joined));

    // Each segment of the second piece, found in the joined one by its end
    // points in either direction, must have the same arc midpoint and the
    // same width at each of its two points.
    const std::vector<Vertex>& b = c.second;
    const std::vector<Vertex>& j = joined.vertices;
    int matched = 0;
    // Runs over segments, not vertices, so it stops one short of the size: four vertices make
    // three segments, and the last vertex starts none in an open piece.
    for (std::size_t i = 0; i + 1 < b.size(); ++i) {
      for (std::size_t t = 0; t + 1 < j.size(); ++t) {
        const bool same =
            samePoint(j[t].point, b[i].point) && samePoint(j[t + 1].point, b[i + 1].point);
        const bool reversed =
            samePoint(j[t].point, b[i + 1].point) && samePoint(j[t + 1].point, b[i].point);
        // The segment (6,0)-(8,0) gets no partner here, because (6,0) is dropped by the splice.
        if (!same && !reversed) continue;
        ++matched;
        // Compares midpoints rather than bulges, because a correctly reversed arc has the opposite
        // sign. Bulge 0.4 from (8,0) to (10,2) and -0.4 from (10,2) to (8,0) pass through the same
        // midpoint; a sign left unflipped would put it on the other side of the chord.
        EXPECT_TRUE(samePoint(bulgeMidpoint(j[t].point, j[t + 1].point, j[t].bulge),
                              bulgeMidpoint(b[i].point, b[i + 1].point, b[i].bulge)))
            << "segment " << i << " of the second piece changed its arc";
        // Reads the joined width that lies at b[i].point: the start width when the segment runs
        // the same way, the end width when it is reversed. A taper of 0.2 to 0.6 must therefore
        // still be 0.2 at (10,2) whichever way it is stored.
        const double widthAtFirst = same ? j[t].startWidth : j[t].endWidth;
        const double widthAtSecond = same ? j[t].endWidth : j[t].startWidth;
        EXPECT_DOUBLE_EQ(widthAtFirst, b[i].startWidth) << "segment " << i;
        EXPECT_DOUBLE_EQ(widthAtSecond, b[i].endWidth) << "segment " << i;
      }
    }
    // The arc and the taper are both carried over; the straight gap segment is not.
    EXPECT_EQ(matched, 2);
    expectHostCountersZero();
  }
}

TEST_F(RejoinPairTest, NonReversingSpliceKeepsTheSecondPiecesValues) {
  Drawing drawing;
  // Starts at the gap, while the second piece ends there, so the second's vertices can go in front
  // in the order they already have, with no sign or width to swap.
  const AcDbObjectId first = drawing.addPolyline({{{4, 0}}, {{2, 0}}, {{0, 0}}});
  // start with end: B[0], B[1] are inserted with their own values, and the
  // bridge (from B[1]) takes those of the second piece's segment next to the gap.
  const AcDbObjectId second =
      drawing.addPolyline({{{8, 3}, -0.5, 0.1, 0.2}, {{8, 0}, 0.0, 0.3, 0.4}, {{6, 0}}});
  ASSERT_EQ(rejoinPair(first, second, kGap), 1);
  const PolylineShape joined = readPolyline(first);
  // The joined vertices are (8,3), (8,0), (2,0), (0,0); the size is asserted first because the
  // checks below index into them.
  ASSERT_EQ(joined.vertices.size(), 4u);
  // Compared exactly, without a tolerance: these values are to be taken over as they are, not
  // calculated.
  EXPECT_EQ(joined.vertices[0].bulge, -0.5);
  EXPECT_EQ(joined.vertices[0].startWidth, 0.1);
  EXPECT_EQ(joined.vertices[0].endWidth, 0.2);
  // Vertex 1 is (8,0), which now starts the bridge to (2,0). The widths 0.3 and 0.4 come from the
  // segment (8,0)-(6,0) that the bridge replaces.
  EXPECT_EQ(joined.vertices[1].startWidth, 0.3);
  EXPECT_EQ(joined.vertices[1].endWidth, 0.4);
}

// In end with end the second piece's run ends the first piece; its last
// vertex starts the closing segment, which keeps the first piece's values.
TEST_F(RejoinPairTest, ReversedRunKeepsTheClosingSegmentsValues) {
  Drawing drawing;
  // Closed, so its last vertex (4,0) starts the segment back to (0,-3), and the widths 0.7 and 0.9
  // belong to that segment. The vertex (4,0) itself is dropped by the splice, so the values need a
  // new vertex to carry them.
  const AcDbObjectId first =
      drawing.addPolyline({{{0, -3}}, {{0, 0}}, {{2, 0}}, {{4, 0}, 0.0, 0.7, 0.9}}, true);
  const AcDbObjectId second = drawing.addPolyline({{{8, 3}, 0.0, 0.1, 0.2}, {{8, 0}}, {{6, 0}}});
  ASSERT_EQ(rejoinPair(first, second, kGap), 1);
  const PolylineShape joined = readPolyline(first);
  ASSERT_TRUE(samePoints(pointsOf(joined), {{0, -3}, {0, 0}, {2, 0}, {8, 0}, {8, 3}}))
      << text(pointsOf(joined));
  EXPECT_TRUE(joined.closed);
  // Vertex 4 is (8,3), now the last one and the start of the closing segment to (0,-3). Its own
  // widths 0.1 and 0.2 described the segment to (8,0), so they belong on vertex 3 after the
  // reversal.
  EXPECT_EQ(joined.vertices[4].startWidth, 0.7);
  EXPECT_EQ(joined.vertices[4].endWidth, 0.9);
  // (8,0) starts the reversed segment (8,0)->(8,3): widths swapped.
  EXPECT_EQ(joined.vertices[3].startWidth, 0.2);
  EXPECT_EQ(joined.vertices[3].endWidth, 0.1);
}

// The closed flag must survive the change of vertices. The closing segment, which ran from (4,0)
// back to (0,0), now runs from (8,3), the new last vertex.
TEST_F(RejoinPairTest, ClosedFirstPieceStaysClosed) {
  Drawing drawing;
  const AcDbObjectId first = drawing.addPolyline({{{0, 0}}, {{2, 0}}, {{4, 0}}}, true);
  const AcDbObjectId second = drawing.addPolyline({{{6, 0}}, {{8, 0}}, {{8, 3}}});
  ASSERT_EQ(rejoinPair(first, second, kGap), 1);
  const PolylineShape joined = readPolyline(first);
  EXPECT_TRUE(joined.closed);
  EXPECT_TRUE(samePoints(pointsOf(joined), {{0, 0}, {2, 0}, {8, 0}, {8, 3}}))
      << text(pointsOf(joined));
}

TEST_F(RejoinPairTest, DeclinedPairsLeaveTheDrawingUnchanged) {
  // Each case builds its pair through a function, because the ids exist only inside the Drawing
  // that the loop creates for it.
  struct Case {
    const char* name;
    std::function<std::pair<AcDbObjectId, AcDbObjectId>(Drawing&)> make;
  };
  // Apart from the property a case is about, the pairs are mostly ones that would join, lying on y
  // = 0 with ends at (4,0) and (6,0), so a refusal can be put down to that property.
  const std::vector<Case> cases = {
      {"same id twice",
       [](Drawing& d) {
         const AcDbObjectId a = d.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
         return std::make_pair(a, a);
       }},
      {"LINE with polyline",
       [](Drawing& d) {
         return std::make_pair(d.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0)),
                               d.addPolyline({{{6, 0}}, {{10, 0}}}));
       }},
      {"different layers",
       [](Drawing& d) {
         return std::make_pair(
             d.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0), {"A", 256, "ByLayer"}),
             d.addLine(AcGePoint2d(6, 0), AcGePoint2d(10, 0), {"B", 256, "ByLayer"}));
       }},
      // Two polylines handed straight to rejoinPair, unlike in one property each.
      {"polylines on different layers",
       [](Drawing& d) {
         d.addLayer("A");
         d.addLayer("B");
         return std::make_pair(d.addPolyline({{{0, 0}}, {{4, 0}}}, false, {"A", 256, "ByLayer"}),
                               d.addPolyline({{{6, 0}}, {{10, 0}}}, false, {"B", 256, "ByLayer"}));
       }},
      {"polylines of different colours",
       [](Drawing& d) {
         return std::make_pair(d.addPolyline({{{0, 0}}, {{4, 0}}}, false, {"0", 1, "ByLayer"}),
                               d.addPolyline({{{6, 0}}, {{10, 0}}}, false, {"0", 3, "ByLayer"}));
       }},
      {"polylines of different linetypes",
       [](Drawing& d) {
         d.addLinetype("DASHED");
         return std::make_pair(d.addPolyline({{{0, 0}}, {{4, 0}}}),
                               d.addPolyline({{{6, 0}}, {{10, 0}}}, false, {"0", 256, "DASHED"}));
       }},
      {"polyline with the gap point on neither end line",
       [](Drawing& d) {
         // The second piece's end segment lies on y = 1, so its line passes the gap point (5,0) at
         // a distance of 1, although the first piece's line goes through it.
         return std::make_pair(d.addPolyline({{{0, 0}}, {{2, 0}}, {{4, 0}}}),
                               d.addPolyline({{{6, 1}}, {{8, 1}}, {{8, 3}}}));
       }},
      {"polyline with one vertex",
       [](Drawing& d) {
         // A single vertex has no segment, and so no direction along which it could meet the first
         // piece.
         return std::make_pair(d.addPolyline({{{0, 0}}, {{2, 0}}, {{4, 0}}}),
                               d.addPolyline({{{6, 0}}}));
       }},
      {"circle pair",
       [](Drawing& d) {
         return std::make_pair(
             d.addToModelSpace(new AcDbCircle(AcGePoint3d(0, 0, 0), AcGeVector3d::kZAxis, 1)),
             d.addToModelSpace(new AcDbCircle(AcGePoint3d(9, 0, 0), AcGeVector3d::kZAxis, 1)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing drawing;
    const auto [first, second] = c.make(drawing);
    // A text of the whole model space, compared again after the call, so a change to either piece
    // or an added entity shows up without a check for each property.
    const std::string before = describeModelSpace(drawing);
    hostClearEntUpdLog();
    EXPECT_EQ(rejoinPair(first, second, kGap), 0);
    EXPECT_EQ(describeModelSpace(drawing), before);
    EXPECT_TRUE(hostEntUpdLog().empty());
    // With the same id passed twice, this check and the next look at one object; they catch a join
    // that would erase the very piece it extends.
    EXPECT_FALSE(isErased(first));
    EXPECT_FALSE(isErased(second));
    expectHostCountersZero();
  }
}

// A pair that would otherwise join is refused because a piece cannot be opened. The first must
// then stay as it was, since extending it while the second remains would leave two overlapping
// pieces.
TEST_F(RejoinPairTest, UnopenablePiecesLeaveTheDrawingUnchanged) {
  Drawing drawing;
  const AcDbObjectId first = drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
  const AcDbObjectId second = drawing.addLine(AcGePoint2d(6, 0), AcGePoint2d(10, 0));
  AcDbObject* holder = nullptr;
  // An object open for read cannot be opened for write, so holding the second piece here makes the
  // attempt to erase it fail.
  ASSERT_EQ(acdbOpenAcDbObject(holder, second, AcDb::kForRead), Acad::eOk);
  EXPECT_EQ(rejoinPair(first, second, kGap), 0);
  // The one open object is holder's own; a count of 2 would mean that rejoinPair opened the first
  // piece and returned without closing it.
  EXPECT_EQ(hostCounters().openObjects, 1) << "first left open";
  // Released before the next call, so that the null id is the only reason left for that call to
  // fail.
  holder->close();
  EXPECT_EQ(rejoinPair(AcDbObjectId::kNull, second, kGap), 0);
  EXPECT_TRUE(samePoint(readLine(first).end, AcGePoint3d(4, 0, 0)));
  EXPECT_FALSE(isErased(second));
}

}  // namespace
