// propertiesMatch and openPropertiesMatch: layer, colour and linetype, each
// entity's own setting, compared exactly.
#include "rejoin/property_match.h"

#include "tests/module/fixtures.h"

using namespace fixtures;

namespace {

class PropertyMatchTest : public ModuleTest {};

// One row: a and b are the properties given to two separate lines, and expected holds for both
// argument orders and for both functions.
struct MatchCase {
  const char* name;
  Props a, b;
  bool expected;
};

// Each row that expects false differs in a single property, so a failure points to the comparison
// of that one.
TEST_F(PropertyMatchTest, ComparesLayerColourAndLinetype) {
  const std::vector<MatchCase> cases = {
      {"all equal", {"Walls", 1, "DASHED"}, {"Walls", 1, "DASHED"}, true},
      {"layer differs in letter case only", {"Walls", 1, "DASHED"}, {"WALLS", 1, "DASHED"}, false},
      {"layer with a trailing blank", {"Walls", 1, "DASHED"}, {"Walls ", 1, "DASHED"}, false},
      {"linetype differs", {"Walls", 1, "DASHED"}, {"Walls", 1, "HIDDEN"}, false},
      {"layer differs", {"Walls", 1, "DASHED"}, {"Doors", 1, "DASHED"}, false},
      {"colour differs", {"Walls", 1, "DASHED"}, {"Walls", 2, "DASHED"}, false},
      // Layer "0" of the default drawing is white (7): by layer still differs from 7.
      {"by layer against the layer's own colour",
       {"0", 256, "ByLayer"},
       {"0", 7, "ByLayer"},
       false},
      {"by block against by layer", {"0", 0, "ByLayer"}, {"0", 256, "ByLayer"}, false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing drawing;
    const AcDbObjectId a = drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(1, 0), c.a);
    const AcDbObjectId b = drawing.addLine(AcGePoint2d(2, 0), AcGePoint2d(3, 0), c.b);
    // The id version is called while neither line is open, because an entity already held for
    // write makes it return false.
    EXPECT_EQ(propertiesMatch(a, b), c.expected);
    EXPECT_EQ(propertiesMatch(b, a), c.expected) << "not symmetric";
    AcDbObject* oa = nullptr;
    AcDbObject* ob = nullptr;
    // openPropertiesMatch takes objects the caller has opened, so the test opens both and closes
    // both itself.
    ASSERT_EQ(acdbOpenAcDbObject(oa, a, AcDb::kForWrite), Acad::eOk);
    ASSERT_EQ(acdbOpenAcDbObject(ob, b, AcDb::kForWrite), Acad::eOk);
    EXPECT_EQ(openPropertiesMatch(oa, ob), c.expected);
    oa->close();
    ob->close();
    expectHostCountersZero();
  }
}

TEST_F(PropertyMatchTest, UnopenableEntitiesDoNotMatchAndNothingStaysOpen) {
  Drawing drawing;
  const AcDbObjectId a = drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(1, 0));
  const AcDbObjectId b = drawing.addLine(AcGePoint2d(2, 0), AcGePoint2d(3, 0));
  EXPECT_TRUE(propertiesMatch(a, a)) << "an entity matches itself";

  // With b held for write, propertiesMatch can open a but not b, which exercises its early way
  // out.
  AcDbObject* holder = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(holder, b, AcDb::kForWrite), Acad::eOk);
  EXPECT_FALSE(propertiesMatch(a, b)) << "second cannot be opened";
  // The holder is closed before counting; its own open object would otherwise keep the count from
  // reaching 0.
  holder->close();
  EXPECT_EQ(hostCounters().openObjects, 0) << "first left open";

  // acdbEntDel takes an ads_name, so the id is converted first. By now b can be opened again,
  // leaving the erased a as the sole reason for false.
  ads_name name;
  ASSERT_EQ(acdbGetAdsName(name, a), RTNORM);
  ASSERT_EQ(acdbEntDel(name), RTNORM);
  EXPECT_FALSE(propertiesMatch(a, b)) << "first erased";
  // The model space id names a block table record, an object that is no entity, while b is still
  // valid.
  EXPECT_FALSE(propertiesMatch(drawing.db()->modelSpaceId(), b)) << "not an entity";
}

}  // namespace
