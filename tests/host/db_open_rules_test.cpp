// The open and close rules, the counters, fault injection and the journal.
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "host/db/database.h"

namespace {

using OpenRulesTest = DbTest;
using OpenRulesDeathTest = DbTest;

// Opens, closes, upgrades and erases objects of a small database and checks the returned statuses,
// the pointers handed back, and the counters and journal behind them. Tests typically add a line,
// which add() leaves closed, and open it again by its id. An OpenCase row gives the opens already
// held on one line and the status a further open must return. Opens and closes must balance within
// a test, because an open left behind changes what the next call returns. The death test at the
// end covers the misuse that stops the process instead of returning a status.
struct OpenCase {
  const char* name;
  int readersFirst;  // read-opens held before the attempt
  bool writerFirst;  // a write-open held before the attempt
  AcDb::OpenMode mode;
  Acad::ErrorStatus expected;
};

// One line serves every row, so a row must leave no open behind: a writer kept from the first row
// would turn the eWasOpenForRead expected in the third into eWasOpenForWrite.
TEST_F(OpenRulesTest, SecondOpenFollowsReaderWriterRules) {
  const OpenCase cases[] = {
      {"second writer refused", 0, true, AcDb::kForWrite, Acad::eWasOpenForWrite},
      {"reader refused while written", 0, true, AcDb::kForRead, Acad::eWasOpenForWrite},
      {"writer refused while read", 1, false, AcDb::kForWrite, Acad::eWasOpenForRead},
      {"writer refused while read twice", 2, false, AcDb::kForWrite, Acad::eWasOpenForRead},
      {"readers share", 1, false, AcDb::kForRead, Acad::eOk},
      {"reader past the 256th refused", 256, false, AcDb::kForRead, Acad::eAtMaxReaders},
  };
  AcDbObjectId id = add(new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(1, 0, 0)));
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<AcDbObject*> held;
    AcDbObject* obj = nullptr;
    if (c.writerFirst) {
      ASSERT_EQ(acdbOpenAcDbObject(obj, id, AcDb::kForWrite), Acad::eOk);
      held.push_back(obj);
    }
    for (int i = 0; i < c.readersFirst; ++i) {
      ASSERT_EQ(acdbOpenAcDbObject(obj, id, AcDb::kForRead), Acad::eOk);
      held.push_back(obj);
    }
    // Taken after the held opens, so the checks below measure the attempt alone: with 256 readers
    // held, the refused one must leave the count at 256.
    long before = hostCounters().openObjects;
    // A junk value rather than null, so that the null check below passes only if the refused open
    // itself cleared the pointer.
    AcDbObject* second = reinterpret_cast<AcDbObject*>(0x1);
    EXPECT_EQ(acdbOpenAcDbObject(second, id, c.mode), c.expected);
    if (c.expected == Acad::eOk) {
      EXPECT_EQ(hostCounters().openObjects, before + 1);
      held.push_back(second);
    } else {
      EXPECT_EQ(second, nullptr);
      EXPECT_EQ(hostCounters().openObjects, before);
    }
    // Undoes the held opens and, where it succeeded, the attempt too: "readers share" has two
    // closes to make here.
    for (AcDbObject* o : held) o->close();
  }
}

TEST_F(OpenRulesTest, UpgradeOnlyForTheSoleReader) {
  AcDbObjectId id = add(new AcDbLine());
  AcDbObject* a = nullptr;
  AcDbObject* b = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(a, id, AcDb::kForRead), Acad::eOk);
  ASSERT_EQ(acdbOpenAcDbObject(b, id, AcDb::kForRead), Acad::eOk);
  // The refusal leaves both read opens as they were, which is why a can try again once b is
  // closed.
  EXPECT_EQ(a->upgradeOpen(), Acad::eHadMultipleReaders);
  EXPECT_FALSE(a->isWriteEnabled());
  b->close();
  EXPECT_EQ(a->upgradeOpen(), Acad::eOk);
  EXPECT_TRUE(a->isWriteEnabled());
  // Even the holder of the write open is refused a second upgrade; the object stays write-enabled.
  EXPECT_EQ(a->upgradeOpen(), Acad::eWasOpenForWrite);
  // An upgrade converts the open it is called on and adds none: two opens less the close of b
  // leave 1, and a single close ends it.
  EXPECT_EQ(hostCounters().openObjects, 1);
  a->close();
}

