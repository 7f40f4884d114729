// The ADS calls that change the drawing: delete and restore, regenerate,
// register an application.
#include <cctype>
#include <cstring>

#include "host/ads/ads_internal.h"
#include "host/host_internal.h"

int acdbEntDel(const ads_name ent) {
  AcDbObjectId id = adsNameToId(ent);
  if (id.isNull() || !peekMainEntity(id)) return RTERROR;
  // A real open for write: an entity that someone holds open is refused.
  AcDbEntity* e = nullptr;
  if (acdbOpenAcDbEntity(e, id, AcDb::kForWrite, true) != Acad::eOk) return RTERROR;
  Acad::ErrorStatus es = e->erase(!e->isErased());
  e->close();
  return es == Acad::eOk ? RTNORM : RTERROR;
}

int acdbEntUpd(const ads_name ent) {
  AcDbObjectId id = adsNameToId(ent);
  if (id.isNull()) return RTERROR;
  hostRecordEntUpd(id);
  return RTNORM;
}

// Symbol names may not hold these; without extended names only letters,
// digits, '$', '-' and '_' are allowed, in at most 31 characters.
static bool validAppName(const char* name, bool extNames) {
  std::size_t n = std::strlen(name);
  if (n == 0 || n > (extNames ? 255u : 31u)) return false;
  for (const char* p = name; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || std::strchr("<>/\\\":;?*|,=`", c)) return false;
    if (!extNames && !std::isalnum(c) && !std::strchr("$-_", c)) return false;
  }
  return true;
}

int acdbRegApp(const char* appname) {
  AcDbDatabase* db = acdbCurDwg();
  if (!db || !appname || !validAppName(appname, db->extNames())) return RTERROR;
  // Already there, in any letter case: the platform's expected answer.
  if (!db->regAppId(appname).isNull()) return RTERROR;
  std::string name(appname);
  if (!db->extNames())
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto* rec = new AcDbRegAppTableRecord;
  if (rec->setName(name.c_str()) != Acad::eOk) {
    delete rec;
    return RTERROR;
  }
  AcDbObjectId id;
  if (db->addObject(id, rec, AcDbObjectId::kNull) != Acad::eOk) {
    delete rec;
    return RTERROR;
  }
  rec->close();
  return RTNORM;
}
