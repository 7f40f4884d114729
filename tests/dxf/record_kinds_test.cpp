// The entity kinds the host carries as records: window and crossing
// selections take them by their geometry, MOVE translates them (OCS kinds
// by their normal), and malformed coordinate groups leave them as they were.
#include <string>
#include <vector>

#include "dxf_test_support.h"
#include "host/ads/ads.h"
#include "host/db/database.h"
#include "record_drawing.h"
#include "tests/host/ed_fixture.h"

namespace {

// Two opposite corners in world x and y, lower left first; countIn adds z = 0 to both.
struct Box {
  double x0, y0, x1, y1;
};

using dxf_test::drawing;
using dxf_test::tags;

// Selects in the drawing last given to hostSetCurDwg, so a caller must set that first. A result
// other than RTNORM counts as 0: an expected 0 cannot tell an empty selection from a failed call,
// which is why the tests pair it with a box that must give 1.
long countIn(const char* mode, const Box& b) {
  double p1[3] = {b.x0, b.y0, 0}, p2[3] = {b.x1, b.y1, 0};
  ads_name ss;
  if (acedSSGet(mode, p1, p2, nullptr, ss) != RTNORM) return 0;
  long n = 0;
  acedSSLength(ss, &n);
  acedSSFree(ss);
  return n;
}

Box shifted(const Box& b, double dx, double dy) {
  return {b.x0 + dx, b.y0 + dy, b.x1 + dx, b.y1 + dy};
}

// One entity and the boxes to try on it. The entity must have handle 20, by which the test looks
// it up to move it, and must be alone in model space, since the expected counts are 1 or 0.
struct KindCase {
  const char* name;
  std::string entities, blocks;
  Box window;  // around it: a window takes it, unless it is endless
  bool windowTakes;
  // For a bounded kind this box covers part of the entity, so a hit here depends on the crossing
  // rule and not on full enclosure.
  Box crossing;  // through it: a crossing takes it
  Box miss;      // near it: a crossing takes nothing
};

// Several miss boxes are placed to catch a wrong shape, not just a wrong place. The SPLINE one
// holds the control point (1, 2), which the curve never reaches; the POLYLINE one holds (1, 1),
// where the arc would pass if the bulge turned the other way; the LEADER one lies inside the
// bounding box but off the diagonal from (0, 0) to (3, 3).
std::vector<KindCase> kindCases() {
  return {
      {"SOLID",
       tags("0 SOLID;5 20;8 0;10 0;20 0;11 2;21 0;12 0;22 1;13 2;23 1"),
       "",
       {-1, -1, 3, 2},
       true,
       {1, -1, 1.5, 0.5},
       {5, 5, 6, 6}},
      {"3DFACE",
       tags("0 3DFACE;5 20;8 0;10 0;20 0;30 0;11 2;21 0;31 0;12 2;22 1;32 0;13 0;23 1;33 0"),
       "",
       {-1, -1, 3, 2},
       true,
       {1, 0.5, 1.5, 1.5},
       {5, 5, 6, 6}},
      // A quadratic spline peaks at y = 1, halfway to its middle control point.
      {"SPLINE",
       tags("0 SPLINE;5 20;8 0;71 2;72 6;73 3;40 0;40 0;40 0;40 1;40 1;40 1;10 0;20 0;30 0;10 1;20 "
            "2;30 0;"
            "10 2;20 0;30 0"),
       "",
       {-1, -1, 3, 1.2},
       true,
       {0.9, 0.8, 1.1, 1.2},
       {0.9, 1.5, 1.1, 2.1}},
      {"HATCH",
       tags("0 HATCH;5 20;8 0;10 0;20 0;30 0;2 SOLID;70 1;71 0;91 1;92 2;72 0;73 1;93 4;10 0;20 "
            "0;10 2;"
            "20 0;10 2;20 2;10 0;20 2;97 0;75 0;76 1;98 1;10 1;20 1"),
       "",
       {-1, -1, 3, 3},
       true,
       {1, -1, 1.5, 0.5},
       {5, 5, 6, 6}},
      // Bulge 1 from (0,0) to (2,0): the half circle below, down to y = -1.
      {"POLYLINE",
       tags("0 POLYLINE;5 20;8 0;66 1;10 0;20 0;30 0;70 0;0 VERTEX;5 21;8 0;10 0;20 0;30 0;42 1;"
            "0 VERTEX;5 22;8 0;10 2;20 0;30 0;0 SEQEND;5 23;8 0"),
       "",
       {-0.5, -1.5, 2.5, 0.5},
       true,
       {0.9, -1.2, 1.1, -0.8},
       {0.9, 0.8, 1.1, 1.2}},
      {"LEADER",
       tags("0 LEADER;5 20;8 0;76 2;10 0;20 0;30 0;10 3;20 3;30 0"),
       "",
       {-1, -1, 4, 4},
       true,
       {1, 1, 2, 2},
       {2, 0, 3, 1}},
      {"DIMENSION",
       tags("0 DIMENSION;5 20;8 0;2 *D1;10 10;20 5;30 0;11 5;21 6;31 0;70 32;13 0;23 0;33 0;14 10;"
            "24 0;34 0"),
       tags("0 BLOCK;8 0;2 *D1;70 1;10 0;20 0;30 0;3 *D1;0 LINE;5 30;8 0;10 0;20 5;30 0;11 10;21 "
            "5;31 0;0 ENDBLK;"
            "5 31;8 0"),
       {-1, 4, 11, 6},
       true,
       {5, 4, 6, 6},
       {20, 20, 21, 21}},
      {"RAY",
       tags("0 RAY;5 20;8 0;10 0;20 0;30 0;11 1;21 0;31 0"),
       "",
       {-1, -1, 100, 1},
       false,
       {50, -1, 51, 1},
       {-5, -1, -4, 1}},
      {"TOLERANCE",
       tags("0 TOLERANCE;5 20;8 0;3 STANDARD;10 1;20 1;30 0;1 %%v"),
       "",
       {0, 0, 2, 2},
       true,
       {0.5, 0.5, 1.5, 1.5},
       {5, 5, 6, 6}},
  };
}

class RecordKinds : public ::testing::Test {
 protected:
  // An ASSERT that fails returns from the test body before its own reset, and the drawing it owned
  // is freed on the way out. Clearing the pointer here keeps the next test from starting with it.
  void TearDown() override { hostSetCurDwg(nullptr); }
};

// Each kind is selected where it was read, moved by (10, 5), selected again in the live drawing,
// then once more in a drawing read back from the saved bytes. For SOLID the crossing box (1,
// -1)-(1.5, 0.5) must go empty and (11, 4)-(11.5, 5.5) must hit. The y part of the move matters
// for RAY: it runs along x, so a move in x alone would leave it crossing the old box.
TEST_F(RecordKinds, WindowsAndCrossingsTakeEachKindByItsGeometryBeforeAndAfterAMove) {
  for (const KindCase& c : kindCases()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<AcDbDatabase> db = dxf_test::readOk(drawing(c.entities, c.blocks));
    ASSERT_NE(db, nullptr);
    hostSetCurDwg(db.get());
    EXPECT_EQ(countIn("W", c.window), c.windowTakes ? 1 : 0);
    EXPECT_EQ(countIn("C", c.crossing), 1);
    EXPECT_EQ(countIn("C", c.miss), 0);
    std::vector<AcDbObjectId> all{db->getAcDbObjectId(AcDbHandle("20"))};
    // The result lists the entities that were not moved, so empty means success. For DIMENSION the
    // handle names the dimension, while the line the boxes find is in its block *D1, which has to
    // follow.
    EXPECT_TRUE(hostTranslateEntities(all, AcGeVector3d(10, 5, 0)).empty());
    // The index and the geometry follow the move; so does the saved drawing.
    EXPECT_EQ(countIn("C", c.crossing), 0);
    EXPECT_EQ(countIn("C", shifted(c.crossing, 10, 5)), 1);
    // Reading the written bytes into a second drawing checks the record itself: a move that
    // changed just the live geometry or index would pass above and fail here.
    std::unique_ptr<AcDbDatabase> saved = dxf_test::readOk(dxfWriteDrawingToBytes(*db));
    ASSERT_NE(saved, nullptr);
    hostSetCurDwg(saved.get());
    EXPECT_EQ(countIn("W", shifted(c.window, 10, 5)), c.windowTakes ? 1 : 0);
    EXPECT_EQ(countIn("C", shifted(c.crossing, 10, 5)), 1);
    EXPECT_EQ(countIn("C", c.crossing), 0);
    EXPECT_EQ(countIn("C", shifted(c.miss, 10, 5)), 0);
    // Both drawings are freed at the end of this pass, so neither may still be current then.
    hostSetCurDwg(nullptr);
  }
}

// The values of one group in the record of a handle, as written.
std::vector<std::string> valuesOf(const std::string& text, const std::string& handle,
                                  const std::string& code) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  // The lines are taken in pairs, a code and then its value, so the text must keep that
  // alternation from its first line. Codes are compared as written: "10" does not match a padded "
  // 10".
  std::vector<std::string> out;
  bool inRecord = false;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    // A group 0 ends the record and the handle's group 5 opens it, so a value that stands before
    // the handle is not collected. The entities looked up here have group 5 directly after group
    // 0.
    if (lines[i] == "0") inRecord = false;
    if (lines[i] == "5" && lines[i + 1] == handle) inRecord = true;
    if (inRecord && lines[i] == code) out.push_back(lines[i + 1]);
  }
  return out;
}

