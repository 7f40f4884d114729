// The database's handles: an object by its handle, the handle seed, handle
// order, and the prefetch a reader asks for ahead of adding an object. The
// map itself is in handle_map.h; addObject (database.cpp) fills it.
#include "host/db/handle_map.h"

#include <algorithm>

#include "host/db/database_impl.h"
#include "host/db/db_internal.h"

void dbSortByHandle(const AcDbDatabase& db, std::vector<AcDbObjectId>& ids) {
  const DbImpl& impl = *HostObjectAccess::impl(const_cast<AcDbDatabase&>(db));
  auto byHandle = [&](const AcDbObjectId& a, const AcDbObjectId& b) {
    return impl.handles[a.slot()] < impl.handles[b.slot()];
  };
  if (!std::is_sorted(ids.begin(), ids.end(), byHandle))
    std::sort(ids.begin(), ids.end(), byHandle);
}

void dbPrefetchAdd(const AcDbDatabase& db, const AcDbObject* obj, std::uint64_t handle) {
  const HandleTable& byHandle = HostObjectAccess::impl(const_cast<AcDbDatabase&>(db))->byHandle;
  if (handle != 0 && !byHandle.cells.empty())
    __builtin_prefetch(&byHandle.cells[byHandle.home(handle)]);
  if (obj != nullptr) __builtin_prefetch(obj);
}

AcDbObjectId AcDbDatabase::getAcDbObjectId(const AcDbHandle& handle) const {
  std::uint32_t slot = mImpl->byHandle.find(handle.value(), mImpl->handles);
  if (slot == HandleTable::kNone) return AcDbObjectId::kNull;
  return AcDbObjectId(const_cast<AcDbDatabase*>(this), slot);
}

AcDbHandle AcDbDatabase::handseed() const { return AcDbHandle(mImpl->handseed); }

void AcDbDatabase::setHandseed(const AcDbHandle& h) {
  std::uint64_t floor = 1;
  for (std::uint64_t value : mImpl->handles) floor = std::max(floor, value + 1);
  mImpl->handseed = std::max(floor, h.value());
}
