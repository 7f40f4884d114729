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
  EXPECT_EQ(acedSSName(ss, 1, ent), RTERROR);   // past the end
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
  AcDbObjectId paper = append(db()->paperSpaceId(), new AcDbLine(AcGePoint3d(), AcGePoint3d(1, 1, 0)));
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

}  // namespace
