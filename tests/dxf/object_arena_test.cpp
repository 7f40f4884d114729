// The objects a drawing reads lie in its arena, freed with it: on one
// reading thread and on several, of every kind the reader makes; objects
// that commands make come from the general allocator. Erase, undo and redo
// move objects of both between the drawing and its undo log, and a dropped
// redo step gives up objects of both; under AddressSanitizer a use of an
// arena object given up that way is still reported, and freeing the drawing
// leaks nothing.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "dxf_test_support.h"
#include "host/ads/ads.h"
#include "host/arx.h"
#include "host/db/object_arena.h"
#include "host/db/undo.h"
#include "host/ed/command_line.h"
#include "host/work_threads.h"
#include "record_drawing.h"
#include "tests/support/scripted_input.h"

namespace {

using dxf_test::tags;

// A block with a line in it, and `count` of each entity kind in model
// space: lines with XData, references (with XData; some with attributes),
// polylines of both forms, circles, arcs, texts, points, ellipses and a
// kind the host keeps as a record.
std::string drawingOfEveryKind(int count) {
  std::string blocks = tags("0 BLOCK;2 B;70 0;10 0;20 0;30 0") +
                       tags("0 LINE;8 0;10 0;20 0;30 0;11 1;21 1;31 0") + tags("0 ENDBLK");
  std::string ents;
  int handle = 0x100;
  auto h = [&handle] {
    std::ostringstream s;
    s << std::hex << std::uppercase << handle++;
    return s.str();
  };
  for (int i = 0; i < count; ++i) {
    std::string x = std::to_string(i * 10);
    ents += tags("0 LINE;5 " + h() + ";8 0;10 " + x + ";20 0;30 0;11 " + x +
                 ";21 5;31 0;1001 ACAD;1000 piece " + x);
    ents += tags("0 INSERT;5 " + h() + ";8 0;2 B;10 " + x + ";20 9;30 0;1001 ACAD;1070 " +
                 std::to_string(i % 100));
    ents += tags("0 LWPOLYLINE;5 " + h() + ";8 0;90 2;70 0;10 " + x + ";20 20;42 0.5;10 " + x +
                 ";20 25");
    ents += tags("0 CIRCLE;5 " + h() + ";8 0;10 " + x + ";20 30;30 0;40 2");
    ents += tags("0 ARC;5 " + h() + ";8 0;10 " + x + ";20 40;30 0;40 2;50 0;51 90");
    ents += tags("0 TEXT;5 " + h() + ";8 0;10 " + x + ";20 50;30 0;40 1;1 t" + x);
    ents += tags("0 POINT;5 " + h() + ";8 0;10 " + x + ";20 60;30 0");
    ents += tags("0 ELLIPSE;5 " + h() + ";8 0;10 " + x + ";20 70;30 0;11 3;21 0;31 0;40 0.5");
    ents += tags("0 WIPEOUT;5 " + h() + ";8 0;10 " + x + ";20 80;30 0");
    if (i % 50 == 0) {
      ents += tags("0 INSERT;5 " + h() + ";8 0;66 1;2 B;10 " + x + ";20 90;30 0");
      ents += tags("0 ATTRIB;5 " + h() + ";8 0;10 " + x + ";20 90;30 0;40 1;1 v;2 TAG;70 0");
      ents += tags("0 SEQEND;5 " + h() + ";8 0");
      ents += tags("0 POLYLINE;5 " + h() + ";8 0;66 1;10 0;20 0;30 0;70 0");
      ents += tags("0 VERTEX;5 " + h() + ";8 0;10 " + x + ";20 95;30 0");
      ents += tags("0 VERTEX;5 " + h() + ";8 0;10 " + x + ";20 99;30 0");
      ents += tags("0 SEQEND;5 " + h() + ";8 0");
    }
  }
  return dxf_test::drawing(ents, blocks);
}

void runCommands(std::vector<std::string> lines) {
  ScriptedInput input(std::move(lines));
  for (;;) {
    CommandOutcome o = hostRunNextCommand(input);
    if (o.status == CommandStatus::kNoInput) return;
    ASSERT_EQ(o.status, CommandStatus::kCompleted) << o.command << ": " << o.message;
  }
}

std::vector<AcDbObjectId> modelSpace(AcDbDatabase& db) {
  auto* ms = AcDbBlockTableRecord::cast(db.objectAt(db.modelSpaceId().slot()));
  return ms->entityIds().toVector();
}

// Erases every tenth model-space line and adds as many new lines.
void eraseAndAddCommand() {
  AcDbDatabase* db = acdbCurDwg();
  std::vector<AcDbObjectId> ids = modelSpace(*db);
  int erased = 0;
  for (std::size_t i = 0; i < ids.size(); i += 10) {
    AcDbObject* obj = nullptr;
    if (acdbOpenAcDbObject(obj, ids[i], AcDb::kForWrite) != Acad::eOk) continue;
    if (AcDbLine::cast(obj) != nullptr && obj->erase() == Acad::eOk) ++erased;
    obj->close();
  }
  AcDbObject* ms = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(ms, db->modelSpaceId(), AcDb::kForWrite), Acad::eOk);
  for (int i = 0; i < erased; ++i) {
    auto* line = new AcDbLine(AcGePoint3d(i, -5, 0), AcGePoint3d(i, -9, 0));
    AcDbObjectId id;
    EXPECT_EQ(AcDbBlockTableRecord::cast(ms)->appendAcDbEntity(id, line), Acad::eOk);
    EXPECT_FALSE(arenaHolds(line)) << "an object a command made";
    line->close();
  }
  ms->close();
}

