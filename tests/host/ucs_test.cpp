// The current UCS: the ADS conversions, points typed at prompts and the
// corners of acedSSGet taken in it, the UCS command, and the header
// variables that keep it in a drawing.
#include <cmath>
#include <string>
#include <vector>

#include "host/dxf/drawing_io.h"
#include "tests/host/ed_fixture.h"

namespace {

const double kCos30 = std::cos(3.14159265358979323846 / 6), kSin30 = 0.5;
// The UCS of these tests: origin (100,50), turned 30 degrees about Z.
const AcGePoint3d kOrigin(100, 50, 0);
const AcGeVector3d kX(kCos30, kSin30, 0), kY(-kSin30, kCos30, 0);

bool near(const double* a, const AcGePoint3d& b) {
  return std::abs(a[0] - b.x) < 1e-9 && std::abs(a[1] - b.y) < 1e-9 && std::abs(a[2] - b.z) < 1e-9;
}

std::string text(const AcGePoint3d& p) {
  return std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z);
}

using UcsTest = CommandLineTest;

TEST_F(UcsTest, ConversionsBetweenTheUcsAndTheWorld) {
  ASSERT_EQ(db()->setUcs(kOrigin, kX, kY), Acad::eOk);
  struct Case {
    AcGePoint3d ucs;
    bool vec;
    AcGePoint3d world;
  };
  const Case cases[] = {
      {{20, 0, 0}, false, {100 + 20 * kCos30, 50 + 20 * kSin30, 0}},
      {{0, 20, 5}, false, {100 - 20 * kSin30, 50 + 20 * kCos30, 5}},
      {{0, 0, 0}, false, {100, 50, 0}},
      {{0, 20, 0}, true, {-20 * kSin30, 20 * kCos30, 0}},  // a displacement: no origin
  };
  resbuf world, ucs;
  world.restype = ucs.restype = RTSHORT;
  world.resval.rint = 0;
  ucs.resval.rint = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.ucs));
    const double u[3] = {c.ucs.x, c.ucs.y, c.ucs.z}, w[3] = {c.world.x, c.world.y, c.world.z};
    double out[3];
    ASSERT_TRUE(acdbUcs2Wcs(u, out, c.vec));
    EXPECT_TRUE(near(out, c.world)) << text(AcGePoint3d(out[0], out[1], out[2]));
    ASSERT_TRUE(acdbWcs2Ucs(w, out, c.vec));
    EXPECT_TRUE(near(out, c.ucs));
    ASSERT_EQ(acedTrans(u, &ucs, &world, c.vec, out), RTNORM);
    EXPECT_TRUE(near(out, c.world));
    ASSERT_EQ(acedTrans(w, &world, &ucs, c.vec, out), RTNORM);
    EXPECT_TRUE(near(out, c.ucs));
    ASSERT_EQ(acedTrans(w, &world, &world, c.vec, out), RTNORM);
    EXPECT_TRUE(near(out, c.world));
  }
  // The view and paper-space systems are not modelled.
  resbuf view = world;
  view.resval.rint = 2;
  double out[3];
  const double p[3] = {1, 2, 3};
  EXPECT_EQ(acedTrans(p, &world, &view, 0, out), RTERROR);
  EXPECT_EQ(db()->setUcs(kOrigin, kX, kX), Acad::eInvalidInput);  // no frame
}

// Under a moved and turned UCS, the corners typed at Select objects, the base
// and second points and a typed displacement are all UCS values: a MOVE of
// 0,20 moves 20 along the UCS's Y axis. The UCS command sets it.
TEST_F(UcsTest, TypedPointsAreUcsPoints) {
  EXPECT_EQ(run({"UCS", "O", "100,50"}).status, CommandStatus::kCompleted);
  EXPECT_EQ(run({"ucs", "Z", "30"}).status, CommandStatus::kCompleted);
  EXPECT_TRUE(db()->ucsorg().isEqualTo(kOrigin));
  EXPECT_TRUE(db()->ucsxdir().isEqualTo(kX));
  EXPECT_TRUE(db()->ucsydir().isEqualTo(kY));
  const AcGeVector3d up = kY * 20.0;
  struct Case {
    std::vector<std::string> displacement;
  };
  const Case cases[] = {{{"0,0", "0,20"}}, {{"5,5", "@0,20"}}, {{"D", "0,20"}}, {{"0,20", ""}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.displacement[0]);
    // A line from UCS (10,0) to (12,0); the window is typed in the UCS.
    const AcGePoint3d a = kOrigin + kX * 10.0, b = kOrigin + kX * 12.0;
    const AcDbObjectId line = add(new AcDbLine(a, b));
    std::vector<std::string> answers = {"MOVE", "W", "9,-1", "13,1", ""};
    answers.insert(answers.end(), c.displacement.begin(), c.displacement.end());
    transcript.clear();
    CommandOutcome out = run(answers);
    EXPECT_EQ(out.status, CommandStatus::kCompleted) << out.message;
    EXPECT_NE(transcript.find("1 found\n"), std::string::npos) << transcript;
    AcDbEntity* ent = nullptr;
    ASSERT_EQ(acdbOpenAcDbEntity(ent, line, AcDb::kForRead), Acad::eOk);
    EXPECT_TRUE(AcDbLine::cast(ent)->startPoint().isEqualTo(a + up))
        << text(AcDbLine::cast(ent)->startPoint());
    ent->close();
  }
  // Previous goes back one step, Enter answers World.
  EXPECT_EQ(run({"UCS", "P"}).status, CommandStatus::kCompleted);
  EXPECT_TRUE(db()->ucsorg().isEqualTo(kOrigin));
  EXPECT_TRUE(db()->ucsxdir().isEqualTo(AcGeVector3d(1, 0, 0)));
  EXPECT_EQ(run({"UCS", ""}).status, CommandStatus::kCompleted);
  EXPECT_TRUE(db()->ucsorg().isEqualTo(AcGePoint3d()));
  EXPECT_EQ(run({"UCS", "sideways"}).status, CommandStatus::kFailed);
}

