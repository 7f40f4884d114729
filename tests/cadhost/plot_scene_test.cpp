/*
 * Builds small drawings in memory, flattens their model space with collectModelSpace and checks
 * the paths, dots and texts that come out. A test creates layers and blocks first, then appends
 * entities to a block or to the model space by owner id, and calls scene() last, when everything
 * it opened is closed. Paths are checked by index, so the order of the append calls is part of
 * what each test expects. Block contents appear at the place of their reference, already moved and
 * scaled into drawing coordinates.
 */
#include "cadhost/plot_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "host/db/block.h"
#include "host/db/entities.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small drawing built in memory; every object is closed again.
class SceneTest : public ::testing::Test {
 protected:
  // Each test gets a database of its own. The tests take modelSpaceId() from it without ever
  // adding a model space.
  std::unique_ptr<AcDbDatabase> db = std::make_unique<AcDbDatabase>(true);

  static AcCmColor colour(short index) {
    AcCmColor c;
    c.setColorIndex(index);
    return c;
  }

  AcDbObjectId addLayer(const char* name, short index, bool off = false) {
    auto* layer = new AcDbLayerTableRecord();
    layer->setName(name);
    layer->setColor(colour(index));
    layer->setIsOff(off);
    AcDbObjectId id;
    EXPECT_EQ(db->addObject(id, layer, AcDbObjectId::kNull), Acad::eOk);
    layer->close();
    return id;
  }

  AcDbObjectId addBlock(const char* name) {
    auto* block = new AcDbBlockTableRecord();
    block->setName(name);
    AcDbObjectId id;
    EXPECT_EQ(db->addObject(id, block, AcDbObjectId::kNull), Acad::eOk);
    block->close();
    return id;
  }

  // The defaults put an entity on layer "0" with colour 256, by layer; colour 0 means by block.
  // Properties are loaded while the entity is still outside the database. It is closed, not
  // deleted, after the append, since the database owns it from then on.
  AcDbObjectId append(AcDbObjectId owner, AcDbEntity* e, const char* layer = "0",
                      short colourIndex = 256) {
    e->loadProperties(layer, colour(colourIndex), "ByLayer");
    AcDbObject* obj = nullptr;
    EXPECT_EQ(acdbOpenAcDbObject(obj, owner, AcDb::kForWrite), Acad::eOk);
    AcDbObjectId id;
    EXPECT_EQ(AcDbBlockTableRecord::cast(obj)->appendAcDbEntity(id, e), Acad::eOk);
    e->close();
    obj->close();
    return id;
  }

  PlotScene scene() { return collectModelSpace(*db); }
};

TEST_F(SceneTest, ColoursByLayerAndByBlockThroughNestedReferences) {
  addLayer("ROAD", 5);
  addLayer("BLOCKS", 1);
  addLayer("HIDDEN", 2, true);
  AcDbObjectId inner = addBlock("INNER");
  append(inner, new AcDbCircle(AcGePoint3d(0, 0, 0), AcGeVector3d(0, 0, 1), 1.0), "0", 0);
  append(inner, new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(1, 0, 0)), "0", 256);
  AcDbObjectId outer = addBlock("OUTER");
  // This reference is by block itself, so a by-block entity inside INNER has to look one level
  // further out for its colour.
  append(outer, new AcDbBlockReference(AcGePoint3d(10, 0, 0), inner), "0", 0);
  AcDbObjectId ms = db->modelSpaceId();
  append(ms, new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(1, 1, 0)), "ROAD");
  append(ms, new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(2, 2, 0)), "ROAD", 3);
  append(ms, new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(3, 3, 0)), "HIDDEN");
  auto* ref = new AcDbBlockReference(AcGePoint3d(100, 0, 0), outer);
  ref->setScaleFactors(AcGeScale3d(2, 2, 2));
  append(ms, ref, "BLOCKS", 6);

  // Four paths are expected in append order: the two visible ROAD lines, then INNER's circle and
  // line, reached through OUTER.
  PlotScene s = scene();
  ASSERT_EQ(s.paths.size(), 4u);    // the line on the layer that is off is left out
  EXPECT_EQ(s.paths[0].colour, 5);  // by layer ROAD
  EXPECT_EQ(s.paths[1].colour, 3);  // its own colour
  // The circle is by block through OUTER's by-block reference: the outer
  // reference's magenta. The line on layer "0" by layer takes BLOCKS' red.
  const PlotPath& circle = s.paths[2];
  EXPECT_EQ(circle.colour, 6);
  ASSERT_EQ(circle.steps.size(), 1u);
  ASSERT_TRUE(circle.steps[0].isArc);
  // Placed at 100 + 2 * 10, radius 2.
  EXPECT_NEAR(circle.steps[0].arc.centre.x, 120.0, 1e-9);
  // The length of u carries the radius after scaling: 1.0 in INNER times the outer reference's
  // factor 2.
  EXPECT_NEAR(circle.steps[0].arc.u.length(), 2.0, 1e-9);
  EXPECT_NEAR(circle.steps[0].arc.t1 - circle.steps[0].arc.t0, 2 * kPi, 1e-12);
  EXPECT_EQ(s.paths[3].colour, 1);
  // The line ends at x = 1 in INNER, which is 10 + 1 = 11 in OUTER and 100 + 2 * 11 = 122 in the
  // model space.
  EXPECT_NEAR(s.paths[3].steps[0].to.x, 122.0, 1e-9);
}

