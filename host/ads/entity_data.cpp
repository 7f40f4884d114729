// acdbEntGetX: an entity's definition data as a result-buffer list, in the
// platform's group order, with the XData of the applications asked for.
#include <cctype>
#include <string>

#include "host/ads/ads_internal.h"
#include "host/db/db_internal.h"
#include "host/host_internal.h"

namespace {

struct Chain {
  resbuf* head = nullptr;
  resbuf* tail = nullptr;
  void text(short code, const char* s) { rbAppendString(head, tail, code, s); }
  void point(short code, const AcGePoint3d& p) { rbAppendPoint(head, tail, code, p.x, p.y, p.z); }
  void vector(short code, const AcGeVector3d& v) { rbAppendPoint(head, tail, code, v.x, v.y, v.z); }
  void real(short code, double v) { rbAppend(head, tail, code)->resval.rreal = v; }
  void shortInt(short code, long v) {
    rbAppend(head, tail, code)->resval.rint = static_cast<short>(v);
  }
  void longInt(short code, long v) { rbAppend(head, tail, code)->resval.rlong = v; }
  void name(short code, AcDbObjectId id) {
    resbuf* rb = rbAppend(head, tail, code);
    if (!adsNameFromId(id, rb->resval.rlname)) rb->resval.rlname[0] = rb->resval.rlname[1] = 0;
  }
  void splice(resbuf* list) {
    if (!list) return;
    if (tail)
      tail->rbnext = list;
    else
      head = list;
    for (tail = list; tail->rbnext;) tail = tail->rbnext;
  }
};

bool equalsNoCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && !b[i];
}

void appendCurveData(Chain& c, const AcDbEntity& e) {
  if (auto* line = AcDbLine::cast(&e)) {
    c.text(100, "AcDbLine");
    c.point(10, line->startPoint());
    c.point(11, line->endPoint());
  } else if (auto* pl = AcDbPolyline::cast(&e)) {
    c.text(100, "AcDbPolyline");
    c.longInt(90, static_cast<long>(pl->numVerts()));
    c.shortInt(70, pl->isClosed() ? 1 : 0);
    c.real(43, pl->constantWidth());
    c.real(38, pl->elevation());
    for (std::size_t i = 0; i < pl->vertices().size(); ++i) {
      const AcDbPolyline::Vertex& v = pl->vertices()[i];
      AcDbPolyline::Widths w = pl->widthsAt(i);
      rbAppendPoint(c.head, c.tail, 10, v.point.x, v.point.y, 0.0);
      c.real(40, w.start);
      c.real(41, w.end);
      c.real(42, v.bulge);
    }
  } else if (auto* arc = AcDbArc::cast(&e)) {
    c.text(100, "AcDbCircle");
    c.point(10, arc->center());
    c.real(40, arc->radius());
    c.text(100, "AcDbArc");
    c.real(50, arc->startAngle());
    c.real(51, arc->endAngle());
  } else if (auto* circle = AcDbCircle::cast(&e)) {
    c.text(100, "AcDbCircle");
    c.point(10, circle->center());
    c.real(40, circle->radius());
  } else if (auto* ell = AcDbEllipse::cast(&e)) {
    c.text(100, "AcDbEllipse");
    c.point(10, ell->center());
    c.vector(11, ell->majorAxis());
    c.real(40, ell->radiusRatio());
    c.real(41, ell->startParam());
    c.real(42, ell->endParam());
  }
}