// Moves every model-space point by one unit.
void movePointsCommand() {
  AcDbDatabase* db = acdbCurDwg();
  for (AcDbObjectId id : modelSpace(*db)) {
    AcDbObject* obj = nullptr;
    if (acdbOpenAcDbObject(obj, id, AcDb::kForWrite) != Acad::eOk) continue;
    if (auto* p = AcDbPoint::cast(obj)) p->setPosition(p->position() + AcGeVector3d(1, 0, 0));
    obj->close();
  }
}

// Gives every model-space entity kXDataPoints points of application
// ARENATEST, each its own: a few MB of XData in all.
constexpr int kXDataPoints = 24;
AcGePoint3d xDataPoint(std::size_t entity, int k) { return AcGePoint3d(entity, k, 0.5); }

void xDataPointsCommand() {
  acdbRegApp("ARENATEST");  // RTERROR once it is there
  std::vector<AcDbObjectId> ids = modelSpace(*acdbCurDwg());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    AcDbObject* obj = nullptr;
    if (acdbOpenAcDbObject(obj, ids[i], AcDb::kForWrite) != Acad::eOk) continue;
    resbuf* head = acutBuildList(1001, "ARENATEST", 0);
    resbuf* tail = head;
    for (int k = 0; k < kXDataPoints; ++k) {
      AcGePoint3d p = xDataPoint(i, k);
      ads_point at = {p.x, p.y, p.z};
      tail = tail->rbnext = acutBuildList(1010, at, 0);
    }
    EXPECT_EQ(obj->setXData(head), Acad::eOk);
    acutRelRb(head);
    obj->close();
  }
}

class ObjectArenaTest : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    hostSetWorkThreads(GetParam());
    hostSetPromptSink([](const char*) {});
    acedRegCmds->addCommand("ARENATEST", "ERASEADD", "ERASEADD", 0, eraseAndAddCommand);
    acedRegCmds->addCommand("ARENATEST", "MOVEPOINTS", "MOVEPOINTS", 0, movePointsCommand);
    acedRegCmds->addCommand("ARENATEST", "XDATAPOINTS", "XDATAPOINTS", 0, xDataPointsCommand);
    db = dxf_test::readOk(drawingOfEveryKind(kCount));
    ASSERT_NE(db, nullptr);
    hostSetCurDwg(db.get());
  }
  void TearDown() override {
    acedRegCmds->removeGroup("ARENATEST");
    hostSetPromptSink(nullptr);
    hostSetCurDwg(nullptr);
    db.reset();
  }
  static constexpr int kCount = 600;  // some 6,000 records: several reading threads' worth
  std::unique_ptr<AcDbDatabase> db;
};