// Under the downward normal the OCS x axis is the world's -x: a move by
// (10, 5) adds -10 to OCS x and 5 to OCS y.
TEST_F(RecordKinds, OcsKindsUnderADownwardNormalMoveByTheirOwnAxes) {
  // Groups 210, 220 and 230 are the extrusion direction, here (0, 0, -1). The leading ';' lets it
  // be appended to a list of pairs.
  const std::string down = ";210 0;220 0;230 -1";
  struct OcsCase {
    const char* name;
    std::string entities;
    // The record whose values are compared, which need not be the entity moved: for POLYLINE the
    // move is given entity 20 and the check reads its first vertex, 21.
    const char* handle;
    std::vector<std::string> xs, ys;  // the 10 and 20 values after the move
  };
  // The first vertex goes from OCS (1, 2) to (1 - 10, 2 + 5) = (-9, 7). HATCH lists its group 10
  // values in file order: the elevation point, whose x and y stay 0, then the path's 1, 3, 3 as
  // -9, -7, -7, and the seed's 2 as -8.
  std::vector<OcsCase> cases = {
      {"SOLID",
       tags("0 SOLID;5 20;8 0;10 1;20 2;30 0;11 3;21 2;31 0;12 1;22 4;32 0;13 3;23 4;33 0" + down),
       "20",
       {"-9.0"},
       {"7.0"}},
      {"POLYLINE",
       tags("0 POLYLINE;5 20;8 0;66 1;10 0;20 0;30 0;70 0" + down +
            ";0 VERTEX;5 21;8 0;10 1;20 2;30 0;0 VERTEX;5 22;8 0;10 3;20 2;30 0;0 SEQEND;5 23;8 0"),
       "21",
       {"-9.0"},
       {"7.0"}},
      {"HATCH",
       tags("0 HATCH;5 20;8 0;10 0;20 0;30 0" + down +
            ";2 SOLID;70 1;71 0;91 1;92 2;72 0;73 1;93 3;10 1;20 2;10 3;20 2;10 3;20 4;97 0;75 "
            "0;76 1;"
            "98 1;10 2;20 3"),
       "20",
       {"0", "-9.0", "-7.0", "-7.0", "-8.0"},
       {"0", "7.0", "7.0", "9.0", "8.0"}},
      {"TEXT", tags("0 TEXT;5 20;8 0;10 1;20 2;30 0;40 1;1 hi" + down), "20", {"-9.0"}, {"7.0"}},
  };
  for (const OcsCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<AcDbDatabase> db = dxf_test::readOk(drawing(c.entities));
    ASSERT_NE(db, nullptr);
    hostSetCurDwg(db.get());
    std::vector<AcDbObjectId> all{db->getAcDbObjectId(AcDbHandle("20"))};
    EXPECT_TRUE(hostTranslateEntities(all, AcGeVector3d(10, 5, 0)).empty());
    std::string text = dxfWriteDrawingToBytes(*db);
    // Unpadded codes as the fixture gives them; the writer keeps them.
    std::vector<std::string> xs = valuesOf(text, c.handle, "10"),
                             ys = valuesOf(text, c.handle, "20");
    // Cuts the list to the values the case names. The minimum never lengthens it, so a value
    // missing from the output leaves a shorter list and the comparison fails.
    xs.resize(std::min(xs.size(), c.xs.size()));
    ys.resize(std::min(ys.size(), c.ys.size()));
    EXPECT_EQ(xs, c.xs);
    EXPECT_EQ(ys, c.ys);
    // Where the window finds it now: the world point (-1, 2) moved to (9, 7).
    std::unique_ptr<AcDbDatabase> saved = dxf_test::readOk(text);
    hostSetCurDwg(saved.get());
    EXPECT_EQ(countIn("C", {8.5, 6.5, 9.5, 7.5}), 1);
    hostSetCurDwg(nullptr);
  }
}

