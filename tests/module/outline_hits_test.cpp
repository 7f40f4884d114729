// collectOutlineHits: which block entities a candidate segment ends on, with
// the block carried to its old place.
#include "gap/outline_hits.h"

#include "tests/module/fixtures.h"

using namespace fixtures;

namespace {

// Builds a small block, places a candidate segment against its outline and counts the records that
// collectOutlineHits appends to a gap table. The case lists give both in definition coordinates,
// and expectHits carries the segment through the block's transform and back by the displacement,
// so a case reads the same whatever the rotation or scale. The later tests call the function
// directly with an identity transform. They check that earlier records stay in front, that other
// entity types are skipped, that a definition which cannot be opened gives false, and that the
// table can grow.
class OutlineHitsTest : public ModuleTest {};

// Block-definition geometry, each centred on the block's base point (0,0).
std::vector<AcDbEntity*> square() { return squareOfLines(1.0); }
// The bulge of 0.5 over a chord of length 2 gives a sagitta of 0.5 * 2 / 2 = 0.5. The side runs
// upwards and a positive bulge lies to its right, so the arc's midpoint is at x = 1 + 0.5.
std::vector<AcDbEntity*> closedBulgedPolyline() {
  // The right side (1,-1)->(1,1) bulges out to (1.5,0); the closing segment
  // runs (-1,1)->(-1,-1).
  return {Drawing::newPolyline({{{-1, -1}}, {{1, -1}, 0.5}, {{1, 1}}, {{-1, 1}}}, true)};
}
std::vector<AcDbEntity*> unitCircle() {
  return {new AcDbCircle(AcGePoint3d(0, 0, 0), AcGeVector3d::kZAxis, 1.0)};
}
// Runs from angle 0 to pi/2. The cases test it at its middle, pi/4, and at the opposite point
// 5pi/4, which is on the same circle but off the arc.
std::vector<AcDbEntity*> quarterArc() {
  return {new AcDbArc(AcGePoint3d(0, 0, 0), 1.0, 0.0, kPi / 2)};
}
// Ratio 0.5 from parameter pi/6 to 5pi/6: there angle and parameter differ.
std::vector<AcDbEntity*> ellipticalArc() {
  // The semi-axes are 2 and 1. At parameter pi/6, or 30 degrees, the point is about (1.73, 0.5),
  // which is seen from the centre at about 16 degrees. Code that took one for the other would
  // misplace the ends of the arc.
  return {new AcDbEllipse(AcGePoint3d(0, 0, 0), AcGeVector3d::kZAxis, AcGeVector3d(2, 0, 0), 0.5,
                          kPi / 6, 5 * kPi / 6)};
}
// Runs downwards, so a positive bulge bows out to the left. The chord is 2 long, which makes the
// sagitta equal to the bulge: 1e-3 puts the arc's midpoint at x = -1.001.
std::vector<AcDbEntity*> leftSide(double bulge) {
  return {Drawing::newPolyline({{{-1, 1}, bulge}, {{-1, -1}}}, false)};
}
// The same square as squareOfLines makes, raised to z 5, while the candidate lies at z 0. A hit
// therefore requires comparing in x and y only.
std::vector<AcDbEntity*> squareAtElevation() {
  std::vector<AcDbEntity*> sides;
  for (auto [a, b] : {std::pair{AcGePoint3d(-1, -1, 5), AcGePoint3d(1, -1, 5)},
                      {AcGePoint3d(1, -1, 5), AcGePoint3d(1, 1, 5)},
                      {AcGePoint3d(1, 1, 5), AcGePoint3d(-1, 1, 5)},
                      {AcGePoint3d(-1, 1, 5), AcGePoint3d(-1, -1, 5)}}) {
    sides.push_back(new AcDbLine(a, b));
  }
  return sides;
}
// Takes the ellipse parameter, not the angle, and uses the same semi-axes 2 and 1 as
// ellipticalArc.
AcGePoint2d ellipsePoint(double param) { return {2 * std::cos(param), std::sin(param)}; }
AcGePoint2d onCircle(double angle, double r = 1.0) {
  return {r * std::cos(angle), r * std::sin(angle)};
}
// Moves a point straight away from the base point. With s above 1, the segment from the scaled
// point to the point itself comes in from outside and ends on the outline.
AcGePoint2d scaled(AcGePoint2d p, double s) { return {p.x * s, p.y * s}; }

// The expected number counts records, not places: one end that touches two sides of the outline
// gives 2.
struct HitCase {
  const char* name;
  // A function rather than a list of entities, because each case hands newly made entities over to
  // its own drawing.
  std::function<std::vector<AcDbEntity*>()> block;
  double rotation;
  AcGeScale3d scale;
  AcGePoint2d from, to;  // the candidate segment, in block-definition coordinates
  int expected;
};

// The block is inserted at (40,30) and was moved there from (40,10): the
// displacement (0,-20) carries the geometry back to its old place.
void expectHits(const HitCase& c) {
  SCOPED_TRACE(c.name);
  Drawing drawing;
  const AcDbObjectId def = drawing.addBlock("B", c.block());
  // insertBlock knows one uniform scale only, so it is left at 1 here and the case's three factors
  // are set on the open reference below.
  const AcDbObjectId ref = drawing.insertBlock(def, AcGePoint3d(40, 30, 0), c.rotation);
  AcDbObject* object = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(object, ref, AcDb::kForWrite), Acad::eOk);
  AcDbBlockReference::cast(object)->setScaleFactors(c.scale);
  // Read only after the scale factors are set; taken earlier, the matrix would lack them and both
  // the block and the candidate would be tested unscaled.
  const AcGeMatrix3d m = AcDbBlockReference::cast(object)->blockTransform();
  object->close();

