// A current drawing for the ADS and editor tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/accounting.h"
#include "host/arx.h"

class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override { hostSetCurDwg(db()); }
  void TearDown() override {
    hostSetCurDwg(nullptr);
    // Kept until the process ends: the previous selection set remembers a
    // database by address, and a later drawing must not reuse this one's.
    keptAlive().push_back(std::move(mDb));
  }

  AcDbDatabase* db() { return mDb.get(); }

  AcDbObjectId append(AcDbObjectId recordId, AcDbEntity* entity, const char* layer = "0",
                      short colorIndex = 256, const char* linetype = "ByLayer") {
    AcCmColor color;
    color.setColorIndex(colorIndex);
    entity->loadProperties(layer, color, linetype);
    AcDbObject* record = nullptr;
    EXPECT_EQ(acdbOpenAcDbObject(record, recordId, AcDb::kForWrite), Acad::eOk);
    AcDbObjectId id;
    EXPECT_EQ(AcDbBlockTableRecord::cast(record)->appendAcDbEntity(id, entity), Acad::eOk);
    entity->close();
    record->close();
    return id;
  }
  AcDbObjectId add(AcDbEntity* entity, const char* layer = "0", short colorIndex = 256,
                   const char* linetype = "ByLayer") {
    return append(db()->modelSpaceId(), entity, layer, colorIndex, linetype);
  }
  AcDbObjectId addLine(double x1, double y1, double x2, double y2, const char* layer = "0") {
    return add(new AcDbLine(AcGePoint3d(x1, y1, 0), AcGePoint3d(x2, y2, 0)), layer);
  }
  AcDbObjectId addCircle(double x, double y, double r) {
    return add(new AcDbCircle(AcGePoint3d(x, y, 0), AcGeVector3d::kZAxis, r));
  }
  AcDbObjectId addRecord(AcDbSymbolTableRecord* record, const char* name) {
    record->setName(name);
    AcDbObjectId id;
    EXPECT_EQ(db()->addObject(id, record, AcDbObjectId::kNull), Acad::eOk);
    record->close();
    return id;
  }
  AcDbObjectId addLayer(const char* name) { return addRecord(new AcDbLayerTableRecord, name); }
  AcDbObjectId addBlock(const char* name) { return addRecord(new AcDbBlockTableRecord, name); }

  // Writes XData through an open for write, as a module does.
  void setXData(AcDbObjectId id, resbuf* chain) {
    AcDbObject* obj = nullptr;
    ASSERT_EQ(acdbOpenAcDbObject(obj, id, AcDb::kForWrite), Acad::eOk);
    EXPECT_EQ(obj->setXData(chain), Acad::eOk);
    obj->close();
    acutRelRb(chain);
  }

  // Helpers that need no fixture state, for reactors and other test classes too.
 public:
  static void nameOf(AcDbObjectId id, ads_name& name) {
    ASSERT_EQ(acdbGetAdsName(name, id), RTNORM);
  }

  // The ids of a selection: RTNORM's set read out and freed; empty on failure.
  static std::vector<AcDbObjectId> select(const char* mode, const void* p1 = nullptr,
                                          const void* p2 = nullptr,
                                          const resbuf* filter = nullptr) {
    ads_name ss;
    std::vector<AcDbObjectId> ids;
    if (acedSSGet(mode, p1, p2, filter, ss) != RTNORM) return ids;
    long n = 0;
    EXPECT_EQ(acedSSLength(ss, &n), RTNORM);
    for (long i = 0; i < n; ++i) {
      ads_name ent;
      AcDbObjectId id;
      EXPECT_EQ(acedSSName(ss, i, ent), RTNORM);
      EXPECT_EQ(acdbGetObjectId(id, ent), RTNORM);
      ids.push_back(id);
    }
    EXPECT_EQ(acedSSFree(ss), RTNORM);
    return ids;
  }
  // As select, with the filter built and released here.
  static std::vector<AcDbObjectId> selectFiltered(const char* mode, resbuf* filter,
                                                  const void* p1 = nullptr,
                                                  const void* p2 = nullptr) {
    std::vector<AcDbObjectId> ids = select(mode, p1, p2, filter);
    acutRelRb(filter);
    return ids;
  }

 private:
  static std::vector<std::unique_ptr<AcDbDatabase>>& keptAlive() {
    static std::vector<std::unique_ptr<AcDbDatabase>> dbs;
    return dbs;
  }
  std::unique_ptr<AcDbDatabase> mDb = std::make_unique<AcDbDatabase>(true);
};

using Ids = std::vector<AcDbObjectId>;
