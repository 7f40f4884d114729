// The layer an entity is on, as the open rules and the selections see it.
#include "host/db/block.h"
#include "host/db/database.h"
#include "host/db/db_internal.h"

const AcDbLayerTableRecord* dbLayerOf(const AcDbEntity& ent) {
  const AcDbDatabase* db = ent.database();
  if (db == nullptr) return nullptr;
  // Entities share one copy of each name, and a command's selections and
  // opens ask about a few layers over and over: the last answer is kept and
  // checked against its record before it is used again.
  struct Recent {
    const AcDbDatabase* db = nullptr;
    const std::string* name = nullptr;
    AcDbObjectId id;
  };
  thread_local Recent recent;
  const std::string* name = &ent.layerName();
  if (recent.db == db && recent.name == name) {
    const auto* rec = AcDbLayerTableRecord::cast(db->objectAt(recent.id.slot()));
    if (rec != nullptr && !rec->isErased() && sameSymbolName(*name, rec->getNameConst()))
      return rec;
  }
  AcDbObjectId id = db->layerId(name->c_str());
  if (id.isNull()) return nullptr;
  recent = Recent{db, name, id};
  return AcDbLayerTableRecord::cast(db->objectAt(id.slot()));
}

bool dbOnLockedLayer(const AcDbObject& obj) {
  const AcDbEntity* ent = AcDbEntity::cast(&obj);
  if (ent == nullptr) return false;
  const AcDbLayerTableRecord* layer = dbLayerOf(*ent);
  return layer != nullptr && layer->isLocked();
}
