// The MOVE watcher's operations, called in-process: the name test, the
// insertion-point snapshot, the moved-block dispatch and the selection bracket.
#include <algorithm>
#include <cstring>

#include "host/ed/command_line.h"
#include "shell/lifecycle.h"
#include "shell/move_reactor.h"
#include "shell/previous_selection.h"
#include "shell/snapshot.h"
#include "tests/module/fixtures.h"

using namespace fixtures;

namespace {

// The tests here change a global switch as well as drawings. The helpers below stand in for what
// the module stores: an insertion-point record and a selection tag, both kept as XData under their
// own application names, so a test can plant or inspect either without calling the code under
// test.
class ShellOpsTest : public ModuleTest {
 protected:
  // Runs even when a test is cut short by a failed ASSERT, so a test that switched rejoining off
  // cannot leave it off for those that follow.
  void TearDown() override {
    gRejoinEnabled = 1;
    ModuleTest::TearDown();
  }
};

// Makes the ids the previous selection set by building a set from them. The set can be freed at
// once: what the tests need is the host's memory of it, not the set. The function returns void
// because ASSERT needs that, so a failure leaves only this helper, not the calling test.
void makePrevious(std::vector<AcDbObjectId> ids) {
  ads_name ss;
  ASSERT_EQ(hostSSFromIds(ids.data(), static_cast<long>(ids.size()), ss), RTNORM);
  acedSSFree(ss);
}

// Gives the recorded insertion point, or nullopt if the object cannot be opened, has no record, or
// has one of another shape. Callers therefore assert that there is a value before they dereference
// it.
std::optional<AcGePoint3d> recordedPoint(AcDbObjectId id) {
  AcDbObject* object = nullptr;
  if (acdbOpenAcDbObject(object, id, AcDb::kForRead) != Acad::eOk) return std::nullopt;
  // The list belongs to the caller, so it can be read after the object is closed and has to be
  // released below.
  resbuf* xdata = object->xData(kInsertionPointApp);
  object->close();
  std::optional<AcGePoint3d> point;
  // Accepts exactly two nodes, the application name and one point. A record with anything after
  // the point counts as none, so a snapshot that added to an old record instead of replacing it
  // would fail.
  if (xdata && xdata->restype == 1001 && xdata->rbnext && xdata->rbnext->restype == 1010 &&
      xdata->rbnext->rbnext == nullptr) {
    // The coordinates are copied out here because p points into the list that is released next.
    const double* p = xdata->rbnext->resval.rpoint;
    point = AcGePoint3d(p[0], p[1], p[2]);
  }
  if (xdata) acutRelRb(xdata);
  return point;
}

// Plants a record by hand, for a block that no snapshot has seen or whose record should be out of
// date. The application name is registered first, as XData under an unregistered name is refused.
void writeRecord(AcDbObjectId id, AcGePoint3d point) {
  acdbRegApp(kInsertionPointApp);
  resbuf* list = acutBuildList(1001, kInsertionPointApp, 1010, asDblArray(point), RTNONE);
  AcDbObject* object = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(object, id, AcDb::kForWrite), Acad::eOk);
  object->setXData(list);
  object->close();
  acutRelRb(list);
}

// Same steps as writeRecord, with a string in place of the point. The tests look only for the
// application name, so the text has no bearing on them.
void writeTag(AcDbObjectId id) {
  acdbRegApp(kPreviousSelectionApp);
  resbuf* list = acutBuildList(1001, kPreviousSelectionApp, 1000, "Filler String", RTNONE);
  AcDbObject* object = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(object, id, AcDb::kForWrite), Acad::eOk);
  object->setXData(list);
  object->close();
  acutRelRb(list);
}

// Counts how often the tag's application name occurs in the text of the model space. Each search
// starts one character past the last hit, so the loop moves on and ends at npos.
long taggedCount(const Drawing& drawing) {
  const std::string all = describeModelSpace(drawing);
  long n = 0;
  for (std::size_t at = all.find(kPreviousSelectionApp); at != std::string::npos;
       at = all.find(kPreviousSelectionApp, at + 1)) {
    ++n;
  }
  return n;
}

// One leading '.' or '-' is allowed and no more: ".Move" and "-move" pass, ".-MOVE" does not. The
// rest must be the whole word, so "MOV", "MOVE2" and names with a space before or after it are
// turned down.
TEST_F(ShellOpsTest, MoveNamesInAnyCaseAreWatchedAndNothingElse) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"MOVE", true},   {"move", true},    {".Move", true},  {"-move", true}, {"-MOVE", true},
      {"_MOVE", false}, {"MOVE2", false},  {"XMOVE", false}, {"", false},     {" MOVE", false},
      {"MOVE ", false}, {".-MOVE", false}, {"MOV", false},
  };
  for (const auto& [name, watched] : cases) {
    // A writable copy, so that a comparison which upper-cased its argument in place would be seen
    // below. The longest name has 6 characters and fits with its terminator.
    char copy[16];
    std::strcpy(copy, name);
    EXPECT_EQ(isMoveCommand(copy), watched) << '"' << name << '"';
    EXPECT_STREQ(copy, name) << "the host's text was changed";
  }
  EXPECT_FALSE(isMoveCommand(nullptr));
}

