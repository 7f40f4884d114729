// Selection sets: modes, the previous selection set, the set limit, names.
#include <array>

#include "tests/host/ads_fixture.h"

namespace {

using SelectionTest = DrawingTest;

const double kLo[3] = {0, 0, 0};
const double kHi[3] = {10, 10, 0};

TEST_F(SelectionTest, PreviousSetFollowsFilteredSelectionAndSurvivesFree) {
  AcDbObjectId line = addLine(1, 1, 2, 2);
  AcDbObjectId circle = addCircle(5, 5, 1);
  EXPECT_EQ(select("X"), (Ids{line, circle}));
  EXPECT_EQ(select("P"), (Ids{line, circle}));
  // A filtered selection makes only what passed the filter previous; select()
  // has freed each set, and the previous set is still there.
  EXPECT_EQ(selectFiltered("X", acutBuildList(RTDXF0, "CIRCLE", RTNONE)), Ids{circle});
  EXPECT_EQ(select("P"), Ids{circle});
  // "P" with a filter that finds nothing fails and leaves the previous set.
  EXPECT_EQ(selectFiltered("P", acutBuildList(RTDXF0, "LINE", RTNONE)), Ids{});
  EXPECT_EQ(select("P"), Ids{circle});
  // One that finds something narrows it.
  EXPECT_EQ(select("X"), (Ids{line, circle}));
  EXPECT_EQ(selectFiltered("P", acutBuildList(RTDXF0, "LINE", RTNONE)), Ids{line});
  EXPECT_EQ(select("P"), Ids{line});
}

TEST_F(SelectionTest, FailedSelectionMakesNoSetAndKeepsThePreviousSet) {
  AcDbObjectId line = addLine(1, 1, 2, 2);
  EXPECT_EQ(select("X"), Ids{line});
  ads_name ss = {-5, -6};
  resbuf* arcs = acutBuildList(RTDXF0, "ARC", RTNONE);
  EXPECT_EQ(acedSSGet("X", nullptr, nullptr, arcs, ss), RTERROR);
  acutRelRb(arcs);
  EXPECT_EQ(ss[0], -5);
  EXPECT_EQ(ss[1], -6);
  EXPECT_EQ(hostCounters().liveSelectionSets, 0);
  EXPECT_EQ(select("P"), Ids{line});
}

TEST_F(SelectionTest, PreviousSetDropsErasedEntitiesAndIsEmptyAtFirst) {
  AcDbObjectId a = addLine(1, 1, 2, 2);
  AcDbObjectId b = addLine(3, 3, 4, 4);
  EXPECT_EQ(select("P"), Ids{});  // no selection yet in this drawing
  EXPECT_EQ(select("X"), (Ids{a, b}));
  ads_name name;
  nameOf(a, name);
  ASSERT_EQ(acdbEntDel(name), RTNORM);
  EXPECT_EQ(select("P"), Ids{b});
  ASSERT_EQ(acdbEntDel(name), RTNORM);  // back again
  EXPECT_EQ(select("P"), Ids{b}) << "the \"P\" selection without it became previous";
}

TEST_F(SelectionTest, The129thLiveSetIsRefused) {
  addLine(1, 1, 2, 2);
  std::vector<std::array<long, 2>> sets(128);
  for (auto& s : sets) ASSERT_EQ(acedSSGet("X", nullptr, nullptr, nullptr, s.data()), RTNORM);
  EXPECT_EQ(hostCounters().liveSelectionSets, 128);
  ads_name extra = {0, 0};
  EXPECT_EQ(acedSSGet("X", nullptr, nullptr, nullptr, extra), RTERROR);
  EXPECT_EQ(extra[0], 0);
  ASSERT_EQ(acedSSFree(sets[17].data()), RTNORM);
  EXPECT_EQ(acedSSGet("X", nullptr, nullptr, nullptr, extra), RTNORM);
  // The freed set's name stays dead although its entry is in use again.
  long len = -1;
  EXPECT_EQ(acedSSLength(sets[17].data(), &len), RTERROR);
  EXPECT_EQ(len, -1);
  sets[17] = {extra[0], extra[1]};
  for (auto& s : sets) EXPECT_EQ(acedSSFree(s.data()), RTNORM);
}

TEST_F(SelectionTest, BadOrFreedSetNamesAreRefusedAndOutputsUntouched) {
  AcDbObjectId line = addLine(1, 1, 2, 2);
  ads_name ss;
  ASSERT_EQ(acedSSGet("X", nullptr, nullptr, nullptr, ss), RTNORM);
  ads_name ent = {0, 0};
  EXPECT_EQ(acedSSName(ss, 1, ent), RTERROR);  // past the end
  EXPECT_EQ(acedSSName(ss, -1, ent), RTERROR);
  ads_name entityName;
  nameOf(line, entityName);
  long len = -1;
  EXPECT_EQ(acedSSLength(entityName, &len), RTERROR);  // an entity's name is no set's
  ASSERT_EQ(acedSSFree(ss), RTNORM);
  EXPECT_EQ(acedSSLength(ss, &len), RTERROR);
  EXPECT_EQ(acedSSName(ss, 0, ent), RTERROR);
  EXPECT_EQ(acedSSFree(ss), RTERROR);
  EXPECT_EQ(len, -1);
  EXPECT_EQ(ent[0], 0);
  // And a set's name is no entity's.
  ASSERT_EQ(acedSSGet("X", nullptr, nullptr, nullptr, ss), RTNORM);
  AcDbObjectId id;
  EXPECT_EQ(acdbGetObjectId(id, ss), RTERROR);
  acedSSFree(ss);
}

TEST_F(SelectionTest, CrossingWindowAndBoundingBoxOnly) {
  // The diagonal's box covers the window's corner, its geometry misses it.
  AcDbObjectId diagonal = addLine(9, 13, 13, 9);
  AcDbObjectId crossing = addLine(5, 5, 20, 5);
  AcDbObjectId inside = addCircle(5, 5, 2);
  AcDbObjectId outside = addLine(30, 30, 40, 40);
  (void)diagonal;
  (void)outside;
  EXPECT_EQ(select("C", kLo, kHi), (Ids{crossing, inside}));
  EXPECT_EQ(select("W", kLo, kHi), Ids{inside});
  const double flippedA[3] = {10, 0, 0}, flippedB[3] = {0, 10, 0};  // corners in any order
  EXPECT_EQ(select("C", flippedA, flippedB), (Ids{crossing, inside}));
  EXPECT_EQ(selectFiltered("C", acutBuildList(RTDXF0, "CIRCLE", RTNONE), kLo, kHi), Ids{inside});
}

TEST_F(SelectionTest, TouchWithinToleranceCountsBeyondItDoesNot) {
  const double tol = AcGeContext::gTol.equalPoint();
  AcDbObjectId touching = addLine(-5, 0, -0.5 * tol, 0);  // ends a rounding step short
  AcDbObjectId onEdge = addLine(-5, 10, 0, 10);           // ends exactly on the corner
  addLine(-5, 5, -10 * tol, 5);                           // clearly apart
  EXPECT_EQ(select("C", kLo, kHi), (Ids{touching, onEdge}));
  // A window takes what lies inside, its edges included.
  AcDbObjectId edge = addLine(0, 3, 10, 3);
  EXPECT_EQ(select("W", kLo, kHi), Ids{edge});
}

TEST_F(SelectionTest, AllTakesBothSpacesInHandleOrderButNoBlockContents) {
  AcDbObjectId block = addBlock("B");
  append(block, new AcDbLine(AcGePoint3d(), AcGePoint3d(1, 0, 0)));
  AcDbObjectId paper =
      append(db()->paperSpaceId(), new AcDbLine(AcGePoint3d(), AcGePoint3d(1, 1, 0)));
  AcDbObjectId model = addLine(0, 0, 2, 2);
  AcDbObjectId ref = add(new AcDbBlockReference(AcGePoint3d(), block));
  EXPECT_EQ(select("X"), (Ids{paper, model, ref}));
  EXPECT_EQ(select("A"), (Ids{paper, model, ref}));
  EXPECT_EQ(select("L"), Ids{ref});
  EXPECT_EQ(select("x"), (Ids{paper, model, ref}));  // modes in any case
}

TEST_F(SelectionTest, UnknownModeMissingCornersAndFaultAreErrors) {
  addLine(1, 1, 2, 2);
  ads_name ss;
  EXPECT_EQ(acedSSGet("Q", nullptr, nullptr, nullptr, ss), RTERROR);
  EXPECT_EQ(acedSSGet("C", kLo, nullptr, nullptr, ss), RTERROR);
  hostArmFault(HostFaultKind::kSelection, 2);
  EXPECT_EQ(acedSSGet("X", nullptr, nullptr, nullptr, ss), RTNORM);
  acedSSFree(ss);
  EXPECT_EQ(acedSSGet("X", nullptr, nullptr, nullptr, ss), RTERROR);
  EXPECT_EQ(hostFaultHits(), 1);
}

TEST_F(SelectionTest, SetFromIdsBecomesPreviousWithoutRepeats) {
  AcDbObjectId a = addLine(1, 1, 2, 2);
  AcDbObjectId b = addCircle(5, 5, 1);
  const AcDbObjectId ids[] = {b, a, b};
  ads_name ss;
  ASSERT_EQ(hostSSFromIds(ids, 3, ss), RTNORM);
  long n = 0;
  EXPECT_EQ(acedSSLength(ss, &n), RTNORM);
  EXPECT_EQ(n, 2);
  acedSSFree(ss);
  EXPECT_EQ(select("P"), (Ids{b, a}));
  EXPECT_EQ(hostSSFromIds(ids, 0, ss), RTERROR);
}

// "X" with a type or an XData application answers from the drawing's indexes;
// a wildcard of the same names takes the scan. Both give the same entities in
// handle order, whatever order the slots were filled in, leaving out erased
// entities and the contents of block definitions.
TEST_F(SelectionTest, AllByTypeOrApplicationMatchesTheScanInHandleOrder) {
  auto addAs = [&](AcDbObjectId owner, AcDbEntity* e, std::uint64_t handle) {
    AcDbObjectId id;
    EXPECT_EQ(db()->addObject(id, e, owner, AcDbHandle(handle)), Acad::eOk);
    e->close();
    return id;
  };
  AcDbObjectId block = addBlock("B");
  AcDbObjectId model = db()->modelSpaceId();
  AcDbObjectId inBlock = addAs(block, new AcDbBlockReference(AcGePoint3d(), block), 0x700);
  AcDbObjectId refHigh = addAs(model, new AcDbBlockReference(AcGePoint3d(), block), 0x900);
  AcDbObjectId line = addAs(model, new AcDbLine(AcGePoint3d(), AcGePoint3d(1, 0, 0)), 0x8F0);
  AcDbObjectId refMid = addAs(model, new AcDbBlockReference(AcGePoint3d(1, 1, 0), block), 0x8E0);
  AcDbObjectId erased = addAs(model, new AcDbBlockReference(AcGePoint3d(2, 2, 0), block), 0x8D0);
  AcDbObjectId paper =
      addAs(db()->paperSpaceId(), new AcDbBlockReference(AcGePoint3d(), block), 0x850);
  ASSERT_EQ(acdbRegApp("TAGAPP"), RTNORM);
  for (AcDbObjectId id : {inBlock, refHigh, line, erased})
    setXData(id, acutBuildList(1001, "TAGAPP", 1000, "x", RTNONE));
  ads_name erasedName;
  nameOf(erased, erasedName);
  ASSERT_EQ(acdbEntDel(erasedName), RTNORM);
  setXData(line, acutBuildList(1001, "TAGAPP", RTNONE));                // removed again
  setXData(refHigh, acutBuildList(1001, "TagApp", 1000, "y", RTNONE));  // replaced in place

  auto both = [&](const char* literal, const char* wildcard, int code) {
    Ids a = code == -3 ? selectFiltered("X", acutBuildList(-3, 1001, literal, RTNONE))
                       : selectFiltered("X", acutBuildList(RTDXF0, literal, RTNONE));
    Ids b = code == -3 ? selectFiltered("X", acutBuildList(-3, 1001, wildcard, RTNONE))
                       : selectFiltered("X", acutBuildList(RTDXF0, wildcard, RTNONE));
    EXPECT_EQ(a, b) << literal << " against " << wildcard;
    return a;
  };
  EXPECT_EQ(both("INSERT", "INSER?", 0), (Ids{paper, refMid, refHigh}));
  EXPECT_EQ(both("insert", "*SERT", 0), (Ids{paper, refMid, refHigh}));
  EXPECT_EQ(both("LINE", "LIN@", 0), Ids{line});
  EXPECT_EQ(both("CIRCLE", "CIRCL?", 0), Ids{});
  EXPECT_EQ(both("TAGAPP", "TAGAP*", -3), Ids{refHigh});

  // Back on the line, and the erased reference back in the drawing.
  setXData(line, acutBuildList(1001, "TAGAPP", 1000, "z", RTNONE));
  ASSERT_EQ(acdbEntDel(erasedName), RTNORM);
  EXPECT_EQ(both("TAGAPP", "TAGAP*", -3), (Ids{erased, line, refHigh}));
  EXPECT_EQ(both("INSERT", "INSER?", 0), (Ids{paper, erased, refMid, refHigh}));
  // A type and an application together: the shorter list, the same answer.
  EXPECT_EQ(selectFiltered("X", acutBuildList(RTDXF0, "INSERT", -3, 1001, "tagapp", RTNONE)),
            (Ids{erased, refHigh}));
  EXPECT_EQ(selectFiltered("X", acutBuildList(RTDXF0, "INS*", -3, 1001, "TAG*", RTNONE)),
            (Ids{erased, refHigh}));
}

// XData alone leaves an entity's box where it was; a move in the same open
// as an XData write still moves it.
TEST_F(SelectionTest, WindowsFollowMovesWhateverXDataIsWrittenWithThem) {
  AcDbObjectId a = addLine(1, 1, 2, 2);
  AcDbObjectId b = addLine(3, 3, 4, 4);
  ASSERT_EQ(acdbRegApp("TAGAPP"), RTNORM);
  EXPECT_EQ(select("C", kLo, kHi), (Ids{a, b}));  // the index is built
  setXData(a, acutBuildList(1001, "TAGAPP", 1000, "x", RTNONE));
  EXPECT_EQ(select("C", kLo, kHi), (Ids{a, b}));
  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, b, AcDb::kForWrite), Acad::eOk);
  EXPECT_EQ(AcDbEntity::cast(obj)->transformBy(AcGeMatrix3d::translation(AcGeVector3d(100, 0, 0))),
            Acad::eOk);
  resbuf* tag = acutBuildList(1001, "TAGAPP", 1000, "y", RTNONE);
  EXPECT_EQ(obj->setXData(tag), Acad::eOk);
  acutRelRb(tag);
  obj->close();
  const double farLo[3] = {100, 0, 0}, farHi[3] = {110, 10, 0};
  EXPECT_EQ(select("C", kLo, kHi), Ids{a});
  EXPECT_EQ(select("C", farLo, farHi), Ids{b});
}

}  // namespace
