// Drawings made to hurt the reader and the module: huge counts, blocks that
// contain themselves, deep nesting, enormous lines, NUL bytes. Each must give
// a clear error or a bounded, correct result, both in process and through
// cadhost with a MOVE (which computes the block's extents); never a crash, a
// hang or memory without bound.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/arx.h"
#include "host/dxf/drawing_io.h"
#include "tests/faults/fault_support.h"

namespace {

const std::string kCircle = "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n30\n0\n40\n1\n";

std::string insertOf(const std::string& name) {
  return "0\nINSERT\n8\n0\n2\n" + name + "\n10\n0\n20\n0\n30\n0\n";
}

// The road with one LWPOLYLINE whose vertex count says `count` but which has two vertices.
std::string polylineWithCount(const std::string& count) {
  std::string d = roadDrawing(blockRun("GAP", kCircle), "GAP");
  return d.insert(d.find("0\nINSERT"), "0\nLWPOLYLINE\n5\n40\n8\n0\n90\n" + count +
                                           "\n70\n0\n10\n0\n20\n5\n10\n1\n20\n5\n");
}

// B0 holds the outline circle and an INSERT of B1, B1 one of B2, and so on;
// the last holds a circle. The extents of B0 reach through every level.
std::string nestedChain(int depth) {
  std::string blocks;
  for (int i = 0; i < depth; ++i) {
    std::string content = i + 1 < depth ? insertOf("B" + std::to_string(i + 1)) : kCircle;
    blocks += blockRun("B" + std::to_string(i), (i == 0 ? kCircle : "") + content);
  }
  return roadDrawing(blocks, "B0");
}

// GAP holds the outline circle and four INSERTs of F1 at half scale, each
// F(k) four of F(k+1), down to F(depth), a circle: 4^depth placed circles
// from a few kilobytes, all within GAP's circle, so its extents are the
// circle's box whichever way they are found.
std::string fanOut(int depth) {
  auto quarter = [](const std::string& name) {
    std::string four;
    for (const char* at : {"0.5\n20\n0.5", "-0.5\n20\n0.5", "0.5\n20\n-0.5", "-0.5\n20\n-0.5"})
      four +=
          "0\nINSERT\n8\n0\n2\n" + name + "\n10\n" + at + "\n30\n0\n41\n0.5\n42\n0.5\n43\n0.5\n";
    return four;
  };
  std::string blocks = blockRun("GAP", kCircle + quarter("F1"));
  for (int k = 1; k < depth; ++k)
    blocks += blockRun("F" + std::to_string(k), quarter("F" + std::to_string(k + 1)));
  blocks += blockRun("F" + std::to_string(depth), kCircle);
  return roadDrawing(blocks, "GAP");
}

// The road with one TEXT of that value; its height line is `height`.
std::string textWith(const std::string& value, const std::string& height = "1") {
  std::string d = roadDrawing(blockRun("GAP", kCircle), "GAP");
  std::string text =
      "0\nTEXT\n5\n41\n8\n0\n10\n0\n20\n9\n30\n0\n40\n" + height + "\n1\n" + value + "\n";
  return d.insert(d.find("0\nENDSEC\n0\nEOF"), text);
}

struct Hostile {
  const char* name;
  std::string dxf;
  bool mustRejoin;  // the geometry is sound: the MOVE must close the road's gap
};

// Test names and failures show the case's name, not its bytes.
void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

std::vector<Hostile> hostileDrawings() {
  std::string nulLayer = roadDrawing(blockRun("GAP", kCircle), "GAP");
  nulLayer.replace(nulLayer.find("5\n30\n8\n0\n") + 7, 1, std::string("A\0B", 3));
  return {
      {"vertex_count_2_pow_31", polylineWithCount("2147483648"), false},
      {"vertex_count_2_pow_31_minus_1", polylineWithCount("2147483647"), false},
      {"vertex_count_2_pow_32", polylineWithCount("4294967296"), false},
      {"plain_road", roadDrawing(blockRun("GAP", kCircle), "GAP"), true},
      {"block_contains_itself", roadDrawing(blockRun("GAP", kCircle + insertOf("GAP")), "GAP"),
       false},
      {"blocks_contain_each_other",
       roadDrawing(
           blockRun("GAP", kCircle + insertOf("OTHER")) + blockRun("OTHER", insertOf("GAP")),
           "GAP"),
       false},
      {"nesting_1000_deep", nestedChain(1000), true},
      {"fan_out_4_ways_20_deep", fanOut(20), true},
      {"text_line_of_32_mb", textWith(std::string(32u << 20, 'x')), false},
      {"number_line_of_8_mb", textWith("t", "0." + std::string(8u << 20, '0') + "1"), false},
      {"layer_name_with_nul", nulLayer, false},
      {"text_with_nul", textWith(std::string("be\0fore", 7)), false},
  };
}

class HostileDrawing : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileDrawing, ReadsBackIdenticalOrFailsWithAPosition) {
  const Hostile& h = GetParam();
  DxfReadResult read = dxfReadDrawingFromBytes(h.dxf, "hostile.dxf");
  if (!read.db) {
    ASSERT_TRUE(read.error);
    EXPECT_GT(read.error->line, 0) << read.error->message();
    EXPECT_NE(read.error->message().find("hostile.dxf"), std::string::npos);
    EXPECT_FALSE(h.mustRejoin) << "a sound drawing was refused: " << read.error->message();
    return;
  }
  EXPECT_TRUE(dxfWriteDrawingToBytes(*read.db) == h.dxf) << "not written back byte-identical";
}

