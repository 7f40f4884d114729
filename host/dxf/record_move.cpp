#include "host/dxf/record_move.h"

#include <unordered_map>

#include "host/db/block.h"
#include "host/db/database.h"
#include "host/db/db_internal.h"
#include "host/db/shapes.h"
#include "host/dxf/coordinate_groups.h"
#include "host/dxf/fields.h"

namespace dxf {

namespace {

// A dimension in a dimension's block is followed once more; nothing in a
// drawing nests deeper than that.
constexpr int kMaxCompanionDepth = 3;

const Document* documentOf(const AcDbEntity& e, std::shared_ptr<Document>& keep) {
  if (e.database() == nullptr || e.sourceRecord() == nullptr) return nullptr;
  keep = e.database()->sourceDocument();
  return keep.get();
}

const AcDbUnmodelledEntity* parentPolyline(const AcDbUnmodelledEntity& e) {
  const auto* p = AcDbUnmodelledEntity::cast(dbObjectOf(e.ownerId()));
  return p != nullptr && std::string_view(p->dxfName()) == "POLYLINE" ? p : nullptr;
}

std::string refusalAt(const AcDbUnmodelledEntity& e, const AcGeVector3d& d, int depth);

// The block an entity of a kind drawn through one names, when it is not a
// layout's or the entity's owner; null otherwise.
AcDbObjectId drawnBlockOf(const AcDbUnmodelledEntity& e, const RecordEditor& r, int code) {
  AcDbDatabase* db = e.database();
  std::optional<std::string_view> name = findText(r, code);
  AcDbObjectId block = name ? db->blockTableRecordId(std::string(*name).c_str()) : AcDbObjectId();
  if (block == e.ownerId() || block == db->modelSpaceId() || block == db->paperSpaceId()) return {};
  return block;
}

// How many entities are drawn through each block, by its slot: a block two
// dimensions share cannot move with one of them. Counted once per drawing
// as read (these records do not change, and commands make no such entity).
// (Held by a weak pointer: a later drawing may be read to the same address.)
const std::unordered_map<std::uint32_t, int>& drawnBlockUsers(
    AcDbDatabase& db, const std::shared_ptr<Document>& doc) {
  static std::weak_ptr<Document> counted;
  static std::unordered_map<std::uint32_t, int> users;
  if (!counted.expired() && counted.lock() == doc) return users;
  users.clear();
  counted = doc;
  RecordEditor r(*doc);
  for (const char* type : {"DIMENSION", "ARC_DIMENSION", "LARGE_RADIAL_DIMENSION", "ACAD_TABLE"}) {
    for (AcDbObjectId id : dbEntitiesOfType(db, type)) {
      const auto* u = AcDbUnmodelledEntity::cast(dbObjectOf(id));
      if (u == nullptr || u->sourceRecord() == nullptr) continue;
      r.reset(*u->sourceRecord());
      AcDbObjectId block = drawnBlockOf(*u, r, drawnBlockGroup(type));
      if (!block.isNull()) ++users[block.slot()];
    }
  }
  return users;
}

std::string companionRefusal(AcDbObjectId id, const AcGeVector3d& d, int depth) {
  const auto* u = AcDbUnmodelledEntity::cast(dbObjectOf(id));
  if (u == nullptr) return {};  // a modelled entity always takes a translation
  if (depth >= kMaxCompanionDepth) return "its drawn block nests too deep";
  std::string why = refusalAt(*u, d, depth + 1);
  return why.empty() ? why : std::string(u->dxfName()) + " " + u->handle().asText() + ": " + why;
}

std::string refusalAt(const AcDbUnmodelledEntity& e, const AcGeVector3d& d, int depth) {
  HostPeek peek(&e);
  RecordFrame frame;
  if (!recordFrameOf(e, frame)) return "it has no drawing record to move";
  if (const char* why = untranslatableReason(frame.kind)) return why;
  std::shared_ptr<Document> keep;
  const Document* doc = documentOf(e, keep);
  RecordEditor r(*doc, *e.sourceRecord());
  std::string why;
  if (!translateRecord(r, frame.kind, frame.normal, e.shift() + d, why)) return why;
  if (int code = drawnBlockGroup(frame.kind)) {
    std::optional<std::string_view> name = findText(r, code);
    AcDbObjectId named =
        name ? e.database()->blockTableRecordId(std::string(*name).c_str()) : AcDbObjectId();
    AcDbObjectId block = drawnBlockOf(e, r, code);
    if (block.isNull() && !named.isNull()) return "it is drawn through a layout's block";
    const auto& users = drawnBlockUsers(*e.database(), keep);
    auto it = block.isNull() ? users.end() : users.find(block.slot());
    if (it != users.end() && it->second > 1)
      return "the block it is drawn through is drawn by another entity too";
  }
  for (AcDbObjectId id : companionsOf(e)) {
    std::string inner = companionRefusal(id, d, depth);
    if (!inner.empty()) return inner;
  }
  return {};
}

}  // namespace

bool recordFrameOf(const AcDbUnmodelledEntity& e, RecordFrame& frame) {
  std::shared_ptr<Document> keep;
  const Document* doc = documentOf(e, keep);
  if (doc == nullptr) return false;
  RecordEditor r(*doc, *e.sourceRecord());
  std::string_view type = e.dxfName();
  frame.normal = readerNormal(r);
  long long own = findInteger(r, 70).value_or(0);
  if (type == "VERTEX") {
    const AcDbUnmodelledEntity* parent = parentPolyline(e);
    if (parent == nullptr || parent->sourceRecord() == nullptr) {
      frame.kind = "VERTEX";  // a vertex of no polyline: the table knows no such record
      return true;
    }
    HostPeek peek(parent);
    RecordEditor p(*doc, *parent->sourceRecord());
    frame.normal = readerNormal(p);
    frame.kind = coordinateKind(type, findInteger(p, 70).value_or(0), own);
    return true;
  }
  frame.kind = coordinateKind(type, own);
  return true;
}

std::vector<AcDbObjectId> companionsOf(const AcDbUnmodelledEntity& e) {
  std::vector<AcDbObjectId> out;
  std::shared_ptr<Document> keep;
  const Document* doc = documentOf(e, keep);
  if (doc == nullptr) return out;
  std::string_view type = e.dxfName();
  AcDbDatabase* db = e.database();
  if (type == "POLYLINE") {
    // Its VERTEX and SEQEND records follow it, their objects owned by it.
    std::size_t at = static_cast<std::size_t>(e.sourceRecord() - doc->records.data());
    for (std::size_t i = at + 1; i < doc->records.size(); ++i) {
      const EntityRecord& rec = doc->records[i];
      const AcDbObject* obj = rec.role == RecordRole::kObject ? db->objectAt(rec.slot) : nullptr;
      if (obj == nullptr || obj->ownerId() != e.objectId()) break;
      if (!obj->isErased()) out.push_back(obj->objectId());
    }
    return out;
  }
  int code = drawnBlockGroup(type);
  if (code == 0) return out;
  RecordEditor r(*doc, *e.sourceRecord());
  AcDbObjectId block = drawnBlockOf(e, r, code);
  if (block.isNull()) return out;
  const auto* btr = AcDbBlockTableRecord::cast(dbObjectOf(block));
  if (btr == nullptr) return out;
  for (AcDbObjectId id : btr->entityIds()) {
    const AcDbObject* obj = dbObjectOf(id);
    if (obj != nullptr && !obj->isErased()) out.push_back(id);
  }
  return out;
}

std::string translationRefusal(const AcDbUnmodelledEntity& e, const AcGeVector3d& d) {
  return refusalAt(e, d, 0);
}

void patchTranslatedRecord(RecordEditor& r, const AcDbUnmodelledEntity& e) {
  AcGeVector3d d = e.shift();
  if (d.x == 0.0 && d.y == 0.0 && d.z == 0.0) return;
  RecordFrame frame;
  if (!recordFrameOf(e, frame)) return;
  std::string why;  // checked when it was moved
  translateRecord(r, frame.kind, frame.normal, d, why);
}

}  // namespace dxf

// --- AcDbUnmodelledEntity's translation -----------------------------------------

Acad::ErrorStatus AcDbUnmodelledEntity::transformBy(const AcGeMatrix3d& xform) {
  assertWriteEnabled();
  if (!isTranslationOnly(xform) || !dxf::translationRefusal(*this, xform.translation()).empty())
    return Acad::eNotApplicable;
  // The companions are all opened first, so that either all of them move or none.
  std::vector<AcDbEntity*> opened;
  Acad::ErrorStatus es = Acad::eOk;
  for (AcDbObjectId id : dxf::companionsOf(*this)) {
    AcDbEntity* ent = nullptr;
    es = acdbOpenAcDbEntity(ent, id, AcDb::kForWrite);
    if (es != Acad::eOk) break;
    opened.push_back(ent);
  }
  for (AcDbEntity* ent : opened) {
    if (es == Acad::eOk) ent->transformBy(xform);
    ent->close();
  }
  if (es != Acad::eOk) return es;
  mShift = mShift + xform.translation();
  return Acad::eOk;
}
