#include "rejoin/property_match.h"

#include <cstring>

namespace {

// Compares two texts the host handed out as copies and frees both.
bool sameTextAndFree(char* a, char* b) {
  const bool same = std::strcmp(a ? a : "", b ? b : "") == 0;
  if (a) acutDelString(a);
  if (b) acutDelString(b);
  return same;
}

}  // namespace

bool openPropertiesMatch(AcDbObject* first, AcDbObject* second) {
  const AcDbEntity* a = AcDbEntity::cast(first);
  const AcDbEntity* b = AcDbEntity::cast(second);
  if (a == nullptr || b == nullptr) {
    return false;
  }
  // All three tests run every time; the result is their conjunction.
  bool match = true;
  if (!sameTextAndFree(a->layer(), b->layer())) {
    match = false;
  }
  if (a->color() != b->color()) {
    match = false;
  }
  if (!sameTextAndFree(a->linetype(), b->linetype())) {
    match = false;
  }
  return match;
}

bool propertiesMatch(AcDbObjectId first, AcDbObjectId second) {
  AcDbEntity* a = nullptr;
  if (acdbOpenAcDbEntity(a, first, AcDb::kForRead, false) != Acad::eOk) {
    return false;
  }
  AcDbEntity* b = nullptr;
  if (acdbOpenAcDbEntity(b, second, AcDb::kForRead, false) != Acad::eOk) {
    a->close();
    return false;
  }
  const bool match = openPropertiesMatch(a, b);
  a->close();
  b->close();
  return match;
}