TEST_F(OpenRulesTest, ErasedObjectRefusedUnlessAskedFor) {
  AcDbObjectId id = add(new AcDbLine());
  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, id, AcDb::kForWrite), Acad::eOk);
  ASSERT_EQ(obj->erase(), Acad::eOk);
  // Closed before the next open, so that the refusal there comes from the erasure and not from a
  // write open still held.
  obj->close();
  EXPECT_TRUE(id.isErased());
  EXPECT_EQ(acdbOpenAcDbObject(obj, id, AcDb::kForRead), Acad::eWasErased);
  EXPECT_EQ(obj, nullptr);
  // The fourth argument admits erased objects. Without it the line could not be opened to be
  // unerased.
  ASSERT_EQ(acdbOpenAcDbObject(obj, id, AcDb::kForWrite, true), Acad::eOk);
  EXPECT_EQ(obj->erase(false), Acad::eOk);
  obj->close();
  EXPECT_FALSE(id.isErased());
  const HostChangeJournal& j = db.journal();
  // The journal keeps both events: unerasing adds to one list and does not take the id out of the
  // other. The sizes are asserted first because the element access below needs them.
  ASSERT_EQ(j.erased.size(), 1u);
  ASSERT_EQ(j.unerased.size(), 1u);
  EXPECT_EQ(j.erased[0], id);
  ASSERT_EQ(j.modified.size(), 1u);  // once per id, though write-opened twice
}

TEST_F(OpenRulesTest, NullAndNonEntityIds) {
  AcDbObject* obj = nullptr;
  EXPECT_EQ(acdbOpenAcDbObject(obj, AcDbObjectId::kNull, AcDb::kForRead), Acad::eNullObjectId);
  AcDbEntity* ent = nullptr;
  // A layer record is a valid object but no entity, so the typed open must fail, hand back null
  // and leave no open counted.
  EXPECT_EQ(acdbOpenAcDbEntity(ent, db.layerId("0"), AcDb::kForRead), Acad::eNotAnEntity);
  EXPECT_EQ(ent, nullptr);
  EXPECT_EQ(hostCounters().openObjects, 0);  // closed again
}

TEST_F(OpenRulesTest, NewObjectCountsOpenUntilClosed) {
  auto* line = new AcDbLine();
  line->setStartPoint(AcGePoint3d(1, 2, 3));  // not in a database yet: write-enabled
  AcDbObjectId id;
  ASSERT_EQ(db.addObject(id, line, db.modelSpaceId()), Acad::eOk);
  // addObject does not close the object. The caller's write open continues under the new id, which
  // is why another reader is refused until line->close().
  EXPECT_TRUE(line->isWriteEnabled());
  EXPECT_EQ(hostCounters().openObjects, 1);
  AcDbObject* other = nullptr;
  EXPECT_EQ(acdbOpenAcDbObject(other, id, AcDb::kForRead), Acad::eWasOpenForWrite);
  line->close();
  EXPECT_EQ(hostCounters().openObjects, 0);
  // Closing does not release the line from its database, so a second add is refused. It must add
  // no journal entry and leave id equal to lastEntity().
  EXPECT_EQ(db.addObject(id, line, db.modelSpaceId()), Acad::eAlreadyInDb);
  ASSERT_EQ(db.journal().added.size(), 1u);
  EXPECT_EQ(db.lastEntity(), id);
}

