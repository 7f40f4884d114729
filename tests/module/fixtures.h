// Drawings for the module's tests, built through the host's API, and the
// check that an operation left nothing behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "host/accounting.h"
#include "host/arx.h"

namespace fixtures {

constexpr double kPi = std::numbers::pi;

// Every module operation must leave nothing open, no result buffer and no
// selection set alive; the test main checks this after every test, this
// after each of several runs within one.
inline void expectHostCountersZero() {
  const HostCounters c = hostCounters();
  EXPECT_EQ(c.openObjects, 0) << "objects left open";
  EXPECT_EQ(c.liveResbufs, 0) << "result buffers left alive";
  EXPECT_EQ(c.liveSelectionSets, 0) << "selection sets left alive";
}

struct Props {
  std::string layer = "0";
  short colorIndex = 256;  // by layer
  std::string linetype = "ByLayer";
};

struct Vertex {
  AcGePoint2d point;
  double bulge = 0.0;
  double startWidth = 0.0;
  double endWidth = 0.0;
};

// One working drawing, made current for the ADS calls while it lives.
class Drawing {
 public:
  Drawing() : mDb(std::make_unique<AcDbDatabase>(true)) { hostSetCurDwg(mDb.get()); }
  ~Drawing() {
    hostDisarmFaults();
    hostSetCurDwg(nullptr);
  }
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  AcDbDatabase* db() const { return mDb.get(); }

  // Entities are handed over open for write, as new ones are; each is
  // appended to the record and closed.
  AcDbObjectId append(AcDbObjectId recordId, AcDbEntity* entity, const Props& props = {}) {
    applyProps(entity, props);
    AcDbObject* object = nullptr;
    EXPECT_EQ(acdbOpenAcDbObject(object, recordId, AcDb::kForWrite), Acad::eOk);
    AcDbObjectId id;
    EXPECT_EQ(AcDbBlockTableRecord::cast(object)->appendAcDbEntity(id, entity), Acad::eOk);
    entity->close();
    object->close();
    return id;
  }
  AcDbObjectId addToModelSpace(AcDbEntity* entity, const Props& props = {}) {
    return append(mDb->modelSpaceId(), entity, props);
  }

  AcDbObjectId addLine(AcGePoint3d start, AcGePoint3d end, const Props& props = {}) {
    return addToModelSpace(new AcDbLine(start, end), props);
  }
  AcDbObjectId addLine(AcGePoint2d start, AcGePoint2d end, const Props& props = {}) {
    return addLine(AcGePoint3d(start.x, start.y, 0), AcGePoint3d(end.x, end.y, 0), props);
  }
  AcDbObjectId addPolyline(const std::vector<Vertex>& vertices, bool closed = false,
                           const Props& props = {}) {
    return addToModelSpace(newPolyline(vertices, closed), props);
  }

  // A layer or linetype record of that name, for entities that name it.
  AcDbObjectId addLayer(const char* name) { return addRecord(new AcDbLayerTableRecord(), name); }
  AcDbObjectId addLinetype(const char* name) {
    return addRecord(new AcDbLinetypeTableRecord(), name);
  }
  AcDbObjectId addRecord(AcDbSymbolTableRecord* record, const char* name) {
    record->setName(name);
    AcDbObjectId id;
    EXPECT_EQ(mDb->addObject(id, record, AcDbObjectId::kNull), Acad::eOk);
    record->close();
    return id;
  }

  // A block definition holding the entities, in this order.
  AcDbObjectId addBlock(const char* name, const std::vector<AcDbEntity*>& entities) {
    auto* record = new AcDbBlockTableRecord();
    record->setName(name);
    AcDbObjectId id;
    EXPECT_EQ(mDb->addObject(id, record, AcDbObjectId::kNull), Acad::eOk);
    record->close();
    for (AcDbEntity* e : entities) append(id, e);
    return id;
  }
  AcDbObjectId insertBlock(AcDbObjectId blockId, AcGePoint3d position, double rotation = 0.0,
                           double scale = 1.0) {
    auto* ref = new AcDbBlockReference(position, blockId);
    ref->setRotation(rotation);
    ref->setScaleFactors(AcGeScale3d(scale, scale, scale));
    return addToModelSpace(ref);
  }

  static AcDbPolyline* newPolyline(const std::vector<Vertex>& vertices, bool closed) {
    auto* pline = new AcDbPolyline();
    for (unsigned i = 0; i < vertices.size(); ++i) {
      const Vertex& v = vertices[i];
      pline->addVertexAt(i, v.point, v.bulge, v.startWidth, v.endWidth);
    }
    pline->setClosed(closed);
    return pline;
  }