// A frozen layer is drawn no more than one that is off; a block reference
// on it hides its whole contents, also what is on a layer of its own.
TEST_F(SceneTest, FrozenLayersAreNotDrawn) {
  addLayer("ROAD", 5);
  addLayer("ICE", 4);
  {
    // addLayer has no frozen flag, so the layer is opened again for writing. It is closed before
    // the scene is collected.
    AcDbObject* obj = nullptr;
    ASSERT_EQ(acdbOpenAcDbObject(obj, db->layerId("ICE"), AcDb::kForWrite), Acad::eOk);
    AcDbLayerTableRecord::cast(obj)->setIsFrozen(true);
    obj->close();
  }
  AcDbObjectId block = addBlock("MIXED");
  append(block, new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(1, 0, 0)), "0");
  append(block, new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(0, 1, 0)), "ROAD");
  AcDbObjectId ms = db->modelSpaceId();
  // The layer was added as "ICE"; the lower-case name must find it too, or this line would be
  // drawn.
  append(ms, new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(3, 3, 0)), "ice");
  append(ms, new AcDbBlockReference(AcGePoint3d(10, 0, 0), block), "ICE");
  append(ms, new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(4, 4, 0)), "ROAD");
  const PlotScene s = scene();
  ASSERT_EQ(s.paths.size(), 1u);
  // The end point tells which line is left: only the last one, on ROAD in the model space, ends at
  // x = 4.
  EXPECT_NEAR(s.paths[0].steps.back().to.x, 4.0, 1e-12);
}

// Each level of LOOP draws one line and then enters LOOP again, so without a limit the collection
// would never end. The number of lines equals the number of levels entered, kMaxBlockDepth, and
// the one reference met at the limit is counted as skipped.
TEST_F(SceneTest, ABlockThatHoldsItselfStopsAtTheDepthGuard) {
  AcDbObjectId loop = addBlock("LOOP");
  append(loop, new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(1, 0, 0)));
  append(loop, new AcDbBlockReference(AcGePoint3d(1, 0, 0), loop));
  append(db->modelSpaceId(), new AcDbBlockReference(AcGePoint3d(0, 0, 0), loop));
  PlotScene s = scene();
  EXPECT_EQ(s.paths.size(), static_cast<std::size_t>(kMaxBlockDepth));
  EXPECT_EQ(s.skippedForDepth, 1);
}

