// The database's lists of entities by DXF type and of objects by the
// application of their XData, and the selections of the whole drawing that
// read them: each list is sorted into handle order when it is asked, not as
// objects are added, since a drawing read from a file adds them in order.
#include "host/db/type_lists.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "host/db/database_impl.h"
#include "host/db/db_internal.h"

std::string upperKey(std::string_view s) {
  std::string key(s);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

void noteSlot(const DbImpl& impl, SlotList& list, std::uint32_t slot) {
  if (!list.slots.empty() && impl.handles[list.slots.back()] >= impl.handles[slot])
    list.sorted = false;
  list.slots.push_back(slot);
}

namespace {

void sortSlots(const DbImpl& impl, SlotList& list) {
  if (list.sorted) return;
  std::sort(list.slots.begin(), list.slots.end(),
            [&](std::uint32_t a, std::uint32_t b) { return impl.handles[a] < impl.handles[b]; });
  list.slots.erase(std::unique(list.slots.begin(), list.slots.end()), list.slots.end());
  list.sorted = true;
}

std::vector<AcDbObjectId> idsOf(AcDbDatabase& db, const SlotList& list) {
  std::vector<AcDbObjectId> ids;
  ids.reserve(list.slots.size());
  for (std::uint32_t slot : list.slots) ids.emplace_back(&db, slot);
  return ids;
}

bool carriesXDataOf(const AcDbObject& obj, const std::string& app) {
  for (const XDataEntry& e : obj.xDataEntries())
    if (sameSymbolName(e.app, app.c_str())) return true;
  return false;
}

}  // namespace

std::vector<AcDbObjectId> dbEntitiesOfType(AcDbDatabase& db, std::string_view type) {
  DbImpl& impl = implOf(db);
  auto it = impl.byType.find(upperKey(type));
  if (it == impl.byType.end()) return {};
  sortSlots(impl, it->second);
  return idsOf(db, it->second);
}

std::vector<AcDbObjectId> dbObjectsWithXData(AcDbDatabase& db, std::string_view app) {
  DbImpl& impl = implOf(db);
  auto it = impl.byApp.find(upperKey(app));
  if (it == impl.byApp.end()) return {};
  // Entries are not taken out when an application's XData is removed; each
  // query drops those whose object no longer carries it.
  SlotList& list = it->second;
  std::erase_if(list.slots, [&](std::uint32_t slot) {
    return !carriesXDataOf(*impl.objects[slot], it->first);
  });
  sortSlots(impl, list);
  return idsOf(db, list);
}

void dbXDataAppAdded(AcDbObject& obj, std::string_view app) {
  AcDbDatabase* db = obj.database();
  if (db == nullptr) return;
  DbImpl& impl = implOf(*db);
  // A command tags many objects with one application in a row.
  if (impl.lastAppList == nullptr || impl.lastApp != app) {
    impl.lastApp = app;
    impl.lastAppList = &impl.byApp[upperKey(app)];  // map nodes stay where they are
  }
  noteSlot(impl, *impl.lastAppList, obj.objectId().slot());
}

SlotList& typeListFor(DbImpl& impl, const char* type) {
  for (DbImpl::RecentType& r : impl.recentTypes)
    if (r.list != nullptr && r.spelled == type) return *r.list;  // no compare of the text
  for (DbImpl::RecentType& r : impl.recentTypes) {
    if (r.list != nullptr && r.type == type) {
      r.spelled = type;
      return *r.list;
    }
  }
  DbImpl::RecentType& r = impl.recentTypes[impl.nextRecentType++ % 4];
  r.type = type;
  r.spelled = type;
  r.list = &impl.byType[upperKey(type)];  // map nodes stay where they are
  return *r.list;
}
