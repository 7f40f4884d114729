// Entity names, entity data, delete and restore, regeneration requests and
// registered applications.
#include <cstring>
#include <string>

#include "tests/host/ads_fixture.h"

namespace {

using EntityTest = DrawingTest;

// The chain's group codes in order, as text: "-1 0 330 5 ...".
std::string codesOf(const resbuf* rb) {
  // A null chain gives an empty string, so a failed read shows up as a text mismatch instead of a
  // crash.
  std::string s;
  for (; rb; rb = rb->rbnext) s += (s.empty() ? "" : " ") + std::to_string(rb->restype);
  return s;
}

// Returns the first item with the code, or null at the end of the chain. Tests that dereference
// the result directly depend on the group being there.
const resbuf* find(const resbuf* rb, short code) {
  while (rb && rb->restype != code) rb = rb->rbnext;
  return rb;
}

// A name is a pair: the first number picks the object and the second ties it to its drawing. The
// bad names below spoil one part or both, and each must be refused.
TEST_F(EntityTest, NamesRoundTripAndRefuseStaleOrForeignOnes) {
  AcDbObjectId line = addLine(0, 0, 1, 0);
  ads_name name;
  nameOf(line, name);
  EXPECT_NE(name[0], 0);
  AcDbObjectId back;
  ASSERT_EQ(acdbGetObjectId(back, name), RTNORM);
  EXPECT_EQ(back, line);

  // The drawing part stays right; only the object number points past what exists.
  const ads_name beyond = {name[0] + 1000, name[1]};
  const ads_name zero = {0, 0};
  EXPECT_EQ(acdbGetObjectId(back, beyond), RTERROR);
  EXPECT_EQ(acdbGetObjectId(back, zero), RTERROR);
  AcDbDatabase other;  // a name of another drawing names nothing here
  AcDbObjectId foreign = other.modelSpaceId();
  EXPECT_EQ(acdbGetAdsName(name, foreign), RTERROR);
  // The reverse case: a good object number, but the address of another drawing in the second
  // place.
  const ads_name otherTag = {name[0], reinterpret_cast<long>(&other)};
  EXPECT_EQ(acdbGetObjectId(back, otherTag), RTERROR);
  EXPECT_EQ(back, line);  // untouched by the failures
}

TEST_F(EntityTest, HandEntIgnoresCaseFindsErasedAndRefusesJunk) {
  AcDbObjectId line = addLine(0, 0, 1, 0);
  std::string hex = line.handle().asText();
  std::string lowerHex = hex;
  // Going through unsigned char keeps std::tolower defined for negative char values.
  for (char& c : lowerHex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ads_name byUpper, byLower, self;
  nameOf(line, self);
  ASSERT_EQ(acdbHandEnt(hex.c_str(), byUpper), RTNORM);
  ASSERT_EQ(acdbHandEnt(lowerHex.c_str(), byLower), RTNORM);
  EXPECT_EQ(byUpper[0], self[0]);
  EXPECT_EQ(byLower[0], self[0]);
  // Deleted before the next lookup, to show that a handle still leads to an erased entity.
  ASSERT_EQ(acdbEntDel(self), RTNORM);
  EXPECT_EQ(acdbHandEnt(hex.c_str(), byUpper), RTNORM);
  // Marker values that no lookup wrote; the first is checked after the loop to prove that a failed
  // call leaves its output alone.
  ads_name untouched = {3, 4};
  // FFFFFF is well formed but belongs to no object here. The last text has 17 hex digits, one more
  // than a 64-bit handle can hold.
  for (const char* bad : {"", "xyz", "12 ", "FFFFFF", "11112222333344445"})
    EXPECT_EQ(acdbHandEnt(bad, untouched), RTERROR) << bad;
  EXPECT_EQ(untouched[0], 3);
}

TEST_F(EntityTest, EntGetGivesTheGroupsInThePlatformsOrder) {
  addLayer("Walls");
  AcDbObjectId plain = addLine(1, 2, 3, 4, "Walls");
  // Colour 3 and linetype ByBlock differ from the fixture's defaults, 256 and ByLayer, so this
  // line must report groups 62 and 6, which the plain one omits.
  AcDbObjectId styled = add(new AcDbLine(AcGePoint3d(), AcGePoint3d(1, 0, 0)), "0", 3, "ByBlock");
  ads_name name;
  nameOf(plain, name);
  resbuf* data = acdbEntGet(name);
  EXPECT_EQ(codesOf(data), "-1 0 330 5 100 8 100 10 11");
  // Group -1 carries the entity's own name, so it can be matched with what nameOf gave.
  EXPECT_EQ(data->resval.rlname[0], name[0]);
  EXPECT_STREQ(find(data, 0)->resval.rstring, "LINE");
  EXPECT_STREQ(find(data, 5)->resval.rstring, plain.handle().asText().c_str());
  EXPECT_STREQ(find(data, 8)->resval.rstring, "Walls");
  EXPECT_EQ(find(data, 11)->resval.rpoint[1], 4.0);
  ads_name owner;
  nameOf(db()->modelSpaceId(), owner);
  // Group 330 names the owner, here the model space record the line was appended to.
  EXPECT_EQ(find(data, 330)->resval.rlname[0], owner[0]);
  // Each chain from acdbEntGet belongs to the caller and is released before data is reused for the
  // next.
  acutRelRb(data);

  nameOf(styled, name);
  data = acdbEntGet(name);
  EXPECT_EQ(codesOf(data), "-1 0 330 5 100 8 6 62 100 10 11");
  EXPECT_EQ(find(data, 62)->resval.rint, 3);
  acutRelRb(data);
}

TEST_F(EntityTest, EntGetXAddsOneXDataGroupPerMatchingApplication) {
  ASSERT_EQ(acdbRegApp("POINTS"), RTNORM);
  ASSERT_EQ(acdbRegApp("TAGS"), RTNORM);
  AcDbObjectId line = addLine(0, 0, 1, 0);
  AcDbObjectId bare = addLine(0, 1, 1, 1);
  const double p[3] = {5, 6, 7};
  // TAGS is stored ahead of POINTS although it was registered second, so the "*" case can tell
  // stored order from registration order. setXData releases the chain.
  setXData(line, acutBuildList(1001, "TAGS", 1000, "t", 1001, "POINTS", 1010, p, RTNONE));
  ads_name name, bareName;
  nameOf(line, name);
  nameOf(bare, bareName);
  const std::string head = "-1 0 330 5 100 8 100 10 11";
  struct Case {
    const char* what;
    resbuf* apps;
    // The expected codes. One -3 heads all the XData, and each matching application adds its 1001
    // followed by its own items; with no match the -3 is left out as well.
    std::string want;
  };
  const Case cases[] = {
      {"one app", acutBuildList(RTSTR, "points", RTNONE), head + " -3 1001 1010"},
      {"all, in stored order", acutBuildList(RTSTR, "*", RTNONE), head + " -3 1001 1000 1001 1010"},
      {"pattern", acutBuildList(RTSTR, "T*", RTNONE), head + " -3 1001 1000"},
      {"unregistered", acutBuildList(RTSTR, "NOSUCH", RTNONE), head},
      {"none asked", nullptr, head},
  };
  for (const Case& c : cases) {
    resbuf* data = acdbEntGetX(name, c.apps);
    EXPECT_EQ(codesOf(data), c.want) << c.what;
    if (c.apps && std::strcmp(c.what, "one app") == 0) {
      // The request said "points", yet the result carries the name in its registered case.
      const resbuf* app = find(data, 1001);
      EXPECT_STREQ(app->resval.rstring, "POINTS");
      EXPECT_EQ(app->rbnext->resval.rpoint[2], 7.0);
    }
    acutRelRb(data);
    // Without XData of its own an entity gets no -3 group at all.
    data = acdbEntGetX(bareName, c.apps);
    EXPECT_EQ(codesOf(data), head) << c.what;
    acutRelRb(data);
    // The request list serves both reads, so it is released only after the second.
    acutRelRb(c.apps);
  }
}

TEST_F(EntityTest, EntGetXFailsOnFaultWriteOpenErasedOrBadName) {
  AcDbObjectId line = addLine(0, 0, 1, 0);
  ads_name name;
  nameOf(line, name);
  // The fault must make the call fail even with a null application list: a failed XData read may
  // not pass as an entity without XData.
  hostArmFault(HostFaultKind::kXDataRead, 1);
  EXPECT_EQ(acdbEntGetX(name, nullptr), nullptr);
  // Disarmed at once, so that the results below come from the open state and the names alone.
  hostDisarmFaults();

  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, line, AcDb::kForRead), Acad::eOk);
  resbuf* whileRead = acdbEntGetX(name, nullptr);  // another reader is fine
  EXPECT_NE(whileRead, nullptr);
  acutRelRb(whileRead);
  // The reader has to be closed first, or the open for write that follows would be refused.
  obj->close();
  ASSERT_EQ(acdbOpenAcDbObject(obj, line, AcDb::kForWrite), Acad::eOk);
  EXPECT_EQ(acdbEntGetX(name, nullptr), nullptr);
  obj->close();

