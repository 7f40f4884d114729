// Copies of objects for the undo log, by their exact class.
#include <algorithm>

#include "host/db/block.h"
#include "host/db/entities.h"
#include "host/db/undo_log.h"

// Copies objects for the undo log and exchanges state between a live object and its entry.
// dbUndoBeforeChange takes the copy; swapEntry later calls keepEntityList just before it swaps
// that copy into the slot. Added entities go through unlistEntity and relistEntity instead, and
// changes to XData alone through swapXData, whose exchange serves undo and redo alike.
std::unique_ptr<AcDbObject> HostUndoCopy::copy(const AcDbObject& obj) {
  const AcRxClass* c = obj.isA();
  if (c == AcDbLine::desc()) return copyAs<AcDbLine>(obj);
  if (c == AcDbPolyline::desc()) return copyAs<AcDbPolyline>(obj);
  if (c == AcDbBlockReference::desc()) return copyAs<AcDbBlockReference>(obj);
  if (c == AcDbCircle::desc()) return copyAs<AcDbCircle>(obj);
  if (c == AcDbArc::desc()) return copyAs<AcDbArc>(obj);
  if (c == AcDbEllipse::desc()) return copyAs<AcDbEllipse>(obj);
  if (c == AcDbPoint::desc()) return copyAs<AcDbPoint>(obj);
  // The exact class is compared because an AcDbAttribute is also an AcDbText: copied as its base
  // it would lose its tag.
  if (c == AcDbText::desc()) return copyAs<AcDbText>(obj);
  if (c == AcDbAttribute::desc()) return copyAs<AcDbAttribute>(obj);
  if (c == AcDbMText::desc()) return copyAs<AcDbMText>(obj);
  if (c == AcDbUnmodelledEntity::desc()) return copyAs<AcDbUnmodelledEntity>(obj);
  if (c == AcDbBlockTableRecord::desc()) return copyAs<AcDbBlockTableRecord>(obj);
  if (c == AcDbLayerTableRecord::desc()) return copyAs<AcDbLayerTableRecord>(obj);
  if (c == AcDbLinetypeTableRecord::desc()) return copyAs<AcDbLinetypeTableRecord>(obj);
  if (c == AcDbRegAppTableRecord::desc()) return copyAs<AcDbRegAppTableRecord>(obj);
  if (c == AcDbSymbolTableRecord::desc()) return copyAs<AcDbSymbolTableRecord>(obj);
  // swapEntry leaves an object without a copy as it is.
  return nullptr;
}

void HostUndoCopy::keepEntityList(AcDbObject& from, AcDbObject& to) {
  auto* a = AcDbBlockTableRecord::cast(&from);
  auto* b = AcDbBlockTableRecord::cast(&to);
  // The copy's list dates from when it was made, so the live list must move into it before it
  // takes the slot.
  if (a != nullptr && b != nullptr) std::swap(a->mEntities, b->mEntities);
}

void HostUndoCopy::unlistEntity(AcDbObject& owner, std::uint32_t slot) {
  auto* btr = AcDbBlockTableRecord::cast(&owner);
  if (btr == nullptr) return;
  // Added entities stand at the end of the list, and are undone latest first.
  auto it = std::find(btr->mEntities.rbegin(), btr->mEntities.rend(), slot);
  // A reverse iterator's base is one past its element: in {4,7,9}, finding 7 gives base 9, and
  // stepping once first makes erase hit 7.
  if (it != btr->mEntities.rend()) btr->mEntities.erase(std::next(it).base());
}

void HostUndoCopy::relistEntity(AcDbObject& owner, std::uint32_t slot) {
  // Redo runs in the original order, so appending 7 and then 9 rebuilds the tail.
  if (auto* btr = AcDbBlockTableRecord::cast(&owner)) btr->mEntities.push_back(slot);
}

void HostUndoCopy::swapXData(AcDbObject& obj, UndoEntry& e) {
  std::swap(obj.mXData, e.xData);
  // No XData is held as null, so an empty list is dropped.
  if (obj.mXData && obj.mXData->empty()) obj.mXData.reset();
  std::swap(obj.mModified, e.modified);
  std::swap(obj.mBodyModified, e.bodyModified);
}
