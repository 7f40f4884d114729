#include "host/dxf/writer.h"

#include <algorithm>
#include <map>

#include "host/db/db_internal.h"
#include "host/dxf/entity_write.h"
#include "host/dxf/fields.h"
#include "host/dxf/load.h"
#include "host/dxf/record_edit.h"
#include "host/dxf/xdata_io.h"
#include "host/work_threads.h"

namespace dxf {

namespace {

// The objects commands created, by where they go.
struct NewObjects {
  std::vector<const AcDbObject*> appIds;
  std::vector<const AcDbObject*> layoutEntities;                          // model and paper space
  std::map<std::uint32_t, std::vector<const AcDbObject*>> blockEntities;  // by block slot
  std::map<std::uint32_t, std::uint64_t> seqendHandles;                   // by reference slot
};

NewObjects collectNew(AcDbDatabase& db, const Document& doc) {
  NewObjects n;
  for (std::uint32_t slot = doc.loadedSlots; slot < db.slotCount(); ++slot) {
    const AcDbObject* obj = db.objectAt(slot);
    if (obj == nullptr || obj->isErased()) continue;
    if (AcDbRegAppTableRecord::cast(obj) != nullptr) {
      n.appIds.push_back(obj);
      continue;
    }
    if (AcDbEntity::cast(obj) == nullptr || AcDbAttribute::cast(obj) != nullptr) continue;
    AcDbObjectId owner = obj->ownerId();
    if (AcDbBlockTableRecord::cast(dbObjectOf(owner)) == nullptr) continue;
    if (owner == db.modelSpaceId() || owner == db.paperSpaceId())
      n.layoutEntities.push_back(obj);
    else
      n.blockEntities[owner.slot()].push_back(obj);
    const auto* ref = AcDbBlockReference::cast(obj);
    if (ref != nullptr && !ref->attributeIds().empty()) {
      std::uint64_t h = db.handseed().value();
      db.setHandseed(AcDbHandle(h + 1));
      n.seqendHandles[slot] = h;
    }
  }
  return n;
}

// Whether an object's record is written as read with its XData after it: the
// object gained only XData, and its record had none and keeps its handle.
bool takesAppendedXData(const AcDbObject& obj, const EntityRecord& r) {
  return !obj.isErased() && obj.isModified() && !obj.isBodyModified() && obj.sourceRecord() == &r &&
         r.noStoredXData && r.handleAsStored;
}

TagStyle styleOfRecord(const Document& doc, const EntityRecord& r) {
  // Kept by the reader: the record's bytes may have been let go since.
  if ((r.lines & kLinesKnown) != 0) return styleOfLines(r.lines, doc.encoding);
  Tag t;
  ScanError e;
  TagScanner s{doc.view(), doc.encoding, r.offset, r.offset + r.length, 1, false};
  nextTag(s, t, e);
  return styleOfTag(doc.view(), doc.encoding, t);
}

void appendXDataOf(std::string& out, const Document& doc, const EntityRecord& r,
                   const AcDbObject& obj) {
  HostPeek peek(&obj);
  if (obj.xDataEntries().empty()) return;
  TagStyle style = styleOfRecord(doc, r);
  for (const XDataEntry& entry : obj.xDataEntries()) appendXDataEntry(out, style, entry);
}

// The XData text of the records that take appendXData, made on several
// threads before the records are written in order: a MOVE gives XData to
// every block reference. One part per thread, in file order; in each, the
// text of record records[k] is text[at[k].first ..) of length at[k].second.
// Each part on cache lines of its own: its thread appends to it at every record.
struct alignas(64) AppendedXData {
  std::vector<std::uint32_t> records;
  std::vector<std::pair<std::size_t, std::size_t>> at;
  std::string text;
};

// A rendering thread lets the file's pages behind it go in steps of this many bytes.
constexpr std::size_t kRenderReleaseStep = std::size_t(4) << 20;

// Below this many records per thread one thread renders faster.
constexpr std::size_t kRecordsPerRenderThread = 65536;

std::vector<AppendedXData> renderAppendedXData(AcDbDatabase& db, const Document& doc) {
  const std::size_t n = doc.records.size();
  const unsigned threads = workThreadsFor(n, kRecordsPerRenderThread);
  std::vector<AppendedXData> parts(threads);
  onWorkThreads(threads, [&](unsigned t) {
    AppendedXData& part = parts[t];
    // Each record's style is read from its bytes: those behind are let go
    // again, until the records are written in order.
    const std::size_t begin = shareBegin(n, t, threads), end = shareBegin(n, t + 1, threads);
    if (begin == end) return;
    std::size_t released = doc.records[begin].offset;
    for (std::size_t i = begin; i < end; ++i) {
      const EntityRecord& r = doc.records[i];
      if (r.offset >= released + kRenderReleaseStep) {
        doc.bytes.release(released, r.offset);
        released = r.offset;
      }
      if (r.role != RecordRole::kObject) continue;
      const AcDbObject* obj = db.objectAt(r.slot);
      if (obj == nullptr || !takesAppendedXData(*obj, r)) continue;
      std::size_t from = part.text.size();
      appendXDataOf(part.text, doc, r, *obj);
      part.records.push_back(static_cast<std::uint32_t>(i));
      part.at.emplace_back(from, part.text.size() - from);
    }
    doc.bytes.release(released, doc.records[end - 1].offset);
  });
  return parts;
}

// Joins runs of unchanged records into one write, and lets the file's bytes
// go well behind the last run: a sink may hold on to the latest runs for a
// while (the file writer up to 16 MB: a batch in flight and one being
// gathered), and whatever it reads again comes back from the file.
class Emitter {
 public:
  Emitter(Sink& sink, const FileBytes& bytes) : mSink(sink), mFile(bytes) {}
  ~Emitter() { flush(); }
  void copy(std::size_t from, std::size_t to) {
    if (from == to) return;
    if (mEnd != from) flush(), mBegin = from;
    mEnd = to;
  }
  void put(std::string_view s) {
    flush();
    mSink.put(s);
  }
  void flush() {
    if (mEnd > mBegin) {
      mSink.putRun(std::string_view(mFile).substr(mBegin, mEnd - mBegin), mBegin);
      if (mEnd >= mReleased + kReleaseLag + kReleaseStep) {
        mFile.release(mReleased, mEnd - kReleaseLag);
        mReleased = mEnd - kReleaseLag;
      }
    }
    mBegin = mEnd = 0;
  }