TEST_F(ShellOpsTest, SnapshotRecordsEveryBlockReferenceAndKeepsOtherXData) {
  Drawing drawing;
  const AcDbObjectId def = drawing.addBlock("B", squareOfLines());
  const AcDbObjectId a = drawing.insertBlock(def, AcGePoint3d(1, 2, 3));
  const AcDbObjectId b = drawing.insertBlock(def, AcGePoint3d(-4, 5, 0));
  const AcDbObjectId line = drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(1, 0));
  // Far from the block's real point (-4,5,0), so a snapshot that left an existing record alone
  // would be caught.
  writeRecord(b, AcGePoint3d(100, 100, 100));  // an older record is replaced
  writeTag(b);                                 // another application's XData stays
  snapshotInsertionPoints();
  ASSERT_TRUE(recordedPoint(a));
  EXPECT_TRUE(samePoint(*recordedPoint(a), AcGePoint3d(1, 2, 3)));
  ASSERT_TRUE(recordedPoint(b));
  EXPECT_TRUE(samePoint(*recordedPoint(b), AcGePoint3d(-4, 5, 0)));
  EXPECT_TRUE(hasXData(b, kPreviousSelectionApp));
  EXPECT_FALSE(hasXData(line, kInsertionPointApp));
  expectHostCountersZero();

  Drawing empty;
  empty.addLine(AcGePoint2d(0, 0), AcGePoint2d(1, 0));
  snapshotInsertionPoints();  // no block reference: no set to free
}

// The road of one MOVE through the operations the watcher calls.
struct MovedRoad {
  Drawing drawing;
  AcDbObjectId block, first, second, circle;
  explicit MovedRoad(AcGeVector3d by = AcGeVector3d(0, 20, 0)) {
    block = drawing.insertBlock(drawing.addBlock("GAP", squareOfLines()), AcGePoint3d(5, 0, 0));
    first = drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
    second = drawing.addLine(AcGePoint2d(6, 0), AcGePoint2d(10, 0));
    circle =
        drawing.addToModelSpace(new AcDbCircle(AcGePoint3d(30, 30, 0), AcGeVector3d::kZAxis, 1));
    // Has to come before the translation, because the record must hold the old point (5,0). Taken
    // afterwards it would hold (5,20), and the block would seem not to have moved.
    snapshotInsertionPoints();
    makePrevious({block, circle});
    // EXPECT, since ASSERT cannot be used in a constructor.
    EXPECT_TRUE(hostTranslateEntities({block, circle}, by).empty());
  }
  // True only if the second piece is gone and the first spans 0 to 10 in its own direction; an
  // extended first piece with the second still there is not a join.
  bool joined() const {
    return isErased(second) && samePoint(readLine(first).end, AcGePoint3d(10, 0, 0)) &&
           samePoint(readLine(first).start, AcGePoint3d(0, 0, 0));
  }
};

TEST_F(ShellOpsTest, ProcessingRejoinsUnlessSwitchedOff) {
  {
    // The braces end each road, and with it its Drawing, before the next one is built.
    MovedRoad road;
    processMovedBlocks();
    EXPECT_TRUE(road.joined());
  }
  {
    MovedRoad road;
    gRejoinEnabled = 0;
    // Taken after the move and before processing, so the comparison covers processing alone.
    const std::string before = describeModelSpace(road.drawing);
    processMovedBlocks();
    EXPECT_EQ(describeModelSpace(road.drawing), before);
    gRejoinEnabled = 1;
  }
  {
    // A z part of the move plays no part; the record keeps z.
    MovedRoad road(AcGeVector3d(0, 20, 7));
    processMovedBlocks();
    EXPECT_TRUE(road.joined());
  }
}

TEST_F(ShellOpsTest, DisplacementComesFromTheRecordEvenAnOlderOne) {
  // The record says the block stood at (5,0): that is where the gap is
  // closed, wherever the block was when the latest snapshot missed it.
  Drawing drawing;
  const AcDbObjectId block =
      drawing.insertBlock(drawing.addBlock("GAP", squareOfLines()), AcGePoint3d(40, 40, 0));
  const AcDbObjectId first = drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
  const AcDbObjectId second = drawing.addLine(AcGePoint2d(6, 0), AcGePoint2d(10, 0));
  // The block stands at (40,40) and was never translated here, so the record is the only source
  // for (5,0). The displacement comes to (35,40), and the pieces joined are those on either side
  // of (5,0).
  writeRecord(block, AcGePoint3d(5, 0, 0));
  makePrevious({block});
  processMovedBlocks();
  EXPECT_TRUE(isErased(second));
  EXPECT_TRUE(samePoint(readLine(first).end, AcGePoint3d(10, 0, 0)));
}

