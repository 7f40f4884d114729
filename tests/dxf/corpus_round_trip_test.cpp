// Every drawing of the shared corpus reads and, saved with no change, comes
// back byte for byte.
#include "dxf_test_support.h"
#include "host/db/database.h"

namespace {

using dxf_test::corpusDir;

class CorpusRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusRoundTrip, SavedUnchangedIsByteIdentical) {
  if (GetParam().empty()) GTEST_SKIP() << "the shared corpus is not beside this checkout";
  std::string bytes = dxf_test::slurp(corpusDir() / GetParam());
  DxfReadResult r = dxfReadDrawing((corpusDir() / GetParam()).string());
  ASSERT_FALSE(r.error.has_value()) << r.error->message();
  std::string out = dxfWriteDrawingToBytes(*r.db);
  EXPECT_TRUE(out == bytes) << dxf_test::firstDifference(out, bytes);
  EXPECT_EQ(hostCounters().openObjects, 0);
}

std::vector<std::string> params() {
  std::vector<std::string> files = dxf_test::corpusFiles();
  if (files.empty()) files.push_back("");
  return files;
}

std::string nameOf(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param.empty() ? "absent" : info.param;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

// Every object written by the patching path without a change of value: the
// patcher keeps each stored value that reads as the value in memory, so the
// bytes stay the same wherever the in-memory handle is the stored one.
TEST_P(CorpusRoundTrip, TouchedButUnchangedRecordsKeepTheirBytes) {
  if (GetParam().empty()) GTEST_SKIP() << "the shared corpus is not beside this checkout";
  std::string bytes = dxf_test::slurp(corpusDir() / GetParam());
  DxfReadResult r = dxfReadDrawing((corpusDir() / GetParam()).string());
  ASSERT_FALSE(r.error.has_value()) << r.error->message();
  if (!r.warnings.empty()) GTEST_SKIP() << "records with replaced handles are rewritten with them";
  AcDbDatabase& db = *r.db;
  // Entities on locked layers refuse a write-open: their layers are
  // unlocked while everything is touched, and locked again after, which
  // leaves those records' flags as they were read.
  auto setLocked = [&](const std::vector<AcDbObjectId>& layers, bool locked) {
    for (AcDbObjectId id : layers) {
      AcDbObject* obj = nullptr;
      ASSERT_EQ(acdbOpenAcDbObject(obj, id, AcDb::kForWrite), Acad::eOk);
      AcDbLayerTableRecord::cast(obj)->setIsLocked(locked);
      obj->close();
    }
  };
  std::vector<AcDbObjectId> locked;
  for (AcDbObjectId id : db.layers()) {
    const auto* layer = AcDbLayerTableRecord::cast(db.objectAt(id.slot()));
    if (layer != nullptr && layer->isLocked()) locked.push_back(id);
  }
  setLocked(locked, false);
  for (std::uint32_t slot = 0; slot < db.slotCount(); ++slot) {
    AcDbObject* obj = nullptr;
    ASSERT_EQ(acdbOpenAcDbObject(obj, db.idAt(slot), AcDb::kForWrite, true), Acad::eOk);
    obj->assertWriteEnabled();  // marks it modified, as any setter would
    obj->close();
  }
  setLocked(locked, true);
  std::string out = dxfWriteDrawingToBytes(db);
  EXPECT_TRUE(out == bytes) << dxf_test::firstDifference(out, bytes);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTrip, ::testing::ValuesIn(params()), nameOf);

// Model-space counts SOURCES.md gives for a few drawings of different makers and releases.
struct ModelSpaceCount {
  const char* file;
  const char* type;
  int count;
};

TEST(CorpusContent, ModelSpaceCountsMatchTheCorpusNotes) {
  if (dxf_test::corpusFiles().empty()) GTEST_SKIP() << "the shared corpus is absent";
  const ModelSpaceCount cases[] = {
      {"skymakerolof-dxf/floorplan.dxf", "LINE", 624},
      {"skymakerolof-dxf/floorplan.dxf", "LWPOLYLINE", 124},
      {"skymakerolof-dxf/Ceco.NET-Architecture-Tm-53.dxf", "LINE", 628},
      {"skymakerolof-dxf/openscad_export.dxf", "LINE", 452},
      {"ezdxf/Leica_Disto_S910.dxf", "POINT", 11},
      {"ezdxf/AC1003_LINE_Example.dxf", "ARC", 9},
      {"ixmilia-dxf/diamond-bin.dxf", "LINE", 12},
      {"trimesh/ae.r2000b.dxf", "LINE", 10},
      {"skymakerolof-dxf/entities.dxf", "INSERT", 29},
  };
  for (const ModelSpaceCount& c : cases) {
    DxfReadResult r = dxfReadDrawing((corpusDir() / c.file).string());
    ASSERT_FALSE(r.error.has_value()) << r.error->message();
    int n = 0;
    const auto* ms = AcDbBlockTableRecord::cast(r.db->objectAt(r.db->modelSpaceId().slot()));
    ASSERT_NE(ms, nullptr) << c.file;
    for (AcDbObjectId id : ms->entityIds())
      if (std::string(AcDbEntity::cast(r.db->objectAt(id.slot()))->dxfName()) == c.type) ++n;
    EXPECT_EQ(n, c.count) << c.file << " " << c.type;
  }
}

}  // namespace