  ASSERT_EQ(acdbEntDel(name), RTNORM);
  EXPECT_EQ(acdbEntGetX(name, nullptr), nullptr);
  const ads_name bad = {9999, name[1]};
  EXPECT_EQ(acdbEntGetX(bad, nullptr), nullptr);
}

TEST_F(EntityTest, EntGetXDoesNotOpen) {
  // Reading entity data is no open: an armed open fault is not reached.
  AcDbObjectId line = addLine(0, 0, 1, 0);
  ads_name name;
  nameOf(line, name);
  hostArmFault(HostFaultKind::kOpen, 1, true);
  resbuf* data = acdbEntGetX(name, nullptr);
  EXPECT_NE(data, nullptr);
  acutRelRb(data);
  // The count shows that the open path was never reached, which the successful result alone would
  // not prove.
  EXPECT_EQ(hostFaultHits(), 0);
}

TEST_F(EntityTest, EntDelTogglesAndRefusesAnOpenEntity) {
  AcDbObjectId line = addLine(0, 0, 1, 0);
  ads_name name;
  nameOf(line, name);
  ASSERT_EQ(acdbEntDel(name), RTNORM);
  EXPECT_TRUE(line.isErased());
  // The same call on an erased entity restores it, so calling it twice is a round trip and not a
  // repeated delete.
  ASSERT_EQ(acdbEntDel(name), RTNORM);
  EXPECT_FALSE(line.isErased());

  AcDbObject* obj = nullptr;
  // Even an open for read blocks the delete, although it does not block acdbEntGetX. The erased
  // flag is checked afterwards to show that the refusal changed nothing.
  ASSERT_EQ(acdbOpenAcDbObject(obj, line, AcDb::kForRead), Acad::eOk);
  EXPECT_EQ(acdbEntDel(name), RTERROR);
  obj->close();
  EXPECT_FALSE(line.isErased());

  ads_name layer;  // not an entity
  // The name itself is valid; it is refused because a layer is a table record and not an entity.
  nameOf(db()->layerId("0"), layer);
  EXPECT_EQ(acdbEntDel(layer), RTERROR);
}