TEST_F(ShellOpsTest, ProcessingStopsAtABlockWithoutRecord) {
  Drawing drawing;
  const AcDbObjectId def = drawing.addBlock("GAP", squareOfLines());
  const AcDbObjectId bare = drawing.insertBlock(def, AcGePoint3d(50, 50, 0));
  const AcDbObjectId block = drawing.insertBlock(def, AcGePoint3d(5, 20, 0));
  drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
  drawing.addLine(AcGePoint2d(6, 0), AcGePoint2d(10, 0));
  writeRecord(block, AcGePoint3d(5, 0, 0));
  // bare comes before block, both in the list and in order of creation. block has a record 20
  // below its position and a gap to close there, so an unchanged drawing shows that processing
  // ended at bare and did not just skip it.
  makePrevious({bare, block});
  const std::string before = describeModelSpace(drawing);
  processMovedBlocks();
  EXPECT_EQ(describeModelSpace(drawing), before);
}

TEST_F(ShellOpsTest, BracketKeepsThePreviousSelectionSet) {
  Drawing drawing;
  const AcDbObjectId block =
      drawing.insertBlock(drawing.addBlock("B", squareOfLines()), AcGePoint3d(5, 5, 0));
  const AcDbObjectId line = drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(1, 0));
  const AcDbObjectId circle =
      drawing.addToModelSpace(new AcDbCircle(AcGePoint3d(9, 9, 0), AcGeVector3d::kZAxis, 1));
  const AcDbObjectId stale = drawing.addLine(AcGePoint2d(3, 3), AcGePoint2d(4, 4));
  const AcDbObjectId other = drawing.addLine(AcGePoint2d(7, 3), AcGePoint2d(8, 4));
  writeTag(stale);  // left by an earlier bracket that stopped
  makePrevious({line, circle, block});

  markPreviousSelection();
  EXPECT_TRUE(hasXData(line, kPreviousSelectionApp));
  EXPECT_TRUE(hasXData(circle, kPreviousSelectionApp));
  EXPECT_TRUE(hasXData(block, kPreviousSelectionApp));
  EXPECT_FALSE(hasXData(other, kPreviousSelectionApp));
  // Stands between mark and restore on purpose: the snapshot selects block references for itself
  // and so replaces the previous selection, which is what the tags are there to bring back.
  snapshotInsertionPoints();  // a selection of the module's own in between
  restorePreviousSelection();

  // stale belongs here although it was never in the selection: restore gathers objects by their
  // tag and cannot tell an old tag from a new one. Its tag is removed with the others, so it does
  // not come back a second time.
  std::vector<AcDbObjectId> expected = {line, circle, block, stale};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(previousSelection(), expected);
  EXPECT_EQ(taggedCount(drawing), 0);
}

// An object on a locked layer cannot be written to: the snapshot and the
// bracket pass over it and go on with the objects after it.
TEST_F(ShellOpsTest, WalksPassOverAnObjectOnALockedLayer) {
  Drawing drawing;
  auto* layer = new AcDbLayerTableRecord();
  layer->setName("TITLE");
  layer->setIsLocked(true);
  AcDbObjectId layerId;
  ASSERT_EQ(drawing.db()->addObject(layerId, layer, AcDbObjectId::kNull), Acad::eOk);
  layer->close();
  const AcDbObjectId def = drawing.addBlock("B", squareOfLines());
  // First in handle order, on the locked layer.
  Props onTitle;
  // Lower case on purpose, while the layer is named "TITLE": layer names are matched without
  // regard to case, so the block still lands on the locked layer.
  onTitle.layer = "title";
  const AcDbObjectId title =
      drawing.addToModelSpace(new AcDbBlockReference(AcGePoint3d(90, 90, 0), def), onTitle);
  const AcDbObjectId block = drawing.insertBlock(def, AcGePoint3d(5, 5, 0));
  const AcDbObjectId line = drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(1, 0));

  snapshotInsertionPoints();
  EXPECT_FALSE(recordedPoint(title));
  ASSERT_TRUE(recordedPoint(block));
  EXPECT_TRUE(samePoint(*recordedPoint(block), AcGePoint3d(5, 5, 0)));

  makePrevious({title, line, block});
  markPreviousSelection();
  EXPECT_FALSE(hasXData(title, kPreviousSelectionApp));
  EXPECT_TRUE(hasXData(line, kPreviousSelectionApp));
  EXPECT_TRUE(hasXData(block, kPreviousSelectionApp));
  restorePreviousSelection();
  // The locked title block cannot carry the tag, so it alone is lost from
  // the previous selection set.
  std::vector<AcDbObjectId> expected = {line, block};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(previousSelection(), expected);
  EXPECT_EQ(taggedCount(drawing), 0);
  expectHostCountersZero();
}

