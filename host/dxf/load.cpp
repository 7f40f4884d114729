#include "host/dxf/load.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "host/db/block.h"
#include "host/db/db_internal.h"
#include "host/db/index_box.h"
#include "host/db/object_arena.h"
#include "host/dxf/entity_read.h"
#include "host/dxf/fields.h"
#include "host/dxf/xdata_io.h"
#include "host/work_threads.h"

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

std::uint64_t handleOf(const RecordEditor& r) {
  std::optional<std::string_view> text = findText(r, 5);
  return text ? parseHandle(*text) : 0;
}

bool readRecordXData(const RecordEditor& r, AcDbObject& obj, ScanError& error) {
  if (r.xdataBegin() >= r.size()) return true;
  std::vector<XDataRun> runs;
  if (!readXData(r.doc(), r.tags(), r.xdataBegin(), runs, error)) return false;
  XDataEntries& entries = obj.xDataForLoad();
  for (XDataRun& run : runs)
    if (!run.entry.items.empty()) entries.push_back(std::move(run.entry));
  return true;
}

// Below 4096 records per thread the threads cost more than they save.
constexpr std::size_t kRecordsPerThread = 4096;
// 32 Ki records parsed ahead keep the threads busy and what waits to be added small.
constexpr std::size_t kBatchRecords = 32768;
// An object's cache lines are asked for 8 adds ahead, so they have arrived when it is added.
constexpr std::uint32_t kAddsAhead = 8;
// Threads claim a batch's entries in runs of 64, so each one's boxes lie apart from the others'.
constexpr std::uint32_t kRunEntries = 64;
// A mapped file's pages are let go in 1 MB steps once read, so they add little to the peak memory.
constexpr std::size_t kReleaseBytes = std::size_t(1) << 20;

// What a reading thread makes of one entity record. The database is not
// touched: the record's block names are looked up in a table made before
// the threads start, and adding the entity is left to the loader, in order.
struct ParsedEntity {
  std::string_view type;
  AcDbEntity* entity = nullptr;   // null when failed or again
  std::uint64_t handle = 0;       // group 5; 0 when absent or not a handle
  bool paper = false;             // group 67 is 1
  bool attributesFollow = false;  // an INSERT whose group 66 is 1
  bool storedXData = false;       // the record holds XData tags
  std::uint8_t lines = 0;         // linesOfStyle of the record
  bool again = false;             // names a block the drawing does not define: read it in order
  bool boxed = false;             // `box` is the entity's box for the spatial index
  HostRect box;
  std::unique_ptr<ScanError> error;  // why it failed; apart, as a batch holds 32,768 of these
};

// Block names folded to upper case, as the database compares them, to the
// first definition of each.
using BlockNames = std::unordered_map<std::string, AcDbObjectId>;

