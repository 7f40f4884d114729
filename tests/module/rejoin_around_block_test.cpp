// rejoinAroundBlock: the whole gap analysis of one moved block.
#include "gap/candidates.h"

#include "host/ed/command_line.h"
#include "tests/module/fixtures.h"

using namespace fixtures;

namespace {

class RejoinAroundBlockTest : public ModuleTest {};

// The outline a cut line ends on: a square of LINEs with half-side 1, a
// closed bulged polyline, a circle, an arc and an elliptical arc, all meeting
// the x axis at (+-1, 0) so one piece end touches several of them.
std::vector<AcDbEntity*> fullOutline() {
  std::vector<AcDbEntity*> entities = squareOfLines(1.0);
  entities.push_back(
      Drawing::newPolyline({{{-1, -1}}, {{1, -1}, 0.2}, {{1, 1}}, {{-1, 1}, 0.2}}, true));
  entities.push_back(new AcDbCircle(AcGePoint3d(0, 0, 0), AcGeVector3d::kZAxis, 1.0));
  entities.push_back(new AcDbArc(AcGePoint3d(0, 0, 0), 1.0, -kPi / 4, kPi / 4));
  entities.push_back(new AcDbEllipse(AcGePoint3d(0, 0, 0), AcGeVector3d::kZAxis,
                                     AcGeVector3d(0, 2, 0), 0.5, kPi / 4, 3 * kPi / 4));
  return entities;
}

void moveBlock(AcDbObjectId ref, AcGeVector3d by) {
  ASSERT_TRUE(hostTranslateEntities({ref}, by).empty());
}

// The road of one MOVE: a LINE (0,0)-(10,0) cut into (0,0)-(4,0) and
// (6,0)-(10,0) around a block at (5,0), which is moved to (5,20).
struct Road {
  Drawing drawing;
  AcDbObjectId block, first, second;
  AcDbHandle firstHandle;
  Road() {
    block = drawing.insertBlock(drawing.addBlock("GAP", fullOutline()), AcGePoint3d(5, 0, 0));
    first = drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
    second = drawing.addLine(AcGePoint2d(6, 0), AcGePoint2d(10, 0));
    firstHandle = first.handle();
    moveBlock(block, AcGeVector3d(0, 20, 0));
  }
  void analyse() {
    const AcGeVector2d displacement(0, -20);
    rejoinAroundBlock(block, &displacement);
  }
};

TEST_F(RejoinAroundBlockTest, RoadOfOneMoveJoinsTheCutLine) {
  Road road;
  road.analyse();
  const LineEnds joined = readLine(road.first);
  EXPECT_TRUE(samePoint(joined.start, AcGePoint3d(0, 0, 0))) << text(joined.start);
  EXPECT_TRUE(samePoint(joined.end, AcGePoint3d(10, 0, 0))) << text(joined.end);
  EXPECT_EQ(road.first.handle(), road.firstHandle);
  EXPECT_TRUE(isErased(road.second));
  EXPECT_EQ(activeGapTable(), nullptr);
}

// The crossing window is handed to the selection in the current UCS: under
// a moved one, a turned one and one turned about a moved origin the road
// closes as it does under the world.
TEST_F(RejoinAroundBlockTest, RoadClosesUnderAnyCurrentUcs) {
  const double a = kPi / 6;
  struct Case {
    const char* what;
    AcGePoint3d origin;
    double angle;
  };
  const Case cases[] = {{"world", {0, 0, 0}, 0.0},
                        {"moved", {30, 40, 0}, 0.0},
                        {"turned", {0, 0, 0}, a},
                        {"turned about a moved origin", {30, 40, 0}, a},
                        {"turned a quarter", {-7, 3, 0}, kPi / 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Road road;
    ASSERT_EQ(
        road.drawing.db()->setUcs(c.origin, AcGeVector3d(std::cos(c.angle), std::sin(c.angle), 0),
                                  AcGeVector3d(-std::sin(c.angle), std::cos(c.angle), 0)),
        Acad::eOk);
    road.analyse();
    const LineEnds joined = readLine(road.first);
    EXPECT_TRUE(samePoint(joined.end, AcGePoint3d(10, 0, 0))) << text(joined.end);
    EXPECT_TRUE(isErased(road.second));
    expectHostCountersZero();
  }
}

TEST_F(RejoinAroundBlockTest, RotatedScaledBlockJoinsAndExtends) {
  // Inserted at (50,50), turned by 30 degrees and scaled 2: the outline meets
  // the block's own x axis 2 units either side of the insertion point.
  Drawing drawing;
  const double a = kPi / 6;
  const AcGeVector2d u(std::cos(a), std::sin(a)), v(-std::sin(a), std::cos(a));
  const AcGePoint2d at(50, 50);
  const AcDbObjectId block =
      drawing.insertBlock(drawing.addBlock("GAP", fullOutline()), AcGePoint3d(50, 50, 0), a, 2.0);
  const AcDbObjectId left = drawing.addLine(at - u * 9, at - u * 2);
  const AcDbObjectId right = drawing.addLine(at + u * 2, at + u * 9);
  // A lone piece along the block's y axis, ending on the scaled circle.
  const AcDbObjectId lone = drawing.addLine(at + v * 8, at + v * 2);
  moveBlock(block, AcGeVector3d(10, -7, 0));
  const AcGeVector2d displacement(-10, 7);
  rejoinAroundBlock(block, &displacement);

  const LineEnds joined = readLine(left);
  EXPECT_TRUE(samePoint(toPoint(joined.start), at - u * 9)) << text(joined.start);
  EXPECT_TRUE(samePoint(toPoint(joined.end), at + u * 9)) << text(joined.end);
  EXPECT_TRUE(isErased(right));
  const LineEnds extended = readLine(lone);
  EXPECT_TRUE(samePoint(toPoint(extended.end), at)) << text(extended.end);
}

TEST_F(RejoinAroundBlockTest, PolylineCandidateSegmentFacesTheBlock) {
  struct Case {
    const char* name;
    std::vector<Vertex> piece;
    std::vector<AcGePoint2d> expected;
  };
  const std::vector<Case> cases = {
      {"first segment faces the block", {{{4, 0}}, {{0, 0}}, {{0, 5}}}, {{5, 0}, {0, 0}, {0, 5}}},
      {"last segment faces the block", {{{0, 5}}, {{0, 0}}, {{4, 0}}}, {{0, 5}, {0, 0}, {5, 0}}},
      // Both end lines pass through the old insertion point; the first
      // segment is taken, and its end (4,0) lies on the outline.
      {"first segment wins when both are in line",
       {{{4, 0}}, {{0, 0}}, {{-3, 0}}},
       {{5, 0}, {0, 0}, {-3, 0}}},
      {"bulged first segment: not a candidate",
       {{{4, 0}, 0.3}, {{0, 0}}, {{0, 5}}},
       {{4, 0}, {0, 0}, {0, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing drawing;
    const AcDbObjectId block =
        drawing.insertBlock(drawing.addBlock("GAP", fullOutline()), AcGePoint3d(5, 0, 0));
    const AcDbObjectId piece = drawing.addPolyline(c.piece);
    moveBlock(block, AcGeVector3d(0, 20, 0));
    const AcGeVector2d displacement(0, -20);
    rejoinAroundBlock(block, &displacement);
    EXPECT_TRUE(samePoints(pointsOf(readPolyline(piece)), c.expected))
        << text(pointsOf(readPolyline(piece)));
    expectHostCountersZero();
  }
}

TEST_F(RejoinAroundBlockTest, CasesThatChangeNothing) {
  struct Case {
    const char* name;
    // Builds the drawing and returns the block reference to analyse.
    std::function<AcDbObjectId(Drawing&)> build;
  };
  auto outline = [](Drawing& d) { return d.addBlock("GAP", fullOutline()); };
  const std::vector<Case> cases = {
      {"no piece near the old place",
       [&](Drawing& d) {
         d.addLine(AcGePoint2d(30, 30), AcGePoint2d(40, 30));
         return d.insertBlock(outline(d), AcGePoint3d(5, 20, 0));
       }},
      // Ends on the square's corner (6,1) at the old place, but its line
      // misses the old insertion point (5,0).
      {"piece ends on the outline but is not in line",
       [&](Drawing& d) {
         d.addLine(AcGePoint2d(9, 1), AcGePoint2d(6, 1));
         return d.insertBlock(outline(d), AcGePoint3d(5, 20, 0));
       }},
      {"erased block reference",
       [&](Drawing& d) {
         d.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
         const AcDbObjectId ref = d.insertBlock(outline(d), AcGePoint3d(5, 20, 0));
         ads_name name;
         acdbGetAdsName(name, ref);
         acdbEntDel(name);
         return ref;
       }},
      {"not a block reference",
       [&](Drawing& d) { return d.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0)); }},
      {"null id",
       [&](Drawing& d) {
         d.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
         return AcDbObjectId::kNull;
       }},
      {"block definition missing",
       [&](Drawing& d) {
         d.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
         return d.insertBlock(AcDbObjectId::kNull, AcGePoint3d(5, 20, 0));
       }},
      {"block definition erased",
       [&](Drawing& d) {
         d.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
         const AcDbObjectId def = outline(d);
         const AcDbObjectId ref = d.insertBlock(def, AcGePoint3d(5, 20, 0));
         AcDbObject* record = nullptr;
         acdbOpenAcDbObject(record, def, AcDb::kForWrite);
         record->erase();
         record->close();
         return ref;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing drawing;
    const AcDbObjectId ref = c.build(drawing);
    const std::string before = describeModelSpace(drawing);
    const AcGeVector2d displacement(0, -20);
    rejoinAroundBlock(ref, &displacement);
    EXPECT_EQ(describeModelSpace(drawing), before);
    expectHostCountersZero();
  }
}

// A block whose displacement has no length in x-y (a MOVE by 0,0, along z
// alone, or of a block found only in the previous selection set) still sits
// in its gap: nothing is joined through it.
TEST_F(RejoinAroundBlockTest, BlockThatDidNotMoveIsNotAnalysed) {
  const std::vector<AcGeVector2d> displacements = {{0, 0}, {1e-11, -1e-11}, {-0.0, 0.0}};
  for (const AcGeVector2d& displacement : displacements) {
    SCOPED_TRACE(text(AcGePoint2d(displacement.x, displacement.y)));
    Drawing drawing;
    const AcDbObjectId block =
        drawing.insertBlock(drawing.addBlock("GAP", fullOutline()), AcGePoint3d(5, 0, 0));
    drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
    drawing.addLine(AcGePoint2d(6, 0), AcGePoint2d(10, 0));
    drawing.addLine(AcGePoint2d(5, 8), AcGePoint2d(5, 1));  // a lone piece
    const std::string before = describeModelSpace(drawing);
    hostClearEntUpdLog();
    rejoinAroundBlock(block, &displacement);
    EXPECT_EQ(describeModelSpace(drawing), before);
    EXPECT_TRUE(hostEntUpdLog().empty());
    expectHostCountersZero();
  }
}

// One piece of a cut line, as a LINE (two points) or an LWPOLYLINE.
struct Cut {
  bool isLine;
  std::vector<AcGePoint2d> points;
};
Cut line(AcGePoint2d a, AcGePoint2d b) { return {true, {a, b}}; }
Cut pline(std::vector<AcGePoint2d> points) { return {false, std::move(points)}; }

AcDbObjectId addCut(Drawing& drawing, const Cut& cut) {
  if (cut.isLine) return drawing.addLine(cut.points[0], cut.points[1]);
  std::vector<Vertex> vertices;
  for (const AcGePoint2d& p : cut.points) vertices.push_back({p});
  return drawing.addPolyline(vertices);
}

std::vector<AcGePoint2d> pointsOfCut(AcDbObjectId id, bool isLine) {
  if (!isLine) return pointsOf(readPolyline(id));
  const LineEnds ends = readLine(id);
  return {toPoint(ends.start), toPoint(ends.end)};
}

struct FaultCase {
  const char* name;
  std::function<std::vector<AcDbEntity*>()> outline;
  AcGeScale3d scale;
  std::vector<Cut> cuts;  // drawn in this order
  // Per cut: its points afterwards, or nullopt for erased.
  std::vector<std::optional<std::vector<AcGePoint2d>>> expected;
};

// The block is inserted at (5,0) with the case's scale, moved up by 20, and
// the analysis run at its old place.
void expectAfterMove(const FaultCase& c) {
  SCOPED_TRACE(c.name);
  Drawing drawing;
  auto* ref = new AcDbBlockReference(AcGePoint3d(5, 0, 0), drawing.addBlock("GAP", c.outline()));
  ref->setScaleFactors(c.scale);
  const AcDbObjectId block = drawing.addToModelSpace(ref);
  std::vector<AcDbObjectId> ids;
  for (const Cut& cut : c.cuts) ids.push_back(addCut(drawing, cut));
  moveBlock(block, AcGeVector3d(0, 20, 0));
  const AcGeVector2d displacement(0, -20);
  rejoinAroundBlock(block, &displacement);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(i);
    if (!c.expected[i]) {
      EXPECT_TRUE(isErased(ids[i]));
      continue;
    }
    EXPECT_FALSE(isErased(ids[i]));
    const std::vector<AcGePoint2d> got = pointsOfCut(ids[i], c.cuts[i].isLine);
    EXPECT_TRUE(samePoints(got, *c.expected[i])) << text(got);
  }
  expectHostCountersZero();
}

// A 2 x 2 square whose base point lies 1 unit right of it, and one 3 units right.
std::vector<AcDbEntity*> squareLeftOfBase(double offset) {
  const double r = -offset, l = -offset - 2;
  return {squareSide({l, -1}, {r, -1}), squareSide({r, -1}, {r, 1}), squareSide({r, 1}, {l, 1}),
          squareSide({l, 1}, {l, -1})};
}
// A half disc left of its base point: the chord x = -0.5, the arc out to x = -1.5.
std::vector<AcDbEntity*> halfDisc() {
  return {Drawing::newPolyline({{{-0.5, -1}, 0.0}, {{-0.5, 1}, 1.0}}, true)};
}

using Points = std::vector<AcGePoint2d>;
const std::nullopt_t kErased = std::nullopt;

TEST_F(RejoinAroundBlockTest, PiecesJoinAcrossTheGapWhereverTheBasePointLies) {
  const AcGeScale3d one(1, 1, 1), mirror(-1, 1, 1);
  const std::vector<FaultCase> cases = {
      // The outline spans x = 2..4; the insertion point (5,0) is beyond it.
      {"base point off the outline, LINEs",
       [] { return squareLeftOfBase(1); },
       one,
       {line({10, 0}, {4, 0}), line({0, 0}, {2, 0})},
       {Points{{10, 0}, {0, 0}}, kErased}},
      // Mirrored, the half disc lies at x = 5.5..6.5, right of (5,0).
      {"mirrored block, LINEs",
       halfDisc,
       mirror,
       {line({0, 0}, {5.5, 0}), line({6.5, 0}, {10, 0})},
       {Points{{0, 0}, {10, 0}}, kErased}},
      {"mirrored block, LWPOLYLINEs",
       halfDisc,
       mirror,
       {pline({{0, 0}, {2, 0}, {5.5, 0}}), pline({{10, 0}, {8, 0}, {6.5, 0}})},
       {Points{{0, 0}, {2, 0}, {8, 0}, {10, 0}}, kErased}},
      // The outline spans x = 0..2 and the insertion point (5,0) lies inside
      // the second piece, nearer its far end.
      {"base point 3 off the outline, LWPOLYLINEs",
       [] { return squareLeftOfBase(3); },
       one,
       {pline({{-3, 0}, {-1.5, 0}, {0, 0}}), pline({{2, 0}, {6, 0}})},
       {Points{{-3, 0}, {-1.5, 0}, {6, 0}}, kErased}},
      {"base point 3 off the outline, second LINE drawn backwards",
       [] { return squareLeftOfBase(3); },
       one,
       {line({-3, 0}, {0, 0}), line({6, 0}, {2, 0})},
       {Points{{-3, 0}, {6, 0}}, kErased}},
      // A straight second piece of three vertices: its first segment, whose
      // outer vertex is the farther from (5,0), is the one that meets the outline.
      {"base point 3 off the outline, straight LWPOLYLINEs of three vertices",
       [] { return squareLeftOfBase(3); },
       one,
       {pline({{-3, 0}, {-1.5, 0}, {0, 0}}), pline({{2, 0}, {4, 0}, {6, 0}})},
       {Points{{-3, 0}, {-1.5, 0}, {4, 0}, {6, 0}}, kErased}},
      {"base point 3 off the outline, the straight piece of three vertices first",
       [] { return squareLeftOfBase(3); },
       one,
       {pline({{2, 0}, {4, 0}, {6, 0}}), pline({{-3, 0}, {-1.5, 0}, {0, 0}})},
       {Points{{-3, 0}, {-1.5, 0}, {4, 0}, {6, 0}}, kErased}},
      {"base point 3 off the outline, a lone straight piece of three vertices",
       [] { return squareLeftOfBase(3); },
       one,
       {pline({{2, 0}, {4, 0}, {6, 0}})},
       {Points{{2, 0}, {4, 0}, {6, 0}}}},
  };
  for (const FaultCase& c : cases) expectAfterMove(c);
}

// A square with a circle inside cuts one line into three pieces; whichever
// piece the analysis meets first, one entity over 0..10 is left that never
// runs back on itself.
TEST_F(RejoinAroundBlockTest, ThreePiecesBecomeOne) {
  auto squareAndCircle = [] {
    std::vector<AcDbEntity*> e = squareOfLines(1.0);
    e.push_back(new AcDbCircle(AcGePoint3d(0, 0, 0), AcGeVector3d::kZAxis, 0.5));
    return e;
  };
  const AcGeScale3d one(1, 1, 1);
  const Cut a = line({0, 0}, {4, 0}), b = line({4.5, 0}, {5.5, 0}), c = line({6, 0}, {10, 0});
  const Cut pa = pline({{0, 0}, {2, 0}, {4, 0}}), pb = pline({{4.5, 0}, {5.5, 0}}),
            pc = pline({{6, 0}, {8, 0}, {10, 0}});
  const std::vector<FaultCase> cases = {
      {"LINEs, near to far",
       squareAndCircle,
       one,
       {a, b, c},
       {Points{{0, 0}, {10, 0}}, kErased, kErased}},
      {"LINEs, middle covered last",
       squareAndCircle,
       one,
       {a, c, b},
       {Points{{0, 0}, {10, 0}}, kErased, kErased}},
      {"LINEs, middle first",
       squareAndCircle,
       one,
       {b, a, c},
       {Points{{0, 0}, {10, 0}}, kErased, kErased}},
      {"LINEs, far to near",
       squareAndCircle,
       one,
       {c, b, a},
       {Points{{0, 0}, {10, 0}}, kErased, kErased}},
      {"LWPOLYLINEs, near to far",
       squareAndCircle,
       one,
       {pa, pb, pc},
       {Points{{0, 0}, {2, 0}, {8, 0}, {10, 0}}, kErased, kErased}},
      {"LWPOLYLINEs, middle covered last",
       squareAndCircle,
       one,
       {pa, pc, pb},
       {Points{{0, 0}, {2, 0}, {8, 0}, {10, 0}}, kErased, kErased}},
      {"LWPOLYLINEs, middle first",
       squareAndCircle,
       one,
       {pb, pa, pc},
       {Points{{0, 0}, {2, 0}, {8, 0}, {10, 0}}, kErased, kErased}},
      {"LWPOLYLINEs, far to near",
       squareAndCircle,
       one,
       {pc, pb, pa},
       {Points{{0, 0}, {2, 0}, {8, 0}, {10, 0}}, kErased, kErased}},
      {"two-vertex LWPOLYLINEs, middle covered last",
       squareAndCircle,
       one,
       {pline({{0, 0}, {4, 0}}), pline({{6, 0}, {10, 0}}), pline({{4.5, 0}, {5.5, 0}})},
       {Points{{0, 0}, {10, 0}}, kErased, kErased}},
      {"two-vertex LWPOLYLINEs, middle first",
       squareAndCircle,
       one,
       {pline({{5.5, 0}, {4.5, 0}}), pline({{0, 0}, {4, 0}}), pline({{10, 0}, {6, 0}})},
       {Points{{10, 0}, {0, 0}}, kErased, kErased}},
  };
  for (const FaultCase& c : cases) expectAfterMove(c);
}

// A straight polyline cut at its last vertex faces the block with its last
// segment, whose outer vertex is nearer the old insertion point.
TEST_F(RejoinAroundBlockTest, StraightPolylineCutAtItsLastVertexIsFound) {
  const AcGeScale3d one(1, 1, 1);
  auto square = [] { return squareOfLines(1.0); };
  const std::vector<FaultCase> cases = {
      {"pair",
       square,
       one,
       {pline({{0, 0}, {2, 0}, {4, 0}}), pline({{6, 0}, {8, 0}, {8, 3}})},
       {Points{{0, 0}, {2, 0}, {8, 0}, {8, 3}}, kErased}},
      {"pair, the hooked piece first",
       square,
       one,
       {pline({{6, 0}, {8, 0}, {8, 3}}), pline({{0, 0}, {2, 0}, {4, 0}})},
       {Points{{0, 0}, {2, 0}, {8, 0}, {8, 3}}, kErased}},
      {"lone piece",
       square,
       one,
       {pline({{0, 0}, {2, 0}, {4, 0}})},
       {Points{{0, 0}, {2, 0}, {5, 0}}}},
      {"lone piece of four vertices",
       square,
       one,
       {pline({{-2, 0}, {0, 0}, {2, 0}, {4, 0}})},
       {Points{{-2, 0}, {0, 0}, {2, 0}, {5, 0}}}},
  };
  for (const FaultCase& c : cases) expectAfterMove(c);
}

// A circle block scaled (2,1) has the ellipse x = 3..7, y = -1..1 as outline
// at its old place: lines cut on either axis are found and joined.
TEST_F(RejoinAroundBlockTest, NonUniformlyScaledCircleBlockJoinsAlongBothAxes) {
  auto circle = [] {
    return std::vector<AcDbEntity*>{
        new AcDbCircle(AcGePoint3d(0, 0, 0), AcGeVector3d::kZAxis, 1.0)};
  };
  const Cut left = line({0, 0}, {3, 0}), right = line({7, 0}, {10, 0});
  const Cut below = line({5, -5}, {5, -1}), above = line({5, 1}, {5, 5});
  const std::vector<FaultCase> cases = {
      {"along the long axis",
       circle,
       AcGeScale3d(2, 1, 1),
       {left, right},
       {Points{{0, 0}, {10, 0}}, kErased}},
      {"along the short axis",
       circle,
       AcGeScale3d(2, 1, 1),
       {below, above},
       {Points{{5, -5}, {5, 5}}, kErased}},
      {"both axes at once",
       circle,
       AcGeScale3d(2, 1, 1),
       {left, below, right, above},
       {Points{{0, 0}, {10, 0}}, Points{{5, -5}, {5, 5}}, kErased, kErased}},
      {"scaled (1,4): a lone piece on the long axis",
       circle,
       AcGeScale3d(1, 4, 1),
       {line({5, 9}, {5, 4})},
       {Points{{5, 9}, {5, 0}}}},
  };
  for (const FaultCase& c : cases) expectAfterMove(c);
}

TEST_F(RejoinAroundBlockTest, UnreadableDefinitionStopsBeforeAnyRejoin) {
  Road road;
  // Held open for write elsewhere, the definition cannot be walked.
  AcDbObject* object = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(object, road.block, AcDb::kForRead), Acad::eOk);
  const AcDbObjectId def = AcDbBlockReference::cast(object)->blockTableRecord();
  object->close();
  const std::string before = describeModelSpace(road.drawing);
  AcDbObject* record = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(record, def, AcDb::kForWrite), Acad::eOk);
  road.analyse();
  record->close();
  EXPECT_EQ(describeModelSpace(road.drawing), before);
}

// Every injected failure leaves the road either as it was or validly
// changed: each piece unchanged, extended to the gap point, or joined.
TEST_F(RejoinAroundBlockTest, FaultsLeaveTheDrawingValid) {
  forEachFault<Road>([] { return std::make_unique<Road>(); }, [](Road& road) { road.analyse(); },
                     [](Road& road, const FaultRun& fault) {
                       const LineEnds a = readLine(road.first);
                       EXPECT_TRUE(samePoint(a.start, AcGePoint3d(0, 0, 0)));
                       const double aEnd = a.end.x;
                       EXPECT_TRUE(aEnd == 4 || aEnd == 5 || aEnd == 10) << text(a.end);
                       if (isErased(road.second)) {
                         EXPECT_EQ(aEnd, 10) << "second deleted without the join";
                       } else {
                         const LineEnds b = readLine(road.second);
                         EXPECT_TRUE(b.start.x == 6 || b.start.x == 5) << text(b.start);
                         EXPECT_TRUE(samePoint(b.end, AcGePoint3d(10, 0, 0)));
                         // Joined while the host refused the delete, whose status
                         // is not examined: the second piece is then untouched.
                         if (aEnd == 10) {
                           EXPECT_EQ(b.start.x, 6) << "joined and second changed";
                         }
                       }
                       if (fault.hits == 0) {
                         EXPECT_EQ(aEnd, 10);
                         EXPECT_TRUE(isErased(road.second));
                       }
                     });
}

}  // namespace
