// XData: per-application replace, the lone-1001 removal, the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db_fixture.h"
#include "host/ads/ads.h"

namespace {

using XDataTest = DbTest;

// A chain on the stack: setXData only reads it.
struct Chain {
  // Nodes are linked in head() and not as they are added, because a growing vector moves them and
  // would leave earlier rbnext pointers dangling.
  std::vector<resbuf> nodes;
  Chain& add(short code, const char* text) {
    resbuf rb{};
    rb.restype = code;
    // Only the pointer is stored, so the text must outlive the chain.
    rb.resval.rstring = const_cast<char*>(text);
    nodes.push_back(rb);
    return *this;
  }
  Chain& addPoint(short code, double x, double y, double z) {
    resbuf rb{};
    rb.restype = code;
    rb.resval.rpoint[0] = x;
    rb.resval.rpoint[1] = y;
    rb.resval.rpoint[2] = z;
    nodes.push_back(rb);
    return *this;
  }
  // To be called after the last add, and with at least one node. It links the nodes of this very
  // object, so a Chain copied into a table of cases gets links into its own vector.
  const resbuf* head() {
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].rbnext = &nodes[i + 1];
    nodes.back().rbnext = nullptr;
    return nodes.data();
  }
};

// The applications and their first data string, as xData("*") lists them.
std::string describe(const AcDbObject* obj) {
  std::string out;
  // The returned chain belongs to the caller and is released below. With no entries left the loop
  // does not run and the result is an empty text.
  resbuf* rb = obj->xData("*");
  for (const resbuf* p = rb; p != nullptr; p = p->rbnext) {
    if (p->restype == 1001 || p->restype == 1000) {
      out += std::to_string(p->restype) + ":" + p->resval.rstring + " ";
    } else {
      out += std::to_string(p->restype) + " ";
    }
  }
  acutRelRb(rb);
  return out;
}

// Registers two applications and holds one line open for write during the whole test. Every test
// starts from the same two entries, AppOne with "one" and AppTwo with "two".
class XDataOnLine : public XDataTest {
 protected:
  void SetUp() override {
    XDataTest::SetUp();
    for (const char* app : {"AppOne", "AppTwo"}) {
      auto* rec = new AcDbRegAppTableRecord();
      rec->setName(app);
      AcDbObjectId id;
      // Registration has to come before the first setXData, which refuses an application without a
      // record.
      ASSERT_EQ(db.addObject(id, rec, AcDbObjectId::kNull), Acad::eOk);
      rec->close();
    }
    lineId = add(new AcDbLine());
    ASSERT_EQ(acdbOpenAcDbObject(line, lineId, AcDb::kForWrite), Acad::eOk);
    Chain c;
    c.add(1001, "AppOne").add(1000, "one").add(1001, "AppTwo").add(1000, "two");
    ASSERT_EQ(line->setXData(c.head()), Acad::eOk);
  }
  void TearDown() override {
    // The line is closed before the base fixture is taken down, so no open outlasts the test.
    line->close();
    XDataTest::TearDown();
  }
  AcDbObjectId lineId;
  AcDbObject* line = nullptr;
};

TEST_F(XDataOnLine, EachRunReplacesOnlyItsApplication) {
  Chain c;
  // AppOne is not named, so its entry must stay. The run for AppTwo replaces that entry as a
  // whole: "two" goes, and the point is added behind "again".
  c.add(1001, "apptwo").add(1000, "again").addPoint(1010, 1, 2, 3);
  ASSERT_EQ(line->setXData(c.head()), Acad::eOk);
  // The entry keeps the spelling of the APPID record, not the caller's.
  EXPECT_EQ(describe(line), "1001:AppOne 1000:one 1001:AppTwo 1000:again 1010 ");
  resbuf* two = line->xData("APPTWO");
  ASSERT_NE(two, nullptr);
  // Steps from the 1001 node over the string to the 1010 point, whose third coordinate is read
  // next.
  ASSERT_NE(two->rbnext->rbnext, nullptr);
  EXPECT_EQ(two->rbnext->rbnext->resval.rpoint[2], 3.0);
  acutRelRb(two);
}

