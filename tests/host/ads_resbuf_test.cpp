// acutBuildList's value rules by type code, and the counting of every node.
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/host/ads_fixture.h"

namespace {

using ResbufTest = DrawingTest;

// One call mixes many type codes, and the walk below checks each node for its restype and for the
// union member that its code should fill. Node order must match the argument order, since the two
// are compared side by side.
TEST_F(ResbufTest, EachTypeCodeTakesItsValueKind) {
  const double pt[3] = {1.5, -2.0, 3.25};
  const long ename[2] = {7, 9};
  // Arguments after the first pass through varargs, so each value must have the C type its code
  // makes the callee read: 2.5 and 4.0 are doubles, the points and names are arrays. RTLB, RTLE
  // and -3 take no value, so the next argument is again a code.
  resbuf* list = acutBuildList(RTDXF0, "LINE", 8, "Walls", 1001, "APP", -4, "<OR", RTSTR, "s", 10,
                               pt, 1010, pt, RTPOINT, pt, 40, 2.5, RTANG, 0.75, 1041, 4.0, 62, 5,
                               RTSHORT, -3, 1070, 12, 90, 70000, 1071, -123456, RTLONG, 8, -1,
                               ename, 330, ename, RTLB, RTLE, -3, RTNONE);
  ASSERT_NE(list, nullptr);
  // kShort and kLong are separate kinds because they are read from different members, rint and
  // rlong.
  enum Kind { kStr, kPt, kPt2, kReal, kShort, kLong, kName, kNone };
  struct Want {
    short type;
    Kind kind;
    const char* s = nullptr;
    double d = 0.0;
    long n = 0;
  };
  auto str = [](short t, const char* v) { return Want{t, kStr, v}; };
  auto real = [](short t, double v) { return Want{t, kReal, nullptr, v}; };
  auto num = [](short t, Kind k, long v) { return Want{t, k, nullptr, 0.0, v}; };
  auto bare = [](short t, Kind k) { return Want{t, k}; };
  // One row per node, in list order. RTNONE has no row, as it ends the list without making a node.
  const Want want[] = {
      str(0, "LINE"),
      str(8, "Walls"),
      str(1001, "APP"),
      str(-4, "<OR"),
      str(RTSTR, "s"),
      bare(10, kPt),
      bare(1010, kPt),
      bare(RTPOINT, kPt2),
      real(40, 2.5),
      real(RTANG, 0.75),
      real(1041, 4.0),
      num(62, kShort, 5),
      num(RTSHORT, kShort, -3),
      num(1070, kShort, 12),
      num(90, kLong, 70000),
      num(1071, kLong, -123456),
      num(RTLONG, kLong, 8),
      bare(-1, kName),
      bare(330, kName),
      bare(RTLB, kNone),
      bare(RTLE, kNone),
      bare(-3, kNone),
  };
  const resbuf* rb = list;
  for (const Want& w : want) {
    ASSERT_NE(rb, nullptr) << "list ends before group " << w.type;
    EXPECT_EQ(rb->restype, w.type);
    switch (w.kind) {
      case kStr: EXPECT_STREQ(rb->resval.rstring, w.s); break;
      // z tells a 3-D point from a 2-D one: 3.25 is kept here, while RTPOINT given the same array
      // leaves 0.0.
      case kPt: EXPECT_EQ(rb->resval.rpoint[2], 3.25) << w.type; break;
      case kPt2:  // a 2-D point: x and y, z zero
        EXPECT_EQ(rb->resval.rpoint[1], -2.0);
        EXPECT_EQ(rb->resval.rpoint[2], 0.0);
        break;
      case kReal: EXPECT_EQ(rb->resval.rreal, w.d) << w.type; break;
      case kShort: EXPECT_EQ(rb->resval.rint, w.n) << w.type; break;
      case kLong: EXPECT_EQ(rb->resval.rlong, w.n) << w.type; break;
      case kName:
        EXPECT_EQ(rb->resval.rlname[0], 7);
        EXPECT_EQ(rb->resval.rlname[1], 9);
        break;
      case kNone: break;
    }
    rb = rb->rbnext;
  }
  // A null here shows that the list has no nodes beyond the table's rows.
  EXPECT_EQ(rb, nullptr);
  EXPECT_EQ(hostCounters().liveResbufs, 22);
  EXPECT_EQ(acutRelRb(list), RTNORM);
}

TEST_F(ResbufTest, ListEndsAtZeroOrRtnone) {
  // A plain 0 in a code's place ends the list, whereas RTDXF0 makes a node whose restype reads 0.
  resbuf* byZero = acutBuildList(RTSTR, "a", 0, RTSTR, "never read");
  ASSERT_NE(byZero, nullptr);
  EXPECT_EQ(byZero->rbnext, nullptr);
  acutRelRb(byZero);
  EXPECT_EQ(acutBuildList(RTNONE), nullptr);
}

TEST_F(ResbufTest, UnknownCodeOrNullStringReleasesWhatWasBuilt) {
  // The first node already exists when 12345 is met. The caller gets null and so has nothing to
  // release, which leaves the call itself to free it.
  EXPECT_EQ(acutBuildList(RTSTR, "kept until the bad code", 12345, 1.0, RTNONE), nullptr);
  EXPECT_EQ(acutBuildList(RTSTR, "a", 8, static_cast<const char*>(nullptr), RTNONE), nullptr);
  EXPECT_EQ(hostCounters().liveResbufs, 0);
}

TEST_F(ResbufTest, BinaryChunkRoundTripsThroughXData) {
  // 1004 is given as a string and stored as the chunk that setXData reads.
  resbuf* chain = acutBuildList(1001, "ACAD", 1004, "\x01\x02zz", RTNONE);
  ASSERT_NE(chain, nullptr);
  // Four bytes, 1, 2, 'z' and 'z': a z is no hex digit, so it ends the escape before it, and the
  // terminator is not counted.
  EXPECT_EQ(chain->rbnext->resval.rbinary.clen, 4);
  AcDbObjectId id = addLine(0, 0, 1, 0);
  setXData(id, chain);
  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, id, AcDb::kForRead), Acad::eOk);
  resbuf* back = obj->xData("ACAD");
  obj->close();
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->rbnext, nullptr);
  EXPECT_EQ(std::memcmp(back->rbnext->resval.rbinary.buf, "\x01\x02zz", 4), 0);
  acutRelRb(back);
}

