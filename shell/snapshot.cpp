#include "shell/snapshot.h"

#include <cctype>

#include "gap/candidates.h"
#include "host/arx.h"
#include "shell/lifecycle.h"

namespace {

// The block references of the drawing ("X") or of the previous selection
// set ("P"). False when no set was made; then nothing is to be freed.
bool selectBlockReferences(const char* mode, ads_name ss, long& count) {
  count = 0;
  resbuf* filter = acutBuildList(RTDXF0, "INSERT", RTNONE);
  // Without its filter the selection would take every entity type.
  if (filter == nullptr) {
    return false;
  }
  const bool selected = acedSSGet(mode, nullptr, nullptr, filter, ss) == RTNORM;
  acutRelRb(filter);
  if (selected && acedSSLength(ss, &count) != RTNORM) {
    count = 0;
  }
  return selected;
}

bool entityIdAt(const ads_name ss, long i, ads_name name, AcDbObjectId& id) {
  return acedSSName(ss, i, name) == RTNORM && acdbGetObjectId(id, name) == RTNORM;
}

// Writes one block reference's record. False when it cannot be opened for
// read, is no block reference, or cannot be upgraded to write.
bool recordInsertionPoint(AcDbObjectId id) {
  AcDbObject* object = nullptr;
  if (acdbOpenAcDbObject(object, id, AcDb::kForRead, false) != Acad::eOk) {
    return false;
  }
  const AcDbBlockReference* ref = AcDbBlockReference::cast(object);
  if (ref == nullptr) {
    object->close();
    return false;
  }
  const AcGePoint3d position = ref->position();
  resbuf* record = acutBuildList(1001, kInsertionPointApp, 1010, asDblArray(position), RTNONE);
  const bool upgraded = object->upgradeOpen() == Acad::eOk;
  if (upgraded) {
    object->setXData(record);
  }
  object->close();
  if (record != nullptr) {
    acutRelRb(record);
  }
  return upgraded;
}

bool equalIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (std::toupper(static_cast<unsigned char>(*a)) !=
        std::toupper(static_cast<unsigned char>(*b))) {
      return false;
    }
  }
  return *a == *b;
}

// The recorded x and y in the entity's list: the first -3, after it the 1001
// group naming the record's application, after that the first 1010.
bool findRecordedPoint(const resbuf* list, AcGePoint2d& old) {
  const resbuf* rb = list;
  while (rb != nullptr && rb->restype != -3) rb = rb->rbnext;
  if (rb == nullptr) return false;
  for (rb = rb->rbnext; rb != nullptr; rb = rb->rbnext) {
    if (rb->restype == 1001 && rb->resval.rstring != nullptr &&
        equalIgnoringCase(rb->resval.rstring, kInsertionPointApp)) {
      break;
    }
  }
  if (rb == nullptr) return false;
  for (rb = rb->rbnext; rb != nullptr; rb = rb->rbnext) {
    if (rb->restype == 1010) {
      old.set(rb->resval.rpoint[0], rb->resval.rpoint[1]);
      return true;
    }
  }
  return false;
}

// The current insertion point of a moved block reference. False when it
// cannot be opened or is no block reference. Closed again at once: the gap
// analysis opens it itself.
bool readPosition(AcDbObjectId id, AcGePoint3d& current) {
  AcDbObject* object = nullptr;
  if (acdbOpenAcDbObject(object, id, AcDb::kForRead, false) != Acad::eOk) {
    return false;
  }
  const AcDbBlockReference* ref = AcDbBlockReference::cast(object);
  if (ref != nullptr) {
    current = ref->position();
  }
  object->close();
  return ref != nullptr;
}

bool readRecord(const ads_name name, AcGePoint2d& old) {
  resbuf* apps = acutBuildList(RTSTR, kInsertionPointApp, RTNONE);
  if (apps == nullptr) {
    return false;
  }
  resbuf* data = acdbEntGetX(name, apps);
  acutRelRb(apps);
  const bool found = data != nullptr && findRecordedPoint(data, old);
  if (data != nullptr) {
    acutRelRb(data);
  }
  return found;
}

}  // namespace

void snapshotInsertionPoints() {
  ads_name ss;
  long count = 0;
  const bool selected = selectBlockReferences("X", ss, count);
  acdbRegApp(kInsertionPointApp);
  for (long i = 0; i < count; ++i) {
    ads_name name;
    AcDbObjectId id;
    // A block reference that cannot be written to (one on a locked layer)
    // keeps the record it had; the walk goes on, so that a title block first
    // in handle order does not leave every later block without its point.
    if (entityIdAt(ss, i, name, id)) {
      recordInsertionPoint(id);
    }
  }
  if (selected) {
    acedSSFree(ss);
  }
}

void processMovedBlocks() {
  if (gRejoinEnabled == 0) {
    return;
  }
  ads_name ss;
  long count = 0;
  if (!selectBlockReferences("P", ss, count)) {
    return;
  }
  for (long i = 0; i < count; ++i) {
    ads_name name;
    AcDbObjectId id;
    AcGePoint3d current;
    AcGePoint2d old;
    if (!entityIdAt(ss, i, name, id) || !readPosition(id, current) || !readRecord(name, old)) {
      break;
    }
    // Adding the displacement to the current insertion point gives the old one.
    const AcGeVector2d displacement(old.x - current.x, old.y - current.y);
    rejoinAroundBlock(id, &displacement);
  }
  acedSSFree(ss);
}
