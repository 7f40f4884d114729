// Selection filters: wildcards, logical groups, XData groups and their errors.
#include <algorithm>

#include "tests/host/ads_fixture.h"

namespace {

class FilterTest : public DrawingTest {
 protected:
  // One LINE on each layer; the names selected by a layer pattern, sorted.
  std::vector<std::string> layersMatching(const char* pattern) {
    // The lines are added on the first call only, so a test can try many patterns without a layer
    // showing up twice in the result.
    if (!built) {
      for (const char* name : {"A1", "AB", "A-", "Wall", "WALL2", "x,y", "B7"}) {
        addLayer(name);
        addLine(0, 0, 1, 1, name);
      }
      built = true;
    }
    std::vector<std::string> names;
    // selectFiltered releases the filter built here, so the loop has only the ids to deal with.
    for (AcDbObjectId id : selectFiltered("X", acutBuildList(8, pattern, RTNONE))) {
      AcDbEntity* ent = nullptr;
      EXPECT_EQ(acdbOpenAcDbEntity(ent, id, AcDb::kForRead), Acad::eOk);
      names.push_back(ent->layerName());
      ent->close();
    }
    // Sorting is by character code, which puts "WALL2" before "Wall" and "x,y" last. The expected
    // lists must be written in that order.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Google Test makes a new fixture object, and with it a new drawing, for each test, so the flag
  // never outlives the layers it stands for.
  bool built = false;
};

// ~ works at two levels: in front it negates the whole pattern, while inside brackets it negates
// the set for one character. Thus "[~A]#" still needs a digit second and finds only B7. A ? needs
// a character to match, which is why "Wall?" leaves out "Wall".
TEST_F(FilterTest, LayerWildcards) {
  using V = std::vector<std::string>;
  struct Case {
    const char* pattern;
    V want;
  };
  const Case cases[] = {
      {"wall", {"Wall"}},  // letter case is ignored
      {"A#", {"A1"}},      // # a digit
      {"A@", {"AB"}},      // @ a letter
      {"A.", {"A-"}},      // . neither letter nor digit
      {"A?", {"A-", "A1", "AB"}},
      {"W*", {"WALL2", "Wall"}},
      {"*", {"A-", "A1", "AB", "B7", "WALL2", "Wall", "x,y"}},
      {"~A*", {"B7", "WALL2", "Wall", "x,y"}},  // ~ negates
      {"[AB]#", {"A1", "B7"}},
      {"[~A]#", {"B7"}},
      {"[a-b]?", {"A-", "A1", "AB", "B7"}},  // ranges, any case
      {"A1,B7", {"A1", "B7"}},               // alternatives
      {"x`,y", {"x,y"}},                     // ` escapes the comma
      {"Wall?", {"WALL2"}},
      {"nothing", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(layersMatching(c.pattern), c.want) << c.pattern;
}

TEST_F(FilterTest, TypeWildcardsOrNotAndXor) {
  AcDbObjectId line = addLine(0, 0, 1, 0);
  AcDbObjectId circle = addCircle(5, 5, 1);
  auto* pl = new AcDbPolyline;
  pl->addVertexAt(0, AcGePoint2d(0, 0));
  pl->addVertexAt(1, AcGePoint2d(3, 0));
  AcDbObjectId poly = add(pl);
  // The only entity with an explicit colour, and placed at y = 9 so that its start point is unique
  // too.
  AcDbObjectId red = add(new AcDbLine(AcGePoint3d(0, 9, 0), AcGePoint3d(1, 9, 0)), "0", 1);
  struct Case {
    const char* what;
    resbuf* filter;
    // Ids are compared in sequence, so each list follows the order in which the entities were
    // created.
    Ids want;
  };
  // Items side by side without a group must all hold. In the xor case the plain line passes one
  // test and is selected, the red one passes both and drops out, and the circle and polyline pass
  // neither. For ">,*,*" only x counts: the circle's centre has 5 > 4, while the other entities
  // stay at 3 or below.
  const Case cases[] = {
      {"type, any case", acutBuildList(RTDXF0, "line", RTNONE), {line, red}},
      {"type wildcard", acutBuildList(RTDXF0, "*LINE", RTNONE), {line, poly, red}},
      {"or",
       acutBuildList(-4, "<or", RTDXF0, "CIRCLE", RTDXF0, "LWPOLYLINE", -4, "or>", RTNONE),
       {circle, poly}},
      {"not", acutBuildList(-4, "<NOT", RTDXF0, "LINE", -4, "NOT>", RTNONE), {circle, poly}},
      {"colour", acutBuildList(62, 1, RTNONE), {red}},
      {"by layer is 256", acutBuildList(RTDXF0, "LINE", 62, 256, RTNONE), {line}},
      {"xor", acutBuildList(-4, "<XOR", RTDXF0, "LINE", 62, 1, -4, "XOR>", RTNONE), {line}},
      {"and in or",
       acutBuildList(-4, "<OR", -4, "<AND", RTDXF0, "LINE", 62, 1, -4, "AND>", RTDXF0, "CIRCLE", -4,
                     "OR>", RTNONE),
       {circle, red}},
      {"relational", acutBuildList(-4, "<", 62, 100, RTNONE), {red}},
      // Any group the entity has is tested against its own value.
      {"radius", acutBuildList(RTDXF0, "CIRCLE", 40, 1.0, RTNONE), {circle}},
      {"other radius", acutBuildList(RTDXF0, "CIRCLE", 40, 99.0, RTNONE), {}},
      {"radius relational", acutBuildList(-4, ">", 40, 0.5, RTNONE), {circle}},
      {"vertex count", acutBuildList(90, 2, RTNONE), {poly}},
      {"start point", acutBuildList(10, asDblArray(AcGePoint3d(0, 9, 0)), RTNONE), {red}},
      {"point per coordinate",
       acutBuildList(-4, ">,*,*", 10, asDblArray(AcGePoint3d(4, 0, 0)), RTNONE),
       {circle}},
      // A group the entity lacks fails equality and passes inequality.
      {"absent group", acutBuildList(40, 1.0, RTDXF0, "LINE", RTNONE), {}},
      {"absent, inequality", acutBuildList(RTDXF0, "LINE", -4, "!=", 40, 1.0, RTNONE), {line, red}},
      // Entity name, handle and XData items cannot be filtered on: ignored.
      {"handle ignored", acutBuildList(RTDXF0, "CIRCLE", 5, "FFFF", RTNONE), {circle}},
  };
  // Each filter is released inside selectFiltered, so a case can be run only once.
  for (const Case& c : cases) EXPECT_EQ(selectFiltered("X", c.filter), c.want) << c.what;
}

// Repeated 1001 items are joined by "and", whereas commas inside a single name mean "or". So APP1
// with APP2 finds one line, and "APP2,APP1" finds two.
TEST_F(FilterTest, XDataGroupNeedsEveryNamedApplication) {
  ASSERT_EQ(acdbRegApp("APP1"), RTNORM);
  ASSERT_EQ(acdbRegApp("APP2"), RTNORM);
  AcDbObjectId none = addLine(0, 0, 1, 0);
  AcDbObjectId one = addLine(0, 1, 1, 1);
  AcDbObjectId both = addLine(0, 2, 1, 2);
  setXData(one, acutBuildList(1001, "APP1", 1000, "x", RTNONE));
  // The 1070 item is extra data under APP2; the filters here look only at application names.
  setXData(both, acutBuildList(1001, "APP1", 1000, "x", 1001, "APP2", 1070, 3, RTNONE));
  struct Case {
    const char* what;
    resbuf* filter;
    Ids want;
  };
  const Case cases[] = {
      {"one app", acutBuildList(-3, 1001, "APP1", RTNONE), {one, both}},
      {"any case", acutBuildList(-3, 1001, "app2", RTNONE), {both}},
      {"both apps", acutBuildList(-3, 1001, "APP1", 1001, "APP2", RTNONE), {both}},
      {"wildcard", acutBuildList(-3, 1001, "APP[2]", RTNONE), {both}},
      {"alternatives", acutBuildList(-3, 1001, "APP2,APP1", RTNONE), {one, both}},
      {"with a type", acutBuildList(RTDXF0, "LINE", -3, 1001, "APP1", RTNONE), {one, both}},
  };
  for (const Case& c : cases) EXPECT_EQ(selectFiltered("X", c.filter), c.want) << c.what;
  // Negating the whole XData group selects the line that carries neither application.
  EXPECT_EQ(selectFiltered("X", acutBuildList(-4, "<NOT", -3, 1001, "APP*", -4, "NOT>", RTNONE)),
            Ids{none});
}

// The drawing holds a line and a circle, so a filter read leniently would select something and the
// error would be missed.
TEST_F(FilterTest, MalformedFilterIsAnError) {
  addLine(0, 0, 1, 0);
  addCircle(0, 0, 1);
  // Groups must nest and close with their own operator, and the number of operands counts: NOT
  // takes exactly one, XOR takes two, and AND may not be empty. A relational operator needs an
  // item after it to compare.
  resbuf* bad[] = {
      acutBuildList(-4, "<OR", RTDXF0, "LINE", RTNONE),              // never closed
      acutBuildList(RTDXF0, "LINE", -4, "OR>", RTNONE),              // closed, never opened
      acutBuildList(-4, "<OR", RTDXF0, "LINE", -4, "AND>", RTNONE),  // closed by another
      acutBuildList(-4, "<NOT", RTDXF0, "LINE", RTDXF0, "CIRCLE", -4, "NOT>", RTNONE),  // two
      acutBuildList(-4, "<XOR", RTDXF0, "LINE", -4, "XOR>", RTNONE),                    // one
      acutBuildList(-4, "<AND", -4, "AND>", RTNONE),                                    // empty
      acutBuildList(-4, "<MAYBE", RTDXF0, "LINE", -4, "MAYBE>", RTNONE),  // no such operator
      acutBuildList(-3, RTDXF0, "LINE", RTNONE),                          // -3 without names
      acutBuildList(-4, "<", RTNONE),                                     // operator, no operand
  };
  for (resbuf* filter : bad) {
    // Marker values, to show that a refused filter does not write to the selection name.
    ads_name ss = {-7, -7};
    // Called directly because the fixture's select returns an empty list for every failure, which
    // would hide the difference between RTERROR and a search that found nothing.
    EXPECT_EQ(acedSSGet("X", nullptr, nullptr, filter, ss), RTERROR);
    EXPECT_EQ(ss[0], -7);
    acutRelRb(filter);
  }
}

TEST_F(FilterTest, BlockNameAndLinetypeTestTheEntitysOwnValue) {
  AcDbObjectId door = addBlock("DOOR");
  AcDbObjectId ref = add(new AcDbBlockReference(AcGePoint3d(0, 0, 0), door));
  // ByBlock is set on the line itself. The next line keeps ByLayer, so the linetype filter must
  // not pick it up.
  AcDbObjectId dashed = add(new AcDbLine(AcGePoint3d(), AcGePoint3d(1, 0, 0)), "0", 256, "ByBlock");
  addLine(0, 1, 1, 1);
  // Group 2 is compared with the name of the referenced block, again with wildcards and without
  // regard to case.
  EXPECT_EQ(selectFiltered("X", acutBuildList(2, "do*", RTNONE)), Ids{ref});
  EXPECT_EQ(selectFiltered("X", acutBuildList(6, "BYBLOCK", RTNONE)), Ids{dashed});
}

}  // namespace
