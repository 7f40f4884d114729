// Entity names. An ads_name of an object is {slot + 1, database tag}: slot
// + 1 so that no name is all zero, and the tag (the database's address) so
// that a name of another drawing is refused rather than read as one of this
// drawing's slots. Addresses are even; selection-set names carry an odd
// second word, so neither kind of name is ever taken for the other.
#include <cctype>
#include <cstring>

#include "host/ads/ads_internal.h"

static long databaseTag(const AcDbDatabase* db) { return reinterpret_cast<long>(db); }

AcDbObjectId adsNameToId(const ads_name name) {
  AcDbDatabase* db = acdbCurDwg();
  if (!db || !name || name[1] != databaseTag(db) || name[0] <= 0) return AcDbObjectId::kNull;
  auto slot = static_cast<std::uint32_t>(name[0] - 1);
  if (static_cast<unsigned long>(name[0] - 1) >= db->slotCount() || !db->objectAt(slot))
    return AcDbObjectId::kNull;
  return AcDbObjectId(db, slot);
}

bool adsNameFromId(AcDbObjectId id, ads_name name) {
  AcDbDatabase* db = acdbCurDwg();
  if (id.isNull() || id.database() != db || id.slot() >= db->slotCount()) return false;
  name[0] = static_cast<long>(id.slot()) + 1;
  name[1] = databaseTag(db);
  return true;
}

AcDbObject* peekObject(AcDbObjectId id) {
  AcDbDatabase* db = acdbCurDwg();
  if (id.isNull() || id.database() != db || id.slot() >= db->slotCount()) return nullptr;
  return db->objectAt(id.slot());
}

// Model space and every paper-space layout hold the main entities.
bool isLayoutBlock(AcDbDatabase& db, AcDbObjectId owner) {
  if (owner == db.modelSpaceId() || owner == db.paperSpaceId()) return true;
  auto* btr = AcDbBlockTableRecord::cast(peekObject(owner));
  if (!btr) return false;
  const char* n = btr->getNameConst();
  static const char kPaper[] = "*paper_space";
  for (std::size_t i = 0; i + 1 < sizeof kPaper; ++i)
    if (std::tolower(static_cast<unsigned char>(n[i])) != kPaper[i]) return false;
  return true;
}

AcDbEntity* peekMainEntity(AcDbObjectId id) {
  auto* ent = AcDbEntity::cast(peekObject(id));
  if (!ent || !isLayoutBlock(*id.database(), ent->ownerId())) return nullptr;
  return ent;
}

AcDbEntity* peekLiveEntity(AcDbObjectId id) {
  AcDbEntity* ent = peekMainEntity(id);
  return ent && !ent->isErased() ? ent : nullptr;
}

int acdbGetObjectId(AcDbObjectId& objId, const ads_name objName) {
  AcDbObjectId id = adsNameToId(objName);
  if (id.isNull()) return RTERROR;
  objId = id;
  return RTNORM;
}

int acdbGetAdsName(ads_name& objName, AcDbObjectId objId) {
  return adsNameFromId(objId, objName) ? RTNORM : RTERROR;
}

int acdbHandEnt(const char* handle, ads_name entres) {
  AcDbDatabase* db = acdbCurDwg();
  if (!db || !handle) return RTERROR;
  std::size_t n = std::strlen(handle);
  if (n == 0 || n > 16) return RTERROR;
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(handle[i]))) return RTERROR;
  AcDbHandle h(handle);
  if (h.isNull()) return RTERROR;
  // Erased objects keep their slot and handle, so they are found as well.
  AcDbObjectId id = db->getAcDbObjectId(h);
  if (id.isNull()) return RTERROR;
  return adsNameFromId(id, entres) ? RTNORM : RTERROR;
}