  const AcGeVector2d d(0, -20);
  // First the block transform, then the displacement. Without rotation or scale, (-1,0) goes to
  // (39,30) and from there to (39,10).
  auto carry = [&](AcGePoint2d p) {
    AcGePoint3d world(p.x, p.y, 0);
    world.transformBy(m);
    return AcGePoint2d(world.x, world.y) + d;
  };
  const AcGeLineSeg2d segment(carry(c.from), carry(c.to));
  const AcDbObjectId candidate = drawing.addLine(segment.startPoint(), segment.endPoint());
  // The insertion point (40,30) moved by d. It has to arrive unchanged in each record.
  const AcGePoint2d blockPoint(40, 10);

  // Starts without room for any record, so the first hit already has to make the table grow.
  GapTable table = makeGapTable(0);
  // True is expected for the cases with no hit as well: it reports that the definition could be
  // read, not that something was found.
  EXPECT_TRUE(collectOutlineHits(def, m, d, candidate, segment, blockPoint, table));
  // On failure this leaves expectHits only, so the remaining cases still run.
  ASSERT_EQ(gapPieceCount(table), c.expected);
  // A candidate that ends on a corner gives two records with equal contents; repeats are not
  // collapsed at this stage.
  for (const GapPiece& piece : table.pieces) {
    EXPECT_EQ(piece.entityId, candidate);
    EXPECT_TRUE(samePoint(piece.segmentStart, segment.startPoint()));
    EXPECT_TRUE(samePoint(piece.segmentEnd, segment.endPoint()));
    EXPECT_TRUE(samePoint(piece.blockPoint, blockPoint));
    EXPECT_TRUE(piece.available);
  }
  expectHostCountersZero();
}