TEST_F(ResbufTest, NewRbIsZeroedAndCounted) {
  resbuf* rb = acutNewRb(RTSTR);
  EXPECT_EQ(rb->restype, RTSTR);
  EXPECT_EQ(rb->rbnext, nullptr);
  EXPECT_EQ(rb->resval.rstring, nullptr);
  EXPECT_EQ(hostCounters().liveResbufs, 1);
  acutRelRb(rb);  // a string node never filled releases cleanly
}

// Released strings are used again for later lists: each list still holds
// its own text, whatever its length, and a string the caller freed or put
// in place of the list's own is left to the caller or released as any other.
TEST_F(ResbufTest, StringsOfReleasedListsServeLaterOnesAsTheirOwn) {
  // Together with the 4 to 6 characters of shortName, the 39 of mid and the empty string, this
  // gives each list strings of very different lengths.
  const std::string longName(60, 'L');
  for (int round = 0; round < 200; ++round) {
    std::string shortName = "APP" + std::to_string(round);
    // The letter changes from round to round, so text left over from the round before would fail
    // the comparison.
    std::string mid(39, static_cast<char>('a' + round % 26));
    resbuf* list = acutBuildList(1001, shortName.c_str(), 1000, mid.c_str(), 1000, longName.c_str(),
                                 1000, "", RTNONE);
    ASSERT_NE(list, nullptr);
    resbuf* earlier = acutBuildList(RTSTR, "held", RTNONE);  // live across the next release
    EXPECT_STREQ(list->resval.rstring, shortName.c_str());
    EXPECT_STREQ(list->rbnext->resval.rstring, mid.c_str());
    EXPECT_STREQ(list->rbnext->rbnext->resval.rstring, longName.c_str());
    EXPECT_STREQ(list->rbnext->rbnext->rbnext->resval.rstring, "");
    // Round 3 releases the list whole, round 4 with a null string, round 5 with a string put in by
    // the caller.
    if (round % 3 == 1) {
      std::free(list->resval.rstring);  // the caller's own doing
      list->resval.rstring = nullptr;
    } else if (round % 3 == 2) {
      std::free(list->rbnext->resval.rstring);
      // Two bytes hold "x" and its terminator. The replacement comes from malloc because acutRelRb
      // releases it along with the list.
      list->rbnext->resval.rstring = static_cast<char*>(std::malloc(2));
      std::strcpy(list->rbnext->resval.rstring, "x");
    }
    acutRelRb(list);
    EXPECT_STREQ(earlier->resval.rstring, "held");
    acutRelRb(earlier);
  }
  EXPECT_EQ(hostCounters().liveResbufs, 0);
}

}  // namespace