std::string foldedName(std::string_view name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

// `box` (null: none): the entity is boxed for the spatial index too, while
// it is at hand, block references from the definitions' boxes there.
void parseEntityRecord(RecordEditor& r, const EntityRecord& rec, const BlockNames& blocks,
                       const BlockBoxCache* box, ParsedEntity& out) {
  r.reset(rec);
  out = ParsedEntity{};
  out.type = trimBlanks(r.text(0));
  out.handle = handleOf(r);
  out.paper = findInteger(r, 67).value_or(0) == 1;
  bool undefined = false;
  BlockLookup lookup = [&blocks, &undefined](const std::string& name) {
    if (name.empty()) return AcDbObjectId::kNull;
    auto it = blocks.find(foldedName(name));
    if (it != blocks.end()) return it->second;
    undefined = true;
    return AcDbObjectId::kNull;
  };
  ScanError error;
  AcDbEntity* e = readEntity(r, out.type, lookup, error);
  if (undefined) {
    delete e;
    out.again = true;
    return;
  }
  if (e == nullptr || !readRecordXData(r, *e, error)) {
    delete e;
    out.error = std::make_unique<ScanError>(std::move(error));
    return;
  }
  out.attributesFollow =
      AcDbBlockReference::cast(e) != nullptr && findInteger(r, 66).value_or(0) == 1;
  out.storedXData = r.xdataBegin() < r.size();
  out.lines = linesOfStyle(r.style());
  out.entity = e;
  if (box != nullptr && !out.paper && !out.attributesFollow)
    out.boxed = dbOwnIndexBox(*e, box, out.box);
}

class Loader {
 public:
  Loader(Document& doc, AcDbDatabase& db, bool indexWhileReading,
         std::vector<std::string>& warnings, ScanError& error)
      : mDoc(doc),
        mDb(db),
        mIndexWhileReading(indexWhileReading),
        mWarnings(warnings),
        mError(error),
        mRec(doc) {}

  bool run();

 private:
  std::string_view typeOf(const EntityRecord& rec) {
    mRec.reset(rec);
    return trimBlanks(mRec.text(0));
  }
  template <class AddFn>
  Acad::ErrorStatus addStored(const EntityRecord& rec, std::uint64_t handle, AcDbObject* obj,
                              AddFn addFn);
  // The stored handle of the record in mRec (group 5), 0 when it has none.
  std::uint64_t storedHandle() const { return handleOf(mRec); }
  AcDbObjectId add(AcDbObject* obj, AcDbObjectId owner, EntityRecord& rec, std::uint64_t handle);
  AcDbObjectId add(AcDbObject* obj, AcDbObjectId owner, EntityRecord& rec) {
    return add(obj, owner, rec, storedHandle());
  }
  bool readXDataInto(AcDbObject& obj);
  bool loadTables(const Section& s);
  void defineBlocks(const Section& s);
  void ensureLayout(const char* name);
  bool loadEntities(const Section& s, bool inBlocks);
  bool endsAttributes(EntityRecord& rec, std::string_view type);
  bool loadEntity(EntityRecord& rec, std::string_view type, AcDbObjectId owner);
  void placeEntity(EntityRecord& rec, AcDbEntity* e, std::uint64_t handle, bool attributesFollow,
                   bool storedXData, AcDbObjectId owner);
  bool placeVertex(EntityRecord& rec, AcDbEntity* e, std::uint64_t handle);
  bool loadEntitiesInOrder(const Section& s, bool inBlocks);
  bool loadModelEntities(const Section& s, unsigned threads);
  bool takeParsed(EntityRecord& rec, ParsedEntity& p);
  void endAttributes();
  AcDbObjectId blockNamed(const std::string& name);
  const std::string* recordName(const std::string* name, bool layer);
  void resolveNames(AcDbEntity& e);
  void finish();

  Document& mDoc;
  AcDbDatabase& mDb;
  const bool mIndexWhileReading;
  std::vector<std::string>& mWarnings;
  ScanError& mError;
  RecordEditor mRec;
  AcDbBlockReference* mOpenInsert = nullptr;  // an INSERT whose ATTRIBs follow
  AcDbObjectId mOpenPolyline;                 // a POLYLINE whose VERTEXs and SEQEND follow
  long mMissingHandles = 0, mDuplicateHandles = 0;
  std::string mFirstDuplicate;
  std::vector<std::string> mUndefinedBlocks;
  // Names as entities spell them to names as their records do, for layers
  // [1] and linetypes [0]; the names are the shared copies, one per spelling.
  std::unordered_map<const std::string*, const std::string*> mRecordNames[2];
};

// Adds `obj` under the record's stored handle through `addFn`. The database
// itself gives a new handle when the stored one is taken, so a duplicate
// shows afterwards as an object holding another handle: one handle probe per
// object instead of a look-up before the add.
template <class AddFn>
Acad::ErrorStatus Loader::addStored(const EntityRecord& rec, std::uint64_t h, AcDbObject* obj,
                                    AddFn addFn) {
  if (h == 0) ++mMissingHandles;
  Acad::ErrorStatus es = addFn(AcDbHandle(h));
  if (h == 0) return es;
  bool duplicate =
      es == Acad::eOk ? obj->handle().value() != h : !mDb.getAcDbObjectId(AcDbHandle(h)).isNull();
  if (duplicate && mDuplicateHandles++ == 0) {
    mFirstDuplicate = AcDbHandle(h).asText();
    if (mDoc.encoding == Encoding::kAscii)
      mFirstDuplicate += " at line " + std::to_string(lineAt(mDoc, rec.offset));
    else
      mFirstDuplicate += " at byte " + std::to_string(rec.offset);
  }
  return es;
}

// Adds under the stored handle; the object stays open for write. Null (and
// the object deleted) when the database refuses it, e.g. a second table
// record of one name: that record is then carried as read.
AcDbObjectId Loader::add(AcDbObject* obj, AcDbObjectId owner, EntityRecord& rec,
                         std::uint64_t handle) {
  AcDbObjectId id;
  auto addFn = [&](AcDbHandle h) { return mDb.addObject(id, obj, owner, h); };
  if (addStored(rec, handle, obj, addFn) != Acad::eOk) {
    delete obj;
    return AcDbObjectId::kNull;
  }
  obj->setSourceRecord(&rec);
  rec.slot = id.slot();
  rec.role = RecordRole::kObject;
  return id;
}

bool Loader::readXDataInto(AcDbObject& obj) { return readRecordXData(mRec, obj, mError); }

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
  if (mDb.addObject(id, btr, AcDbObjectId::kNull) == Acad::eOk)
    btr->close();
  else
    delete btr;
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

// The spelling of the record that the name finds (letter case ignored). A
// name without a record gets one with default properties, in memory only:
// the platform makes it on reading, and the file keeps its bytes.
const std::string* Loader::recordName(const std::string* name, bool layer) {
  auto& known = mRecordNames[layer ? 1 : 0];
  auto it = known.find(name);
  if (it != known.end()) return it->second;
  const std::string* spelled = name;
  if (!name->empty()) {
    AcDbObjectId id = layer ? mDb.layerId(name->c_str()) : mDb.linetypeId(name->c_str());
    if (id.isNull()) {
      AcDbSymbolTableRecord* rec = nullptr;
      if (layer) {
        auto* l = new AcDbLayerTableRecord();
        AcCmColor white;
        white.setColorIndex(7);
        l->setColor(white);
        rec = l;
      } else {
        rec = new AcDbLinetypeTableRecord();
      }
      rec->setName(name->c_str());
      if (mDb.addObject(id, rec, AcDbObjectId::kNull) == Acad::eOk)
        rec->close();
      else
        delete rec;
    } else if (const auto* rec = AcDbSymbolTableRecord::cast(mDb.objectAt(id.slot()))) {
      spelled = hostInternName(rec->getNameConst());
    }
  }
  known.emplace(name, spelled);
  return spelled;
}

// An entity is on its layer's record and draws with its linetype's record:
// "road" and "ROAD" are one layer, spelled as the table spells it.
void Loader::resolveNames(AcDbEntity& e) {
  const std::string* layer = recordName(&e.layerName(), true);
  const std::string* linetype = recordName(&e.linetypeName(), false);
  if (layer != &e.layerName() || linetype != &e.linetypeName())
    e.loadProperties(*layer, e.color(), *linetype);
}

void Loader::endAttributes() {
  mOpenPolyline = AcDbObjectId::kNull;
  if (mOpenInsert == nullptr) return;
  mOpenInsert->close();
  mOpenInsert = nullptr;
}

// An ATTRIB after an INSERT that has them belongs to it; the SEQEND after
// them ends them. True when the record was that SEQEND.
bool Loader::endsAttributes(EntityRecord& rec, std::string_view type) {
  if (mOpenInsert == nullptr) return false;
  if (type == "SEQEND") {
    rec.role = RecordRole::kAttribEnd;
    rec.slot = mOpenInsert->objectId().slot();
    endAttributes();
    return true;
  }
  if (type != "ATTRIB") endAttributes();
  return false;
}

bool Loader::loadEntity(EntityRecord& rec, std::string_view type, AcDbObjectId owner) {
  if (endsAttributes(rec, type)) return true;
  AcDbEntity* e = readEntity(
      mRec, type, [this](const std::string& n) { return blockNamed(n); }, mError);
  if (e == nullptr) return false;
  if (!readXDataInto(*e)) {
    delete e;
    return false;
  }
  bool attributesFollow =
      AcDbBlockReference::cast(e) != nullptr && findInteger(mRec, 66).value_or(0) == 1;
  rec.lines = linesOfStyle(mRec.style());
  placeEntity(rec, e, storedHandle(), attributesFollow, mRec.xdataBegin() < mRec.size(), owner);
  return true;
}

// Adds a read entity under its owner, or under the INSERT whose attributes
// are being read; the entity is deleted when the database refuses it.
void Loader::placeEntity(EntityRecord& rec, AcDbEntity* e, std::uint64_t handle,
                         bool attributesFollow, bool storedXData, AcDbObjectId owner) {
  rec.noStoredXData = !storedXData;
  resolveNames(*e);
  if (placeVertex(rec, e, handle)) return;
  if (mOpenInsert != nullptr) {
    AcDbObjectId id;
    bool isAttribute = AcDbAttribute::cast(e) != nullptr;
    Acad::ErrorStatus es = addStored(rec, handle, e, [&](AcDbHandle h) {
      return isAttribute ? mOpenInsert->appendLoadedAttribute(id, e, h)
                         : mDb.addObject(id, e, mOpenInsert->objectId(), h);
    });
    if (es != Acad::eOk) {
      delete e;
      return;
    }
    e->setSourceRecord(&rec);
    rec.slot = id.slot();
    rec.role = RecordRole::kObject;
    rec.handleAsStored = handle != 0 && e->handle().value() == handle;
    e->close();
    return;
  }
  if (owner.isNull() || add(e, owner, rec, handle).isNull()) {
    if (owner.isNull()) delete e;
    return;
  }
  rec.handleAsStored = handle != 0 && e->handle().value() == handle;
  if (std::string_view(e->dxfName()) == "POLYLINE") mOpenPolyline = e->objectId();
  if (attributesFollow)
    mOpenInsert = AcDbBlockReference::cast(e);
  else
    e->close();
}

// Fact of the format: the VERTEX records after a POLYLINE, and the SEQEND
// that ends them, belong to it. True when the entity was one of them (added
// under the polyline, or deleted when the database refused it).
bool Loader::placeVertex(EntityRecord& rec, AcDbEntity* e, std::uint64_t handle) {
  if (mOpenPolyline.isNull()) return false;
  std::string_view name = e->dxfName();
  if (name != "VERTEX" && name != "SEQEND") {
    mOpenPolyline = AcDbObjectId::kNull;
    return false;
  }
  AcDbObjectId owner = mOpenPolyline;
  if (name == "SEQEND") mOpenPolyline = AcDbObjectId::kNull;
  if (add(e, owner, rec, handle).isNull()) return true;
  rec.handleAsStored = handle != 0 && e->handle().value() == handle;
  e->close();
  return true;
}

// One batch of records being parsed by the reading threads.
struct ParseBatch {
  std::uint32_t first = 0, count = 0;  // record indices
  // The records last added from these entries, whose boxes are handed to
  // the spatial index before the entries are parsed into again.
  std::uint32_t addedFirst = 0, addedCount = 0;
  std::vector<ParsedEntity> parsed;
  std::vector<std::exception_ptr> thrown;  // by thread, the loader's last
  std::atomic<std::uint32_t> nextRun{0};   // the first entry no thread has claimed

  // Deletes what was parsed and not taken.
  void drop() {
    for (std::uint32_t i = 0; i < count; ++i) {
      delete parsed[i].entity;
      parsed[i].entity = nullptr;
    }
  }
};

// The ENTITIES section with reading threads: while the loader adds one batch
// of entities in file order, the threads parse the next, so that handles,
// the journal and any error come out as when read in order, and adding
// hides most of the parsing.
bool Loader::loadModelEntities(const Section& s, unsigned threads) {
  BlockNames blocks;
  for (AcDbObjectId id : mDb.blockTableRecords()) {
    const auto* btr = AcDbBlockTableRecord::cast(mDb.objectAt(id.slot()));
    if (btr != nullptr) blocks.emplace(foldedName(btr->getNameConst()), id);
  }
  dbReserveEntities(mDb.modelSpaceId(), s.last - s.first);
  // The section's entities take the next slots (a few more are implied).
  // Block references are boxed from their definitions' boxes, all read by
  // now: at the first selection by area, the 100 MB main job's 79,250 took
  // 26 ms of CPU (perf) on a round of their own.
  BlockBoxCache definitions;
  if (mIndexWhileReading) {
    dbIndexWhileReading(mDb, mDb.slotCount() + (s.last - s.first) + 8);
    for (const auto& [name, id] : blocks) cacheBlockBox(id, definitions);
  }
  std::size_t batchSize = std::min<std::size_t>(kBatchRecords, s.last - s.first);
  ParseBatch batches[2];
  for (ParseBatch& b : batches) b.parsed.resize(batchSize);
  // The same threads parse every batch; with none to be had, the loader
  // parses each batch itself before adding it.
  WorkCrew crew(std::max(1u, threads - 1));
  const unsigned workers = std::max(1u, crew.size());
  // Each thread's editor on cache lines of its own: it is reset for every record.
  struct alignas(64) Editor {
    RecordEditor r;
  };
  // The last one is the loader's own.
  std::vector<Editor> editors(workers + 1, Editor{RecordEditor(mDoc)});
  // Runs of entries are claimed from the batch's counter, by the crew and,
  // once it has added the batch before, by the loader too: on two cores the
  // one worker would otherwise parse everything while the loader waits.
  auto parseRuns = [this, &editors, &blocks, &definitions](ParseBatch& b, unsigned t) {
    ArenaScope arena(dbObjectArena(mDb));
    try {
      // The entry's box is handed over, then the entry parsed into again, by
      // the one thread that claimed its run; each run's boxes lie together.
      std::uint32_t entries = std::max(b.addedCount, b.count);
      for (;;) {
        std::uint32_t first = b.nextRun.fetch_add(kRunEntries, std::memory_order_relaxed);
        if (first >= entries) return;
        std::uint32_t end = std::min(entries, first + kRunEntries);
        for (std::uint32_t i = first; i < std::min(end, b.addedCount); ++i)
          if (b.parsed[i].boxed)
            dbSetReadBox(mDb, mDoc.records[b.addedFirst + i].slot, b.parsed[i].box);
        for (std::uint32_t i = first; i < std::min(end, b.count); ++i)
          parseEntityRecord(editors[t].r, mDoc.records[b.first + i], blocks,
                            mIndexWhileReading ? &definitions : nullptr, b.parsed[i]);
      }
    } catch (...) {
      b.thrown[t] = std::current_exception();
      b.nextRun.store(std::numeric_limits<std::uint32_t>::max() / 2, std::memory_order_relaxed);
    }
  };
  auto start = [&](ParseBatch& b, std::uint32_t first) {
    b.first = first;
    b.count = static_cast<std::uint32_t>(std::min<std::size_t>(batchSize, s.last - first));
    b.thrown.assign(workers + 1, nullptr);
    b.nextRun.store(0, std::memory_order_relaxed);
    if (crew.size() == 0)
      parseRuns(b, 0);
    else
      crew.run([&parseRuns, &b](unsigned t) { parseRuns(b, t); });
  };
  // A batch still being parsed after a failure or a throw is waited for,
  // and what the batches hold deleted, on the way out.
  struct DropAll {
    WorkCrew& crew;
    ParseBatch* batches;
    ~DropAll() {
      crew.wait();
      for (int i = 0; i < 2; ++i) batches[i].drop();
    }
  } dropAll{crew, batches};
  if (s.first + 1 < s.last) start(batches[0], s.first + 1);
  std::size_t released = mDoc.records[s.first].offset;
  for (int k = 0;; k ^= 1) {
    ParseBatch& now = batches[k];
    if (now.count == 0) {
      // The last batch was taken; the boxes of the last two still go to the index.
      for (ParseBatch& b : batches) {
        start(b, s.last);
        crew.wait();
      }
      return true;
    }
    crew.wait();
    std::uint32_t after = now.first + now.count;
    bool more = after < s.last;
    if (more) start(batches[k ^ 1], after);
    for (std::exception_ptr& e : now.thrown)
      if (e) std::rethrow_exception(e);
    for (std::uint32_t i = 0; i < now.count; ++i) {
      // The objects were made on other threads: their lines and the handle
      // cells they go to are asked for a few adds ahead.
      if (i + kAddsAhead < now.count) {
        const ParsedEntity& next = now.parsed[i + kAddsAhead];
        dbPrefetchAdd(mDb, next.entity, next.handle);
      }
      EntityRecord& rec = mDoc.records[now.first + i];
      if (!takeParsed(rec, now.parsed[i])) return false;
      // The objects behind are made: their records' bytes can go until the save.
      if (rec.offset >= released + kReleaseBytes) {
        mDoc.bytes.release(released, rec.offset);
        released = rec.offset;
      }
    }
    // What the crew has not yet claimed of the next batch is parsed here.
    if (more && crew.size() != 0) parseRuns(batches[k ^ 1], workers);
    now.drop();
    now.addedFirst = now.first;
    now.addedCount = now.count;
    now.count = 0;
  }
}

bool Loader::takeParsed(EntityRecord& rec, ParsedEntity& p) {
  AcDbObjectId owner = p.paper ? mDb.paperSpaceId() : mDb.modelSpaceId();
  if (p.again) {
    typeOf(rec);
    return loadEntity(rec, p.type, owner);
  }
  if (endsAttributes(rec, p.type)) return true;
  if (p.error) {
    mError = *p.error;
    return false;
  }
  AcDbEntity* e = std::exchange(p.entity, nullptr);
  rec.lines = p.lines;
  placeEntity(rec, e, p.handle, p.attributesFollow, p.storedXData, owner);
  // Only an entity added to the model space has its box handed over.
  if (p.boxed && (rec.slot == kNoSlot || owner != mDb.modelSpaceId() || mOpenInsert != nullptr))
    p.boxed = false;
  return true;
}

bool Loader::loadEntities(const Section& s, bool inBlocks) {
  unsigned threads = inBlocks ? 1 : workThreadsFor(s.last - s.first, kRecordsPerThread);
  bool ok = threads > 1 ? loadModelEntities(s, threads) : loadEntitiesInOrder(s, inBlocks);
  endAttributes();
  if (ok && !inBlocks) mDoc.records[s.last].role = RecordRole::kEntitiesEnd;
  return ok;
}

bool Loader::loadEntitiesInOrder(const Section& s, bool inBlocks) {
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
    if (!inBlocks)
      owner = findInteger(mRec, 67).value_or(0) == 1 ? mDb.paperSpaceId() : mDb.modelSpaceId();
    if (!loadEntity(rec, type, owner)) return false;
  }
  return true;
}