TEST_F(OpenRulesTest, FaultInjectionFailsTheNthOpen) {
  AcDbObjectId a = add(new AcDbLine());
  AcDbObjectId b = add(new AcDbLine());
  for (bool persistent : {false, true}) {
    SCOPED_TRACE(persistent ? "persistent" : "transient");
    // The count starts at arming, so the two adds above do not use it up: the open of a is the
    // first, the open of b the second and failing one.
    hostArmFault(HostFaultKind::kOpen, 2, persistent);
    AcDbObject* obj = nullptr;
    ASSERT_EQ(acdbOpenAcDbObject(obj, a, AcDb::kForRead), Acad::eOk);
    obj->close();
    EXPECT_EQ(acdbOpenAcDbObject(obj, b, AcDb::kForRead), Acad::eHostFaultInjected);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(hostCounters().openObjects, 0);
    // Tells the two modes apart. A transient fault is spent after one hit, while a persistent one
    // also fails this third open, giving 2 hits.
    Acad::ErrorStatus third = acdbOpenAcDbObject(obj, b, AcDb::kForRead);
    EXPECT_EQ(third, persistent ? Acad::eHostFaultInjected : Acad::eOk);
    if (third == Acad::eOk) obj->close();
    EXPECT_EQ(hostFaultHits(), persistent ? 2 : 1);
  }
  // Arming replaces the persistent open fault of the last pass; otherwise the plain open below
  // would fail.
  hostArmFault(HostFaultKind::kUpgradeOpen, 1);
  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, a, AcDb::kForRead), Acad::eOk);
  EXPECT_EQ(obj->upgradeOpen(), Acad::eHostFaultInjected);
  EXPECT_FALSE(obj->isWriteEnabled());
  // The failed upgrade kept the read open usable, and the fault was not persistent, so the same
  // call now succeeds.
  EXPECT_EQ(obj->upgradeOpen(), Acad::eOk);
  obj->close();
}

TEST_F(OpenRulesTest, IteratorSkipsErasedAndOpensThroughTheRules) {
  AcDbObjectId first = add(new AcDbLine());
  AcDbObjectId gone = add(new AcDbLine());
  AcDbObjectId last = add(new AcDbLine());
  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, gone, AcDb::kForWrite), Acad::eOk);
  obj->erase();
  obj->close();

  AcDbObject* msObj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(msObj, db.modelSpaceId(), AcDb::kForRead), Acad::eOk);
  auto* ms = AcDbBlockTableRecord::cast(msObj);
  ASSERT_NE(ms, nullptr);
  AcDbBlockTableRecordIterator* it = nullptr;
  ASSERT_EQ(ms->newIterator(it), Acad::eOk);
  std::vector<AcDbObjectId> seen;
  // Armed only after the model space record is open, so the iterator's own opens are counted:
  // first is 1, last is 2. An open spent on the erased line would take the fault instead and leave
  // both statuses eOk.
  hostArmFault(HostFaultKind::kOpen, 2);
  std::vector<Acad::ErrorStatus> statuses;
  for (it->start(); !it->done(); it->step()) {
    AcDbObjectId id;
    // The id is read without opening the entity, so last appears in seen although its open fails.
    it->getEntityId(id);
    seen.push_back(id);
    AcDbEntity* ent = nullptr;
    statuses.push_back(it->getEntity(ent, AcDb::kForRead));
    if (ent != nullptr) ent->close();
  }
  // The caller owns the iterator and deletes it while the record it walks is still open.
  delete it;
  msObj->close();
  EXPECT_EQ(seen, (std::vector<AcDbObjectId>{first, last}));
  EXPECT_EQ(statuses, (std::vector<Acad::ErrorStatus>{Acad::eOk, Acad::eHostFaultInjected}));
}

TEST_F(OpenRulesTest, HandlesAsUpperCaseHexAndBack) {
  AcDbObjectId id;
  auto* line = new AcDbLine();
  ASSERT_EQ(db.addObject(id, line, db.modelSpaceId(), AcDbHandle(0x2F)), Acad::eOk);
  line->close();
  char buf[256];
  id.handle().getIntoAsciiBuffer(buf, sizeof buf);
  EXPECT_STREQ(buf, "2F");
  EXPECT_EQ(db.getAcDbObjectId(AcDbHandle("2f")), id);
  // The seed must have moved past 0x2F (47), or a later automatic handle could meet the one
  // requested here.
  EXPECT_GT(db.handseed().value(), 0x2Fu);
  EXPECT_TRUE(AcDbHandle("2G").isNull());
  EXPECT_TRUE(AcDbHandle("").isNull());
  // Sixteen hex digits fill 64 bits, so a longer text gives the null handle rather than a
  // truncated value.
  EXPECT_TRUE(AcDbHandle("12345678901234567").isNull());  // 17 digits

  // A used handle is not given twice.
  AcDbObjectId other;
  auto* second = new AcDbLine();
  // A clash is not an error: the add returns eOk with a different handle, so a caller must read
  // the handle back from the id.
  ASSERT_EQ(db.addObject(other, second, db.modelSpaceId(), AcDbHandle(0x2F)), Acad::eOk);
  second->close();
  EXPECT_NE(other.handle(), id.handle());
}