TEST_F(OutlineHitsTest, HitsPerEntityKindAndPlacement) {
  // Mirrored in x, the bulged side stands at x = -1 and its arc has to reach -1.5. If the bulge
  // kept its sign, the arc would bow inwards to -0.5 and the case would find nothing.
  const AcGeScale3d one(1, 1, 1), two(2, 2, 2), mirror(-1, 1, 1);
  const double q = kPi / 4;
  // Only an end of the segment counts: (-5,0.5)-(5,0.5) cuts two sides and gives 0. An end that is
  // 1e-6 short of the side or past it gives 0 too, so the tolerance has to be finer than that. In
  // the circle case with (-0.5,0), scale 2 puts the end at distance 1 from the centre, where the
  // circle would lie if its radius were not scaled.
  const std::vector<HitCase> cases = {
      {"square, ends on a side", square, 0, one, {-5, 0}, {-1, 0}, 1},
      {"square, starts on a side", square, 0, one, {-1, 0}, {-5, 0}, 1},
      {"square, ends on a corner: two LINEs", square, 0, one, {-5, -5}, {-1, -1}, 2},
      {"square, crosses without ending", square, 0, one, {-5, 0.5}, {5, 0.5}, 0},
      {"square, stops short beyond tolerance", square, 0, one, {-5, 0}, {-1 - 1e-6, 0}, 0},
      {"square, runs past beyond tolerance", square, 0, one, {-5, 0}, {-1 + 1e-6, 0}, 0},
      {"square, rotated and scaled", square, 0.7, two, {-5, 0}, {-1, 0}, 1},
      {"square, elevation ignored", squareAtElevation, 0, one, {-5, 0}, {-1, 0}, 1},
      {"bulged polyline, arc midpoint", closedBulgedPolyline, 0, one, {5, 0}, {1.5, 0}, 1},
      {"bulged polyline, chord midpoint is inside",
       closedBulgedPolyline,
       0,
       one,
       {5, 0},
       {1, 0},
       0},
      {"bulged polyline, closing segment", closedBulgedPolyline, 0, one, {-5, 0}, {-1, 0}, 1},
      {"bulged polyline, vertex of two straight segments",
       closedBulgedPolyline,
       0,
       one,
       {-5, -5},
       {-1, -1},
       2},
      {"bulged polyline, rotated", closedBulgedPolyline, 1.1, one, {5, 0}, {1.5, 0}, 1},
      {"bulged polyline, mirrored: the bulge turns over",
       closedBulgedPolyline,
       0,
       mirror,
       {5, 0},
       {1.5, 0},
       1},
      {"circle", unitCircle, 0, one, {-5, 0}, {-1, 0}, 1},
      {"circle at scale 2: radius doubled", unitCircle, 0, two, {-5, 0}, {-1, 0}, 1},
      {"circle at scale 2: the radius-1 place is empty", unitCircle, 0, two, {-5, 0}, {-0.5, 0}, 0},
      {"arc, on it", quarterArc, 0, one, scaled(onCircle(q), 4), onCircle(q), 1},
      {"arc, on its circle but off the arc", quarterArc, 0, one, scaled(onCircle(5 * q), 4),
       onCircle(5 * q), 0},
      {"arc, rotated with the block", quarterArc, kPi / 2, one, scaled(onCircle(q), 4), onCircle(q),
       1},
      {"arc, rotated and scaled", quarterArc, 2.5, two, scaled(onCircle(q), 4), onCircle(q), 1},
      {"arc, mirrored", quarterArc, 0, mirror, scaled(onCircle(q), 4), onCircle(q), 1},
      {"ellipse, end of the arc", ellipticalArc, 0, one, scaled(ellipsePoint(5 * kPi / 6), 3),
       ellipsePoint(5 * kPi / 6), 1},
      {"ellipse, start of the arc", ellipticalArc, 0, one, scaled(ellipsePoint(kPi / 6), 3),
       ellipsePoint(kPi / 6), 1},
      {"ellipse, just beyond the arc's end", ellipticalArc, 0, one,
       scaled(ellipsePoint(5 * kPi / 6 + 0.05), 3), ellipsePoint(5 * kPi / 6 + 0.05), 0},
      {"ellipse, just before the arc's start", ellipticalArc, 0, one,
       scaled(ellipsePoint(kPi / 6 - 0.05), 3), ellipsePoint(kPi / 6 - 0.05), 0},
      {"ellipse, rotated and scaled", ellipticalArc, kPi / 3, two,
       scaled(ellipsePoint(5 * kPi / 6), 3), ellipsePoint(5 * kPi / 6), 1},
      {"ellipse, rotated, beyond the end", ellipticalArc, kPi / 3, two,
       scaled(ellipsePoint(5 * kPi / 6 + 0.05), 3), ellipsePoint(5 * kPi / 6 + 0.05), 0},
      {"bulge exactly 0.0 is straight", [] { return leftSide(0.0); }, 0, one, {-5, 0}, {-1, 0}, 1},
      {"tiny bulge is an arc: chord misses",
       [] { return leftSide(1e-3); },
       0,
       one,
       {-5, 0},
       {-1, 0},
       0},
      {"tiny bulge is an arc: arc found",
       [] { return leftSide(1e-3); },
       0,
       one,
       {-5, 0},
       {-1 - 1e-3, 0},
       1},
  };
  for (const HitCase& c : cases) expectHits(c);
}

