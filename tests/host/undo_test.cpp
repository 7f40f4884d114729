// Undo and redo of whole commands at the host's command line, with the
// module loaded: what a MOVE and the rejoin it caused changed comes back
// together, and undoing everything gives back the drawing's very bytes.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "host/accounting.h"
#include "host/ads/ads.h"
#include "host/arx.h"
#include "host/db/undo.h"
#include "host/dxf/drawing_io.h"
#include "host/ed/command_line.h"
#include "tests/support/scripted_input.h"

namespace {

constexpr const char* kModule = LINMEND_BUILD_DIR "/linmend.arx";

// Commands as a script writes them, one answer a line, each run to its end.
void runScript(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ScriptedInput input(lines);
  for (;;) {
    CommandOutcome o = hostRunNextCommand(input);
    if (o.status == CommandStatus::kNoInput) return;
    ASSERT_TRUE(o.status == CommandStatus::kCompleted || o.status == CommandStatus::kEmpty)
        << o.command << ": " << o.message;
  }
}

// Test commands that add and erase, as a module's would.
void addLineCommand() {
  AcDbDatabase* db = acdbCurDwg();
  AcDbObject* ms = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(ms, db->modelSpaceId(), AcDb::kForWrite), Acad::eOk);
  auto* line = new AcDbLine(AcGePoint3d(0, 5, 0), AcGePoint3d(10, 5, 0));
  AcDbObjectId id;
  EXPECT_EQ(AcDbBlockTableRecord::cast(ms)->appendAcDbEntity(id, line), Acad::eOk);
  line->close();
  ms->close();
}

void eraseLastCommand() {
  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, acdbCurDwg()->lastEntity(), AcDb::kForWrite), Acad::eOk);
  EXPECT_EQ(obj->erase(), Acad::eOk);
  obj->close();
}

// Changes the first piece of the road (handle 38) in one write-open: its
// XData and its start point, in either order.
void changeLine(bool xDataFirst) {
  AcDbObject* obj = nullptr;
  AcDbObjectId id = acdbCurDwg()->getAcDbObjectId(AcDbHandle("38"));
  ASSERT_EQ(acdbOpenAcDbObject(obj, id, AcDb::kForWrite), Acad::eOk);
  resbuf* xdata = acutBuildList(1001, "ACAD", 1000, "changed", 0);
  auto* line = AcDbLine::cast(obj);
  if (xDataFirst) {
    EXPECT_EQ(obj->setXData(xdata), Acad::eOk);
  }
  EXPECT_EQ(line->setStartPoint(AcGePoint3d(-7, 1, 0)), Acad::eOk);
  if (!xDataFirst) {
    EXPECT_EQ(obj->setXData(xdata), Acad::eOk);
  }
  acutRelRb(xdata);
  obj->close();
}
void xDataThenLineCommand() { changeLine(true); }
void lineThenXDataCommand() { changeLine(false); }

// Opens every model-space entity for write and closes it unchanged.
void openAllCommand() {
  AcDbDatabase* db = acdbCurDwg();
  auto* ms = AcDbBlockTableRecord::cast(db->objectAt(db->modelSpaceId().slot()));
  for (AcDbObjectId id : ms->entityIds()) {
    AcDbObject* obj = nullptr;
    if (acdbOpenAcDbObject(obj, id, AcDb::kForWrite) == Acad::eOk) obj->close();
  }
}

const char* kMoveBlockUp = "MOVE\nW\n3.5,-1.5\n6.5,1.5\n\n5,0\n5,20\n";

