// The database's symbol tables: which table a record belongs to, finding a
// record by name (letter case ignored), the tables' record lists, and the
// shared names under which XData is filed by application. The hashed names
// themselves are in symbol_names.cpp.
#include "host/db/symbol_tables.h"

#include <cstring>
#include <string_view>

#include "host/db/database_impl.h"
#include "host/db/db_internal.h"

// Letter case folds for A..Z only, as tolower does in the C locale the host
// runs in; inline, since names are compared on every XData write.
static inline unsigned char foldAscii(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

bool sameSymbolName(std::string_view a, const char* b) {
  if (b == nullptr) return false;
  const std::size_t n = std::strlen(b);
  if (n != a.size()) return false;
  // Names are nearly always spelled alike: one block compare settles them.
  if (std::memcmp(a.data(), b, n) == 0) return true;
  for (std::size_t i = 0; i < n; ++i) {
    if (foldAscii(static_cast<unsigned char>(a[i])) != foldAscii(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The table a symbol table record belongs to, by its class, and its names.
std::vector<AcDbObjectId>* tableFor(DbImpl& impl, const AcDbObject* obj, SymbolNames*& names) {
  if (!AcDbSymbolTableRecord::cast(obj)) return nullptr;  // nearly every object: one test
  if (AcDbBlockTableRecord::cast(obj)) return names = &impl.blockNames, &impl.blocks;
  if (AcDbLayerTableRecord::cast(obj)) return names = &impl.layerNames, &impl.layers;
  if (AcDbLinetypeTableRecord::cast(obj)) return names = &impl.linetypeNames, &impl.linetypes;
  if (AcDbRegAppTableRecord::cast(obj)) return names = &impl.regappNames, &impl.regapps;
  return nullptr;
}

// The first live record of the table (in the order added) with the name,
// letter case ignored.
AcDbObjectId findByName(const AcDbDatabase& db, const SymbolNames& names, const char* name) {
  if (name == nullptr) return AcDbObjectId::kNull;
  const std::vector<std::uint32_t>* slots = names.candidates(name);
  if (slots == nullptr) return AcDbObjectId::kNull;
  std::uint32_t found = HandleTable::kNone;
  for (std::uint32_t slot : *slots) {
    const auto* rec = AcDbSymbolTableRecord::cast(db.objectAt(slot));
    if (slot < found && rec != nullptr && !rec->isErased() &&
        sameSymbolName(rec->getNameConst(), name))
      found = slot;
  }
  if (found == HandleTable::kNone) return AcDbObjectId::kNull;
  return AcDbObjectId(const_cast<AcDbDatabase*>(&db), found);
}

XDataAppName dbSharedName(AcDbDatabase& db, const char* spelled) {
  DbImpl& impl = implOf(db);
  if (impl.lastShared.str() != spelled) impl.lastShared = spelled;
  return impl.lastShared;
}

bool dbXDataAppName(AcDbDatabase& db, const char* asked, XDataAppName& name) {
  DbImpl& impl = implOf(db);
  // Asked as regAppId was asked last, which found this record, still live
  // and spelled as the shared name kept last: that name stands. A record
  // added, renamed or erased since fails one of those tests.
  if (!impl.lastXDataApp.isNull() && impl.lastXDataApp == impl.lastRegApp &&
      std::strcmp(impl.lastRegAppAsked.c_str(), asked) == 0) {
    const auto* rec = AcDbSymbolTableRecord::cast(db.objectAt(impl.lastXDataApp.slot()));
    if (rec != nullptr && !rec->isErased() &&
        std::strcmp(rec->getNameConst(), impl.lastShared.c_str()) == 0) {
      name = impl.lastShared;
      return true;
    }
  }
  AcDbObjectId id = db.regAppId(asked);
  const auto* rec = id.isNull() ? nullptr : AcDbSymbolTableRecord::cast(db.objectAt(id.slot()));
  if (rec == nullptr) return false;
  name = dbSharedName(db, rec->getNameConst());
  impl.lastXDataApp = id;
  return true;
}

AcDbObjectId AcDbDatabase::blockTableRecordId(const char* name) const {
  return findByName(*this, mImpl->blockNames, name);
}
AcDbObjectId AcDbDatabase::layerId(const char* name) const {
  return findByName(*this, mImpl->layerNames, name);
}
AcDbObjectId AcDbDatabase::linetypeId(const char* name) const {
  return findByName(*this, mImpl->linetypeNames, name);
}
AcDbObjectId AcDbDatabase::regAppId(const char* name) const {
  // Every XData write asks for its application, nearly always the one asked
  // before: that answer stands while its record is live and still so named.
  DbImpl& impl = *mImpl;
  if (name != nullptr && !impl.lastRegApp.isNull() && impl.lastRegAppAsked == name) {
    const auto* rec = AcDbSymbolTableRecord::cast(objectAt(impl.lastRegApp.slot()));
    if (rec != nullptr && !rec->isErased() && sameSymbolName(rec->getNameConst(), name))
      return impl.lastRegApp;
  }
  AcDbObjectId id = findByName(*this, impl.regappNames, name);
  if (!id.isNull()) {
    impl.lastRegApp = id;
    impl.lastRegAppAsked = name;
  }
  return id;
}

void dbSymbolRenamed(AcDbSymbolTableRecord& rec) {
  AcDbDatabase* db = rec.database();
  if (db == nullptr) return;
  SymbolNames* names = nullptr;
  if (tableFor(implOf(*db), &rec, names) != nullptr)
    names->note(rec.getNameConst(), rec.objectId().slot());
}

const std::vector<AcDbObjectId>& AcDbDatabase::blockTableRecords() const { return mImpl->blocks; }
const std::vector<AcDbObjectId>& AcDbDatabase::layers() const { return mImpl->layers; }
const std::vector<AcDbObjectId>& AcDbDatabase::regApps() const { return mImpl->regapps; }