 private:
  static constexpr std::size_t kReleaseLag = std::size_t(24) << 20;
  static constexpr std::size_t kReleaseStep = std::size_t(4) << 20;
  Sink& mSink;
  const FileBytes& mFile;
  std::size_t mBegin = 0, mEnd = 0;
  std::size_t mReleased = 0;  // bytes before this were let go
};

class Writer {
 public:
  Writer(AcDbDatabase& db, const Document& doc, Sink& sink)
      : mDb(db), mDoc(doc), mOut(sink, doc.bytes), mRec(doc) {}
  void run();

 private:
  void copy(const EntityRecord& r) { mOut.copy(r.offset, r.offset + r.length); }
  void putNew(const std::vector<const AcDbObject*>& objs, const EntityRecord& at);
  void writeObject(const EntityRecord& r);
  void appendXData(const EntityRecord& r, const AcDbObject& obj);
  void writeHeader(const EntityRecord& r);
  void writeAppIdTable(const EntityRecord& r);
  void patched(const EntityRecord& r, const AcDbObject& obj, bool own, bool body = true);

  AcDbDatabase& mDb;
  const Document& mDoc;
  Emitter mOut;
  RecordEditor mRec;
  NewObjects mNew;
  bool mSkipAttributes = false;  // after an erased INSERT: its ATTRIBs and SEQEND
  bool mSkipVertices = false;    // after an erased POLYLINE: its VERTEXs and SEQEND
  std::string mScratch;          // text made for one record, kept to spare an allocation each
  std::vector<AppendedXData> mAppended;  // made before the records are written
  std::size_t mPart = 0, mNext = 0;      // where in mAppended the next record is looked for