struct Case {
  const char* name;
  const char* drawing;        // under examples/
  std::string commands;       // the script
  int steps;                  // undo steps the script makes
  std::size_t entitiesAfter;  // live model-space entities once it ran
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::size_t liveEntities(AcDbDatabase& db) {
  auto* ms = AcDbBlockTableRecord::cast(db.objectAt(db.modelSpaceId().slot()));
  std::size_t n = 0;
  for (AcDbObjectId id : ms->entityIds()) n += id.isErased() ? 0 : 1;
  return n;
}

class UndoTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    hostSetPromptSink([this](const char* text) { transcript += text; });
    ASSERT_TRUE(acrxDynamicLinker->loadModule(kModule)) << transcript;
    acedRegCmds->addCommand("UNDOTEST", "ADDLINE", "ADDLINE", 0, addLineCommand);
    acedRegCmds->addCommand("UNDOTEST", "ERASELAST", "ERASELAST", 0, eraseLastCommand);
    acedRegCmds->addCommand("UNDOTEST", "XDATALINE", "XDATALINE", 0, xDataThenLineCommand);
    acedRegCmds->addCommand("UNDOTEST", "LINEXDATA", "LINEXDATA", 0, lineThenXDataCommand);
    acedRegCmds->addCommand("UNDOTEST", "OPENALL", "OPENALL", 0, openAllCommand);
  }
  void TearDown() override {
    acedRegCmds->removeGroup("UNDOTEST");
    EXPECT_TRUE(acrxDynamicLinker->unloadModule(kModule));
    hostSetPromptSink(nullptr);
    hostSetCurDwg(nullptr);
    HostCounters c = hostCounters();
    EXPECT_EQ(c.openObjects, 0) << "objects left open";
    EXPECT_EQ(c.liveResbufs, 0) << "result buffers left alive";
    EXPECT_EQ(c.liveSelectionSets, 0) << "selection sets left alive";
    // A drawing freed tells the previous selection set to forget it.
    db.reset();
  }
  void open(const char* name) {
    DxfReadResult r = dxfReadDrawing(std::string(LINMEND_SOURCE_DIR "/examples/") + name, {true});
    ASSERT_FALSE(r.error) << r.error->message();
    db = std::move(r.db);
    hostSetCurDwg(db.get());
  }
  std::unique_ptr<AcDbDatabase> db;
  std::string transcript;
};