TEST_F(XDataOnLine, LoneOrDoubledNameRemovesTheEntry) {
  struct Case {
    const char* name;
    std::vector<const char*> apps;  // 1001 groups in a row, no data
    const char* left;
  };
  const Case cases[] = {
      {"lone 1001", {"AppOne"}, "1001:AppTwo 1000:two "},
      {"1001 then 1001", {"AppOne", "AppTwo"}, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each row removes entries, so both are written anew before the next one.
    Chain reset;
    reset.add(1001, "AppOne").add(1000, "one").add(1001, "AppTwo").add(1000, "two");
    ASSERT_EQ(line->setXData(reset.head()), Acad::eOk);
    Chain c;
    for (const char* app : k.apps) c.add(1001, app);
    ASSERT_EQ(line->setXData(c.head()), Acad::eOk);
    EXPECT_EQ(describe(line), k.left);
  }
  EXPECT_EQ(line->xData("AppOne"), nullptr);
}

// The application is found again once its record changed between writes
// (renamed, only in letter case, erased), each write on a line of its own.
TEST_F(XDataOnLine, WritesFollowTheApplicationRecordWhenItChanges) {
  // The id is kept because it still reaches the record after its name has changed.
  AcDbObjectId appId = db.regAppId("AppOne");
  ASSERT_FALSE(appId.isNull());
  auto change = [&](const char* name) {  // null: erased
    AcDbObject* rec = nullptr;
    ASSERT_EQ(acdbOpenAcDbObject(rec, appId, AcDb::kForWrite), Acad::eOk);
    ASSERT_EQ(name != nullptr ? AcDbSymbolTableRecord::cast(rec)->setName(name) : rec->erase(),
              Acad::eOk);
    rec->close();
  };
  // What a new line carries after one write, or the write's refusal.
  auto written = [&](const char* app) {
    AcDbObject* other = nullptr;
    EXPECT_EQ(acdbOpenAcDbObject(other, add(new AcDbLine()), AcDb::kForWrite), Acad::eOk);
    Chain c;
    c.add(1001, app).add(1000, "x");
    Acad::ErrorStatus es = other->setXData(c.head());
    // Only a successful write is described; any other status is reduced to "refused".
    std::string got = es == Acad::eOk ? describe(other) : "refused";
    other->close();
    return got;
  };
  EXPECT_EQ(written("AppOne"), "1001:AppOne 1000:x ");
  EXPECT_EQ(written("appone"), "1001:AppOne 1000:x ");
  change("AppUno");
  // The old name must stop working at once, even though two writes have just found the record by
  // it.
  EXPECT_EQ(written("appone"), "refused");
  EXPECT_EQ(written("appuno"), "1001:AppUno 1000:x ");
  change("APPUNO");
  // A change of letter case alone must also reach the stored name, although the look-up ignores
  // case.
  EXPECT_EQ(written("appuno"), "1001:APPUNO 1000:x ");
  change(nullptr);
  EXPECT_EQ(written("appuno"), "refused");
}

TEST_F(XDataOnLine, RefusedChainsChangeNothing) {
  std::string big(255, 'x');
  struct Case {
    const char* name;
    Chain chain;
    Acad::ErrorStatus expected;
  };
  std::vector<Case> cases;
  cases.push_back({"unregistered application", Chain().add(1001, "Nobody").add(1000, "x"),
                   Acad::eRegappIdNotFound});
  cases.push_back({"does not start with 1001", Chain().add(1000, "x"), Acad::eInvalidInput});
  cases.push_back(
      {"code outside 1000..1071", Chain().add(1001, "AppOne").add(8, "0"), Acad::eInvalidInput});
  Chain huge;
  huge.add(1001, "AppOne");
  // 70 strings of 255 characters make 17850 bytes, above the limit of 16384; the 60 used further
  // down make 15300 and fit.
  for (int i = 0; i < 70; ++i) huge.add(1000, big.c_str());  // about 18 KB
  cases.push_back({"past 16 KB", huge, Acad::eXdataSizeExceeded});
  // Not const, because head() links the nodes of the chain in place.
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(line->setXData(k.chain.head()), k.expected);
    // A refusal is all or nothing. In the row with code 8 the valid AppOne group comes first, yet
    // its old entry must survive.
    EXPECT_EQ(describe(line), "1001:AppOne 1000:one 1001:AppTwo 1000:two ");
  }
  Chain fits;
  fits.add(1001, "AppOne");
  for (int i = 0; i < 60; ++i) fits.add(1000, big.c_str());  // about 15.5 KB
  EXPECT_EQ(line->setXData(fits.head()), Acad::eOk);
}

TEST_F(XDataTest, NumbersAndBinaryComeBackWithTheirTypes) {
  AcDbObjectId id = add(new AcDbLine());
  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, id, AcDb::kForWrite), Acad::eOk);
  // The braces zero every node, so the fifth keeps a null rbnext and ends the chain; the loop
  // below links only the first four.
  resbuf items[5]{};
  items[0].restype = 1001;
  items[0].resval.rstring = const_cast<char*>("ACAD");
  items[1].restype = 1040;
  items[1].resval.rreal = 2.5;
  items[2].restype = 1070;
  items[2].resval.rint = -7;
  items[3].restype = 1071;
  items[3].resval.rlong = 100000;
  char bytes[3] = {0, 1, 2};
  items[4].restype = 1004;
  // The data starts with a zero byte, so it survives only if the stored length is used and not a
  // terminator.
  items[4].resval.rbinary = {3, bytes};
  for (int i = 0; i < 4; ++i) items[i].rbnext = &items[i + 1];
  ASSERT_EQ(obj->setXData(items), Acad::eOk);
  resbuf* rb = obj->xData("acad");
  ASSERT_NE(rb, nullptr);
  EXPECT_STREQ(rb->resval.rstring, "ACAD");
  const resbuf* p = rb->rbnext;
  EXPECT_EQ(p->resval.rreal, 2.5);
  p = p->rbnext;
  EXPECT_EQ(p->resval.rint, -7);
  p = p->rbnext;
  EXPECT_EQ(p->resval.rlong, 100000);
  p = p->rbnext;
  ASSERT_EQ(p->resval.rbinary.clen, 3);
  EXPECT_EQ(std::memcmp(p->resval.rbinary.buf, bytes, 3), 0);
  EXPECT_EQ(p->rbnext, nullptr);
  // The five nodes are those xData returned. The array on the stack is not counted, and the check
  // has to come before the release.
  EXPECT_EQ(hostCounters().liveResbufs, 5);
  acutRelRb(rb);
  obj->close();
}

}  // namespace
