/*
 * Builds a new entity or symbol table record, owned by no database yet, from the tags of one
 * record. readEntity picks a reader by the record's type; the reader puts defaults in place of
 * missing groups and hands the values to the setters. When a setter refuses, the half-built entity
 * is deleted and readEntity carries the record as an AcDbUnmodelledEntity. A wrong LWPOLYLINE
 * vertex count is the exception and comes back as an error. The defaults here must agree with
 * those the patch functions of entity_write.cpp compare against, or a save could change records
 * that nobody edited.
 */
#include "host/dxf/entity_read.h"

#include <type_traits>

#include "host/dxf/fields.h"

namespace dxf {

namespace {

using Es = Acad::ErrorStatus;

AcGeVector3d readNormal(const RecordEditor& r) { return readerNormal(r); }

std::string textOf(const RecordEditor& r, int code, std::string_view absent = "") {
  return std::string(findText(r, code).value_or(absent));
}

// Each reader returns null when a value does not suit the modelled kind (a
// zero radius, a zero normal): the record is then carried unmodelled.
AcDbEntity* readLine(const RecordEditor& r) {
  auto* e = new AcDbLine(findPoint(r, 10).value_or(AcGePoint3d()),
                         findPoint(r, 11).value_or(AcGePoint3d()));
  if (e->setNormal(readNormal(r)) != Es::eOk ||
      e->setThickness(findDouble(r, 39).value_or(0.0)) != Es::eOk) {
    delete e;
    return nullptr;
  }
  return e;
}

AcDbEntity* readPoint(const RecordEditor& r) {
  return new AcDbPoint(findPoint(r, 10).value_or(AcGePoint3d()));
}

// Serves CIRCLE and ARC. A missing group 40 gives radius 0, which the setter refuses, so such a
// record ends up unmodelled.
template <class T>
AcDbEntity* readCircular(const RecordEditor& r) {
  auto* e = new T();
  AcGeVector3d n = readNormal(r);
  // The order matters: && stops at the first refusal, so a zero normal is turned down before
  // ocsToWorld works with it. The file holds the centre in the coordinate system that belongs to
  // the normal, the entity holds it in world coordinates.
  bool ok = e->setNormal(n) == Es::eOk &&
            e->setCenter(ocsToWorld(n, findPoint(r, 10).value_or(AcGePoint3d()))) == Es::eOk &&
            e->setRadius(findDouble(r, 40).value_or(0.0)) == Es::eOk;
  if constexpr (std::is_same_v<T, AcDbArc>) {
    // Degrees in the file, radians in the entity: a stored 90 becomes about 1.5708.
    ok = ok && e->setStartAngle(findDouble(r, 50).value_or(0.0) * kDegToRad) == Es::eOk &&
         e->setEndAngle(findDouble(r, 51).value_or(0.0) * kDegToRad) == Es::eOk;
  }
  if (!ok) {
    delete e;
    return nullptr;
  }
  return e;
}

// The defaults make a full ellipse: axis (1,0,0), ratio 1, parameters from 0 to 2 pi. Unlike arc
// angles, groups 41 and 42 are not converted from degrees, and the centre does not go through
// ocsToWorld.
AcDbEntity* readEllipse(const RecordEditor& r) {
  AcGePoint3d major = findPoint(r, 11).value_or(AcGePoint3d(1, 0, 0));
  return new AcDbEllipse(findPoint(r, 10).value_or(AcGePoint3d()), readNormal(r),
                         AcGeVector3d(major.x, major.y, major.z), findDouble(r, 40).value_or(1.0),
                         findDouble(r, 41).value_or(0.0),
                         findDouble(r, 42).value_or(6.28318530717958647692));
}

AcDbEntity* readPolyline(const RecordEditor& r, ScanError& error) {
  std::size_t countAt = r.find(90);
  long long count = findInteger(r, 90).value_or(0);
  // Counted, and the vertices' room made at once: no vector grown one at a
  // time (a 10 MB round trip: 721 -> 701 M instructions).
  std::size_t found = 0;
  for (std::size_t i = r.find(10); i != npos; i = r.find(10, i + 1)) ++found;
  // Never reserve from the stored count: it is checked against the vertices first.
  if (static_cast<long long>(found) != count) {
    // The error points at the count tag, or at the record's first tag when there is no group 90. A
    // missing count reads as 0, so a record with neither count nor vertices passes. A stored 4
    // with three group 10 tags gives "4 vertices (group 90) in LWPOLYLINE, found 3".
    const Tag& t = r.tags()[countAt != npos ? countAt : 0];
    error.offset = t.begin;
    error.line = r.doc().encoding == Encoding::kAscii ? lineAt(r.doc(), t.begin) : 0;
    error.expected = std::to_string(count) + " vertices (group 90) in LWPOLYLINE, found " +
                     std::to_string(found);
    return nullptr;
  }
  auto* e = new AcDbPolyline();
  std::optional<double> width = findDouble(r, 43);
  if ((width && e->setConstantWidth(*width) != Es::eOk) || e->setNormal(readNormal(r)) != Es::eOk) {
    // error is left empty here, which tells readEntity to fall back to an unmodelled entity and
    // not to fail the read.
    delete e;
    return nullptr;
  }
  // Bit 1 means closed. The other bits are not taken into the entity; patchPolyline keeps them
  // from the record.
  e->setClosed((findInteger(r, 70).value_or(0) & 1) != 0);
  e->setElevation(findDouble(r, 38).value_or(0.0));
  std::vector<StoredVertex> verts = readVertices(r, width.has_value(), width.value_or(0.0), found);
  for (unsigned i = 0; i < verts.size(); ++i) {
    const StoredVertex& v = verts[i];
    e->addVertexAt(i, v.point, v.bulge, v.startWidth, v.endWidth);
  }
  return e;
}

AcDbEntity* readInsert(const RecordEditor& r, const BlockLookup& blocks) {
  auto* e = new AcDbBlockReference();
  AcGeVector3d n = readNormal(r);
  AcDbObjectId block = blocks(blockNameFromFile(findText(r, 2).value_or("")));
  bool ok = !block.isNull() && e->setBlockTableRecord(block) == Es::eOk &&
            e->setNormal(n) == Es::eOk &&
            e->setPosition(ocsToWorld(n, findPoint(r, 10).value_or(AcGePoint3d()))) == Es::eOk &&
            e->setRotation(findDouble(r, 50).value_or(0.0) * kDegToRad) == Es::eOk;
  if (!ok) {
    delete e;
    return nullptr;
  }
  // Files hold zero scale factors, which the setter refuses; a translation
  // of such a reference is still well defined.
  e->loadScaleFactors(AcGeScale3d(findDouble(r, 41).value_or(1.0), findDouble(r, 42).value_or(1.0),
                                  findDouble(r, 43).value_or(1.0)));
  return e;
}

bool readTextInto(const RecordEditor& r, AcDbText& e) {
  bool ok = e.setNormal(readNormal(r)) == Es::eOk &&
            e.setPosition(findPoint(r, 10).value_or(AcGePoint3d())) == Es::eOk &&
            e.setHeight(findDouble(r, 40).value_or(0.0)) == Es::eOk &&
            e.setRotation(findDouble(r, 50).value_or(0.0) * kDegToRad) == Es::eOk &&
            e.setTextString(textOf(r, 1).c_str()) == Es::eOk;
  // The alignment point stays unset without group 11; the writer asks hasAlignmentPoint before it
  // writes one.
  if (ok && r.find(11) != npos) ok = e.setAlignmentPoint(*findPoint(r, 11)) == Es::eOk;
  return ok;
}

template <class T>
AcDbEntity* readText(const RecordEditor& r) {
  auto* e = new T();
  bool ok = readTextInto(r, *e);
  if constexpr (std::is_same_v<T, AcDbAttribute>)
    ok = ok && e->setTag(textOf(r, 2).c_str()) == Es::eOk;
  if (!ok) {
    delete e;
    return nullptr;
  }
  return e;
}

AcDbEntity* readMText(const RecordEditor& r) {
  auto* e = new AcDbMText();
  std::string contents;
  // Group 3 chunks come ahead of the last piece in group 1: "AB", "CD" and then "E" give "ABCDE".
  // mtextChunks in entity_write.cpp makes the split.
  for (std::size_t i : r.findAll(3)) contents += r.text(i);
  contents += textOf(r, 1);
  bool ok = e->setLocation(findPoint(r, 10).value_or(AcGePoint3d())) == Es::eOk &&
            e->setTextHeight(findDouble(r, 40).value_or(0.0)) == Es::eOk &&
            e->setContents(contents.c_str()) == Es::eOk;
  if (!ok) {
    delete e;
    return nullptr;
  }
  return e;
}

}  // namespace

std::vector<StoredVertex> storedVerticesOf(const AcDbPolyline& e) {
  std::vector<StoredVertex> out;
  out.reserve(e.vertices().size());
  for (std::size_t i = 0; i < e.vertices().size(); ++i) {
    const AcDbPolyline::Vertex& v = e.vertices()[i];
    AcDbPolyline::Widths w = e.widthsAt(i);
    out.push_back(StoredVertex{v.point, v.bulge, w.start, w.end});
  }
  return out;
}

std::vector<StoredVertex> readVertices(const RecordEditor& r, bool hasConstantWidth,
                                       double constantWidth, std::size_t expected) {
  std::vector<StoredVertex> verts;
  verts.reserve(expected);
  double w0 = hasConstantWidth ? constantWidth : 0.0;
  // Group 10 opens a vertex and the groups after it fill in the last one opened; the scan starts
  // at the first 10, so back() has a vertex to work on. With constant width 0.5, a vertex without
  // 40 and 41 gets 0.5 for both.
  for (std::size_t i = r.find(10); i != npos && i < r.defEnd(); ++i) {
    int code = r.tags()[i].code;
    double d = 0.0;
    if (code != 10 && code != 20 && code != 40 && code != 41 && code != 42) continue;
    r.number(i, d);
    if (code == 10) {
      verts.push_back(StoredVertex{AcGePoint2d(d, 0.0), 0.0, w0, w0});
    } else if (code == 20) {
      verts.back().point.y = d;
    } else if (code == 40) {
      verts.back().startWidth = d;
    } else if (code == 41) {
      verts.back().endWidth = d;
    } else {
      verts.back().bulge = d;
    }
  }
  return verts;
}

void readEntityProperties(const RecordEditor& r, AcDbEntity& e) {
  e.loadProperties(findText(r, 8).value_or("0"), entityColorFromFile(findInteger(r, 62)),
                   findText(r, 6).value_or("ByLayer"));
}

AcDbEntity* readEntity(const RecordEditor& r, std::string_view type, const BlockLookup& blocks,
                       ScanError& error) {
  AcDbEntity* e = nullptr;
  if (type == "LINE")
    e = readLine(r);
  else if (type == "LWPOLYLINE") {
    e = readPolyline(r, error);
    // Both kinds of refusal return null; error.expected tells them apart. The caller must
    // therefore pass an error whose expected is empty, or a polyline with a refused normal would
    // count as unreadable.
    if (e == nullptr && !error.expected.empty()) return nullptr;
  } else if (type == "CIRCLE")
    e = readCircular<AcDbCircle>(r);
  else if (type == "ARC")
    e = readCircular<AcDbArc>(r);
  else if (type == "ELLIPSE")
    e = readEllipse(r);
  else if (type == "INSERT")
    e = readInsert(r, blocks);
  else if (type == "POINT")
    e = readPoint(r);
  else if (type == "TEXT")
    e = readText<AcDbText>(r);
  else if (type == "ATTRIB")
    e = readText<AcDbAttribute>(r);
  else if (type == "MTEXT")
    e = readMText(r);
  if (e == nullptr) e = new AcDbUnmodelledEntity(std::string(type));
  readEntityProperties(r, *e);
  return e;
}

AcDbSymbolTableRecord* readTableRecord(const RecordEditor& r, std::string_view type) {
  AcDbSymbolTableRecord* rec = nullptr;
  if (type == "LAYER") {
    auto* layer = new AcDbLayerTableRecord();
    // One number holds colour and visibility: a negative one marks the layer as off, so -3 gives
    // an off layer. patchTableRecord puts the sign back.
    long long stored = findInteger(r, 62).value_or(7);
    layer->setColor(layerColorFromFile(stored));
    layer->setIsOff(stored < 0);
    layer->loadFlags(static_cast<int>(findInteger(r, 70).value_or(0)));
    layer->setLinetypeName(textOf(r, 6, "Continuous"));
    rec = layer;
  } else if (type == "LTYPE") {
    rec = new AcDbLinetypeTableRecord();
  } else if (type == "APPID") {
    rec = new AcDbRegAppTableRecord();
  } else if (type == "BLOCK_RECORD") {
    rec = new AcDbBlockTableRecord();
  } else {
    return nullptr;
  }
  rec->setName(std::string(findText(r, 2).value_or("")).c_str());
  return rec;
}

}  // namespace dxf