// Scaled by different factors along its axes, a block's circles, arcs and
// bulges become elliptical arcs: a candidate segment (given in definition
// coordinates and carried like the block) ends on them along either axis,
// and not on the circle of the largest factor.
TEST_F(OutlineHitsTest, NonUniformScaleCarriesCurvesAsEllipses) {
  // The first three stretch x and y differently and so turn circles into ellipses. The last
  // differs in z only, which must not affect the outline in x and y.
  const AcGeScale3d wide(2, 1, 1), tall(1, 3, 1), wideMirror(-2, 1, 1), deep(2, 2, 5);
  const double q = kPi / 4;
  // A point of the right side's bulge arc away from its midpoint: bulge 0.5
  // over the chord (1,-1)-(1,1) is an arc of radius 1.25 about (0.25,0).
  const AcGePoint2d onBulge(0.25 + 1.25 * std::cos(kPi / 6), 1.25 * std::sin(kPi / 6));
  // Under wide the unit circle gets the semi-axes 2 and 1. The definition point (0,-1) stays at
  // distance 1 on the short axis and hits, while (0,-2) lies at distance 2 and misses. Taking the
  // largest factor as the radius would reverse both answers.
  const std::vector<HitCase> cases = {
      {"circle (2,1), on the long axis", unitCircle, 0, wide, {-5, 0}, {-1, 0}, 1},
      {"circle (2,1), on the short axis", unitCircle, 0, wide, {0, -5}, {0, -1}, 1},
      {"circle (2,1), off both axes", unitCircle, 0, wide, scaled(onCircle(1.0), 4), onCircle(1.0),
       1},
      {"circle (2,1), the largest factor's circle is empty",
       unitCircle,
       0,
       wide,
       {0, -5},
       {0, -2},
       0},
      {"circle (2,1), rotated with the block", unitCircle, 0.7, wide, scaled(onCircle(2.0), 4),
       onCircle(2.0), 1},
      // Scaled 2 in x-y and 5 in z: still a circle in x-y, of radius 2.
      {"circle (2,2,5), radius of the x-y factor", unitCircle, 0, deep, {0, -5}, {0, -1}, 1},
      {"arc (1,3), on it", quarterArc, 0, tall, scaled(onCircle(q), 4), onCircle(q), 1},
      {"arc (1,3), on its ellipse but off the arc", quarterArc, 0, tall, scaled(onCircle(5 * q), 4),
       onCircle(5 * q), 0},
      {"arc (-2,1), mirrored, on it", quarterArc, 0, wideMirror, scaled(onCircle(q), 4),
       onCircle(q), 1},
      {"arc (-2,1), mirrored, off the arc", quarterArc, 0, wideMirror, scaled(onCircle(5 * q), 4),
       onCircle(5 * q), 0},
      {"bulge (2,1), arc midpoint", closedBulgedPolyline, 0, wide, {5, 0}, {1.5, 0}, 1},
      {"bulge (1,3), off the midpoint", closedBulgedPolyline, 0, tall, scaled(onBulge, 4), onBulge,
       1},
      {"bulge (-2,1), mirrored, arc midpoint",
       closedBulgedPolyline,
       0,
       wideMirror,
       {5, 0},
       {1.5, 0},
       1},
      {"bulge (-2,1), mirrored, chord midpoint is inside",
       closedBulgedPolyline,
       0,
       wideMirror,
       {5, 0},
       {1, 0},
       0},
      {"ellipse (1,3), end of the arc", ellipticalArc, 0, tall,
       scaled(ellipsePoint(5 * kPi / 6), 3), ellipsePoint(5 * kPi / 6), 1},
      {"ellipse (1,3) rotated, start of the arc", ellipticalArc, 0.4, tall,
       scaled(ellipsePoint(kPi / 6), 3), ellipsePoint(kPi / 6), 1},
      {"ellipse (1,3), just beyond the arc's end", ellipticalArc, 0, tall,
       scaled(ellipsePoint(5 * kPi / 6 + 0.05), 3), ellipsePoint(5 * kPi / 6 + 0.05), 0},
  };
  for (const HitCase& c : cases) expectHits(c);
}

TEST_F(OutlineHitsTest, AppendsAfterExistingRecordsAndSkipsOtherTypes) {
  Drawing drawing;
  std::vector<AcDbEntity*> entities = squareOfLines();
  // The point sits exactly where the candidate ends and comes first in the block. It must neither
  // add a record nor keep the sides after it from being examined.
  entities.insert(entities.begin(), new AcDbPoint(AcGePoint3d(-1, 0, 0)));
  const AcDbObjectId def = drawing.addBlock("B", entities);
  const AcGeLineSeg2d segment(AcGePoint2d(-5, 0), AcGePoint2d(-1, 0));
  const AcDbObjectId earlier = drawing.addLine(AcGePoint2d(9, 9), AcGePoint2d(9, 8));
  const AcDbObjectId candidate = drawing.addLine(AcGePoint2d(-5, 0), AcGePoint2d(-1, 0));

  GapTable table = makeGapTable(1);
  // A record from another entity, put in beforehand. It has to stay at index 0, with the new hit
  // behind it.
  appendGapPiece(table, GapPiece{earlier, {9, 9}, {9, 8}, {0, 0}, true});
  // With the identity and no displacement, definition coordinates are drawing coordinates, so no
  // block reference is needed.
  EXPECT_TRUE(collectOutlineHits(def, AcGeMatrix3d::kIdentity, AcGeVector2d(0, 0), candidate,
                                 segment, AcGePoint2d(0, 0), table));
  ASSERT_EQ(gapPieceCount(table), 2);
  EXPECT_EQ(table.pieces[0].entityId, earlier);
  EXPECT_EQ(table.pieces[1].entityId, candidate);
}

