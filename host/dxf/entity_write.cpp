/*
 * Brings a drawing's objects back into DXF tags in two ways. patchObjectRecord compares an object
 * with an existing record and edits that record where the two differ, so unchanged tags keep their
 * bytes; renderNewObject writes a full record for an object that has none. Patching goes through a
 * RecordEditor, rendering through Out, which appends to a string. The fallback values given to the
 * patch calls stand for missing groups and follow the readers' defaults in entity_read.cpp, so a
 * group that the file left out is added when the value moves away from its default.
 */
#include "host/dxf/entity_write.h"

#include <strings.h>

#include <cmath>

#include "host/db/db_internal.h"
#include "host/db/entities.h"
#include "host/dxf/entity_read.h"
#include "host/dxf/fields.h"
#include "host/dxf/record_move.h"
#include "host/dxf/xdata_io.h"

namespace dxf {

namespace {

using TV = TagValue;

std::string blockName(const AcDbBlockReference& ref) {
  const auto* btr = AcDbBlockTableRecord::cast(dbObjectOf(ref.blockTableRecord()));
  return btr != nullptr ? btr->getNameConst() : "";
}

// A new handle tag goes in at index 1, right behind the type. Handles are compared as numbers, so
// a file's 01F stays as spelled when the object's handle is 1F.
void patchHandle(RecordEditor& r, const AcDbObject& obj) {
  std::size_t i = r.find(5);
  if (i == npos)
    r.insertBefore(1, 5, TV::ofText(obj.handle().asText()));
  else if (parseHandle(r.text(i)) != obj.handle().value())
    r.replace(i, TV::ofText(obj.handle().asText()));
}

void patchXData(RecordEditor& r, const AcDbObject& obj) {
  std::vector<XDataRun> runs;
  ScanError ignored;  // checked when the drawing was read
  if (r.xdataBegin() < r.size()) readXData(r.doc(), r.tags(), r.xdataBegin(), runs, ignored);
  const XDataEntries& now = obj.xDataEntries();
  std::vector<const XDataRun*> stored;
  // Runs with no items are left out of the comparison but still go to renderXData with the rest.
  // The lists are matched in order, so the same entries in another order count as a change.
  for (const XDataRun& run : runs)
    if (!run.entry.items.empty()) stored.push_back(&run);
  bool same = stored.size() == now.size();
  for (std::size_t i = 0; same && i < now.size(); ++i)
    same =
        stored[i]->entry.app == now[i].app && sameXDataItems(stored[i]->entry.items, now[i].items);
  if (same) return;
  r.replaceXData(renderXData(r.doc(), r.style(), now, runs));
}

// A layer or linetype name stays as the file spells it while it names the
// same record: entities are on records, which ignore letter case.
void patchRecordName(RecordEditor& r, int code, const std::string& current, const char* absent,
                     std::size_t insertAt) {
  std::size_t i = r.find(code);
  if (i != npos ? sameSymbolName(r.text(i), current.c_str())
                : sameSymbolName(absent, current.c_str()))
    return;
  patchText(r, code, current, absent, insertAt);
}

void patchCommon(RecordEditor& r, const AcDbEntity& e) {
  patchRecordName(r, 8, e.layerName(), "0", after(r.find(5), 1));
  std::size_t layerAt = r.find(8);
  patchRecordName(r, 6, e.linetypeName(), "ByLayer", after(layerAt, r.defEnd()));
  std::optional<long long> stored = findInteger(r, 62);
  // The stored value goes through the same conversion as in readEntityProperties, so a record with
  // no group 62 matches its unedited entity and no tag is added.
  if (entityColorFromFile(stored) != e.color()) {
    std::size_t i = r.find(62);
    if (i != npos)
      r.replace(i, TV::ofInteger(e.color().colorIndex()));
    else
      r.insertBefore(after(r.find(6), after(layerAt, r.defEnd())), 62,
                     TV::ofInteger(e.color().colorIndex()));
  }
}

// For points held in world coordinates in both places: patchPoint takes a conversion from the
// record's form and one back to it, and here neither changes anything.
auto identity = [](const AcGePoint3d& p) { return p; };

void patchLine(RecordEditor& r, const AcDbLine& e) {
  patchDouble(r, 39, e.thickness(), 0.0, before(r.find(10), r.defEnd()));
  patchPoint(r, 10, e.startPoint(), r.defEnd(), identity, identity);
  patchPoint(r, 11, e.endPoint(), r.defEnd(), identity, identity);
  patchNormal(r, e.normal());
}

template <class T>
void patchCircular(RecordEditor& r, const T& e) {
  // Both conversions use the entity's present normal, the one patchNormal writes below. A centre
  // converted with the old normal would land elsewhere once the record is read with the new one.
  AcGeVector3d n = e.normal();
  patchPoint(
      r, 10, e.center(), r.defEnd(), [&](const AcGePoint3d& p) { return ocsToWorld(n, p); },
      [&](const AcGePoint3d& p) { return worldToOcs(n, p); });
  patchDouble(r, 40, e.radius(), 0.0, r.defEnd());
  if constexpr (std::is_same_v<T, AcDbArc>) {
    patchDouble(r, 50, e.startAngle(), 0.0, r.defEnd(), kDegToRad);
    patchDouble(r, 51, e.endAngle(), 0.0, r.defEnd(), kDegToRad);
  }
  patchNormal(r, n);
}

void patchEllipse(RecordEditor& r, const AcDbEllipse& e) {
  AcGeVector3d m = e.majorAxis();
  patchPoint(r, 10, e.center(), r.defEnd(), identity, identity);
  patchPoint(r, 11, AcGePoint3d(m.x, m.y, m.z), r.defEnd(), identity, identity);
  patchNormal(r, e.normal());
  patchDouble(r, 40, e.radiusRatio(), 1.0, r.defEnd());
  patchDouble(r, 41, e.startParam(), 0.0, r.defEnd());
  patchDouble(r, 42, e.endParam(), 6.28318530717958647692, r.defEnd());
}

// The vertex run (10/20, 40/41, 42, 91) written again, in the manner the
// record used: widths and vertex ids when it had them, bulges where non-zero
// or when it gave every vertex one.
void patchVertices(RecordEditor& r, const AcDbPolyline& e) {
  std::optional<double> width = findDouble(r, 43);
  std::vector<StoredVertex> stored = readVertices(r, width.has_value(), width.value_or(0.0));
  const std::vector<StoredVertex> now = storedVerticesOf(e);
  // Exact equality keeps the file's own number spelling for a polyline whose vertices did not
  // change; one changed vertex makes the whole run be written again.
  if (stored == now) return;
  std::size_t first = r.find(10);
  std::size_t at = first != npos ? first : before(r.find(210), r.defEnd());
  bool hadWidths = false, hadIds = false;
  std::size_t bulges = 0;
  // Some writers give each vertex a z (30), which the reader does not use:
  // kept, vertex by vertex, so that it stays with its vertex.
  std::vector<double> zs;
  // The loop removes tags and steps on by one, and the later inserts use `at` as found before:
  // both count on edits leaving the indices of the record's tags in place, and on inserts at one
  // index coming out in call order.
  for (std::size_t i = first; i != npos && i < r.defEnd(); ++i) {
    int code = r.tags()[i].code;
    if (code == 30) {
      double z = 0.0;
      r.number(i, z);
      zs.push_back(z);
      r.remove(i);
    }
    if (code == 10 || code == 20 || code == 40 || code == 41 || code == 42 || code == 91)
      r.remove(i);
    hadWidths = hadWidths || code == 40 || code == 41;
    hadIds = hadIds || code == 91;
    bulges += code == 42;
  }
  // With 4 stored vertices and 4 group 42 tags, every new vertex gets a 42, zero or not; with 3
  // tags for 4 vertices, just the non-zero bulges are written.
  bool allBulges = !stored.empty() && bulges == stored.size();
  double w0 = e.hasConstantWidth() ? e.constantWidth() : 0.0;
  bool writeWidths = hadWidths;
  // Widths are written for the whole polyline or not at all. With constant width 0.5, one vertex
  // whose end width goes from 0.5 to 0.8 gives 40 and 41 to all of them.
  for (const auto& v : now) writeWidths = writeWidths || v.startWidth != w0 || v.endWidth != w0;
  for (std::size_t k = 0; k < now.size(); ++k) {
    const StoredVertex& v = now[k];
    r.insertBefore(at, 10, TV::ofDouble(v.point.x));
    r.insertBefore(at, 20, TV::ofDouble(v.point.y));
    if (k < zs.size()) r.insertBefore(at, 30, TV::ofDouble(zs[k]));
    if (writeWidths) {
      r.insertBefore(at, 40, TV::ofDouble(v.startWidth));
      r.insertBefore(at, 41, TV::ofDouble(v.endWidth));
    }
    if (v.bulge != 0.0 || allBulges) r.insertBefore(at, 42, TV::ofDouble(v.bulge));
    if (hadIds) r.insertBefore(at, 91, TV::ofInteger(0));
  }
}

void patchPolyline(RecordEditor& r, const AcDbPolyline& e) {
  std::size_t first = r.find(10);
  std::size_t head = before(first, before(r.find(210), r.defEnd()));
  // The count must follow the vertices patchVertices writes: readPolyline reports an error when
  // group 90 and the number of group 10 tags differ.
  patchInteger(r, 90, e.numVerts(), 0, head);
  long long flags = findInteger(r, 70).value_or(0);
  // Just bit 1 is taken from the entity: a stored 129 becomes 128 when the polyline is opened, and
  // 128 becomes 129 when it is closed.
  long long wanted = (flags & ~1LL) | (e.isClosed() ? 1 : 0);
  patchInteger(r, 70, wanted, 0, head);
  // NaN equals no number, so a constant width without a group 43 is written even when it is 0.
  // With 0 as the fallback the tag would be left out and the polyline read back without a constant
  // width.
  if (e.hasConstantWidth()) patchDouble(r, 43, e.constantWidth(), std::nan(""), head);
  patchDouble(r, 38, e.elevation(), 0.0, head);
  patchVertices(r, e);
  patchNormal(r, e.normal());
}

void patchInsert(RecordEditor& r, const AcDbBlockReference& e) {
  std::string name = blockName(e);
  // A name that differs in letter case alone stays as the file spells it. A missing one goes ahead
  // of the insertion point.
  std::size_t i = r.find(2);
  if (i == npos)
    r.insertBefore(before(r.find(10), r.defEnd()), 2, TV::ofText(name));
  else if (strcasecmp(blockNameFromFile(r.text(i)).c_str(), name.c_str()) != 0)
    r.replace(i, TV::ofText(name));
  AcGeVector3d n = e.normal();
  patchPoint(
      r, 10, e.position(), r.defEnd(), [&](const AcGePoint3d& p) { return ocsToWorld(n, p); },
      [&](const AcGePoint3d& p) { return worldToOcs(n, p); });
  std::size_t afterPoint = after(r.find(30), after(r.find(20), r.defEnd()));
  AcGeScale3d s = e.scaleFactors();
  patchDouble(r, 41, s.sx, 1.0, afterPoint);
  patchDouble(r, 42, s.sy, 1.0, afterPoint);
  patchDouble(r, 43, s.sz, 1.0, afterPoint);
  patchDouble(r, 50, e.rotation(), 0.0, afterPoint, kDegToRad);
  patchNormal(r, n);
}

void patchText(RecordEditor& r, const AcDbText& e) {
  patchPoint(r, 10, e.position(), r.defEnd(), identity, identity);
  patchDouble(r, 40, e.height(), 0.0, r.defEnd());
  patchText(r, 1, e.textStringConst(), "", r.defEnd());
  patchDouble(r, 50, e.rotation(), 0.0, r.defEnd(), kDegToRad);
  if (e.hasAlignmentPoint())
    patchPoint(r, 11, e.alignmentPoint(), before(r.find(210), r.defEnd()), identity, identity);
  patchNormal(r, e.normal());
  if (const auto* a = AcDbAttribute::cast(&e)) patchText(r, 2, a->tagConst(), "", r.defEnd());
}

// MTEXT text longer than 250 bytes is stored as 3 chunks ahead of the final 1.
std::vector<std::string> mtextChunks(const std::string& s) {
  std::vector<std::string> chunks;
  std::size_t pos = 0;
  // 600 ASCII bytes give 250, 250 and 100; exactly 250 give one chunk. The tail is pushed after
  // the loop even when empty, so callers can use back().
  while (s.size() - pos > 250) {
    std::size_t n = 250;
    // A byte of the form 10xxxxxx continues a character, so the cut moves back to that character's
    // first byte: a two-byte character at offsets 249 and 250 makes n 249. The test n > 1 makes
    // each turn take at least one byte, so the outer loop ends on malformed text too.
    while (n > 1 && (static_cast<unsigned char>(s[pos + n]) & 0xC0) == 0x80)
      --n;  // whole UTF-8 sequences
    chunks.push_back(s.substr(pos, n));
    pos += n;
  }
  chunks.push_back(s.substr(pos));
  return chunks;
}

void patchMText(RecordEditor& r, const AcDbMText& e) {
  patchPoint(r, 10, e.location(), r.defEnd(), identity, identity);
  patchDouble(r, 40, e.textHeight(), 0.0, r.defEnd());
  std::string stored;
  std::vector<std::size_t> parts = r.findAll(3);
  for (std::size_t i : parts) stored += r.text(i);
  std::size_t last = r.find(1);
  if (last != npos) stored += r.text(last);
  // The joined text is compared, so a record split at other places than mtextChunks would choose
  // stays as it is while its text is the same.
  if (stored == e.contentsConst()) return;
  for (std::size_t i : parts) r.remove(i);
  std::vector<std::string> chunks = mtextChunks(e.contentsConst());
  std::size_t at = last != npos ? last : r.defEnd();
  for (std::size_t k = 0; k + 1 < chunks.size(); ++k) r.insertBefore(at, 3, TV::ofText(chunks[k]));
  if (last != npos)
    r.replace(last, TV::ofText(chunks.back()));
  else
    r.insertBefore(at, 1, TV::ofText(chunks.back()));
}

// An attribute has no branch of its own: it is also an AcDbText, and patchText deals with its tag.
void patchEntity(RecordEditor& r, const AcDbEntity& e) {
  patchCommon(r, e);
  if (const auto* x = AcDbLine::cast(&e))
    patchLine(r, *x);
  else if (const auto* x = AcDbPolyline::cast(&e))
    patchPolyline(r, *x);
  else if (const auto* x = AcDbArc::cast(&e))
    patchCircular(r, *x);
  else if (const auto* x = AcDbCircle::cast(&e))
    patchCircular(r, *x);
  else if (const auto* x = AcDbEllipse::cast(&e))
    patchEllipse(r, *x);
  else if (const auto* x = AcDbBlockReference::cast(&e))
    patchInsert(r, *x);
  else if (const auto* x = AcDbPoint::cast(&e))
    patchPoint(r, 10, x->position(), r.defEnd(), identity, identity);
  else if (const auto* x = AcDbText::cast(&e))
    patchText(r, *x);
  else if (const auto* x = AcDbMText::cast(&e))
    patchMText(r, *x);
  else if (const auto* x = AcDbUnmodelledEntity::cast(&e))
    patchTranslatedRecord(r, *x);
}

void patchTableRecord(RecordEditor& r, const AcDbSymbolTableRecord& rec) {
  std::string_view type = trimBlanks(r.text(0));
  // The record's own type decides, not the object's: a block's name also stands in its BLOCK
  // record, in groups 2 and 3, where the base point is kept. Missing name groups are not added
  // there.
  if (type == "BLOCK") {
    for (int code : {2, 3}) {
      std::size_t i = r.find(code);
      if (i != npos && blockNameFromFile(r.text(i)) != rec.getNameConst())
        r.replace(i, TV::ofText(rec.getNameConst()));
    }
    if (const auto* btr = AcDbBlockTableRecord::cast(&rec))
      patchPoint(r, 10, btr->origin(), r.defEnd(), identity, identity);
    return;
  }
  patchText(r, 2, rec.getNameConst(), "", r.defEnd());
  if (const auto* layer = AcDbLayerTableRecord::cast(&rec)) {
    long long stored = findInteger(r, 62).value_or(7);
    // Colour and visibility share group 62, so a change to either writes it: colour 5 turned off
    // becomes -5, which readTableRecord reads as an off layer.
    if (layerColorFromFile(stored) != layer->color() || (stored < 0) != layer->isOff()) {
      long long index = layer->color().colorIndex();
      patchInteger(r, 62, layer->isOff() ? -index : index, 7, r.defEnd());
    }
    patchText(r, 6, layer->linetypeName(), "Continuous", r.defEnd());
    std::size_t colourAt = r.find(62);
    patchInteger(r, 70, layer->flags(), 0, colourAt != npos ? colourAt : r.defEnd());
  }
}

// --- whole records ---------------------------------------------------------------

struct Out {
  std::string& out;
  const TagStyle& style;
  void operator()(int code, TV v) { appendTag(out, style, code, v); }
  void text(int code, std::string_view s) { appendTag(out, style, code, TV::ofText(s)); }
  void real(int code, double d) { appendTag(out, style, code, TV::ofDouble(d)); }
  void integer(int code, long long i) { appendTag(out, style, code, TV::ofInteger(i)); }
  // Code 10 gives groups 10, 20 and 30; 210 gives 210, 220 and 230.
  void point(int code, const AcGePoint3d& p) {
    real(code, p.x);
    real(code + 10, p.y);
    real(code + 20, p.z);
  }
  void normal(const AcGeVector3d& n) {
    if (n.x != 0.0 || n.y != 0.0 || n.z != 1.0) point(210, AcGePoint3d(n.x, n.y, n.z));
  }
};

void renderHead(Out& o, const Document& doc, const AcDbObject& obj, std::string_view type,
                std::uint64_t ownerHandle) {
  o.text(0, type);
  o.text(5, obj.handle().asText());
  if (doc.hasSubclassMarkers()) {
    o.text(330, AcDbHandle(ownerHandle).asText());
  }
}

void renderEntityHead(Out& o, const Document& doc, const AcDbEntity& e, std::uint64_t ownerHandle,
                      bool paperSpace) {
  renderHead(o, doc, e, e.dxfName(), ownerHandle);
  if (doc.hasSubclassMarkers()) o.text(100, "AcDbEntity");
  if (paperSpace) o.integer(67, 1);
  o.text(8, e.layerName());
  if (!sameSymbolName(e.linetypeName(), "ByLayer")) o.text(6, e.linetypeName());
  if (!e.color().isByLayer()) o.integer(62, e.color().colorIndex());
}

void marker(Out& o, const Document& doc, const char* name) {
  if (doc.hasSubclassMarkers()) o.text(100, name);
}

void renderTextBody(Out& o, const Document& doc, const AcDbText& e) {
  marker(o, doc, "AcDbText");
  o.point(10, e.position());
  o.real(40, e.height());
  o.text(1, e.textStringConst());
  if (e.rotation() != 0.0) o.real(50, e.rotation() * kRadToDeg);
  if (e.hasAlignmentPoint()) o.point(11, e.alignmentPoint());
  o.normal(e.normal());
}

bool renderEntityBody(Out& o, const Document& doc, const AcDbEntity& ent) {
  if (const auto* e = AcDbLine::cast(&ent)) {
    marker(o, doc, "AcDbLine");
    if (e->thickness() != 0.0) o.real(39, e->thickness());
    o.point(10, e->startPoint());
    o.point(11, e->endPoint());
    o.normal(e->normal());
  } else if (const auto* e = AcDbPolyline::cast(&ent)) {
    marker(o, doc, "AcDbPolyline");
    o.integer(90, e->numVerts());
    o.integer(70, e->isClosed() ? 1 : 0);
    if (e->hasConstantWidth()) o.real(43, e->constantWidth());
    if (e->elevation() != 0.0) o.real(38, e->elevation());
    double w0 = e->hasConstantWidth() ? e->constantWidth() : 0.0;
    for (const StoredVertex& v : storedVerticesOf(*e)) {
      o.real(10, v.point.x);
      o.real(20, v.point.y);
      // With constant width 0.5, a vertex of 0.5 and 0.5 gets no width groups, since readVertices
      // fills in the constant; one of 0.5 and 0.8 gets both.
      if (v.startWidth != w0 || v.endWidth != w0) {
        o.real(40, v.startWidth);
        o.real(41, v.endWidth);
      }
      if (v.bulge != 0.0) o.real(42, v.bulge);
    }
    o.normal(e->normal());
  } else if (AcDbCircle::cast(&ent) != nullptr || AcDbArc::cast(&ent) != nullptr) {
    const auto* c = AcDbCircle::cast(&ent);
    const auto* a = AcDbArc::cast(&ent);
    AcGeVector3d n = c ? c->normal() : a->normal();
    marker(o, doc, "AcDbCircle");
    // The reverse of readCircular: the world centre goes back to the normal's own coordinate
    // system.
    o.point(10, worldToOcs(n, c ? c->center() : a->center()));
    o.real(40, c ? c->radius() : a->radius());
    o.normal(n);
    if (a != nullptr) {
      marker(o, doc, "AcDbArc");
      o.real(50, a->startAngle() * kRadToDeg);
      o.real(51, a->endAngle() * kRadToDeg);
    }
  } else if (const auto* e = AcDbEllipse::cast(&ent)) {
    marker(o, doc, "AcDbEllipse");
    o.point(10, e->center());
    AcGeVector3d m = e->majorAxis();
    o.point(11, AcGePoint3d(m.x, m.y, m.z));
    AcGeVector3d n = e->normal();
    o.point(210, AcGePoint3d(n.x, n.y, n.z));
    o.real(40, e->radiusRatio());
    o.real(41, e->startParam());
    o.real(42, e->endParam());
  } else if (const auto* e = AcDbBlockReference::cast(&ent)) {
    marker(o, doc, "AcDbBlockReference");
    // Announces the ATTRIB records and the SEQEND that renderNewObject appends; both places test
    // attributeIds and must go on agreeing.
    if (!e->attributeIds().empty()) o.integer(66, 1);
    o.text(2, blockName(*e));
    o.point(10, worldToOcs(e->normal(), e->position()));
    AcGeScale3d s = e->scaleFactors();
    if (s.sx != 1.0) o.real(41, s.sx);
    if (s.sy != 1.0) o.real(42, s.sy);
    if (s.sz != 1.0) o.real(43, s.sz);
    if (e->rotation() != 0.0) o.real(50, e->rotation() * kRadToDeg);
    o.normal(e->normal());
  } else if (const auto* e = AcDbPoint::cast(&ent)) {
    marker(o, doc, "AcDbPoint");
    o.point(10, e->position());
  } else if (const auto* e = AcDbAttribute::cast(&ent)) {
    // Attributes are tested before AcDbText, which would match them too and lose the tag.
    renderTextBody(o, doc, *e);
    marker(o, doc, "AcDbAttribute");
    o.text(2, e->tagConst());
    o.integer(70, 0);
  } else if (const auto* e = AcDbText::cast(&ent)) {
    renderTextBody(o, doc, *e);
    marker(o, doc, "AcDbText");
  } else if (const auto* e = AcDbMText::cast(&ent)) {
    marker(o, doc, "AcDbMText");
    o.point(10, e->location());
    o.real(40, e->textHeight());
    std::vector<std::string> chunks = mtextChunks(e->contentsConst());
    for (std::size_t k = 0; k + 1 < chunks.size(); ++k) o.text(3, chunks[k]);
    o.text(1, chunks.back());
  } else {
    return false;
  }
  return true;
}

bool renderEntity(std::string& out, const TagStyle& style, const Document& doc, const AcDbEntity& e,
                  std::uint64_t ownerHandle, bool paperSpace) {
  // Built apart so that `out` stays untouched when the body cannot be written.
  std::string body;
  Out o{body, style};
  renderEntityHead(o, doc, e, ownerHandle, paperSpace);
  if (!renderEntityBody(o, doc, e)) return false;
  for (const XDataEntry& x : e.xDataEntries()) appendXDataEntry(body, style, x);
  out += body;
  return true;
}

}  // namespace

// Without ownRecord the handle and extended data stay as the record has them; without body the
// object's other values are not compared.
void patchObjectRecord(RecordEditor& r, const AcDbObject& obj, bool ownRecord, bool body) {
  if (ownRecord) patchHandle(r, obj);
  if (body) {
    if (const auto* e = AcDbEntity::cast(&obj))
      patchEntity(r, *e);
    else if (const auto* t = AcDbSymbolTableRecord::cast(&obj))
      patchTableRecord(r, *t);
  }
  if (ownRecord) patchXData(r, obj);
}

bool renderNewObject(std::string& out, const TagStyle& style, const Document& doc,
                     const AcDbObject& obj, std::uint64_t ownerHandle, std::uint64_t seqendHandle) {
  HostPeek peek(&obj);
  if (const auto* app = AcDbRegAppTableRecord::cast(&obj)) {
    Out o{out, style};
    renderHead(o, doc, obj, "APPID", ownerHandle);
    marker(o, doc, "AcDbSymbolTableRecord");
    marker(o, doc, "AcDbRegAppTableRecord");
    o.text(2, app->getNameConst());
    o.integer(70, 0);
    for (const XDataEntry& x : obj.xDataEntries()) appendXDataEntry(out, style, x);
    return true;
  }
  const auto* e = AcDbEntity::cast(&obj);
  if (e == nullptr) return false;
  AcDbDatabase* db = obj.database();
  // Without a database the entity counts as outside paper space, and group 67 is left out.
  bool paper = db != nullptr && obj.ownerId() == db->paperSpaceId();
  // An insert, its attributes and the closing SEQEND gather here, so that `out` receives them
  // together at the end.
  std::string whole;
  if (!renderEntity(whole, style, doc, *e, ownerHandle, paper)) return false;
  if (const auto* ref = AcDbBlockReference::cast(e);
      ref != nullptr && !ref->attributeIds().empty()) {
    for (AcDbObjectId id : ref->attributeIds()) {
      const auto* attr = AcDbEntity::cast(dbObjectOf(id));
      // Erased attributes are skipped. The others belong to the insert, so its handle is passed as
      // their owner handle.
      if (attr == nullptr || attr->isErased()) continue;
      HostPeek attrPeek(attr);
      renderEntity(whole, style, doc, *attr, obj.handle().value(), paper);
    }
    // SEQEND ends the attribute list and is written even when the attributes were all erased,
    // because group 66 has announced it. seqendHandle is used in this case alone.
    Out o{whole, style};
    o.text(0, "SEQEND");
    o.text(5, AcDbHandle(seqendHandle).asText());
    if (doc.hasSubclassMarkers()) {
      o.text(330, obj.handle().asText());
      o.text(100, "AcDbEntity");
    }
    o.text(8, e->layerName());
  }
  out += whole;
  return true;
}

}  // namespace dxf