// Through cadhost, with the module loaded and the block moved: status 0
// with a drawing that reads again, or status 2 naming the file; within a
// time limit and an address-space cap of 1.5 GB.
TEST_P(HostileDrawing, CadhostMoveEndsCleanly) {
  const Hostile& h = GetParam();
  ScratchDir dir;
  const std::string input = dir.file("hostile.dxf"), output = dir.file("out.dxf");
  writeWholeFile(input, h.dxf);
  ProcessResult r = runProcess(
      {cadhostPath(), "-q", "-l", modulePath(), "-c", "MOVE H 31  0,0 0,20", "-o", output, input},
      120, 1536);
  ASSERT_FALSE(r.timedOut) << "cadhost hung";
  ASSERT_EQ(r.signal, 0) << "cadhost died of signal " << r.signal << "\n" << r.err.substr(0, 2000);
  if (r.exitStatus == 2) {
    EXPECT_NE(r.err.find(input), std::string::npos) << r.err.substr(0, 2000);
    EXPECT_TRUE(folderEntries(dir.path) == std::vector<std::string>{"hostile.dxf"});
    EXPECT_FALSE(h.mustRejoin) << "a sound drawing was refused: " << r.err.substr(0, 2000);
    return;
  }
  ASSERT_EQ(r.exitStatus, 0) << r.err.substr(0, 2000);
  DxfReadResult after = dxfReadDrawing(output);
  ASSERT_TRUE(after.db) << after.error->message();
  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, after.db->getAcDbObjectId(AcDbHandle(0x31)), AcDb::kForRead),
            Acad::eOk);
  AcGePoint3d moved = AcDbBlockReference::cast(obj)->position();
  obj->close();
  EXPECT_EQ(moved.y, 20.0) << "the block did not move";
  if (h.mustRejoin) {
    ASSERT_EQ(acdbOpenAcDbObject(obj, after.db->getAcDbObjectId(AcDbHandle(0x30)), AcDb::kForRead),
              Acad::eOk);
    AcGePoint3d end = AcDbLine::cast(obj)->endPoint();
    obj->close();
    EXPECT_EQ(end.x, 10.0) << "the gap the block left was not closed";
    // The second piece is gone (its handle may be reused for a record that had none).
    const std::string saved = readWholeFile(output);
    std::size_t lines = 0;
    for (std::size_t at = saved.find("\nLINE\n"); at != std::string::npos;
         at = saved.find("\nLINE\n", at + 1))
      ++lines;
    EXPECT_EQ(lines, 1u) << "the absorbed piece is still in the drawing";
  }
}

INSTANTIATE_TEST_SUITE_P(, HostileDrawing, ::testing::ValuesIn(hostileDrawings()),
                         [](const auto& info) { return std::string(info.param.name); });

