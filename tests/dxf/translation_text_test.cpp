// A translation changes the text of the values it moves and nothing else: an
// unnormalised angle, a coordinate the move leaves alone and zero scale
// factors all keep their stored text. References with a zero scale factor
// are block references that move, with no extents.
#include <cmath>
#include <string>

#include "dxf_test_support.h"
#include "host/db/database.h"

namespace {

// A release-2000 drawing: block BOX (one LINE), then the entities of each case.
std::string drawingWith(const std::string& entities) {
  return "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  9\n$HANDSEED\n  5\n100\n  "
         "0\nENDSEC\n"
         "  0\nSECTION\n  2\nBLOCKS\n"
         "  0\nBLOCK\n  5\n20\n  8\n0\n  2\nBOX\n 70\n     0\n 10\n0.0\n 20\n0.0\n 30\n0.0\n  "
         "3\nBOX\n"
         "  0\nLINE\n  5\n21\n  8\n0\n 10\n-1.0\n 20\n-1.0\n 30\n0.0\n 11\n1.0\n 21\n1.0\n "
         "31\n0.0\n"
         "  0\nENDBLK\n  5\n22\n  8\n0\n"
         "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n" +
         entities + "  0\nENDSEC\n  0\nEOF\n";
}

struct TranslationCase {
  const char* what;
  const char* handle;
  std::string before;  // the record as stored
  std::string after;   // the record after a move by (5, 7, 0)
};

const TranslationCase kCases[] = {
    {"an arc keeps its unnormalised end angle and its z", "30",
     "  0\nARC\n  5\n30\n  8\n0\n 10\n22.5\n 20\n-141.5\n 30\n0\n 40\n3.0\n 50\n12.25\n "
     "51\n441.75\n",
     "  0\nARC\n  5\n30\n  8\n0\n 10\n27.5\n 20\n-134.5\n 30\n0\n 40\n3.0\n 50\n12.25\n "
     "51\n441.75\n"},
    {"a line keeps the text of a coordinate the move leaves alone", "31",
     "  0\nLINE\n  5\n31\n  8\n0\n 10\n1\n 20\n2\n 30\n3\n 11\n4\n 21\n-7\n 31\n3\n",
     "  0\nLINE\n  5\n31\n  8\n0\n 10\n6.0\n 20\n9.0\n 30\n3\n 11\n9.0\n 21\n0.0\n 31\n3\n"},
    {"a reference with a zero z scale and a 1 x 1 array moves", "32",
     "  0\nINSERT\n  5\n32\n  8\n0\n  2\nBOX\n 10\n175\n 20\n25\n 30\n0\n 41\n0.5\n 42\n0.5\n "
     "43\n0\n"
     " 70\n     1\n 71\n     1\n 44\n0\n 45\n0\n",
     "  0\nINSERT\n  5\n32\n  8\n0\n  2\nBOX\n 10\n180.0\n 20\n32.0\n 30\n0\n 41\n0.5\n 42\n0.5\n "
     "43\n0\n"
     " 70\n     1\n 71\n     1\n 44\n0\n 45\n0\n"},
    {"a reference with every scale factor zero moves", "33",
     "  0\nINSERT\n  5\n33\n  8\n0\n  2\nBOX\n 10\n810.0\n 20\n-110.0\n 30\n0.0\n 41\n0.0\n "
     "42\n0.0\n 43\n0.0\n",
     "  0\nINSERT\n  5\n33\n  8\n0\n  2\nBOX\n 10\n815.0\n 20\n-103.0\n 30\n0.0\n 41\n0.0\n "
     "42\n0.0\n 43\n0.0\n"},
};

class TranslationText : public ::testing::Test,
                        public ::testing::WithParamInterface<TranslationCase> {};

TEST_P(TranslationText, OnlyTheMovedValuesChangeTheirText) {
  const TranslationCase& c = GetParam();
  const std::string text = drawingWith(c.before);
  auto db = dxf_test::readOk(text);
  ASSERT_TRUE(db);
  AcDbObjectId id = db->getAcDbObjectId(AcDbHandle(c.handle));
  AcDbEntity* ent = nullptr;
  ASSERT_EQ(acdbOpenAcDbEntity(ent, id, AcDb::kForWrite), Acad::eOk);
  EXPECT_EQ(ent->transformBy(AcGeMatrix3d::translation(AcGeVector3d(5, 7, 0))), Acad::eOk)
      << c.what;
  ent->close();
  std::string expected = text;
  expected.replace(expected.find(c.before), c.before.size(), c.after);
  std::string out = dxfWriteDrawingToBytes(*db);
  EXPECT_EQ(out, expected) << c.what << ": " << dxf_test::firstDifference(out, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TranslationText, ::testing::ValuesIn(kCases));

class ZeroScaleReference : public ::testing::Test {};

TEST_F(ZeroScaleReference, IsABlockReferenceWithoutExtents) {
  auto db = dxf_test::readOk(drawingWith(kCases[2].before + kCases[3].before));
  ASSERT_TRUE(db);
  for (const char* h : {"32", "33"}) {
    AcDbObject* obj = nullptr;
    ASSERT_EQ(acdbOpenAcDbObject(obj, db->getAcDbObjectId(AcDbHandle(h)), AcDb::kForRead),
              Acad::eOk);
    const auto* ref = AcDbBlockReference::cast(obj);
    ASSERT_NE(ref, nullptr) << h;
    AcDbExtents ext;
    EXPECT_EQ(ref->getGeomExtents(ext), Acad::eInvalidExtents) << h;
    EXPECT_EQ(ref->geomExtentsBestFit(ext), Acad::eInvalidExtents) << h;
    HostRect everywhere{AcGePoint2d(-1e9, -1e9), AcGePoint2d(1e9, 1e9)};
    EXPECT_FALSE(ref->meetsRect(everywhere, AcGeContext::gTol)) << h;
    obj->close();
  }
  // Nothing of them is in the spatial index to be found.
  HostRect around{AcGePoint2d(170, -120), AcGePoint2d(820, 30)};
  EXPECT_TRUE(db->modelSpaceCandidates(around, 1.0).empty());
}

// The spatial index of a drawing just read boxes every entity at its first
// answer; an entity changed before that answer must be boxed once, where it
// is then, through the first scans and after the tree is packed, and be
// followed by the index when it changes again.
class IndexAfterReading : public ::testing::Test {};

TEST_F(IndexAfterReading, AnEntityMovedBeforeTheFirstAnswerIsFoundOnceWhereItIs) {
  auto db = dxf_test::readOk(drawingWith(
      "  0\nLINE\n  5\n30\n  8\n0\n 10\n0.0\n 20\n0.0\n 30\n0.0\n 11\n1.0\n 21\n0.0\n 31\n0.0\n"
      "  0\nLINE\n  5\n31\n  8\n0\n 10\n0.0\n 20\n5.0\n 30\n0.0\n 11\n1.0\n 21\n5.0\n 31\n0.0\n"));
  ASSERT_TRUE(db);
  const AcDbObjectId moved = db->getAcDbObjectId(AcDbHandle("30"));
  const AcDbObjectId still = db->getAcDbObjectId(AcDbHandle("31"));
  AcDbObject* obj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(obj, moved, AcDb::kForWrite), Acad::eOk);
  ASSERT_EQ(AcDbEntity::cast(obj)->transformBy(AcGeMatrix3d::translation(AcGeVector3d(10, 0, 0))),
            Acad::eOk);
  obj->close();

  const HostRect where{AcGePoint2d(9.5, -0.5), AcGePoint2d(11.5, 0.5)};
  const HostRect was{AcGePoint2d(-0.5, -0.5), AcGePoint2d(1.5, 0.5)};
  const HostRect all{AcGePoint2d(-100, -100), AcGePoint2d(100, 100)};
  for (int round = 0; round < 20; ++round) {  // scans first, then the packed tree
    SCOPED_TRACE(round);
    EXPECT_EQ(db->modelSpaceCandidates(where, 0), std::vector<AcDbObjectId>{moved});
    EXPECT_TRUE(db->modelSpaceCandidates(was, 0).empty());
    EXPECT_EQ(db->modelSpaceCandidates(all, 0), (std::vector<AcDbObjectId>{moved, still}));
  }
  // And it is still followed when it moves again.
  ASSERT_EQ(acdbOpenAcDbObject(obj, moved, AcDb::kForWrite), Acad::eOk);
  ASSERT_EQ(AcDbEntity::cast(obj)->transformBy(AcGeMatrix3d::translation(AcGeVector3d(0, 10, 0))),
            Acad::eOk);
  obj->close();
  EXPECT_TRUE(db->modelSpaceCandidates(where, 0).empty());
  EXPECT_EQ(db->modelSpaceCandidates(HostRect{AcGePoint2d(9.5, 9.5), AcGePoint2d(11.5, 10.5)}, 0),
            std::vector<AcDbObjectId>{moved});
}

}  // namespace
