// The layer rules of real drawings: locked layers refuse writes, layers that
// are off or frozen hide their entities from windows and crossings, and an
// entity's layer and linetype are table records found in any letter case.
#include <string>
#include <vector>

#include "host/dxf/drawing_io.h"
#include "tests/host/ed_fixture.h"

namespace {

AcDbObjectId layerNamed(AcDbDatabase& db, const char* name, bool off, bool frozen, bool locked) {
  auto* rec = new AcDbLayerTableRecord();
  rec->setName(name);
  rec->setIsOff(off);
  rec->setIsFrozen(frozen);
  rec->setIsLocked(locked);
  AcDbObjectId id;
  EXPECT_EQ(db.addObject(id, rec, AcDbObjectId::kNull), Acad::eOk);
  rec->close();
  return id;
}

void setLocked(AcDbObjectId layer, bool locked) {
  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, layer, AcDb::kForWrite), Acad::eOk);
  AcDbLayerTableRecord::cast(obj)->setIsLocked(locked);
  obj->close();
}

using LockTest = CommandLineTest;

// Every way to write to an entity on a locked layer is refused; reading is
// not; the same entity takes writes again once its layer is unlocked. The
// layer's name is matched without regard to case.
TEST_F(LockTest, WritesToAnEntityOnALockedLayerAreRefused) {
  const AcDbObjectId layer = layerNamed(*db(), "TITLE", false, false, true);
  const AcDbObjectId line = addLine(0, 0, 1, 0, "title");
  const AcDbObjectId free = addLine(0, 1, 1, 1, "0");
  struct Case {
    const char* what;
    bool unlocked;
    AcDbObjectId id;
    Acad::ErrorStatus readOpen, writeOpen, upgrade;
    int entDel;
  };
  const Case cases[] = {
      {"locked", false, line, Acad::eOk, Acad::eOnLockedLayer, Acad::eOnLockedLayer, RTERROR},
      {"other layer", false, free, Acad::eOk, Acad::eOk, Acad::eOk, RTNORM},
      {"unlocked", true, line, Acad::eOk, Acad::eOk, Acad::eOk, RTNORM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.unlocked) setLocked(layer, false);
    AcDbObject* obj = nullptr;
    EXPECT_EQ(acdbOpenAcDbObject(obj, c.id, AcDb::kForRead), c.readOpen);
    if (obj != nullptr) {
      EXPECT_EQ(obj->upgradeOpen(), c.upgrade);
      obj->close();
    }
    obj = nullptr;
    EXPECT_EQ(acdbOpenAcDbObject(obj, c.id, AcDb::kForWrite), c.writeOpen);
    if (obj != nullptr) obj->close();
    ads_name name;
    nameOf(c.id, name);
    EXPECT_EQ(acdbEntDel(name), c.entDel);
    if (c.entDel == RTNORM) {
      EXPECT_EQ(acdbEntDel(name), RTNORM);  // and back
    }
    EXPECT_FALSE(c.id.isErased());
  }
  // The layer record itself is no entity on a layer: it opens for write.
  setLocked(layer, true);
  AcDbObject* rec = nullptr;
  EXPECT_EQ(acdbOpenAcDbObject(rec, layer, AcDb::kForWrite), Acad::eOk);
  if (rec != nullptr) rec->close();
}

// MOVE leaves what is on a locked layer where it is, says how many, keeps it
// out of the selection it moves (the previous set) and lists it as not moved.
TEST_F(LockTest, MoveLeavesLockedObjectsAndSaysSo) {
  layerNamed(*db(), "LOCKED", false, false, true);
  struct Case {
    int locked;
    const char* said;
  };
  for (const Case& c :
       {Case{1, "1 was on a locked layer.\n"}, Case{2, "2 were on a locked layer.\n"}}) {
    SCOPED_TRACE(c.locked);
    transcript.clear();
    const AcDbObjectId moving = addLine(0, 0, 1, 0);
    Ids held;
    for (int i = 0; i < c.locked; ++i)
      held.push_back(addLine(0, 0.5 + i * 0.1, 1, 0.5 + i * 0.1, "Locked"));
    CommandOutcome out = run({"MOVE", "C", "-1,-1", "2,2", "", "0,0", "0,10"});
    EXPECT_EQ(out.status, CommandStatus::kCompleted);
    EXPECT_NE(transcript.find(std::string(std::to_string(c.locked + 1)) +
                              " found\nSelect objects: \n" + c.said + "Specify base point"),
              std::string::npos)
        << transcript;
    EXPECT_EQ(out.notMoved, held);
    EXPECT_EQ(select("P"), Ids{moving});
    AcDbEntity* ent = nullptr;
    ASSERT_EQ(acdbOpenAcDbEntity(ent, held.front(), AcDb::kForRead), Acad::eOk);
    EXPECT_EQ(AcDbLine::cast(ent)->startPoint(), AcGePoint3d(0, 0.5, 0));
    ent->close();
    ASSERT_EQ(acdbOpenAcDbEntity(ent, moving, AcDb::kForRead), Acad::eOk);
    EXPECT_EQ(AcDbLine::cast(ent)->startPoint(), AcGePoint3d(0, 10, 0));
    ent->close();
    // This case's lines are moved out of the next one's window.
    setLocked(db()->layerId("LOCKED"), false);
    run({"MOVE", "C", "-1,-1", "2,2", "", "0,0", "0,100"});
    setLocked(db()->layerId("LOCKED"), true);
  }
}