TEST_F(EntityTest, EntUpdRecordsEachRequest) {
  // The log outlives a single test, so entries left by earlier ones must go first.
  hostClearEntUpdLog();
  AcDbObjectId line = addLine(0, 0, 1, 0);
  ads_name name;
  nameOf(line, name);
  EXPECT_EQ(acdbEntUpd(name), RTNORM);
  EXPECT_EQ(acdbEntUpd(name), RTNORM);
  const ads_name bad = {0, 0};
  EXPECT_EQ(acdbEntUpd(bad), RTERROR);
  // Requests are kept in order without merging repeats, so one line appears twice; the refused
  // name leaves no entry.
  EXPECT_EQ(hostEntUpdLog(), (Ids{line, line}));
}

TEST_F(EntityTest, RegAppRefusesRepeatsAndInvalidNames) {
  EXPECT_EQ(acdbRegApp("TarvixLinmendPreviousSelectionSet"), RTNORM);
  EXPECT_FALSE(db()->regAppId("TARVIXLINMENDPREVIOUSSELECTIONSET").isNull());
  EXPECT_EQ(acdbRegApp("TarvixLinmendPreviousSelectionSet"), RTERROR);
  // Names that differ only in letter case count as the same application, in registration and in
  // lookup.
  EXPECT_EQ(acdbRegApp("tarvixlinmendpreviousselectionset"), RTERROR);
  EXPECT_EQ(acdbRegApp("acad"), RTERROR);  // the default drawing has it
  for (const char* bad :
       {"", "A<B", "A/B", "A\"B", "A:B", "A;B", "A?B", "A*B", "A|B", "A,B", "A=B", "A`B", "A\\B"})
    EXPECT_EQ(acdbRegApp(bad), RTERROR) << bad;
  // 255 characters is the longest name accepted; one more is refused.
  EXPECT_EQ(acdbRegApp(std::string(255, 'x').c_str()), RTNORM);
  EXPECT_EQ(acdbRegApp(std::string(256, 'y').c_str()), RTERROR);
  EXPECT_EQ(acdbRegApp(nullptr), RTERROR);
}

TEST_F(EntityTest, RegAppWithoutExtendedNamesAllowsThirtyOneCharacters) {
  db()->setExtNames(false);
  EXPECT_EQ(acdbRegApp(std::string(31, 'a').c_str()), RTNORM);
  EXPECT_EQ(acdbRegApp(std::string(32, 'b').c_str()), RTERROR);
  // All its characters are valid, but at 36 it exceeds the limit of 31 that applies without
  // extended names.
  EXPECT_EQ(acdbRegApp("TarvixLinmendSaveBlockInsertionPoint"), RTERROR);
}

}  // namespace