TEST_P(ObjectArenaTest, EveryObjectReadLiesInTheArenaAndIsFreedWithTheDrawing) {
  std::vector<const void*> read;
  std::set<std::string> kinds;
  for (std::uint32_t slot = 0; slot < db->slotCount(); ++slot) {
    AcDbObject* obj = db->objectAt(slot);
    ASSERT_NE(obj, nullptr);
    EXPECT_TRUE(arenaHolds(obj)) << slot << " " << obj->isA()->name();
    kinds.insert(obj->isA()->name());
    read.push_back(obj);
  }
  for (const char* kind : {"AcDbLine", "AcDbBlockReference", "AcDbPolyline", "AcDbCircle",
                           "AcDbArc", "AcDbText", "AcDbPoint", "AcDbEllipse", "AcDbAttribute",
                           "AcDbUnmodelledEntity", "AcDbBlockTableRecord", "AcDbLayerTableRecord"})
    EXPECT_TRUE(kinds.count(kind)) << kind << " not read; " << ::testing::PrintToString(kinds);
  EXPECT_GT(read.size(), static_cast<std::size_t>(9 * kCount));
  db.reset();
  hostSetCurDwg(nullptr);
  for (const void* p : read) EXPECT_FALSE(arenaHolds(p));
}

TEST_P(ObjectArenaTest, EraseAddUndoAndRedoKeepEachStateAndADroppedRedoGivesObjectsUp) {
  const std::string before = dxfWriteDrawingToBytes(*db);
  ASSERT_NO_FATAL_FAILURE(runCommands({"ERASEADD", "MOVEPOINTS"}));
  const std::string after = dxfWriteDrawingToBytes(*db);
  ASSERT_NE(after, before);
  for (int round = 0; round < 3; ++round) {
    ASSERT_NO_FATAL_FAILURE(runCommands({"UNDO", "2"}));
    std::string now = dxfWriteDrawingToBytes(*db);
    EXPECT_TRUE(now == before) << round << ": " << dxf_test::firstDifference(now, before);
    ASSERT_NO_FATAL_FAILURE(runCommands({"REDO"}));
    now = dxfWriteDrawingToBytes(*db);
    EXPECT_TRUE(now == after) << round << ": " << dxf_test::firstDifference(now, after);
  }
  // Undone, the moved points' copies are live and the points read are kept
  // for the redo; a new command drops that redo, and with it those points.
  ASSERT_NO_FATAL_FAILURE(runCommands({"U"}));
  const std::string undone = dxfWriteDrawingToBytes(*db);
  ASSERT_NO_FATAL_FAILURE(runCommands({"MOVEPOINTS", "U"}));
  const std::string again = dxfWriteDrawingToBytes(*db);
  EXPECT_TRUE(again == undone) << dxf_test::firstDifference(again, undone);
  EXPECT_EQ(hostUndoSize(*db).redoSteps, 1u);
}

TEST_P(ObjectArenaTest, XDataRewrittenManyTimesReadsBackItsLastValue) {
  std::vector<AcDbObjectId> ids = modelSpace(*db);
  ASSERT_FALSE(ids.empty());
  ASSERT_EQ(acdbRegApp("ARENATEST"), RTNORM);
  for (int round = 0; round < 200; ++round) {
    for (std::size_t i = 0; i < ids.size(); i += 97) {
      AcDbObject* obj = nullptr;
      ASSERT_EQ(acdbOpenAcDbObject(obj, ids[i], AcDb::kForWrite), Acad::eOk);
      // Lengths that grow and shrink, past a short string's inline room.
      std::string text(static_cast<std::size_t>((round * 37 + i) % 200), 'a' + round % 26);
      resbuf* rb = acutBuildList(1001, "ARENATEST", 1000, text.c_str(), 1070, round, 0);
      EXPECT_EQ(obj->setXData(rb), Acad::eOk);
      acutRelRb(rb);
      obj->close();
    }
  }
  for (std::size_t i = 0; i < ids.size(); i += 97) {
    AcDbObject* obj = nullptr;
    ASSERT_EQ(acdbOpenAcDbObject(obj, ids[i], AcDb::kForRead), Acad::eOk);
    EXPECT_TRUE(arenaHolds(obj));
    const XDataEntries& entries = obj->xDataEntries();
    ASSERT_FALSE(entries.empty());
    const XDataItems& items = entries.back().items;
    EXPECT_EQ(entries.back().app.str(), "ARENATEST");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, std::string(static_cast<std::size_t>((199 * 37 + i) % 200), 'r'));
    EXPECT_EQ(items[1].integer, 199);
    obj->close();
  }
}