// The fan-out through cadhost: a window selection boxes the block, MOVE
// and the module find its extents and the plot draws it, each within a
// bounded amount of work (the plot says it drew the block in part).
TEST(HostileBlocks, FanOutIsSelectedMovedAndPlottedWithinBounds) {
  ScratchDir dir;
  const std::string input = dir.file("fan.dxf"), output = dir.file("out.dxf"),
                    svg = dir.file("out.svg");
  writeWholeFile(input, fanOut(20));
  ProcessResult r =
      runProcess({cadhostPath(), "-q", "-l", modulePath(), "-c",
                  "MOVE W 3.5,-1.5 6.5,1.5  5,0 5,20", "-o", output, "--svg", svg, input},
                 120, 1536);
  ASSERT_FALSE(r.timedOut) << "cadhost hung";
  ASSERT_EQ(r.signal, 0) << r.err.substr(0, 2000);
  ASSERT_EQ(r.exitStatus, 0) << r.err.substr(0, 2000);
  EXPECT_NE(r.err.find("plotted in part"), std::string::npos) << r.err;
  const std::string plot = readWholeFile(svg);
  EXPECT_EQ(plot.find("nan"), std::string::npos);
  EXPECT_NE(plot.find("</svg>"), std::string::npos);
  DxfReadResult after = dxfReadDrawing(output);
  ASSERT_TRUE(after.db) << after.error->message();
  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, after.db->getAcDbObjectId(AcDbHandle(0x30)), AcDb::kForRead),
            Acad::eOk);
  EXPECT_EQ(AcDbLine::cast(obj)->endPoint().x, 10.0) << "the gap the block left was not closed";
  obj->close();
}

