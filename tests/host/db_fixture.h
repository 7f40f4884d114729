// Shared setup for the database tests: a default drawing made current and
// helpers that add closed entities.
#pragma once

#include <gtest/gtest.h>

#include "host/accounting.h"
#include "host/db/database.h"

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override { hostSetCurDwg(&db); }
  void TearDown() override { hostSetCurDwg(nullptr); }

  // Adds the entity under the owner (model space by default) and closes it.
  AcDbObjectId add(AcDbEntity* ent, AcDbObjectId owner = AcDbObjectId::kNull) {
    AcDbObjectId id;
    EXPECT_EQ(db.addObject(id, ent, owner.isNull() ? db.modelSpaceId() : owner), Acad::eOk);
    ent->close();
    return id;
  }

  // A new block definition with that name and base point, closed.
  AcDbObjectId addBlock(const char* name, AcGePoint3d origin = AcGePoint3d()) {
    auto* btr = new AcDbBlockTableRecord();
    btr->setName(name);
    btr->setOrigin(origin);
    AcDbObjectId id;
    EXPECT_EQ(db.addObject(id, btr, AcDbObjectId::kNull), Acad::eOk);
    btr->close();
    return id;
  }

  AcDbDatabase db;
};
