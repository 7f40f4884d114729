// Drawings made to hurt the reader and the module: huge counts, blocks that
// contain themselves, deep nesting, enormous lines, NUL bytes. Each must give
// a clear error or a bounded, correct result, both in process and through
// cadhost with a MOVE (which computes the block's extents); never a crash, a
// hang or memory without bound.
#include <ostream>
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
  return d.insert(d.find("0\nINSERT"),
                  "0\nLWPOLYLINE\n5\n40\n8\n0\n90\n" + count + "\n70\n0\n10\n0\n20\n5\n10\n1\n20\n5\n");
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

// The road with one TEXT of that value; its height line is `height`.
std::string textWith(const std::string& value, const std::string& height = "1") {
  std::string d = roadDrawing(blockRun("GAP", kCircle), "GAP");
  std::string text = "0\nTEXT\n5\n41\n8\n0\n10\n0\n20\n9\n30\n0\n40\n" + height + "\n1\n" + value + "\n";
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
      {"block_contains_itself",
       roadDrawing(blockRun("GAP", kCircle + insertOf("GAP")), "GAP"), false},
      {"blocks_contain_each_other",
       roadDrawing(blockRun("GAP", kCircle + insertOf("OTHER")) +
                       blockRun("OTHER", insertOf("GAP")), "GAP"), false},
      {"nesting_1000_deep", nestedChain(1000), true},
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
  ProcessResult r = runProcess({cadhostPath(), "-q", "-l", modulePath(), "-c",
                                "MOVE H 31  0,0 0,20", "-o", output, input},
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

}  // namespace
