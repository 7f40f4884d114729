#include "host/dxf/load.h"

#include <algorithm>

#include "host/db/block.h"
#include "host/db/db_internal.h"
#include "host/dxf/entity_read.h"
#include "host/dxf/fields.h"
#include "host/dxf/xdata_io.h"

// The reader's own entry to attributes under their stored handles; declared
// with AcDbBlockReference, defined here beside its only caller.
Acad::ErrorStatus AcDbBlockReference::appendLoadedAttribute(AcDbObjectId& id, AcDbEntity* attribute,
                                                            AcDbHandle handle) {
  assertWriteEnabled();
  if (AcDbAttribute::cast(attribute) == nullptr) return Acad::eIllegalEntityType;
  if (database() == nullptr) return Acad::eNullObjectId;
  Acad::ErrorStatus es = database()->addObject(id, attribute, objectId(), handle);
  if (es == Acad::eOk) mAttributes.push_back(id);
  return es;
}

namespace dxf {

namespace {

class Loader {
 public:
  Loader(Document& doc, AcDbDatabase& db, std::vector<std::string>& warnings, ScanError& error)
      : mDoc(doc), mDb(db), mWarnings(warnings), mError(error), mRec(doc) {}

  bool run();

 private:
  std::string_view typeOf(const EntityRecord& rec) {
    mRec.reset(rec);
    return trimBlanks(mRec.text(0));
  }
  template <class AddFn>
  Acad::ErrorStatus addStored(const EntityRecord& rec, AcDbObject* obj, AddFn addFn);
  AcDbObjectId add(AcDbObject* obj, AcDbObjectId owner, EntityRecord& rec);
  bool readXDataInto(AcDbObject& obj);
  bool loadTables(const Section& s);
  void defineBlocks(const Section& s);
  void ensureLayout(const char* name);
  bool loadEntities(const Section& s, bool inBlocks);
  bool loadEntity(EntityRecord& rec, std::string_view type, AcDbObjectId owner);
  void endAttributes();
  AcDbObjectId blockNamed(const std::string& name);
  void finish();