using LayerSelectionTest = CommandLineTest;

// What is not drawn cannot be picked: C and W leave out layers that are off
// or frozen, A and ALL leave out frozen ones, X takes everything.
TEST_F(LayerSelectionTest, OffAndFrozenLayersPerMode) {
  layerNamed(*db(), "OFF", true, false, false);
  layerNamed(*db(), "FROZEN", false, true, false);
  const AcDbObjectId shown = addLine(0, 0, 1, 0);
  const AcDbObjectId off = addLine(0, 0.2, 1, 0.2, "off");
  const AcDbObjectId frozen = addLine(0, 0.4, 1, 0.4, "Frozen");
  const double lo[3] = {-1, -1, 0}, hi[3] = {2, 2, 0}, mid[3] = {0.5, -1, 0};
  struct Case {
    const char* mode;
    const double* p1;
    const double* p2;
    Ids want;
  };
  const Case cases[] = {
      {"C", mid, hi, {shown}},
      {"W", lo, hi, {shown}},
      {"_C", mid, hi, {shown}},
      {"A", nullptr, nullptr, {shown, off}},
      {"X", nullptr, nullptr, {shown, off, frozen}},
  };
  for (const Case& c : cases) EXPECT_EQ(select(c.mode, c.p1, c.p2), c.want) << c.mode;
  // A crossing over the hidden entities alone finds nothing: no set is made.
  const double offLo[3] = {0.5, 0.1, 0}, offHi[3] = {0.6, 0.5, 0};
  ads_name ss = {0, 0};
  EXPECT_EQ(acedSSGet("C", offLo, offHi, nullptr, ss), RTERROR);
  // The same at Select objects.
  struct PromptCase {
    std::vector<std::string> answers;
    const char* found;
  };
  const PromptCase prompts[] = {
      {{"SELECT", "C", "0.5,-1", "2,2", ""}, "1 found\n"},
      {{"SELECT", "W", "-1,-1", "2,2", ""}, "1 found\n"},
      {{"SELECT", "ALL", ""}, "2 found\n"},
  };
  for (const PromptCase& p : prompts) {
    transcript.clear();
    EXPECT_EQ(run(p.answers).status, CommandStatus::kCompleted);
    EXPECT_NE(transcript.find(p.found), std::string::npos) << p.answers[1] << ": " << transcript;
  }
}

