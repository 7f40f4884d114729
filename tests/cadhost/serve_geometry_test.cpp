// The served page's geometry: what the columns hold for each kind, the blob's
// layout as the page reads it, and the hash that tells a changed look.
#include "cadhost/serve_geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "host/db/block.h"
#include "host/db/entities.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class GeometryTest : public ::testing::Test {
 protected:
  std::unique_ptr<AcDbDatabase> db = std::make_unique<AcDbDatabase>(true);

  void addLayer(const char* name, short index, bool off = false) {
    auto* layer = new AcDbLayerTableRecord();
    layer->setName(name);
    AcCmColor c;
    c.setColorIndex(index);
    layer->setColor(c);
    layer->setIsOff(off);
    AcDbObjectId id;
    ASSERT_EQ(db->addObject(id, layer, AcDbObjectId::kNull), Acad::eOk);
    layer->close();
  }

  AcDbObjectId add(AcDbEntity* e, const char* layer = "0", short colour = 256) {
    AcCmColor c;
    c.setColorIndex(colour);
    e->loadProperties(layer, c, "ByLayer");
    AcDbObject* ms = nullptr;
    EXPECT_EQ(acdbOpenAcDbObject(ms, db->modelSpaceId(), AcDb::kForWrite), Acad::eOk);
    AcDbObjectId id;
    EXPECT_EQ(AcDbBlockTableRecord::cast(ms)->appendAcDbEntity(id, e), Acad::eOk);
    e->close();
    ms->close();
    return id;
  }

  void moveBy(AcDbObjectId id, double dx) {
    AcDbObject* obj = nullptr;
    ASSERT_EQ(acdbOpenAcDbObject(obj, id, AcDb::kForWrite), Acad::eOk);
    AcGeMatrix3d m;
    m.setToTranslation(AcGeVector3d(dx, 0, 0));
    EXPECT_EQ(AcDbEntity::cast(obj)->transformBy(m), Acad::eOk);
    obj->close();
  }
};

template <class T>
T at(const std::string& blob, std::size_t offset) {
  T v;
  std::memcpy(&v, blob.data() + offset, sizeof v);
  return v;
}