  Document& mDoc;
  AcDbDatabase& mDb;
  std::vector<std::string>& mWarnings;
  ScanError& mError;
  RecordEditor mRec;
  AcDbBlockReference* mOpenInsert = nullptr;  // an INSERT whose ATTRIBs follow
  long mMissingHandles = 0, mDuplicateHandles = 0;
  std::string mFirstDuplicate;
  std::vector<std::string> mUndefinedBlocks;
};

// Adds `obj` under the record's stored handle through `addFn`. The database
// itself gives a new handle when the stored one is taken, so a duplicate
// shows afterwards as an object holding another handle: one handle probe per
// object instead of a look-up before the add.
template <class AddFn>
Acad::ErrorStatus Loader::addStored(const EntityRecord& rec, AcDbObject* obj, AddFn addFn) {
  std::optional<std::string_view> text = findText(mRec, 5);
  std::uint64_t h = text ? parseHandle(*text) : 0;
  if (h == 0) ++mMissingHandles;
  Acad::ErrorStatus es = addFn(AcDbHandle(h));
  if (h == 0) return es;
  bool duplicate = es == Acad::eOk ? obj->handle().value() != h
                                   : !mDb.getAcDbObjectId(AcDbHandle(h)).isNull();
  if (duplicate && mDuplicateHandles++ == 0) {
    mFirstDuplicate = AcDbHandle(h).asText();
    if (mDoc.encoding == Encoding::kAscii) mFirstDuplicate += " at line " + std::to_string(lineAt(mDoc, rec.offset));
    else mFirstDuplicate += " at byte " + std::to_string(rec.offset);
  }
  return es;
}

// Adds under the stored handle; the object stays open for write. Null (and
// the object deleted) when the database refuses it, e.g. a second table
// record of one name: that record is then carried as read.
AcDbObjectId Loader::add(AcDbObject* obj, AcDbObjectId owner, EntityRecord& rec) {
  AcDbObjectId id;
  auto addFn = [&](AcDbHandle h) { return mDb.addObject(id, obj, owner, h); };
  if (addStored(rec, obj, addFn) != Acad::eOk) {
    delete obj;
    return AcDbObjectId::kNull;
  }
  obj->setSourceRecord(&rec);
  rec.slot = id.slot();
  rec.role = RecordRole::kObject;
  return id;
}

bool Loader::readXDataInto(AcDbObject& obj) {
  if (mRec.xdataBegin() >= mRec.size()) return true;
  std::vector<XDataRun> runs;
  if (!readXData(mDoc, mRec.tags(), mRec.xdataBegin(), runs, mError)) return false;
  std::vector<XDataEntry>& entries = obj.xDataForLoad();
  for (XDataRun& run : runs)
    if (!run.entry.items.empty()) entries.push_back(std::move(run.entry));
  return true;
}

bool Loader::loadTables(const Section& s) {
  std::string table;
  for (std::uint32_t i = s.first + 1; i < s.last; ++i) {
    EntityRecord& rec = mDoc.records[i];
    std::string_view type = typeOf(rec);
    if (type == "TABLE") {
      table = std::string(trimBlanks(findText(mRec, 2).value_or("")));
      if (table == "APPID") {
        rec.role = RecordRole::kAppIdTable;
        mDoc.appIdTableHandle = parseHandle(findText(mRec, 5).value_or(""));
      }
    } else if (type == "ENDTAB") {
      if (table == "APPID") rec.role = RecordRole::kAppIdEnd;
      table.clear();
    } else if (type == table) {
      AcDbSymbolTableRecord* obj = readTableRecord(mRec, type);
      if (obj == nullptr) continue;
      if (!readXDataInto(*obj)) {
        delete obj;
        return false;
      }
      if (add(obj, AcDbObjectId::kNull, rec).isNull()) continue;
      obj->close();
    }
  }
  return true;
}

void Loader::defineBlocks(const Section& s) {
  AcDbObjectId current;
  for (std::uint32_t i = s.first + 1; i < s.last; ++i) {
    EntityRecord& rec = mDoc.records[i];
    std::string_view type = typeOf(rec);
    if (type == "BLOCK") {
      std::string name = blockNameFromFile(findText(mRec, 2).value_or(""));
      AcGePoint3d origin = findPoint(mRec, 10).value_or(AcGePoint3d());
      current = mDb.blockTableRecordId(name.c_str());
      if (current.isNull()) {
        auto* btr = new AcDbBlockTableRecord();
        btr->setName(name.c_str());
        btr->setOrigin(origin);
        current = add(btr, AcDbObjectId::kNull, rec);
        if (!current.isNull()) btr->close();
        continue;
      }
      AcDbObject* obj = nullptr;
      if (acdbOpenAcDbObject(obj, current, AcDb::kForWrite) != Acad::eOk) continue;
      auto* btr = AcDbBlockTableRecord::cast(obj);
      if (btr != nullptr) btr->setOrigin(origin);
      if (obj->sourceRecord() == nullptr) obj->setSourceRecord(&rec);
      rec.role = obj->sourceRecord() == &rec ? RecordRole::kObject : RecordRole::kBlockBegin;
      rec.slot = current.slot();
      obj->close();
    } else if (type == "ENDBLK" && !current.isNull()) {
      rec.role = RecordRole::kBlockEnd;
      rec.slot = current.slot();
      current = AcDbObjectId::kNull;
    }
  }
}

void Loader::ensureLayout(const char* name) {
  if (!mDb.blockTableRecordId(name).isNull()) return;
  auto* btr = new AcDbBlockTableRecord();
  btr->setName(name);
  AcDbObjectId id;
  if (mDb.addObject(id, btr, AcDbObjectId::kNull) == Acad::eOk) btr->close();
  else delete btr;
}

AcDbObjectId Loader::blockNamed(const std::string& name) {
  AcDbObjectId id = mDb.blockTableRecordId(name.c_str());
  if (!id.isNull() || name.empty()) return id;
  // An INSERT of a block the drawing never defines: an empty definition in
  // memory only, so the reference stays a reference.
  mUndefinedBlocks.push_back(name);
  auto* btr = new AcDbBlockTableRecord();
  btr->setName(name.c_str());
  if (mDb.addObject(id, btr, AcDbObjectId::kNull) != Acad::eOk) {
    delete btr;
    return AcDbObjectId::kNull;
  }
  btr->close();
  return id;
}

void Loader::endAttributes() {
  if (mOpenInsert == nullptr) return;
  mOpenInsert->close();
  mOpenInsert = nullptr;
}

bool Loader::loadEntity(EntityRecord& rec, std::string_view type, AcDbObjectId owner) {
  if (mOpenInsert != nullptr) {
    if (type == "SEQEND") {
      rec.role = RecordRole::kAttribEnd;
      rec.slot = mOpenInsert->objectId().slot();
      endAttributes();
      return true;
    }
    if (type != "ATTRIB") endAttributes();
  }
  AcDbEntity* e = readEntity(mRec, type, [this](const std::string& n) { return blockNamed(n); }, mError);
  if (e == nullptr) return false;
  if (!readXDataInto(*e)) {
    delete e;
    return false;
  }
  if (mOpenInsert != nullptr) {
    AcDbObjectId id;
    bool isAttribute = AcDbAttribute::cast(e) != nullptr;
    Acad::ErrorStatus es = addStored(rec, e, [&](AcDbHandle h) {
      return isAttribute ? mOpenInsert->appendLoadedAttribute(id, e, h)
                         : mDb.addObject(id, e, mOpenInsert->objectId(), h);
    });
    if (es != Acad::eOk) {
      delete e;
      return true;
    }
    e->setSourceRecord(&rec);
    rec.slot = id.slot();
    rec.role = RecordRole::kObject;
    e->close();
    return true;
  }
  if (owner.isNull() || add(e, owner, rec).isNull()) {
    if (owner.isNull()) delete e;
    return true;
  }
  auto* insert = AcDbBlockReference::cast(e);
  if (insert != nullptr && findInteger(mRec, 66).value_or(0) == 1) mOpenInsert = insert;
  else e->close();
  return true;
}

bool Loader::loadEntities(const Section& s, bool inBlocks) {
  AcDbObjectId owner;
  for (std::uint32_t i = s.first + 1; i < s.last; ++i) {
    EntityRecord& rec = mDoc.records[i];
    std::string_view type = typeOf(rec);
    if (inBlocks && type == "BLOCK") {
      endAttributes();
      owner = rec.slot == kNoSlot ? AcDbObjectId::kNull : mDb.idAt(rec.slot);
      continue;
    }
    if (inBlocks && type == "ENDBLK") {
      endAttributes();
      owner = AcDbObjectId::kNull;
      continue;
    }
    if (!inBlocks) owner = findInteger(mRec, 67).value_or(0) == 1 ? mDb.paperSpaceId() : mDb.modelSpaceId();
    if (!loadEntity(rec, type, owner)) {
      endAttributes();
      return false;
    }
  }
  endAttributes();
  if (!inBlocks) {
    mDoc.records[s.last].role = RecordRole::kEntitiesEnd;
  }
  return true;
}

void Loader::finish() {
  dbSetReading(mDb, false);
  mDb.journal() = HostChangeJournal{};
  mDoc.loadedSlots = mDb.slotCount();
  mDoc.loadedHandseed = mDb.handseed().value();
  if (mMissingHandles > 0)
    mWarnings.push_back(std::to_string(mMissingHandles) +
                        " records had no handle; each was given a fresh one from $HANDSEED");
  if (mDuplicateHandles > 0)
    mWarnings.push_back(std::to_string(mDuplicateHandles) + " records had a handle already in use (first " +
                        mFirstDuplicate + "); each was given a fresh one from $HANDSEED");
  if (!mUndefinedBlocks.empty())
    mWarnings.push_back(std::to_string(mUndefinedBlocks.size()) + " INSERTs name a block that is not defined (first " +
                        mUndefinedBlocks.front() + ")");
}

bool Loader::run() {
  // Nearly every record is an object; a few more slots are implied (layouts, undefined blocks).
  dbReserve(mDb, mDoc.records.size() + 8);
  dbSetReading(mDb, true);
  mDb.setHandseed(AcDbHandle(std::max(mDoc.fileHandseed, mDoc.maxHandle + 1)));
  // A drawing without $EXTNAMES is opened as this release opens an older
  // file: converted, with long symbol names allowed. Only an explicit
  // $EXTNAMES 0 keeps the old 31-character rule.
  mDb.setExtNames(mDoc.extNames.value_or(true));
  for (const Section& s : mDoc.sections) {
    if (s.name == "HEADER") mDoc.records[s.first].role = RecordRole::kHeader;
    if (s.name == "TABLES" && !loadTables(s)) {
      finish();
      return false;
    }
  }
  for (const Section& s : mDoc.sections)
    if (s.name == "BLOCKS") defineBlocks(s);
  ensureLayout("*Model_Space");
  ensureLayout("*Paper_Space");
  for (const Section& s : mDoc.sections) {
    if ((s.name == "BLOCKS" || s.name == "ENTITIES") && !loadEntities(s, s.name == "BLOCKS")) {
      finish();
      return false;
    }
  }
  finish();
  return true;
}

}  // namespace

bool loadDatabase(Document& doc, AcDbDatabase& db, std::vector<std::string>& warnings,
                  ScanError& error) {
  Loader loader(doc, db, warnings, error);
  return loader.run();
}

}  // namespace dxf