TEST_P(UndoTest, UndoOfEverythingGivesTheBytesBackAndRedoTheResult) {
  const Case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(open(c.drawing));
  const std::string before = dxfWriteDrawingToBytes(*db);
  const std::size_t entitiesBefore = liveEntities(*db);
  ASSERT_NO_FATAL_FAILURE(runScript(c.commands));
  const std::string after = dxfWriteDrawingToBytes(*db);
  EXPECT_EQ(liveEntities(*db), c.entitiesAfter);
  EXPECT_EQ(hostUndoSize(*db).steps, static_cast<std::size_t>(c.steps));

  ASSERT_NO_FATAL_FAILURE(runScript("UNDO\n" + std::to_string(c.steps + 3) + "\n"));
  EXPECT_EQ(dxfWriteDrawingToBytes(*db), before) << "undo of everything";
  EXPECT_EQ(liveEntities(*db), entitiesBefore);
  EXPECT_NE(transcript.find("Enter the number of operations to undo <1>: "), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(runScript("U\n"));
  EXPECT_NE(transcript.find("Everything has been undone\n"), std::string::npos);

  ASSERT_NO_FATAL_FAILURE(runScript("REDO\n"));
  EXPECT_EQ(dxfWriteDrawingToBytes(*db), after) << "redo";
  EXPECT_EQ(liveEntities(*db), c.entitiesAfter);

  // One step at a time, back to the start again; then every step redone.
  for (int i = 0; i < c.steps; ++i) ASSERT_NO_FATAL_FAILURE(runScript("U\n"));
  EXPECT_EQ(dxfWriteDrawingToBytes(*db), before) << "U, step by step";
  ASSERT_NO_FATAL_FAILURE(runScript("REDO\n"));
  if (c.steps == 1) {
    EXPECT_EQ(dxfWriteDrawingToBytes(*db), after);
  }
}

// Road: two pieces of a line around a block; lone piece: one piece that a
// MOVE extends. LM switches the module off, so the second MOVE leaves the gap.
// A UCS changes the drawing's header; in a UCS of origin -1,0 the window and
// the points of the last MOVE are those of kMoveBlockUp in the world.
INSTANTIATE_TEST_SUITE_P(
    Commands, UndoTest,
    ::testing::Values(
        Case{"MoveWithRejoin", "road.dxf", kMoveBlockUp, 1, 3},
        Case{"MoveOfALonePiecesBlock", "lone-piece.dxf", kMoveBlockUp, 1, 2},
        Case{"LmThenMove", "road.dxf", std::string("LM\n") + kMoveBlockUp, 2, 4},
        Case{"MoveThenLmThenMoveBack", "road.dxf",
             std::string(kMoveBlockUp) + "LM\nMOVE\nH\n3A\n\n5,20\n5,0\n", 3, 3},
        Case{"AddThenErase", "road.dxf", "ADDLINE\nERASELAST\nERASELAST\n", 3, 3},
        Case{"AddThenMove", "road.dxf", std::string("ADDLINE\n") + kMoveBlockUp, 2, 4},
        Case{"MoveThenUcs", "road.dxf", std::string(kMoveBlockUp) + "UCS\nO\n2,3\n", 2, 3},
        Case{"UcsOriginZThenPrevious", "road.dxf", "UCS\nO\n2,3\nUCS\nZ\n30\nUCS\nP\n", 3, 4},
        Case{"XDataThenLineInOneOpen", "road.dxf", "XDATALINE\n", 1, 4},
        Case{"LineThenXDataInOneOpen", "road.dxf", "LINEXDATA\n", 1, 4},
        Case{"XDataLineThenMove", "road.dxf", std::string("XDATALINE\n") + kMoveBlockUp, 2, 4},
        Case{"OpenAllThenMove", "road.dxf", std::string("OPENALL\n") + kMoveBlockUp, 2, 3},
        Case{"UcsThenMoveInIt", "road.dxf",
             "UCS\nO\n-1,0\nMOVE\nW\n4.5,-1.5\n7.5,1.5\n\n6,0\n6,20\n", 2, 3}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(UndoTest, UndoOfAMoveBringsBackBothPiecesAndTheBlockAndTellsWhat) {
  ASSERT_NO_FATAL_FAILURE(open("road.dxf"));
  ASSERT_NO_FATAL_FAILURE(runScript(kMoveBlockUp));
  ASSERT_EQ(liveEntities(*db), 3u);  // one line, the block and a text
  db->journal() = HostChangeJournal();
  ASSERT_NO_FATAL_FAILURE(runScript("U\n"));
  EXPECT_EQ(liveEntities(*db), 4u);
  EXPECT_NE(transcript.find("Command: U\nMOVE\n"), std::string::npos) << transcript;
  // The second piece (39) comes back, the first (38) and the block (3A) are
  // changed back; what the MOVE added (the module's application records)
  // goes, and no entity of the drawing with it.
  const HostChangeJournal& j = db->journal();
  auto handles = [](const std::vector<AcDbObjectId>& ids) {
    std::set<std::string> out;
    for (AcDbObjectId id : ids) out.insert(id.handle().asText());
    return out;
  };
  EXPECT_EQ(handles(j.unerased), std::set<std::string>({"39"}));
  EXPECT_TRUE(handles(j.modified).count("38") && handles(j.modified).count("3A"));
  for (AcDbObjectId id : j.erased) {
    AcDbObject* gone = db->objectAt(id.slot());
    EXPECT_TRUE(AcDbRegAppTableRecord::cast(gone) != nullptr) << id.handle().asText();
  }
  AcDbObjectId block = db->getAcDbObjectId(AcDbHandle("3A"));
  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, block, AcDb::kForRead), Acad::eOk);
  auto* ref = AcDbBlockReference::cast(obj);
  ASSERT_NE(ref, nullptr);
  EXPECT_TRUE(ref->position().isEqualTo(AcGePoint3d(5, 0, 0)));
  obj->close();
  // A new command drops the redo.
  ASSERT_NO_FATAL_FAILURE(runScript("LM\nREDO\n"));
  EXPECT_NE(transcript.find("Command: REDO\nEverything has been redone\n"), std::string::npos);
  EXPECT_EQ(liveEntities(*db), 4u);
}

bool isUcs(const AcDbDatabase& db, const AcGePoint3d& origin, const AcGeVector3d& x) {
  return db.ucsorg().isEqualTo(origin) && db.ucsxdir().isEqualTo(x);
}

TEST_F(UndoTest, UndoOfUcsPutsBackTheUcsAndThoseKeptForPrevious) {
  ASSERT_NO_FATAL_FAILURE(open("road.dxf"));
  ASSERT_NO_FATAL_FAILURE(runScript("UCS\nO\n2,3\nUCS\nZ\n90\n"));
  ASSERT_TRUE(isUcs(*db, AcGePoint3d(2, 3, 0), AcGeVector3d(0, 1, 0)));
  ASSERT_NO_FATAL_FAILURE(runScript("U\n"));
  EXPECT_NE(transcript.find("Command: U\nUCS\n"), std::string::npos) << transcript;
  EXPECT_TRUE(isUcs(*db, AcGePoint3d(2, 3, 0), AcGeVector3d(1, 0, 0)));
  // The rotated UCS is no longer kept for Previous: that gives the world.
  ASSERT_NO_FATAL_FAILURE(runScript("UCS\nP\n"));
  EXPECT_TRUE(isUcs(*db, AcGePoint3d(0, 0, 0), AcGeVector3d(1, 0, 0)));
  ASSERT_NO_FATAL_FAILURE(runScript("U\nREDO\n"));
  EXPECT_TRUE(isUcs(*db, AcGePoint3d(0, 0, 0), AcGeVector3d(1, 0, 0)));
  ASSERT_NO_FATAL_FAILURE(runScript("UCS\nP\n"));
  EXPECT_NE(transcript.find("No previous UCS is kept.\n"), std::string::npos) << transcript;
}

void setLayerLocked(AcDbDatabase& db, const char* name, bool locked) {
  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, db.layerId(name), AcDb::kForWrite), Acad::eOk);
  AcDbLayerTableRecord::cast(obj)->setIsLocked(locked);
  obj->close();
}