  // The text made beforehand for record `index`; records are asked for in order.
  bool takeAppended(std::uint32_t index, std::string_view& text) {
    for (; mPart < mAppended.size(); ++mPart, mNext = 0) {
      const AppendedXData& part = mAppended[mPart];
      while (mNext < part.records.size() && part.records[mNext] < index) ++mNext;
      if (mNext == part.records.size()) continue;
      if (part.records[mNext] != index) return false;
      auto [from, length] = part.at[mNext++];
      text = std::string_view(part.text).substr(from, length);
      return true;
    }
    return false;
  }
};

void Writer::putNew(const std::vector<const AcDbObject*>& objs, const EntityRecord& at) {
  if (objs.empty()) return;
  TagStyle style = styleOfRecord(mDoc, at);
  std::string out;
  for (const AcDbObject* obj : objs) {
    std::uint64_t owner =
        AcDbRegAppTableRecord::cast(obj) ? mDoc.appIdTableHandle : obj->ownerId().handle().value();
    auto seq = mNew.seqendHandles.find(obj->objectId().slot());
    renderNewObject(out, style, mDoc, *obj, owner,
                    seq == mNew.seqendHandles.end() ? 0 : seq->second);
  }
  mOut.put(out);
}

void Writer::patched(const EntityRecord& r, const AcDbObject& obj, bool own, bool body) {
  HostPeek peek(&obj);
  mRec.reset(r);
  patchObjectRecord(mRec, obj, own, body);
  if (!mRec.edited()) return copy(r);
  std::string out;
  mRec.render(out);
  mOut.put(out);
}

void Writer::writeObject(const EntityRecord& r) {
  const AcDbObject* obj = mDb.objectAt(r.slot);
  // Nearly every object of a saved drawing is as read: its bytes are copied
  // without asking what it is.
  if (!mSkipAttributes && !mSkipVertices && !obj->isErased() && !obj->isModified()) return copy(r);
  const auto* ent = AcDbEntity::cast(obj);
  std::string_view name = ent != nullptr ? std::string_view(ent->dxfName()) : std::string_view();
  bool attribute = AcDbAttribute::cast(obj) != nullptr || name == "ATTRIB";
  if (!attribute) mSkipAttributes = false;
  if (mSkipVertices) {
    if (name == "VERTEX") return;
    mSkipVertices = false;
    if (name == "SEQEND") return;
  }
  if (mSkipAttributes) return;
  if (obj->isErased()) {
    // Fact of the format: what follows an INSERT or POLYLINE belongs to it.
    mSkipAttributes = AcDbBlockReference::cast(obj) != nullptr;
    mSkipVertices = name == "POLYLINE";
    return;
  }
  if (!obj->isModified()) return copy(r);
  // An object given only XData (the usual change of a command that tags
  // entities) keeps every other value as read; when its record had none,
  // the new XData simply follows the record's bytes.
  bool own = obj->sourceRecord() == &r;
  if (takesAppendedXData(*obj, r)) return appendXData(r, *obj);
  patched(r, *obj, own, obj->isBodyModified());
}

void Writer::appendXData(const EntityRecord& r, const AcDbObject& obj) {
  copy(r);
  // Made beforehand; made here only should the parts lack it.
  std::string_view made;
  if (takeAppended(static_cast<std::uint32_t>(&r - mDoc.records.data()), made)) {
    if (!made.empty()) mOut.put(made);
    return;
  }
  mScratch.clear();
  appendXDataOf(mScratch, mDoc, r, obj);
  if (!mScratch.empty()) mOut.put(mScratch);
}

// The header as read, with the values that changed put in place: the
// handle seed, and the current UCS when a command set another. A UCS
// variable the file lacks is added at the end of the section.
void Writer::writeHeader(const EntityRecord& r) {
  std::vector<std::pair<ValueSpan, std::string>> values;
  std::string added;
  std::uint64_t seed = mDb.handseed().value();
  if (seed != mDoc.loadedHandseed && mDoc.handseedValue)
    values.emplace_back(*mDoc.handseedValue, AcDbHandle(seed).asText());
  const HostUcs& ucs = mDb.ucs();
  if (!(ucs == headerUcs(mDoc))) {
    TagStyle style = styleOfRecord(mDoc, r);
    auto put = [&](const char* name, const Document::HeaderPoint& stored, const AcGePoint3d& p) {
      if (!stored.complete()) {
        appendTag(added, style, 9, TagValue::ofText(name));
        for (int axis = 0; axis < 3; ++axis)
          appendDoubleTag(added, style, 10 * (axis + 1), p[axis]);
        return;
      }
      for (int axis = 0; axis < 3; ++axis) {
        if (stored.value[axis] == p[axis]) continue;
        std::string text;
        appendValue(text, style, 10 * (axis + 1), TagValue::ofDouble(p[axis]));
        values.emplace_back(*stored.span[axis], std::move(text));
      }
    };
    put("$UCSORG", mDoc.ucsOrg, ucs.origin);
    put("$UCSXDIR", mDoc.ucsXDir, AcGePoint3d::kOrigin + ucs.xAxis);
    put("$UCSYDIR", mDoc.ucsYDir, AcGePoint3d::kOrigin + ucs.yAxis);
  }
  if (values.empty() && added.empty()) return copy(r);
  std::sort(values.begin(), values.end(),
            [](const auto& a, const auto& b) { return a.first.valueBegin < b.first.valueBegin; });
  std::size_t at = r.offset;
  for (const auto& [span, text] : values) {
    mOut.copy(at, span.valueBegin);
    mOut.put(text);
    at = span.valueEnd;
  }
  mOut.copy(at, r.offset + r.length);
  if (!added.empty()) mOut.put(added);
}

void Writer::writeAppIdTable(const EntityRecord& r) {
  if (mNew.appIds.empty()) return copy(r);
  mRec.reset(r);
  long long count = findInteger(mRec, 70).value_or(0);
  patchInteger(mRec, 70, count + static_cast<long long>(mNew.appIds.size()), 0, mRec.defEnd());
  std::string out;
  mRec.render(out);
  mOut.put(out);
}

void Writer::run() {
  mNew = collectNew(mDb, mDoc);
  mAppended = renderAppendedXData(mDb, mDoc);
  mOut.copy(0, mDoc.prefixEnd);
  // Nearly every object is only asked whether it changed; its flags are a
  // miss in the cache after the drawing was read, fetched ahead here.
  constexpr std::size_t kAhead = 16;
  const auto& records = mDoc.records;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i + kAhead < records.size() && records[i + kAhead].role == RecordRole::kObject)
      dbPrefetchObject(AcDbObjectId(&mDb, records[i + kAhead].slot));
    const EntityRecord& r = records[i];
    if (r.role != RecordRole::kObject) mSkipVertices = false;
    if (r.role != RecordRole::kObject && r.role != RecordRole::kAttribEnd) mSkipAttributes = false;
    switch (r.role) {
      case RecordRole::kPlain: copy(r); break;
      case RecordRole::kObject: writeObject(r); break;
      case RecordRole::kBlockBegin: {
        const AcDbObject* btr = mDb.objectAt(r.slot);
        if (btr->isModified())
          patched(r, *btr, false);
        else
          copy(r);
        break;
      }
      case RecordRole::kAttribEnd:
        if (!mSkipAttributes) copy(r);
        mSkipAttributes = false;
        break;
      case RecordRole::kHeader: writeHeader(r); break;
      case RecordRole::kAppIdTable: writeAppIdTable(r); break;
      case RecordRole::kAppIdEnd:
        putNew(mNew.appIds, r);
        copy(r);
        break;
      case RecordRole::kBlockEnd: {
        auto it = mNew.blockEntities.find(r.slot);
        if (it != mNew.blockEntities.end()) putNew(it->second, r);
        copy(r);
        break;
      }
      case RecordRole::kEntitiesEnd:
        putNew(mNew.layoutEntities, r);
        copy(r);
        break;
    }
  }
  mOut.copy(mDoc.tailBegin, mDoc.bytes.size());
  mOut.flush();
}

}  // namespace

void writeDocument(AcDbDatabase& db, const Document& doc, Sink& sink) {
  Writer w(db, doc, sink);
  w.run();
}

}  // namespace dxf
