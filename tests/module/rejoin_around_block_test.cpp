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
  entities.push_back(Drawing::newPolyline({{{-1, -1}}, {{1, -1}, 0.2}, {{1, 1}}, {{-1, 1}, 0.2}}, true));
  entities.push_back(new AcDbCircle(AcGePoint3d(0, 0, 0), AcGeVector3d::kZAxis, 1.0));
  entities.push_back(new AcDbArc(AcGePoint3d(0, 0, 0), 1.0, -kPi / 4, kPi / 4));
  entities.push_back(new AcDbEllipse(AcGePoint3d(0, 0, 0), AcGeVector3d::kZAxis, AcGeVector3d(0, 2, 0),
                                     0.5, kPi / 4, 3 * kPi / 4));
  return entities;
}

void moveBlock(AcDbObjectId ref, AcGeVector3d by) {
  ASSERT_TRUE(hostTranslateEntities({ref}, by).empty());
}

// The Overview's road: a LINE (0,0)-(10,0) cut into (0,0)-(4,0) and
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
    ASSERT_EQ(road.drawing.db()->setUcs(c.origin, AcGeVector3d(std::cos(c.angle), std::sin(c.angle), 0),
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
      {"first segment wins when both are in line", {{{4, 0}}, {{0, 0}}, {{-3, 0}}},
       {{5, 0}, {0, 0}, {-3, 0}}},
      {"bulged first segment: not a candidate", {{{4, 0}, 0.3}, {{0, 0}}, {{0, 5}}},
       {{4, 0}, {0, 0}, {0, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing drawing;
    const AcDbObjectId block = drawing.insertBlock(drawing.addBlock("GAP", fullOutline()), AcGePoint3d(5, 0, 0));
    const AcDbObjectId piece = drawing.addPolyline(c.piece);
    moveBlock(block, AcGeVector3d(0, 20, 0));
    const AcGeVector2d displacement(0, -20);
    rejoinAroundBlock(block, &displacement);
    EXPECT_TRUE(samePoints(pointsOf(readPolyline(piece)), c.expected)) << text(pointsOf(readPolyline(piece)));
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
      {"null id", [&](Drawing& d) {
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

TEST_F(RejoinAroundBlockTest, ZeroDisplacementIsNotSpecial) {
  Drawing drawing;
  const AcDbObjectId block = drawing.insertBlock(drawing.addBlock("GAP", fullOutline()), AcGePoint3d(5, 0, 0));
  const AcDbObjectId first = drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
  const AcDbObjectId second = drawing.addLine(AcGePoint2d(6, 0), AcGePoint2d(10, 0));
  const AcGeVector2d displacement(0, 0);
  rejoinAroundBlock(block, &displacement);
  EXPECT_TRUE(samePoint(readLine(first).end, AcGePoint3d(10, 0, 0)));
  EXPECT_TRUE(isErased(second));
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