 private:
  static void applyProps(AcDbEntity* entity, const Props& props) {
    AcCmColor color;
    color.setColorIndex(props.colorIndex);
    entity->loadProperties(props.layer, color, props.linetype);
  }
  std::unique_ptr<AcDbDatabase> mDb;
};

// The four entity kinds a block outline is made of, in definition coordinates.
inline AcDbEntity* squareSide(AcGePoint2d a, AcGePoint2d b) {
  return new AcDbLine(AcGePoint3d(a.x, a.y, 0), AcGePoint3d(b.x, b.y, 0));
}
// A square of four LINEs with corners (+-h, +-h), drawn counter-clockwise.
inline std::vector<AcDbEntity*> squareOfLines(double h = 1.0) {
  return {squareSide({-h, -h}, {h, -h}), squareSide({h, -h}, {h, h}), squareSide({h, h}, {-h, h}),
          squareSide({-h, h}, {-h, -h})};
}

struct LineEnds {
  AcGePoint3d start, end;
};
inline LineEnds readLine(AcDbObjectId id) {
  LineEnds ends;
  AcDbObject* object = nullptr;
  EXPECT_EQ(acdbOpenAcDbObject(object, id, AcDb::kForRead, true), Acad::eOk);
  if (const AcDbLine* line = AcDbLine::cast(object)) {
    ends = {line->startPoint(), line->endPoint()};
  }
  if (object) object->close();
  return ends;
}

struct PolylineShape {
  std::vector<Vertex> vertices;
  bool closed = false;
};
inline PolylineShape readPolyline(AcDbObjectId id) {
  PolylineShape shape;
  AcDbObject* object = nullptr;
  EXPECT_EQ(acdbOpenAcDbObject(object, id, AcDb::kForRead, true), Acad::eOk);
  if (const AcDbPolyline* pline = AcDbPolyline::cast(object)) {
    for (unsigned i = 0; i < pline->numVerts(); ++i) {
      Vertex v;
      pline->getPointAt(i, v.point);
      pline->getBulgeAt(i, v.bulge);
      pline->getWidthsAt(i, v.startWidth, v.endWidth);
      shape.vertices.push_back(v);
    }
    shape.closed = pline->isClosed();
  }
  if (object) object->close();
  return shape;
}

inline std::vector<AcGePoint2d> pointsOf(const PolylineShape& shape) {
  std::vector<AcGePoint2d> points;
  for (const Vertex& v : shape.vertices) points.push_back(v.point);
  return points;
}

inline AcGePoint2d toPoint(const AcGePoint3d& p) { return AcGePoint2d(p.x, p.y); }

inline bool samePoint(const AcGePoint3d& a, const AcGePoint3d& b, double tol = 1e-9) {
  return a.distanceTo(b) <= tol;
}
inline bool samePoint(const AcGePoint2d& a, const AcGePoint2d& b, double tol = 1e-9) {
  return a.distanceTo(b) <= tol;
}

inline std::string text(const AcGePoint2d& p) {
  return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}
inline std::string text(const AcGePoint3d& p) {
  return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z) + ")";
}
inline std::string text(const std::vector<AcGePoint2d>& points) {
  std::string s;
  for (const AcGePoint2d& p : points) s += text(p);
  return s;
}

inline bool samePoints(const std::vector<AcGePoint2d>& a, const std::vector<AcGePoint2d>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!samePoint(a[i], b[i])) return false;
  }
  return true;
}

// The midpoint of the bulge arc from p to q: positive bulges run
// counter-clockwise, so the arc lies to the right of p->q, its sagitta
// bulge * |pq| / 2 from the chord's middle.
inline AcGePoint2d bulgeMidpoint(AcGePoint2d p, AcGePoint2d q, double bulge) {
  const double dx = q.x - p.x, dy = q.y - p.y;
  return AcGePoint2d((p.x + q.x) / 2 + bulge / 2 * dy, (p.y + q.y) / 2 - bulge / 2 * dx);
}

// Whether the object carries XData of the application (names match without
// regard to case, as the host matches them).
inline bool hasXData(AcDbObjectId id, const char* app) {
  AcDbObject* object = nullptr;
  if (acdbOpenAcDbObject(object, id, AcDb::kForRead, true) != Acad::eOk) return false;
  resbuf* xdata = object->xData(app);
  object->close();
  if (xdata == nullptr) return false;
  acutRelRb(xdata);
  return true;
}