TEST_F(OpenRulesTest, SymbolTablesByClassWithoutRegardToCase) {
  EXPECT_FALSE(db.layerId("0").isNull());
  EXPECT_FALSE(db.linetypeId("CONTINUOUS").isNull());
  EXPECT_FALSE(db.regAppId("acad").isNull());
  EXPECT_EQ(db.blockTableRecordId("*MODEL_SPACE"), db.modelSpaceId());
  EXPECT_FALSE(db.paperSpaceId().isNull());
  auto* dup = new AcDbLayerTableRecord();
  dup->setName("0");
  AcDbObjectId id;
  EXPECT_EQ(db.addObject(id, dup, AcDbObjectId::kNull), Acad::eDuplicateKey);
  // The refused add did not take ownership, so the record is still the test's to delete.
  delete dup;
}

// The tables' look-up by name follows renames, erasure and unerasure, and
// finds the record added first where two live ones share a name.
TEST_F(OpenRulesTest, SymbolNamesFollowRenamesAndErasure) {
  // Opens with erased objects admitted, so the same helper can erase a record and later unerase
  // it.
  auto write = [](AcDbObjectId id, auto&& change) {
    AcDbObject* obj = nullptr;
    ASSERT_EQ(acdbOpenAcDbObject(obj, id, AcDb::kForWrite, true), Acad::eOk);
    change(*AcDbSymbolTableRecord::cast(obj));
    obj->close();
  };
  auto addLayer = [this](const char* name) {
    auto* rec = new AcDbLayerTableRecord();
    rec->setName(name);
    AcDbObjectId id;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
    // this lambda returns the id.
    EXPECT_EQ(db.addObject(id, rec, AcDbObjectId::kNull), Acad::eOk);
    rec->close();
    return id;
  };
  AcDbObjectId walls = addLayer("Walls");
  EXPECT_EQ(db.layerId("WALLS"), walls);
  write(walls, [](AcDbSymbolTableRecord& r) { EXPECT_EQ(r.setName("Doors"), Acad::eOk); });
  EXPECT_TRUE(db.layerId("walls").isNull());
  EXPECT_EQ(db.layerId("dOORS"), walls);
  write(walls, [](AcDbSymbolTableRecord& r) { r.erase(); });
  EXPECT_TRUE(db.layerId("Doors").isNull());
  // Accepted only because erasing walls freed the name; against a live "Doors" the add would be a
  // duplicate.
  AcDbObjectId doors = addLayer("DOORS");
  EXPECT_EQ(db.layerId("doors"), doors);
  // Unerasing is not refused although "DOORS" is live by now. Two live records then share the
  // name, and the answer changes from doors back to walls, the one added first.
  write(walls, [](AcDbSymbolTableRecord& r) { r.erase(false); });
  EXPECT_EQ(db.layerId("Doors"), walls);
  AcDbObjectId roof = addLayer("Roof");
  write(roof, [](AcDbSymbolTableRecord& r) { EXPECT_EQ(r.setName("doors"), Acad::eDuplicateKey); });
  // The refused rename must leave the old name in force.
  EXPECT_EQ(db.layerId("ROOF"), roof);
  EXPECT_TRUE(db.blockTableRecordId("Roof").isNull()) << "a name of another table";
}

TEST_F(OpenRulesDeathTest, MisuseStopsTheProcess) {
  // This style runs the test binary again for each death check instead of continuing in a forked
  // copy.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AcDbObjectId id = add(new AcDbLine());
  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, id, AcDb::kForRead), Acad::eOk);
  auto* line = AcDbLine::cast(obj);
  // The statement runs in a child process, so the parent still holds its read open afterwards and
  // can close it normally below.
  EXPECT_DEATH(line->setStartPoint(AcGePoint3d(1, 1, 1)), "not open for write");
  obj->close();
  EXPECT_DEATH(obj->close(), "not open");
  // Reading needs an open as well; the pointer alone gives no access once the object is closed.
  EXPECT_DEATH(line->startPoint(), "not open");
}

}  // namespace