TEST_F(OutlineHitsTest, UnopenableDefinitionReportsFalseAndAppendsNothing) {
  Drawing drawing;
  const AcDbObjectId def = drawing.addBlock("B", squareOfLines());
  const AcDbObjectId candidate = drawing.addLine(AcGePoint2d(-5, 0), AcGePoint2d(-1, 0));
  const AcGeLineSeg2d segment(AcGePoint2d(-5, 0), AcGePoint2d(-1, 0));
  GapTable table = makeGapTable(1);

  AcDbObject* holder = nullptr;
  // While the definition is open for write, no further open of it succeeds. The segment ends on a
  // side of the square, so a readable definition would have given a record.
  ASSERT_EQ(acdbOpenAcDbObject(holder, def, AcDb::kForWrite), Acad::eOk);
  EXPECT_FALSE(collectOutlineHits(def, AcGeMatrix3d::kIdentity, AcGeVector2d(0, 0), candidate,
                                  segment, AcGePoint2d(0, 0), table));
  // Closed before the next calls, so that their refusals come from the ids they pass: a null one,
  // and one that names a LINE.
  holder->close();
  EXPECT_FALSE(collectOutlineHits(AcDbObjectId::kNull, AcGeMatrix3d::kIdentity, AcGeVector2d(0, 0),
                                  candidate, segment, AcGePoint2d(0, 0), table));
  // A LINE is no block definition.
  EXPECT_FALSE(collectOutlineHits(candidate, AcGeMatrix3d::kIdentity, AcGeVector2d(0, 0), candidate,
                                  segment, AcGePoint2d(0, 0), table));
  // Checked once for the three refusals together, as they share the table.
  EXPECT_EQ(gapPieceCount(table), 0);
}

TEST_F(OutlineHitsTest, TableGrowsPastItsInitialRoomKeepingOrder) {
  // Six LINEs of the block meet at (-1,0): one candidate yields six records,
  // more than the four a table has room for per selected entity.
  std::vector<AcDbEntity*> star;
  for (int k = 0; k < 6; ++k) {
    // The directions run from 90 to about 219 degrees in steps of 180/7. None is 180 degrees, the
    // direction in which the candidate leaves (-1,0), so each ray shares just that one point with
    // it.
    const double a = kPi / 2 + k * kPi / 7;
    star.push_back(
        new AcDbLine(AcGePoint3d(-1, 0, 0), AcGePoint3d(-1 + std::cos(a), std::sin(a), 0)));
  }
  Drawing drawing;
  const AcDbObjectId def = drawing.addBlock("STAR", star);
  // Drawn in the opposite direction to the segment below. The records are expected to carry the
  // segment's ends, so segmentEnd has to be (-1,0) although the line itself starts there.
  const AcDbObjectId first = drawing.addLine(AcGePoint2d(-1, 0), AcGePoint2d(-5, 0));
  const AcGeLineSeg2d segment(AcGePoint2d(-5, 0), AcGePoint2d(-1, 0));
  // Room for 0 and for 4 records; the seven that follow exceed both, once from an empty start and
  // once from a partly filled table.
  for (long room : {0L, 1L}) {
    SCOPED_TRACE(room);
    GapTable table = makeGapTable(room);
    EXPECT_EQ(table.pieces.capacity(), static_cast<std::size_t>(room * 4));
    // The seven records share one id, so these ends, which match no line in the drawing, are what
    // identifies this record after the table has grown.
    appendGapPiece(table, GapPiece{first, {7, 7}, {8, 8}, {0, 0}, true});
    EXPECT_TRUE(collectOutlineHits(def, AcGeMatrix3d::kIdentity, AcGeVector2d(0, 0), first, segment,
                                   AcGePoint2d(0, 0), table));
    // The record put in by hand plus one for each of the six rays.
    ASSERT_EQ(gapPieceCount(table), 7);
    EXPECT_TRUE(samePoint(table.pieces[0].segmentStart, AcGePoint2d(7, 7)))
        << "first record kept first";
    for (long i = 1; i < 7; ++i)
      EXPECT_TRUE(samePoint(table.pieces[i].segmentEnd, AcGePoint2d(-1, 0)));
  }
}

}  // namespace