// acedSSGet's corners are UCS points: the crossing takes the UCS rectangle.
TEST_F(UcsTest, CrossingCornersAreUcsPoints) {
  ASSERT_EQ(db()->setUcs(kOrigin, kX, kY), Acad::eOk);
  // Lines across the UCS's X axis at UCS x = 5 and at world x = 5.
  const AcDbObjectId inUcs = add(new AcDbLine(kOrigin + kX * 5.0 - kY, kOrigin + kX * 5.0 + kY));
  const AcDbObjectId inWorld = addLine(5, -1, 5, 1);
  const double lo[3] = {4, -0.5, 0}, hi[3] = {6, 0.5, 0};
  EXPECT_EQ(select("C", lo, hi), Ids{inUcs});
  // The UCS rectangle is turned in the world: a line inside the world box
  // around it (at UCS x 6.24, y 0.21) but outside the rectangle is not taken.
  addLine(105.3, 53.3, 105.31, 53.3);
  EXPECT_EQ(select("C", lo, hi), Ids{inUcs});
  const double tallLo[3] = {4, -1.5, 0}, tallHi[3] = {6, 1.5, 0};
  EXPECT_EQ(select("W", tallLo, tallHi), Ids{inUcs});
  ASSERT_EQ(db()->setUcs(AcGePoint3d(), AcGeVector3d(1, 0, 0), AcGeVector3d(0, 1, 0)), Acad::eOk);
  EXPECT_EQ(select("C", lo, hi), Ids{inWorld});
}

// The UCS a drawing was saved with is current when it is read, and is
// written back only when a command changed it.
TEST(UcsHeader, ReadAndWrittenBackWhenChanged) {
  auto drawing = [](const std::string& ucsVars) {
    return "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n" + ucsVars +
           "  9\n$HANDSEED\n  5\n40\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  "
           "0\nEOF\n";
  };
  const std::string saved =
      "  9\n$UCSORG\n 10\n100.0\n 20\n50.0\n 30\n0.0\n"
      "  9\n$UCSXDIR\n 10\n0.8660254037844387\n 20\n0.5\n 30\n0.0\n"
      "  9\n$UCSYDIR\n 10\n-0.5\n 20\n0.8660254037844387\n 30\n0.0\n";
  DxfReadResult r = dxfReadDrawingFromBytes(drawing(saved), "ucs.dxf");
  ASSERT_FALSE(r.error.has_value()) << r.error->message();
  EXPECT_TRUE(r.db->ucsorg().isEqualTo(kOrigin));
  EXPECT_TRUE(r.db->ucsxdir().isEqualTo(kX));
  EXPECT_TRUE(r.db->ucsydir().isEqualTo(kY));
  EXPECT_EQ(dxfWriteDrawingToBytes(*r.db), drawing(saved));
  // Back to the world: only the values that differ change.
  ASSERT_EQ(r.db->setUcs(AcGePoint3d(), AcGeVector3d(1, 0, 0), AcGeVector3d(0, 1, 0)), Acad::eOk);
  EXPECT_EQ(dxfWriteDrawingToBytes(*r.db),
            drawing("  9\n$UCSORG\n 10\n0.0\n 20\n0.0\n 30\n0.0\n"
                    "  9\n$UCSXDIR\n 10\n1.0\n 20\n0.0\n 30\n0.0\n"
                    "  9\n$UCSYDIR\n 10\n0.0\n 20\n1.0\n 30\n0.0\n"));

  // A drawing without the variables is in the world UCS and keeps its bytes
  // until the UCS changes; then they are added to its header.
  DxfReadResult plain = dxfReadDrawingFromBytes(drawing(""), "plain.dxf");
  ASSERT_FALSE(plain.error.has_value());
  EXPECT_TRUE(plain.db->ucsxdir().isEqualTo(AcGeVector3d(1, 0, 0)));
  EXPECT_EQ(dxfWriteDrawingToBytes(*plain.db), drawing(""));
  ASSERT_EQ(plain.db->setUcs(kOrigin, kX, kY), Acad::eOk);
  DxfReadResult again = dxfReadDrawingFromBytes(dxfWriteDrawingToBytes(*plain.db), "again.dxf");
  ASSERT_FALSE(again.error.has_value()) << again.error->message();
  EXPECT_TRUE(again.db->ucsorg().isEqualTo(kOrigin));
  EXPECT_TRUE(again.db->ucsxdir().isEqualTo(kX));
  EXPECT_TRUE(again.db->ucsydir().isEqualTo(kY));
}

}  // namespace