TEST_F(ShellOpsTest, BracketWithoutPreviousSelectionChangesNothing) {
  Drawing drawing;
  drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(1, 0));
  const std::string before = describeModelSpace(drawing);
  markPreviousSelection();
  restorePreviousSelection();
  EXPECT_EQ(describeModelSpace(drawing), before);
  EXPECT_TRUE(previousSelection().empty());
}

// MOVE start under every fault: records are all-or-prefix, and the previous
// selection set never gains a stranger.
TEST_F(ShellOpsTest, FaultsAtMoveStart) {
  // Built anew for each fault run, because a run that fails halfway leaves records, tags and
  // selection in a state the next run must not start from.
  struct World {
    // A zero move keeps the block at (5,0,0), so that is the only value a record written by this
    // start may have.
    MovedRoad road{AcGeVector3d(0, 0, 0)};
    std::vector<AcDbObjectId> previous;
    MoveCommandReactor reactor;
    World() {
      // Replaces the selection that MovedRoad left, block and circle, with one that lacks the
      // block; the snapshot's own selection can then be told from the user's. Sorted because the
      // check below uses a binary search.
      previous = {road.first, road.circle};
      makePrevious(previous);
      std::sort(previous.begin(), previous.end());
      // Drop the records the set-up wrote, to see what this start writes.
      resbuf* removal = acutBuildList(1001, kInsertionPointApp, RTNONE);
      AcDbObject* object = nullptr;
      acdbOpenAcDbObject(object, road.block, AcDb::kForWrite);
      object->setXData(removal);
      object->close();
      acutRelRb(removal);
    }
  };
  forEachFault<World>(
      [] { return std::make_unique<World>(); },
      [](World& w) { w.reactor.commandWillStart("MOVE"); },
      [](World& w, const FaultRun& fault) {
        const std::optional<AcGePoint3d> record = recordedPoint(w.road.block);
        // A missing record is allowed, since the fault may have struck before it was written, but
        // one that exists must be complete and correct.
        if (record) {
          EXPECT_TRUE(samePoint(*record, AcGePoint3d(5, 0, 0)));
        }
        const std::vector<AcDbObjectId> now = previousSelection();
        // When the tagging or the restore fails, the snapshot's own
        // selection of block references is what stays previous.
        for (AcDbObjectId id : now) {
          // The block is let through because the snapshot selects it; the second piece, which is
          // in neither selection, must never turn up.
          EXPECT_TRUE(std::binary_search(w.previous.begin(), w.previous.end(), id) ||
                      id == w.road.block);
        }
        // No fault was hit, so this run has to show the full result: record written, selection
        // restored and no tag left behind.
        if (fault.hits == 0) {
          EXPECT_TRUE(record.has_value());
          EXPECT_EQ(now, w.previous);
          EXPECT_EQ(taggedCount(w.road.drawing), 0);
        }
      });
}

// MOVE end under every fault: each piece unchanged, extended or joined.
TEST_F(ShellOpsTest, FaultsAtMoveEnd) {
  // MovedRoad has already taken the snapshot and made the move, so only the command's end is left
  // to run, without a start before it.
  struct World {
    MovedRoad road;
    MoveCommandReactor reactor;
  };
  forEachFault<World>([] { return std::make_unique<World>(); },
                      [](World& w) { w.reactor.commandEnded("MOVE"); },
                      [](World& w, const FaultRun& fault) {
                        const LineEnds a = readLine(w.road.first);
                        // 4 is the piece untouched, 5 is the piece extended as far as the gap
                        // point, and 10 is the finished join; any other end would mean damage to
                        // the piece.
                        EXPECT_TRUE(a.end.x == 4 || a.end.x == 5 || a.end.x == 10) << text(a.end);
                        // The second piece may be gone only once the first covers its length.
                        // Erased with the first still ending at 4 or 5, the stretch from 6 to 10
                        // would be lost.
                        if (isErased(w.road.second)) {
                          EXPECT_EQ(a.end.x, 10);
                        }
                        if (fault.hits == 0) {
                          EXPECT_TRUE(w.road.joined());
                          std::vector<AcDbObjectId> moved = {w.road.block, w.road.circle};
                          std::sort(moved.begin(), moved.end());
                          // After a clean end the previous selection is again what was moved,
                          // block and circle, although processing makes changes of its own in
                          // between.
                          EXPECT_EQ(previousSelection(), moved);
                          EXPECT_EQ(taggedCount(w.road.drawing), 0);
                        }
                      });
}

}  // namespace
