#include "shell/previous_selection.h"

#include "host/arx.h"

namespace {

// Writes the list onto every entity of the set, in its order. One that
// cannot be opened for write (on a locked layer) is passed over: stopping
// there would cut the previous selection set short at it.
void writeXDataOnEach(const ads_name ss, long count, const resbuf* list) {
  for (long i = 0; i < count; ++i) {
    ads_name name;
    AcDbObjectId id;
    if (acedSSName(ss, i, name) != RTNORM || acdbGetObjectId(id, name) != RTNORM) {
      continue;
    }
    AcDbObject* object = nullptr;
    if (acdbOpenAcDbObject(object, id, AcDb::kForWrite, false) != Acad::eOk) {
      continue;
    }
    object->setXData(list);
    object->close();
  }
}

long lengthOf(const ads_name ss) {
  long count = 0;
  return acedSSLength(ss, &count) == RTNORM ? count : 0;
}

}  // namespace

void markPreviousSelection() {
  acdbRegApp(kPreviousSelectionApp);
  ads_name ss;
  const bool selected = acedSSGet("P", nullptr, nullptr, nullptr, ss) == RTNORM;
  const long count = selected ? lengthOf(ss) : 0;
  resbuf* tag = acutBuildList(1001, kPreviousSelectionApp, 1000, "Filler String", RTNONE);
  if (tag != nullptr) {
    writeXDataOnEach(ss, count, tag);
    acutRelRb(tag);
  }
  if (selected) {
    acedSSFree(ss);
  }
}

void restorePreviousSelection() {
  resbuf* filter = acutBuildList(-3, 1001, kPreviousSelectionApp, RTNONE);
  // Without its filter the selection would take, and make previous, every entity.
  if (filter == nullptr) {
    return;
  }
  ads_name ss;
  const bool selected = acedSSGet("X", nullptr, nullptr, filter, ss) == RTNORM;
  acutRelRb(filter);
  const long count = selected ? lengthOf(ss) : 0;
  resbuf* removal = acutBuildList(1001, kPreviousSelectionApp, RTNONE);
  if (removal != nullptr) {
    writeXDataOnEach(ss, count, removal);
    acutRelRb(removal);
  }
  if (selected) {
    acedSSFree(ss);
  }
}