// The second move must start from the result of the first, not from the values read. For the first
// vertex, x is 1 + 10 - 4 = 7, y is 2 + 5 + 1 = 8 and z is 3 + 0 + 2 = 5.
TEST_F(RecordKinds, MovesAddUp) {
  std::unique_ptr<AcDbDatabase> db =
      dxf_test::readOk(drawing(tags("0 LEADER;5 20;8 0;76 2;10 1;20 2;30 3;10 4;20 5;30 6")));
  ASSERT_NE(db, nullptr);
  hostSetCurDwg(db.get());
  std::vector<AcDbObjectId> all{db->getAcDbObjectId(AcDbHandle("20"))};
  EXPECT_TRUE(hostTranslateEntities(all, AcGeVector3d(10, 5, 0)).empty());
  EXPECT_TRUE(hostTranslateEntities(all, AcGeVector3d(-4, 1, 2)).empty());
  std::string text = dxfWriteDrawingToBytes(*db);
  EXPECT_EQ(valuesOf(text, "20", "10"), (std::vector<std::string>{"7.0", "10.0"}));
  EXPECT_EQ(valuesOf(text, "20", "20"), (std::vector<std::string>{"8.0", "11.0"}));
  EXPECT_EQ(valuesOf(text, "20", "30"), (std::vector<std::string>{"5.0", "8.0"}));
  // The vertex count is no coordinate, so it keeps its spelling "2", while the moved numbers are
  // written with a decimal point.
  EXPECT_EQ(valuesOf(text, "20", "76"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(countIn("C", {6.5, 7.5, 7.5, 8.5}), 1);
}

// Two dimensions drawn through one block: moving the block with either would
// move the other's drawing too.
TEST_F(RecordKinds, DimensionsSharingABlockStay) {
  // Left without a handle, so that each copy below can add its own group 5.
  std::string dim = "0 DIMENSION;8 0;2 *D1;10 10;20 5;30 0;11 5;21 6;31 0;70 32";
  std::string text =
      drawing(tags(dim + ";5 20") + tags(dim + ";5 21"),
              tags("0 BLOCK;8 0;2 *D1;70 1;10 0;20 0;30 0;3 *D1;0 LINE;5 30;8 0;10 0;"
                   "20 5;30 0;11 10;21 5;31 0;0 ENDBLK;5 31;8 0"));
  std::unique_ptr<AcDbDatabase> db = dxf_test::readOk(text);
  ASSERT_NE(db, nullptr);
  hostSetCurDwg(db.get());
  std::vector<AcDbObjectId> dims{db->getAcDbObjectId(AcDbHandle("20")),
                                 db->getAcDbObjectId(AcDbHandle("21"))};
  // Both dimensions are refused, in the order given, even though this one call names both users of
  // the block and moves them by the same vector.
  EXPECT_EQ(hostTranslateEntities(dims, AcGeVector3d(10, 5, 0)), dims);
  EXPECT_EQ(dxfWriteDrawingToBytes(*db), text);
}

// Collects what the host prints at the prompt. The sink holds a pointer to this fixture, so it
// must be removed before the fixture is destroyed.
class HostileCoordinates : public RecordKinds {
 protected:
  void SetUp() override {
    hostSetPromptSink([this](const char* text) { transcript += text; });
  }
  void TearDown() override {
    hostSetPromptSink(nullptr);
    RecordKinds::TearDown();
  }
  std::string transcript;
};

// Each bad record has handle 20 and stands before a sound LINE with handle 40. One MOVE takes
// both: the command must complete, move the LINE, and name the other in notMoved and at the
// prompt.
TEST_F(HostileCoordinates, LeaveTheEntityAsItWasAndAreReported) {
  struct Case {
    const char* name;
    std::string record;
    // The reason as printed after "was not moved: ", without the final period. For a bad vertex
    // the message names VERTEX 21, but the entity reported is still the polyline, 20.
    const char* why;
  };
  std::vector<Case> cases = {
      {"x without y", tags("0 SOLID;5 20;8 0;10 1;30 0;11 3;21 2"),
       "group 10 has no y (group 20) after it"},
      {"y without x", tags("0 LEADER;5 20;8 0;10 1;20 1;30 0;20 5;10 3;20 3"),
       "group 20 is a coordinate without its x"},
      {"given twice", tags("0 SOLID;5 20;8 0;10 1;20 2;11 3;21 2;10 5;20 5"),
       "group 10 is given twice"},
      {"hatch seed without y", tags("0 HATCH;5 20;8 0;10 0;20 0;30 0;91 0;98 1;10 1"),
       "group 10 has no y (group 20) after it"},
      {"vertex without y",
       tags("0 POLYLINE;5 20;8 0;66 1;10 0;20 0;30 0;70 0;0 VERTEX;5 21;8 0;10 1;30 0;"
            "0 SEQEND;5 23;8 0"),
       "VERTEX 21: group 10 has no y (group 20) after it"},
      {"an ACIS body", tags("0 3DSOLID;5 20;8 0;70 1;1 ABCDEF"),
       "its ACIS body is not translated by this host"},
      {"a proxy", tags("0 ACAD_PROXY_ENTITY;5 20;8 0;90 498;10 1;20 1"),
       "a proxy's geometry is not known to this host"},
      {"a kind the table does not know", tags("0 WIDGET;5 20;8 0;10 1;20 1"),
       "its coordinates are not known to this host"},
      {"multileader block transform",
       tags("0 MULTILEADER;5 20;8 0;300 CONTEXT_DATA{;10 1;20 1;30 0;47 1;301 }"),
       "group 47 is the transform of block content, which this host does not translate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transcript.clear();
    std::string text = drawing(c.record + tags("0 LINE;5 40;8 0;10 0;20 0;11 1;21 0"));
    std::unique_ptr<AcDbDatabase> db = dxf_test::readOk(text);
    ASSERT_NE(db, nullptr);
    hostSetCurDwg(db.get());
    // The script is the command, the selection, an empty line to end it, a base point and a second
    // point. The displacement of 1e308 is huge but finite, and so are the LINE's new ends, as a
    // double reaches about 1.797e308.
    ScriptedInput input({"MOVE", "ALL", "", "0,0", "1e308,0"});
    CommandOutcome out = hostRunNextCommand(input);
    EXPECT_EQ(out.status, CommandStatus::kCompleted);
    AcDbObjectId bad = db->getAcDbObjectId(AcDbHandle("20"));
    EXPECT_EQ(out.notMoved, std::vector<AcDbObjectId>{bad});
    EXPECT_NE(transcript.find(std::string(" 20 was not moved: ") + c.why + ".\n"),
              std::string::npos)
        << transcript;
    std::string saved = dxfWriteDrawingToBytes(*db);
    // The LINE is the last entity, so its offset splits the file: what precedes it must match the
    // input byte for byte, and what follows must differ.
    std::size_t line = saved.find("LINE\n5\n40\n");
    ASSERT_NE(line, std::string::npos);
    // The entity keeps every byte; the LINE beside it moved.
    EXPECT_EQ(saved.substr(0, line), text.substr(0, line));
    EXPECT_NE(saved.substr(line), text.substr(line));
    hostSetCurDwg(nullptr);
  }
}

// A MOVE that would carry a coordinate past the range of numbers is refused at
// the prompt, before anything moves: the entity and the LINE beside it keep
// every byte, and the command fails.
TEST_F(HostileCoordinates, AMoveBeyondTheRangeOfNumbersIsRefusedBeforeAnythingMoves) {
  // The script is the one that completes in the test above; the SOLID's own x makes the
  // difference, as 1e308 + 1e308 = 2e308 is more than a double can hold.
  std::string text = drawing(tags("0 SOLID;5 20;8 0;10 1e308;20 1e308;11 3;21 2") +
                             tags("0 LINE;5 40;8 0;10 0;20 0;11 1;21 0"));
  std::unique_ptr<AcDbDatabase> db = dxf_test::readOk(text);
  ASSERT_NE(db, nullptr);
  hostSetCurDwg(db.get());
  ScriptedInput input({"MOVE", "ALL", "", "0,0", "1e308,0"});
  CommandOutcome out = hostRunNextCommand(input);
  // Here the whole command fails, unlike a record with malformed groups, which is left behind
  // while the rest moves.
  EXPECT_EQ(out.status, CommandStatus::kFailed);
  EXPECT_NE(transcript.find("Invalid point."), std::string::npos) << transcript;
  EXPECT_EQ(dxfWriteDrawingToBytes(*db), text);
  hostSetCurDwg(nullptr);
}

}  // namespace