AcGePoint3d blockPosition(AcDbDatabase& db) {
  AcDbObject* obj = nullptr;
  EXPECT_EQ(acdbOpenAcDbObject(obj, db.getAcDbObjectId(AcDbHandle("3A")), AcDb::kForRead),
            Acad::eOk);
  if (obj == nullptr) return AcGePoint3d();
  AcGePoint3d at = AcDbBlockReference::cast(obj)->position();
  obj->close();
  return at;
}

TEST_F(UndoTest, ALayerLockedSinceTheCommandDoesNotStopUndoOrRedo) {
  ASSERT_NO_FATAL_FAILURE(open("road.dxf"));
  const std::string before = dxfWriteDrawingToBytes(*db);
  ASSERT_NO_FATAL_FAILURE(runScript(kMoveBlockUp));
  const std::string after = dxfWriteDrawingToBytes(*db);
  ASSERT_EQ(liveEntities(*db), 3u);
  // Every entity of the road lies on layer 0.
  ASSERT_NO_FATAL_FAILURE(setLayerLocked(*db, "0", true));
  ASSERT_NO_FATAL_FAILURE(runScript("U\n"));
  EXPECT_EQ(liveEntities(*db), 4u);
  EXPECT_TRUE(blockPosition(*db).isEqualTo(AcGePoint3d(5, 0, 0)));
  ASSERT_NO_FATAL_FAILURE(runScript("REDO\n"));
  EXPECT_EQ(liveEntities(*db), 3u);
  EXPECT_TRUE(blockPosition(*db).isEqualTo(AcGePoint3d(5, 20, 0)));
  // With the layer unlocked again, the bytes are those of each state.
  ASSERT_NO_FATAL_FAILURE(setLayerLocked(*db, "0", false));
  EXPECT_EQ(dxfWriteDrawingToBytes(*db), after);
  ASSERT_NO_FATAL_FAILURE(runScript("U\n"));
  EXPECT_EQ(dxfWriteDrawingToBytes(*db), before);
}

// The module writes its XData to every block reference as a MOVE starts:
// for those the MOVE does not move, the log keeps the XData alone.
TEST_F(UndoTest, BlocksWhoseXDataAloneChangedKeepOnlyTheirXData) {
  ASSERT_NO_FATAL_FAILURE(open("road.dxf"));
  AcDbObject* road = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(road, db->getAcDbObjectId(AcDbHandle("3A")), AcDb::kForRead),
            Acad::eOk);
  AcDbObjectId block = AcDbBlockReference::cast(road)->blockTableRecord();
  road->close();
  AcDbObject* ms = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(ms, db->modelSpaceId(), AcDb::kForWrite), Acad::eOk);
  constexpr int kBlocks = 500;
  for (int i = 0; i < kBlocks; ++i) {
    auto* ref = new AcDbBlockReference(AcGePoint3d(100 + 10 * i, 100, 0), block);
    AcDbObjectId id;
    ASSERT_EQ(AcDbBlockTableRecord::cast(ms)->appendAcDbEntity(id, ref), Acad::eOk);
    ref->close();
  }
  ms->close();
  const std::string before = dxfWriteDrawingToBytes(*db);
  ASSERT_NO_FATAL_FAILURE(runScript(kMoveBlockUp));
  const std::string after = dxfWriteDrawingToBytes(*db);
  HostUndoSize size = hostUndoSize(*db);
  EXPECT_GT(size.objects, static_cast<std::size_t>(kBlocks));
  // The moved block, the pieces the module joined, the records it added.
  EXPECT_LT(size.copies, 10u);
  ASSERT_NO_FATAL_FAILURE(runScript("U\n"));
  EXPECT_EQ(dxfWriteDrawingToBytes(*db), before);
  ASSERT_NO_FATAL_FAILURE(runScript("REDO\n"));
  EXPECT_EQ(dxfWriteDrawingToBytes(*db), after);
  // The next MOVE writes the same XData to the blocks it does not move: its
  // step holds what changed, not every block reference again.
  ASSERT_NO_FATAL_FAILURE(runScript("MOVE\nH\n3A\n\n5,20\n5,0\n"));
  const std::string second = dxfWriteDrawingToBytes(*db);
  EXPECT_LT(hostUndoSize(*db).objects - size.objects, 10u);
  ASSERT_NO_FATAL_FAILURE(runScript("U\nU\n"));
  EXPECT_EQ(dxfWriteDrawingToBytes(*db), before);
  ASSERT_NO_FATAL_FAILURE(runScript("REDO\n"));
  EXPECT_EQ(dxfWriteDrawingToBytes(*db), after);
  ASSERT_NO_FATAL_FAILURE(runScript("REDO\n"));
  EXPECT_EQ(dxfWriteDrawingToBytes(*db), second);
}