// A command that runs out of memory: under a 96 MiB address limit the
// fan-out reads and saves (8 MiB do), but a window selection that places
// the block's 262,144 pieces wants more (some 215 MiB). The command fails
// with status 3 and a message, and the drawing is not saved.
TEST(HostileBlocks, CommandOutOfMemoryFailsAndSavesNothing) {
  if (!addressLimitApplies()) GTEST_SKIP() << "no address limit under AddressSanitizer";
  constexpr long kLimitMb = 96;
  ScratchDir dir;
  const std::string input = dir.file("fan.dxf"), output = dir.file("out.dxf");
  writeWholeFile(input, fanOut(20));
  ProcessResult saved = runProcess({cadhostPath(), "-q", "-o", output, input}, 60, kLimitMb);
  ASSERT_EQ(saved.exitStatus, 0) << "the drawing alone does not fit: " << saved.err;
  ASSERT_EQ(std::remove(output.c_str()), 0);

  ProcessResult r = runProcess(
      {cadhostPath(), "-q", "-c", "MOVE W 3.5,-1.5 6.5,1.5  5,0 5,20", "-o", output, input}, 60,
      kLimitMb);
  ASSERT_FALSE(r.timedOut) << "cadhost hung";
  ASSERT_EQ(r.signal, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(r.exitStatus, 3) << r.err.substr(0, 2000);
  EXPECT_NE(r.err.find("--commands, line 1: the command ran out of memory"), std::string::npos)
      << r.err;
  // Neither the drawing nor a temporary file beside it.
  const std::filesystem::path folder = std::filesystem::path(input).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(entry.path().string(), input) << "written: " << entry.path();
}

// In process: past the budget of placed pieces a reference is judged by the
// boxes of its definitions, which here are exact.
TEST(HostileBlocks, FanOutExtentsAndWindowTestsAreTheBoxes) {
  DxfReadResult read = dxfReadDrawingFromBytes(fanOut(20), "fan.dxf");
  ASSERT_TRUE(read.db) << read.error->message();
  AcDbEntity* ref = nullptr;
  ASSERT_EQ(acdbOpenAcDbEntity(ref, read.db->getAcDbObjectId(AcDbHandle(0x31)), AcDb::kForRead),
            Acad::eOk);
  AcDbExtents ext;
  EXPECT_EQ(ref->getGeomExtents(ext), Acad::eOk);
  AcDbExtents fit;
  EXPECT_EQ(AcDbBlockReference::cast(ref)->geomExtentsBestFit(fit, AcGeMatrix3d::kIdentity),
            Acad::eOk);
  ref->close();
  for (const AcDbExtents& e : {ext, fit}) {
    EXPECT_NEAR(e.minPoint().x, 4.0, 1e-9);
    EXPECT_NEAR(e.minPoint().y, -1.0, 1e-9);
    EXPECT_NEAR(e.maxPoint().x, 6.0, 1e-9);
    EXPECT_NEAR(e.maxPoint().y, 1.0, 1e-9);
  }
  struct Window {
    const char* name;
    ads_point a, b;
    int count;  // the INSERT alone, or nothing
  };
  const std::vector<Window> windows = {
      {"window around the block", {3.5, -1.5, 0}, {6.5, 1.5, 0}, 1},
      {"window inside the block", {4.8, -0.2, 0}, {5.2, 0.2, 0}, 0},
      {"window beside the block", {6.5, -1.5, 0}, {7.5, 1.5, 0}, 0},
  };
  hostSetCurDwg(read.db.get());
  for (const Window& w : windows) {
    ads_name set;
    int rc = acedSSGet("W", w.a, w.b, nullptr, set);
    long n = 0;
    if (rc == RTNORM) {
      acedSSLength(set, &n);
      acedSSFree(set);
    }
    EXPECT_EQ(n, w.count) << w.name;
  }
  hostSetCurDwg(nullptr);
}

// Entities of finite numbers whose plotted geometry reaches past the range
// of numbers: each is left out of the plot with a warning, and the rest is
// drawn in a finite view box.
TEST(HostilePlots, GeometryBeyondTheRangeOfNumbersIsLeftOut) {
  struct Case {
    const char* name;
    std::string entity;
  };
  const std::vector<Case> cases = {
      {"circle of radius 1e308", "0\nCIRCLE\n5\n40\n8\n0\n10\n0\n20\n0\n30\n0\n40\n1e308\n"},
      {"line across the range",
       "0\nLINE\n5\n40\n8\n0\n10\n-1e308\n20\n0\n30\n0\n11\n1e308\n21\n0\n31\n0\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string d = roadDrawing(blockRun("GAP", kCircle), "GAP");
    d.insert(d.find("0\nENDSEC\n0\nEOF"), c.entity);
    const std::string input = dir.file("big.dxf"), svg = dir.file("out.svg");
    writeWholeFile(input, d);
    ProcessResult r = runProcess({cadhostPath(), "-q", "--svg", svg, input}, 60);
    ASSERT_EQ(r.exitStatus, 0) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find("left out of the plot"), std::string::npos) << c.name << ": " << r.err;
    const std::string plot = readWholeFile(svg);
    EXPECT_EQ(plot.find("nan"), std::string::npos) << c.name;
    EXPECT_EQ(plot.find("inf"), std::string::npos) << c.name;
    // The road's two lines and the block's circle are drawn.
    std::size_t paths = 0;
    for (std::size_t at = plot.find("<path"); at != std::string::npos;
         at = plot.find("<path", at + 1))
      ++paths;
    EXPECT_EQ(paths, 3u) << c.name;
  }
}

// A real that is not finite would be written as text no reader takes back
// ("inf"): the writer refuses it, so a save fails instead of leaving a file
// that cannot be opened again.
TEST(HostileValues, TheWriterRefusesARealThatIsNotFinite) {
  const double values[] = {std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), std::nan("")};
  for (double v : values) {
    DxfReadResult read =
        dxfReadDrawingFromBytes(roadDrawing(blockRun("GAP", kCircle), "GAP"), "road.dxf");
    ASSERT_TRUE(read.db) << read.error->message();
    AcDbObject* obj = nullptr;
    ASSERT_EQ(acdbOpenAcDbObject(obj, read.db->getAcDbObjectId(AcDbHandle(0x30)), AcDb::kForWrite),
              Acad::eOk);
    AcDbLine::cast(obj)->setEndPoint(AcGePoint3d(v, 0, 0));
    obj->close();
    try {
      std::string bytes = dxfWriteDrawingToBytes(*read.db);
      ADD_FAILURE() << v << " was written: " << bytes.substr(bytes.find("LINE"), 80);
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("cannot be saved"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("group code 11"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