void Loader::finish() {
  dbSetReading(mDb, false);
  mDb.loadUcs(headerUcs(mDoc));
  mDb.journal() = HostChangeJournal{};
  mDoc.loadedSlots = mDb.slotCount();
  mDoc.loadedHandseed = mDb.handseed().value();
  if (mMissingHandles > 0)
    mWarnings.push_back(std::to_string(mMissingHandles) +
                        " records had no handle; each was given a fresh one from $HANDSEED");
  if (mDuplicateHandles > 0)
    mWarnings.push_back(std::to_string(mDuplicateHandles) +
                        " records had a handle already in use (first " + mFirstDuplicate +
                        "); each was given a fresh one from $HANDSEED");
  if (!mUndefinedBlocks.empty())
    mWarnings.push_back(std::to_string(mUndefinedBlocks.size()) +
                        " INSERTs name a block that is not defined (first " +
                        mUndefinedBlocks.front() + ")");
}

bool Loader::run() {
  // The objects read lie in the drawing's arena, on this thread and the reading threads.
  ArenaScope arena(dbObjectArena(mDb));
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

bool loadDatabase(Document& doc, AcDbDatabase& db, bool indexWhileReading,
                  std::vector<std::string>& warnings, ScanError& error) {
  Loader loader(doc, db, indexWhileReading, warnings, error);
  return loader.run();
}

// The drawing's current UCS from its header; the world where a variable is
// absent, and where the axes it gives are no frame.
HostUcs headerUcs(const Document& doc) {
  HostUcs ucs;
  auto point = [](const Document::HeaderPoint& p) {
    return AcGePoint3d(p.value[0], p.value[1], p.value[2]);
  };
  if (doc.ucsOrg.complete()) ucs.origin = point(doc.ucsOrg);
  if (doc.ucsXDir.complete() && doc.ucsYDir.complete()) {
    AcGeVector3d x = point(doc.ucsXDir).asVector(), y = point(doc.ucsYDir).asVector();
    if (!x.isZeroLength() && !x.crossProduct(y).isZeroLength()) {
      ucs.xAxis = x;
      ucs.yAxis = y;
    }
  }
  return ucs;
}

}  // namespace dxf