inline bool isErased(AcDbObjectId id) { return id.isErased(); }

// The previous selection set, sorted by id; empty when there is none. The
// look-up itself is a "P" selection, which leaves that set as it was.
inline std::vector<AcDbObjectId> previousSelection() {
  std::vector<AcDbObjectId> ids;
  ads_name ss;
  if (acedSSGet("P", nullptr, nullptr, nullptr, ss) != RTNORM) return ids;
  long n = 0;
  acedSSLength(ss, &n);
  for (long i = 0; i < n; ++i) {
    ads_name name;
    AcDbObjectId id;
    acedSSName(ss, i, name);
    acdbGetObjectId(id, name);
    ids.push_back(id);
  }
  acedSSFree(ss);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Everything a module operation may change in model space, as text: each
// entity's erased flag, geometry of LINEs, polylines and block references,
// and the names of the applications whose XData it carries.
inline std::string describeModelSpace(const Drawing& drawing) {
  std::string out;
  AcDbObject* space = nullptr;
  if (acdbOpenAcDbObject(space, drawing.db()->modelSpaceId(), AcDb::kForRead) != Acad::eOk) {
    return "<model space unreadable>";
  }
  const std::vector<AcDbObjectId> ids = AcDbBlockTableRecord::cast(space)->entityIds().toVector();
  space->close();
  for (AcDbObjectId id : ids) {
    AcDbObject* object = nullptr;
    if (acdbOpenAcDbObject(object, id, AcDb::kForRead, true) != Acad::eOk) {
      out += "<unreadable>\n";
      continue;
    }
    out += object->isErased() ? "erased " : "";
    if (const AcDbLine* line = AcDbLine::cast(object)) {
      out += "LINE " + text(line->startPoint()) + text(line->endPoint());
    } else if (const AcDbPolyline* pline = AcDbPolyline::cast(object)) {
      out += pline->isClosed() ? "closed LWPOLYLINE" : "LWPOLYLINE";
      for (unsigned i = 0; i < pline->numVerts(); ++i) {
        const AcDbPolyline::Vertex& v = pline->vertices()[i];
        AcDbPolyline::Widths w = pline->widthsAt(i);
        out += " " + text(v.point) + "/" + std::to_string(v.bulge) + "/" + std::to_string(w.start) +
               "/" + std::to_string(w.end);
      }
    } else if (const AcDbBlockReference* ref = AcDbBlockReference::cast(object)) {
      out += "INSERT " + text(ref->position());
    } else if (const AcDbEntity* entity = AcDbEntity::cast(object)) {
      out += entity->dxfName();
    }
    for (const XDataEntry& e : object->xDataEntries()) out += " xdata:" + e.app.str();
    out += "\n";
    object->close();
  }
  return out;
}

// Runs one operation under every fault the host can inject: for each kind,
// transient and persistent, N = 1, 2, ... until a run hits no fault. Each run
// gets a fresh world from `build`; `run` is the operation under test and the
// only code that runs armed; `check` then judges the world, knowing whether
// a fault was delivered. The host counters must be zero after every run.
struct FaultRun {
  HostFaultKind kind;
  long n;
  bool persistent;
  long hits;
  std::string describe() const {
    static const char* names[] = {"open", "upgradeOpen", "selection", "xdataRead"};
    return std::string(names[static_cast<int>(kind)]) + " #" + std::to_string(n) +
           (persistent ? " persistent" : " transient");
  }
};

template <typename World>
void forEachFault(const std::function<std::unique_ptr<World>()>& build,
                  const std::function<void(World&)>& run,
                  const std::function<void(World&, const FaultRun&)>& check) {
  const HostFaultKind kinds[] = {HostFaultKind::kOpen, HostFaultKind::kUpgradeOpen,
                                 HostFaultKind::kSelection, HostFaultKind::kXDataRead};
  for (HostFaultKind kind : kinds) {
    for (bool persistent : {false, true}) {
      for (long n = 1;; ++n) {
        std::unique_ptr<World> world = build();
        hostArmFault(kind, n, persistent);
        run(*world);
        const FaultRun fault{kind, n, persistent, hostFaultHits()};
        hostDisarmFaults();
        SCOPED_TRACE(fault.describe());
        check(*world, fault);
        expectHostCountersZero();
        if (fault.hits == 0) break;
        ASSERT_LT(n, 100000) << "the operation never stops hitting faults";
      }
    }
  }
}

// The module's tests (the test main checks the host's counters after each).
class ModuleTest : public ::testing::Test {};

}  // namespace fixtures