// The points each entity carries of ARENATEST, as xDataPointsCommand wrote
// them; whether the lists lie in the drawing's arena (`inArena`).
void expectXDataPoints(AcDbDatabase& db, bool written, bool inArena) {
  std::vector<AcDbObjectId> ids = modelSpace(db);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const AcDbObject* obj = db.objectAt(ids[i].slot());
    const XDataEntry* entry = nullptr;
    for (const XDataEntry& e : obj->xDataEntries())
      if (e.app == std::string_view("ARENATEST")) entry = &e;
    ASSERT_EQ(entry != nullptr, written) << i;
    if (!written) continue;
    ASSERT_EQ(entry->items.size(), static_cast<std::size_t>(kXDataPoints)) << i;
    for (int k = 0; k < kXDataPoints; ++k) {
      const XDataItem& item = entry->items[static_cast<std::size_t>(k)];
      AcGePoint3d p = xDataPoint(i, k);
      ASSERT_TRUE(item.code == 1010 && item.point[0] == p.x && item.point[1] == p.y &&
                  item.point[2] == p.z)
          << i << " " << k;
    }
    // A list the entity did not have before is made in the drawing's arena.
    if (inArena && obj->xDataEntries().size() == 1) {
      EXPECT_TRUE(arenaHolds(obj->xDataEntries().data())) << i;
      EXPECT_TRUE(arenaHolds(entry->items.data())) << i;
    }
  }
}

// Several MB of XData written by a command lie in the drawing's arena, each
// list apart from the others, through undo and redo and a rewrite, and are
// freed with the drawing.
TEST_P(ObjectArenaTest, XDataCommandsWriteLiesInTheArenaEachListApart) {
  ASSERT_NO_FATAL_FAILURE(runCommands({"XDATAPOINTS"}));
  ASSERT_NO_FATAL_FAILURE(expectXDataPoints(*db, true, true));
  const std::string written = dxfWriteDrawingToBytes(*db);
  ASSERT_NO_FATAL_FAILURE(runCommands({"U"}));
  ASSERT_NO_FATAL_FAILURE(expectXDataPoints(*db, false, false));
  ASSERT_NO_FATAL_FAILURE(runCommands({"REDO", "XDATAPOINTS"}));
  ASSERT_NO_FATAL_FAILURE(expectXDataPoints(*db, true, true));
  const std::string again = dxfWriteDrawingToBytes(*db);
  EXPECT_TRUE(again == written) << dxf_test::firstDifference(again, written);
  const XDataEntries* list = &db->objectAt(modelSpace(*db).back().slot())->xDataEntries();
  db.reset();
  hostSetCurDwg(nullptr);
  EXPECT_FALSE(arenaHolds(list));
}

#if defined(__SANITIZE_ADDRESS__)
// A list a command's XData write gives up keeps its bytes, poisoned.
TEST_P(ObjectArenaTest, AUseOfAnXDataListGivenUpIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_NO_FATAL_FAILURE(runCommands({"XDATAPOINTS"}));
  AcDbObjectId id;
  for (AcDbObjectId e : modelSpace(*db))
    if (AcDbPoint::cast(db->objectAt(e.slot())) != nullptr) id = e;
  const XDataItem* items = db->objectAt(id.slot())->xDataEntries().front().items.data();
  ASSERT_TRUE(arenaHolds(items));
  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, id, AcDb::kForWrite), Acad::eOk);
  resbuf* removal = acutBuildList(1001, "ARENATEST", 0);
  EXPECT_EQ(obj->setXData(removal), Acad::eOk);
  acutRelRb(removal);
  obj->close();
  EXPECT_TRUE(db->objectAt(id.slot())->xDataEntries().empty());
  EXPECT_DEATH((void)*reinterpret_cast<const volatile char*>(items), "use-after-poison");
}

// An arena object given up before its drawing closes keeps its bytes, poisoned.
TEST_P(ObjectArenaTest, AUseOfAnArenaObjectGivenUpIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const AcDbObject* point = nullptr;
  for (AcDbObjectId id : modelSpace(*db))
    if (AcDbPoint::cast(db->objectAt(id.slot())) != nullptr) point = db->objectAt(id.slot());
  ASSERT_NE(point, nullptr);
  ASSERT_TRUE(arenaHolds(point));
  ASSERT_NO_FATAL_FAILURE(runCommands({"MOVEPOINTS", "U", "MOVEPOINTS"}));
  EXPECT_DEATH((void)*reinterpret_cast<const volatile char*>(point), "use-after-poison");
}
#endif

INSTANTIATE_TEST_SUITE_P(Threads, ObjectArenaTest, ::testing::Values(1u, 4u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return std::to_string(info.param) + "Threads";
                         });

}  // namespace