TEST_F(SceneTest, BulgesBecomeArcsOfTheRightSense) {
  // A half circle up from (0,0) to (2,0) clockwise (bulge -1), then back
  // below counter-clockwise (bulge 1): a full circle about (1,0).
  auto* pl = new AcDbPolyline();
  // A bulge is the tangent of a quarter of the arc's angle, negative for clockwise, so -1 gives 4
  // * 45 = 180 degrees.
  pl->addVertexAt(0, AcGePoint2d(0, 0), -1.0);
  // The last vertex's bulge shapes the closing segment from (2,0) back to (0,0). Without setClosed
  // there would be one step, not two.
  pl->addVertexAt(1, AcGePoint2d(2, 0), -1.0);
  pl->setClosed(true);
  append(db->modelSpaceId(), pl);
  PlotScene s = scene();
  ASSERT_EQ(s.paths.size(), 1u);
  const PlotPath& p = s.paths[0];
  ASSERT_EQ(p.steps.size(), 2u);
  for (const PathStep& step : p.steps) {
    ASSERT_TRUE(step.isArc);
    EXPECT_NEAR(step.arc.centre.x, 1.0, 1e-12);
    EXPECT_NEAR(step.arc.centre.y, 0.0, 1e-12);
    // The range runs upwards although the arc is clockwise, so the sense cannot be read from the
    // sign of t1 - t0.
    EXPECT_NEAR(step.arc.t1 - step.arc.t0, kPi, 1e-12);
  }
  // Clockwise from (0,0) to (2,0) passes over the top.
  const PlotArc& first = p.steps[0].arc;
  // Both senses share the same centre and ends; only the middle tells them apart. A
  // counter-clockwise half would pass through (1,-1).
  AcGePoint2d mid = first.pointAt((first.t0 + first.t1) / 2);
  EXPECT_NEAR(mid.x, 1.0, 1e-12);
  EXPECT_NEAR(mid.y, 1.0, 1e-12);
  AcGePoint2d end = first.pointAt(first.t1);
  EXPECT_NEAR(end.x, 2.0, 1e-12);
  EXPECT_NEAR(end.y, 0.0, 1e-12);
}

TEST_F(SceneTest, ArcsEllipsesPointsAndTexts) {
  AcDbObjectId ms = db->modelSpaceId();
  append(ms, new AcDbArc(AcGePoint3d(0, 0, 0), 1.0, 0.0, kPi / 2));
  // The major axis is 2 long and the ratio 0.5, so the minor half-axis is 1. Halfway from 0 to pi
  // the curve is at (5, 0 + 1).
  append(ms, new AcDbEllipse(AcGePoint3d(5, 0, 0), AcGeVector3d(0, 0, 1), AcGeVector3d(2, 0, 0),
                             0.5, 0.0, kPi));
  append(ms, new AcDbPoint(AcGePoint3d(7, 7, 0)));
  auto* text = new AcDbText();
  text->setPosition(AcGePoint3d(1, 2, 0));
  text->setHeight(2.5);
  text->setRotation(kPi / 2);
  // The code %%d stands for the degree sign, which the scene must deliver as the character itself.
  text->setTextString("45%%d");
  append(ms, text);
  PlotScene s = scene();
  // Only the arc and the ellipse become paths; the point and the text go to lists of their own.
  ASSERT_EQ(s.paths.size(), 2u);
  const PlotArc& arc = s.paths[0].steps[0].arc;
  EXPECT_NEAR(arc.pointAt(arc.t1).x, 0.0, 1e-12);
  EXPECT_NEAR(arc.pointAt(arc.t1).y, 1.0, 1e-12);
  const PlotArc& half = s.paths[1].steps[0].arc;  // the upper half of the ellipse
  AcGePoint2d top = half.pointAt((half.t0 + half.t1) / 2);
  EXPECT_NEAR(top.x, 5.0, 1e-12);
  EXPECT_NEAR(top.y, 1.0, 1e-12);
  ASSERT_EQ(s.dots.size(), 1u);
  EXPECT_EQ(s.dots[0].at.x, 7.0);
  ASSERT_EQ(s.texts.size(), 1u);
  EXPECT_EQ(s.texts[0].text, "45\u00B0");
  EXPECT_NEAR(s.texts[0].height, 2.5, 1e-12);
  EXPECT_NEAR(s.texts[0].angle, kPi / 2, 1e-12);
}

}  // namespace