TEST_F(GeometryTest, EachKindGoesIntoTheColumnsAndTheBlobAsThePageReadsIt) {
  addLayer("ROAD", 5);
  addLayer("OFF", 2, true);
  AcDbObjectId line = add(new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(4, 0, 0)), "ROAD");
  auto* pl = new AcDbPolyline();
  pl->addVertexAt(0, AcGePoint2d(0, 0), 1.0);  // half a circle to (2,0), counter-clockwise: below
  pl->addVertexAt(1, AcGePoint2d(2, 0), 0.0);
  pl->addVertexAt(2, AcGePoint2d(2, 3), 0.0);
  pl->setClosed(true);
  AcDbObjectId poly = add(pl, "0", 3);
  AcDbObjectId circle = add(new AcDbCircle(AcGePoint3d(10, 10, 0), AcGeVector3d(0, 0, 1), 2.0));
  AcDbObjectId point = add(new AcDbPoint(AcGePoint3d(7, 8, 0)), "0", 1);
  auto* text = new AcDbText();
  text->setPosition(AcGePoint3d(1, -5, 0));
  text->setHeight(2.0);
  text->setTextString("a<b");
  AcDbObjectId label = add(text, "ROAD");
  AcDbObjectId hidden = add(new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(9, 9, 0)), "OFF");

  GeometryColumns g;
  for (AcDbObjectId id : {line, poly, circle, point, label})
    EXPECT_TRUE(appendEntityGeometry(g, *db, id)) << id.handle().asText();
  EXPECT_FALSE(appendEntityGeometry(g, *db, hidden)) << "a layer that is off draws nothing";
  ASSERT_EQ(g.entities(), 5u);
  EXPECT_EQ(g.kinds, (std::vector<std::string>{"LINE", "LWPOLYLINE", "CIRCLE", "POINT", "TEXT"}));

  // The line: one path of two steps in its layer's colour, its box exact.
  EXPECT_EQ(g.entPath[1] - g.entPath[0], 1u);
  EXPECT_EQ(g.pathColour[0], 5);
  EXPECT_EQ(g.pathStep[1] - g.pathStep[0], 2u);
  EXPECT_EQ(std::vector<double>(g.box.begin(), g.box.begin() + 4),
            (std::vector<double>{0, 0, 4, 0}));
  // The polyline: closed, its first step an arc of half a turn below the
  // chord (a positive bulge turns counter-clockwise), the box reaching y = -1.
  const std::uint32_t p = g.entPath[1];
  EXPECT_EQ(g.pathClosed[p], 1);
  EXPECT_EQ(g.pathColour[p], 3);
  ASSERT_EQ(g.pathStep[p + 1] - g.pathStep[p], 4u);  // start, arc, line, closing line
  EXPECT_EQ(g.stepKind[g.pathStep[p] + 1], 1);
  EXPECT_EQ(g.pathArc[p + 1] - g.pathArc[p], 1u);
  const double* arc = &g.arcs[8 * g.pathArc[p]];
  EXPECT_NEAR(arc[0], 1.0, 1e-12);           // centre (1, 0)
  EXPECT_NEAR(arc[7] - arc[6], kPi, 1e-12);  // half a turn
  EXPECT_NEAR(g.box[4 + 1], -1.0, 1e-12);
  EXPECT_NEAR(g.box[4 + 3], 3.0, 1e-12);
  // The circle: an arc of a whole turn, the point a dot, the text padded.
  EXPECT_NEAR(g.arcs[8 * g.pathArc[g.entPath[2]] + 7] - g.arcs[8 * g.pathArc[g.entPath[2]] + 6],
              2 * kPi, 1e-12);
  EXPECT_EQ(g.entDot[4] - g.entDot[3], 1u);
  EXPECT_EQ(g.dots, (std::vector<double>{7, 8}));
  EXPECT_EQ(g.dotColour[0], 1);
  EXPECT_EQ(g.entText[5] - g.entText[4], 1u);
  EXPECT_LT(g.box[16 + 1], -5.0);  // below the baseline, where glyphs reach

  const std::string blob = geometryBlob(g);
  ASSERT_GE(blob.size(), 64u);
  EXPECT_EQ(blob.compare(0, 4, "LMG1"), 0);
  const std::uint32_t n = at<std::uint32_t>(blob, 8), paths = at<std::uint32_t>(blob, 12);
  const std::uint32_t steps = at<std::uint32_t>(blob, 16), arcs = at<std::uint32_t>(blob, 20);
  const std::uint32_t dots = at<std::uint32_t>(blob, 24), texts = at<std::uint32_t>(blob, 28);
  const std::uint32_t jsonBytes = at<std::uint32_t>(blob, 32);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(paths, g.pathColour.size());
  EXPECT_EQ(steps, g.stepKind.size());
  EXPECT_EQ(arcs, 2u);
  EXPECT_EQ(dots, 1u);
  EXPECT_EQ(texts, 1u);
  // The columns in the order the page takes them, the JSON after the bytes padded to 8.
  std::size_t end = 64 + 8 * (4 * n + 2 * steps + 8 * arcs + 2 * dots) +
                    4 * (3 * (n + 1) + 2 * (paths + 1)) + 2 * (paths + dots + n) + paths + steps;
  EXPECT_NEAR(at<double>(blob, 64 + 8 * 4 * n + 8 * 2 * (g.pathStep[p] + 1)), 2.0, 0.0);
  end = (end + 7) / 8 * 8;
  ASSERT_EQ(blob.size(), end + jsonBytes);
  nlohmann::json j = nlohmann::json::parse(blob.substr(end));
  EXPECT_EQ(j["handles"], line.handle().asText() + " " + poly.handle().asText() + " " +
                              circle.handle().asText() + " " + point.handle().asText() + " " +
                              label.handle().asText());
  EXPECT_EQ(j["colours"]["5"], "#0000FF");
  EXPECT_EQ(j["texts"][0][5], "a<b");
  EXPECT_NEAR(j["texts"][0][2].get<double>(), 2.0, 1e-12);
}

TEST_F(GeometryTest, TheHashChangesWithTheLookAlone) {
  AcDbObjectId a = add(new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(4, 0, 0)));
  AcDbObjectId b = add(new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(4, 0, 0)));
  std::uint64_t first = 0, again = 0, twin = 0, moved = 0;
  GeometryColumns g;
  ASSERT_TRUE(appendEntityGeometry(g, *db, a, &first));
  ASSERT_TRUE(appendEntityGeometry(g, *db, a, &again));  // later in the columns: the same
  ASSERT_TRUE(appendEntityGeometry(g, *db, b, &twin));   // another entity drawn the same
  EXPECT_NE(first, 0u);
  EXPECT_EQ(first, again);
  EXPECT_EQ(first, twin);
  moveBy(a, 1.0);
  GeometryColumns h;
  ASSERT_TRUE(appendEntityGeometry(h, *db, a, &moved));
  EXPECT_NE(moved, first);
}

TEST(Base64, TheStandardsVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (auto [plain, coded] : cases) EXPECT_EQ(base64(plain), coded) << plain;
  EXPECT_EQ(base64(std::string("\xff\x00\x80", 3)), "/wCA");
}

}  // namespace