// A write of the XData an object holds is no change: no entry in the log,
// the saved bytes as they were. The same value to the bit only: a z of -0
// is written apart from 0, so it is a change that undo takes back.
TEST_F(UndoTest, RewritingTheXDataAnObjectHoldsIsNoChange) {
  ASSERT_NO_FATAL_FAILURE(open("road.dxf"));
  ASSERT_NO_FATAL_FAILURE(runScript(kMoveBlockUp));
  const AcDbObjectId block = db->getAcDbObjectId(AcDbHandle("3A"));
  struct Row {
    const char* what;
    double zFactor;  // applied to the recorded z
    bool change;
  };
  for (const Row& row : {Row{"the same point", 1.0, false}, Row{"z of -0", -1.0, true}}) {
    SCOPED_TRACE(row.what);
    const std::string before = dxfWriteDrawingToBytes(*db);
    const std::size_t logged = hostUndoSize(*db).objects;
    hostUndoBeginCommand(*db, "TEST");
    AcDbObject* obj = nullptr;
    ASSERT_EQ(acdbOpenAcDbObject(obj, block, AcDb::kForWrite), Acad::eOk);
    resbuf* held = obj->xData("TarvixLinmendSaveBlockInsertionPoint");
    ASSERT_NE(held, nullptr);
    ASSERT_NE(held->rbnext, nullptr);
    ASSERT_EQ(held->rbnext->restype, 1010);
    ASSERT_EQ(held->rbnext->resval.rpoint[2], 0.0);
    held->rbnext->resval.rpoint[2] *= row.zFactor;
    EXPECT_EQ(obj->setXData(held), Acad::eOk);
    acutRelRb(held);
    obj->close();
    hostUndoEndCommand(*db);
    EXPECT_EQ(hostUndoSize(*db).objects - logged, row.change ? 1u : 0u);
    EXPECT_EQ(dxfWriteDrawingToBytes(*db) != before, row.change);
    ASSERT_NO_FATAL_FAILURE(runScript("U\n"));
    EXPECT_EQ(dxfWriteDrawingToBytes(*db), before);
  }
}

TEST_F(UndoTest, TheLogHoldsWhatTheCommandsChangedNotTheDrawing) {
  ASSERT_NO_FATAL_FAILURE(open("road.dxf"));
  // Many lines away from the block, added outside any command.
  AcDbObject* ms = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(ms, db->modelSpaceId(), AcDb::kForWrite), Acad::eOk);
  for (int i = 0; i < 5000; ++i) {
    auto* line = new AcDbLine(AcGePoint3d(100 + i, 100, 0), AcGePoint3d(100 + i, 101, 0));
    AcDbObjectId id;
    ASSERT_EQ(AcDbBlockTableRecord::cast(ms)->appendAcDbEntity(id, line), Acad::eOk);
    line->close();
  }
  ms->close();
  EXPECT_EQ(hostUndoSize(*db).objects, 0u);
  std::size_t logged = 0;
  for (int round = 1; round <= 3; ++round) {
    db->journal() = HostChangeJournal();
    ASSERT_NO_FATAL_FAILURE(runScript(round % 2 ? kMoveBlockUp : "MOVE\nH\n3A\n\n5,20\n5,0\n"));
    std::set<AcDbObjectId> changed(db->journal().modified.begin(), db->journal().modified.end());
    changed.insert(db->journal().erased.begin(), db->journal().erased.end());
    changed.insert(db->journal().added.begin(), db->journal().added.end());
    // One copy or mark for each object the command changed, none for the rest.
    logged += changed.size();
    EXPECT_EQ(hostUndoSize(*db).objects, logged);
    EXPECT_LT(logged, 10u * round);
  }
  EXPECT_EQ(hostUndoSize(*db).steps, 3u);
}

}  // namespace