// A drawing as read: "road" and "ROAD" are one layer, spelled as its record;
// an explicit BYLAYER is the default linetype; a name without a record gets
// one; setLayer of a name the table lacks fails. The file keeps its bytes.
TEST(RecordNames, NamesResolveToTheirRecordsInAnyCase) {
  const std::string text =
      "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  9\n$HANDSEED\n  5\n40\n  "
      "0\nENDSEC\n"
      "  0\nSECTION\n  2\nTABLES\n"
      "  0\nTABLE\n  2\nLTYPE\n  5\n5\n 70\n     1\n"
      "  0\nLTYPE\n  5\n14\n  2\nByLayer\n 70\n     0\n"
      "  0\nLTYPE\n  5\n15\n  2\nContinuous\n 70\n     0\n  0\nENDTAB\n"
      "  0\nTABLE\n  2\nLAYER\n  5\n2\n 70\n     2\n"
      "  0\nLAYER\n  5\n10\n  2\n0\n 70\n     0\n 62\n     7\n  6\nContinuous\n"
      "  0\nLAYER\n  5\n11\n  2\nROAD\n 70\n     4\n 62\n    -3\n  6\nContinuous\n  0\nENDTAB\n"
      "  0\nENDSEC\n"
      "  0\nSECTION\n  2\nENTITIES\n"
      "  0\nLINE\n  5\n20\n  8\nroad\n  6\nBYLAYER\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 11\n1.0\n "
      "21\n0.0\n 31\n0.0\n"
      "  0\nLINE\n  5\n21\n  8\nROAD\n 10\n2.0\n 20\n0.0\n 30\n0.0\n 11\n3.0\n 21\n0.0\n 31\n0.0\n"
      "  0\nLINE\n  5\n22\n  8\nGhost\n  6\ncontinuous\n 10\n4.0\n 20\n0.0\n 30\n0.0\n 11\n5.0\n "
      "21\n0.0\n 31\n0.0\n"
      "  0\nENDSEC\n  0\nEOF\n";
  DxfReadResult r = dxfReadDrawingFromBytes(text, "names.dxf");
  ASSERT_FALSE(r.error.has_value()) << r.error->message();
  AcDbDatabase& db = *r.db;
  hostSetCurDwg(&db);
  struct Case {
    const char* handle;
    const char* layer;
    const char* linetype;
  };
  const Case cases[] = {
      {"20", "ROAD", "ByLayer"}, {"21", "ROAD", "ByLayer"}, {"22", "Ghost", "Continuous"}};
  for (const Case& c : cases) {
    AcDbEntity* ent = nullptr;
    ASSERT_EQ(acdbOpenAcDbEntity(ent, db.getAcDbObjectId(AcDbHandle(c.handle)), AcDb::kForRead),
              Acad::eOk);
    char* layer = ent->layer();
    char* linetype = ent->linetype();
    EXPECT_STREQ(layer, c.layer) << c.handle;
    EXPECT_STREQ(linetype, c.linetype) << c.handle;
    acutDelString(layer);
    acutDelString(linetype);
    ent->close();
  }
  // The record read from the file is locked, the one made for "Ghost" has
  // default properties.
  const auto* road = AcDbLayerTableRecord::cast(db.objectAt(db.layerId("road").slot()));
  const auto* ghost = AcDbLayerTableRecord::cast(db.objectAt(db.layerId("GHOST").slot()));
  ASSERT_NE(road, nullptr);
  ASSERT_NE(ghost, nullptr);
  EXPECT_TRUE(road->isLocked());
  EXPECT_TRUE(road->isOff());
  EXPECT_FALSE(ghost->isLocked() || ghost->isOff() || ghost->isFrozen());
  EXPECT_EQ(ghost->color().colorIndex(), 7);
  EXPECT_EQ(dxfWriteDrawingToBytes(db), text);

  // setLayer: a name the table lacks fails; another spelling of a record's
  // name gives the record's. Written, the changed entity keeps the file's
  // spelling where it names the same record.
  AcDbEntity* ent = nullptr;
  ASSERT_EQ(acdbOpenAcDbEntity(ent, db.getAcDbObjectId(AcDbHandle("22")), AcDb::kForWrite),
            Acad::eOk);
  EXPECT_EQ(ent->setLayer("nowhere"), Acad::eKeyNotFound);
  EXPECT_EQ(ent->setLayer("gHoSt"), Acad::eOk);
  char* layer = ent->layer();
  EXPECT_STREQ(layer, "Ghost");
  acutDelString(layer);
  ent->close();
  EXPECT_EQ(dxfWriteDrawingToBytes(db), text);
  hostSetCurDwg(nullptr);
}

// The flags of a LAYER record round-trip: unchanged they keep their bytes,
// changed only group 70 changes.
TEST(RecordNames, LayerFlagsAreWrittenBackWhenChanged) {
  const std::string head =
      "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n     1\n"
      "  0\nLAYER\n  5\n11\n  2\nTITLE\n 70\n";
  const std::string tail = "\n 62\n     1\n  6\nContinuous\n  0\nENDTAB\n  0\nENDSEC\n  0\nEOF\n";
  DxfReadResult r = dxfReadDrawingFromBytes(head + "     6" + tail, "flags.dxf");
  ASSERT_FALSE(r.error.has_value()) << r.error->message();
  AcDbDatabase& db = *r.db;
  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, db.layerId("TITLE"), AcDb::kForWrite), Acad::eOk);
  auto* layer = AcDbLayerTableRecord::cast(obj);
  EXPECT_TRUE(layer->isLocked());
  EXPECT_FALSE(layer->isFrozen());
  layer->setIsLocked(true);  // touched, the same
  obj->close();
  EXPECT_EQ(dxfWriteDrawingToBytes(db), head + "     6" + tail);
  ASSERT_EQ(acdbOpenAcDbObject(obj, db.layerId("TITLE"), AcDb::kForWrite), Acad::eOk);
  AcDbLayerTableRecord::cast(obj)->setIsLocked(false);
  AcDbLayerTableRecord::cast(obj)->setIsFrozen(true);
  obj->close();
  // Bit 2 (frozen in new viewports) is kept as read.
  EXPECT_EQ(dxfWriteDrawingToBytes(db), head + "     3" + tail);
}

}  // namespace