void appendOtherData(Chain& c, const AcDbEntity& e) {
  if (auto* ref = AcDbBlockReference::cast(&e)) {
    c.text(100, "AcDbBlockReference");
    if (!ref->attributeIds().empty()) c.shortInt(66, 1);
    auto* btr = AcDbBlockTableRecord::cast(peekObject(ref->blockTableRecord()));
    c.text(2, btr ? btr->getNameConst() : "");
    c.point(10, ref->position());
    AcGeScale3d s = ref->scaleFactors();
    c.real(41, s.sx);
    c.real(42, s.sy);
    c.real(43, s.sz);
    c.real(50, ref->rotation());
  } else if (auto* pt = AcDbPoint::cast(&e)) {
    c.text(100, "AcDbPoint");
    c.point(10, pt->position());
  } else if (auto* text = AcDbText::cast(&e)) {
    c.text(100, "AcDbText");
    c.point(10, text->position());
    c.real(40, text->height());
    c.text(1, text->textStringConst());
    c.real(50, text->rotation());
    c.point(11, text->alignmentPoint());
    if (auto* att = AcDbAttribute::cast(&e)) {
      c.text(100, "AcDbAttribute");
      c.text(2, att->tagConst());
    }
  } else if (auto* mt = AcDbMText::cast(&e)) {
    c.text(100, "AcDbMText");
    c.point(10, mt->location());
    c.real(40, mt->textHeight());
    c.text(1, mt->contentsConst());
  }
}

// The groups common to every entity, then its type data.
void appendDefinition(Chain& c, const AcDbEntity& e, ads_name ent) {
  rbAppend(c.head, c.tail, -1)->resval.rlname[0] = ent[0];
  c.tail->resval.rlname[1] = ent[1];
  c.text(0, e.dxfName());
  c.name(330, e.ownerId());
  c.text(5, e.handle().asText().c_str());
  c.text(100, "AcDbEntity");
  c.text(8, e.layerName().c_str());
  if (!equalsNoCase(e.linetypeName(), "ByLayer")) c.text(6, e.linetypeName().c_str());
  if (!e.color().isByLayer()) c.shortInt(62, e.color().colorIndex());
  appendCurveData(c, e);
  appendOtherData(c, e);
}

// One -3, then each matching application's run in the order the object
// stores them. Applications are matched by pattern against the names on the
// object, which are registered names (setXData refuses any other).
void appendXData(Chain& c, const AcDbEntity& e, const resbuf* apps) {
  bool opened = false;
  for (const XDataEntry& entry : e.xDataEntries()) {
    bool wanted = false;
    for (const resbuf* a = apps; a && !wanted; a = a->rbnext)
      wanted = rbValueKind(a->restype) == RbValueKind::kString && a->resval.rstring &&
               wcMatch(entry.app, a->resval.rstring);
    if (!wanted || e.database()->regAppId(entry.app.c_str()).isNull()) continue;
    resbuf* run = e.xData(entry.app.c_str());
    if (!run) continue;
    if (!opened) rbAppend(c.head, c.tail, -3);
    opened = true;
    c.splice(run);
  }
}

// The object is read in place (HostPeek), without an open of its own: it
// neither counts as an open nor meets an injected open fault, and a module
// may hold it open for read meanwhile. An object open for write is being
// changed, so it is refused (nullptr), as an open for read would be.
resbuf* entityData(const ads_name ent, const resbuf* apps) {
  ads_name name = {ent ? ent[0] : 0, ent ? ent[1] : 0};
  auto* e = AcDbEntity::cast(peekObject(adsNameToId(name)));
  if (!e || e->isErased() || e->isWriteEnabled()) return nullptr;
  HostPeek peek(e);
  Chain c;
  appendDefinition(c, *e, name);
  if (apps) appendXData(c, *e, apps);
  return c.head;
}

}  // namespace

resbuf* entityDefinitionData(const AcDbEntity& entity) {
  ads_name name = {0, 0};
  adsNameFromId(entity.objectId(), name);
  HostPeek peek(&entity);
  Chain c;
  appendDefinition(c, entity, name);
  return c.head;
}

resbuf* acdbEntGetX(const ads_name ent, const resbuf* apps) {
  if (hostFaultFires(HostFaultKind::kXDataRead)) return nullptr;
  return entityData(ent, apps);
}

resbuf* acdbEntGet(const ads_name ent) { return entityData(ent, nullptr); }
