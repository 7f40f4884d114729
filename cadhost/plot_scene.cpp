#include "cadhost/plot_scene.h"

#include <cmath>

#include "host/db/block.h"
#include "host/db/entities.h"
#include "host/db/record_pieces.h"

namespace {

constexpr double kTwoPi = 6.28318530717958647692;

// One entity opened for read for the length of a scope; null when it cannot
// be opened or is not of the class.
template <class T>
struct ReadOpen {
  T* p = nullptr;
  explicit ReadOpen(AcDbObjectId id) {
    AcDbObject* obj = nullptr;
    if (acdbOpenAcDbObject(obj, id, AcDb::kForRead) != Acad::eOk) return;
    p = T::cast(obj);
    if (!p) obj->close();
  }
  ~ReadOpen() {
    if (p) p->close();
  }
  ReadOpen(const ReadOpen&) = delete;
  ReadOpen& operator=(const ReadOpen&) = delete;
};

// Where the entities being drawn sit: the transform of the block references
// around them, and what "by block" and layer "0" stand for there.
struct PlotContext {
  AcGeMatrix3d xform;       // block coordinates to world
  short byBlockColour = 7;  // the colour of the reference around (7 at the top)
  std::string blockLayer;   // its layer; empty at the top
  int depth = 0;
};

AcGePoint2d flat(const AcGePoint3d& p) { return {p.x, p.y}; }
AcGeVector2d flat(const AcGeVector3d& v) { return {v.x, v.y}; }

struct Collector {
  AcDbDatabase& db;
  PlotScene scene;
  std::size_t blockBudget = 0;  // entities the model-space reference being drawn may still place
  bool budgetCut = false;       // it ran out

  // The layer an entity is drawn on: layer "0" inside a block means the
  // reference's layer.
  std::string effectiveLayer(const AcDbEntity& e, const PlotContext& ctx) const {
    if (ctx.depth > 0 && e.layerName() == "0") return ctx.blockLayer;
    return e.layerName();
  }

  // Neither a layer that is off nor a frozen one is drawn.
  bool layerIsHidden(const std::string& layer) const {
    ReadOpen<AcDbLayerTableRecord> rec(db.layerId(layer.c_str()));
    return rec.p && (rec.p->isOff() || rec.p->isFrozen());
  }

  short layerColour(const std::string& layer) const {
    ReadOpen<AcDbLayerTableRecord> rec(db.layerId(layer.c_str()));
    if (!rec.p) return 7;
    short c = rec.p->color().colorIndex();
    return c >= 1 && c <= 255 ? c : 7;
  }

  short resolveColour(const AcDbEntity& e, const PlotContext& ctx) const {
    AcCmColor c = e.color();
    if (c.isByBlock()) return ctx.byBlockColour;
    if (c.isByLayer()) return layerColour(effectiveLayer(e, ctx));
    return c.colorIndex();
  }

  // An arc of a circle or ellipse given in some plane: centre and the two
  // axis vectors carried by the transform, then seen from above.
  PlotArc arcThrough(const AcGeMatrix3d& m, AcGePoint3d centre, AcGeVector3d u, AcGeVector3d v,
                     double t0, double t1) const {
    centre.transformBy(m);
    u.transformBy(m);
    v.transformBy(m);
    // Equal angles make a whole turn, as a full circle is stored 0 to 2pi.
    double span = std::fmod(t1 - t0, kTwoPi);
    if (!(span > 0.0)) span += kTwoPi;
    if (!std::isfinite(span)) span = kTwoPi;
    return {flat(centre), flat(u), flat(v), t0, t0 + span};
  }

  void addArcPath(const PlotArc& arc, short colour) {
    PlotPath path;
    path.start = arc.pointAt(arc.t0);
    path.steps.push_back({true, arc.pointAt(arc.t1), arc});
    path.colour = colour;
    scene.paths.push_back(path);
  }

  void addLine(const AcDbLine& e, const PlotContext& ctx, short colour) {
    AcGePoint3d a = e.startPoint(), b = e.endPoint();
    a.transformBy(ctx.xform);
    b.transformBy(ctx.xform);
    PlotPath path;
    path.start = flat(a);
    path.steps.push_back({false, flat(b), {}});
    path.colour = colour;
    scene.paths.push_back(path);
  }

  // Segment i of a polyline, in its own plane; bulges become arcs of their
  // circle, clockwise ones by turning v over.
  void addPolyline(const AcDbPolyline& e, const PlotContext& ctx, short colour) {
    const auto& verts = e.vertices();
    if (verts.empty()) return;
    AcGeMatrix3d m = ctx.xform * AcGeMatrix3d::planeToWorld(e.normal());
    double elev = e.elevation();
    auto world = [&](const AcGePoint2d& p) {
      AcGePoint3d q(p.x, p.y, elev);
      q.transformBy(m);
      return flat(q);
    };
    PlotPath path;
    path.start = world(verts[0].point);
    path.colour = colour;
    path.closed = e.isClosed();
    std::size_t n = verts.size();
    std::size_t segments = e.isClosed() ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
      const auto& a = verts[i];
      const auto& b = verts[(i + 1) % n];
      AcGeVector2d chord = b.point - a.point;
      double len = chord.length();
      if (a.bulge == 0.0 || len == 0.0) {
        path.steps.push_back({false, world(b.point), {}});
        continue;
      }
      double included = 4.0 * std::atan(std::fabs(a.bulge));
      double radius = len / (2.0 * std::sin(included / 2.0));
      // The centre lies off the chord's midpoint, to the left for a
      // counter-clockwise (positive) bulge.
      double offset = radius * std::cos(included / 2.0);
      AcGeVector2d left(-chord.y / len, chord.x / len);
      double side = a.bulge > 0 ? 1.0 : -1.0;
      AcGePoint2d mid(a.point.x + chord.x / 2, a.point.y + chord.y / 2);
      AcGePoint2d c = mid + left * (offset * side);
      double t0 = std::atan2(a.point.y - c.y, a.point.x - c.x) * side;
      PlotArc arc = arcThrough(m, AcGePoint3d(c.x, c.y, elev), AcGeVector3d(radius, 0, 0),
                               AcGeVector3d(0, radius * side, 0), t0, t0 + included);
      path.steps.push_back({true, world(b.point), arc});
    }
    scene.paths.push_back(path);
  }

  void addText(AcGePoint3d at, double height, double rotation, const AcGeMatrix3d& m,
               const std::string& raw, bool isMText, short colour) {
    AcGeVector3d dir(std::cos(rotation), std::sin(rotation), 0);
    AcGeVector3d up(-std::sin(rotation) * height, std::cos(rotation) * height, 0);
    at.transformBy(m);
    dir.transformBy(m);
    up.transformBy(m);
    PlotText t;
    t.at = flat(at);
    t.height = flat(up).length();
    t.angle = std::atan2(dir.y, dir.x);
    t.text = plainText(raw, isMText);
    t.colour = colour;
    if (!t.text.empty()) scene.texts.push_back(t);
  }

  void addTextEntity(const AcDbText& e, const PlotContext& ctx, short colour) {
    AcGeMatrix3d m = ctx.xform * AcGeMatrix3d::planeToWorld(e.normal());
    AcGePoint3d at = e.position();
    addText(at, e.height(), e.rotation(), m, e.textStringConst(), false, colour);
  }

  void addEntity(AcDbObjectId id, const PlotContext& ctx) {
    ReadOpen<AcDbEntity> open(id);
    const AcDbEntity* e = open.p;
    if (!e || e->isErased()) return;
    if (layerIsHidden(effectiveLayer(*e, ctx))) return;
    short colour = resolveColour(*e, ctx);
    if (auto* line = AcDbLine::cast(e)) {
      addLine(*line, ctx, colour);
    } else if (auto* pl = AcDbPolyline::cast(e)) {
      addPolyline(*pl, ctx, colour);
    } else if (auto* circle = AcDbCircle::cast(e)) {
      AcGeMatrix3d frame = AcGeMatrix3d::planeToWorld(circle->normal());
      AcGeVector3d u(circle->radius(), 0, 0), v(0, circle->radius(), 0);
      u.transformBy(frame);
      v.transformBy(frame);
      addArcPath(arcThrough(ctx.xform, circle->center(), u, v, 0, kTwoPi), colour);
    } else if (auto* arc = AcDbArc::cast(e)) {
      AcGeMatrix3d frame = AcGeMatrix3d::planeToWorld(arc->normal());
      AcGeVector3d u(arc->radius(), 0, 0), v(0, arc->radius(), 0);
      u.transformBy(frame);
      v.transformBy(frame);
      addArcPath(arcThrough(ctx.xform, arc->center(), u, v, arc->startAngle(), arc->endAngle()),
                 colour);
    } else if (auto* ell = AcDbEllipse::cast(e)) {
      double t0 = ell->startParam(), t1 = ell->endParam();
      if (ell->isClosed()) t1 = t0 + kTwoPi;
      addArcPath(arcThrough(ctx.xform, ell->center(), ell->majorAxis(), ell->minorAxis(), t0, t1),
                 colour);
    } else if (auto* point = AcDbPoint::cast(e)) {
      AcGePoint3d p = point->position();
      p.transformBy(ctx.xform);
      scene.dots.push_back({flat(p), colour});
    } else if (auto* text = AcDbText::cast(e)) {
      addTextEntity(*text, ctx, colour);
    } else if (auto* mtext = AcDbMText::cast(e)) {
      addText(mtext->location(), mtext->textHeight(), 0.0, ctx.xform, mtext->contentsConst(), true,
              colour);
    } else if (auto* ref = AcDbBlockReference::cast(e)) {
      addReference(*ref, ctx, colour);
    } else if (AcDbUnmodelledEntity::cast(e) != nullptr) {
      addRecordEntity(*e, ctx, colour);
    }
  }

  // A kind the host carries as its record: a dimension or a table through
  // its block (in world coordinates, placed already), anything else by its
  // pieces (splines flattened, hatch boundaries, old polylines with bulges).
  void addRecordEntity(const AcDbEntity& e, const PlotContext& ctx, short colour) {
    AcDbObjectId block = hostDrawnBlock(e);
    if (!block.isNull()) {
      if (ctx.depth >= kMaxBlockDepth) {
        ++scene.skippedForDepth;
        return;
      }
      PlotContext inner = ctx;
      inner.byBlockColour = colour;
      inner.blockLayer = effectiveLayer(e, ctx);
      inner.depth = ctx.depth + 1;
      std::vector<AcDbObjectId> ids;
      {
        ReadOpen<AcDbBlockTableRecord> def(block);
        if (def.p) ids = def.p->entityIds().toVector();
      }
      for (AcDbObjectId id : ids) addEntity(id, inner);
      return;
    }
    for (const HostPiece& piece : hostRecordPieces(e)) {
      if (piece.conic) {
        double t1 = piece.t0 + piece.span;
        addArcPath(arcThrough(ctx.xform, piece.c, piece.u, piece.v, piece.t0, t1), colour);
        continue;
      }
      AcGePoint3d a = piece.a, b = piece.b;
      a.transformBy(ctx.xform);
      b.transformBy(ctx.xform);
      if (a == b) {
        scene.dots.push_back({flat(a), colour});
        continue;
      }
      PlotPath path;
      path.start = flat(a);
      path.steps.push_back({false, flat(b), {}});
      path.colour = colour;
      scene.paths.push_back(path);
    }
  }

  void addReference(const AcDbBlockReference& ref, const PlotContext& ctx, short colour) {
    if (ctx.depth >= kMaxBlockDepth) {
      ++scene.skippedForDepth;
      return;
    }
    PlotContext inner;
    inner.xform = ctx.xform * ref.blockTransform();
    inner.byBlockColour = colour;
    inner.blockLayer = effectiveLayer(ref, ctx);
    inner.depth = ctx.depth + 1;
    std::vector<AcDbObjectId> ids;
    {
      ReadOpen<AcDbBlockTableRecord> block(ref.blockTableRecord());
      if (block.p) ids = block.p->entityIds().toVector();
    }
    if (ctx.depth == 0) {
      blockBudget = kMaxPlottedInBlock;
      budgetCut = false;
    }
    for (AcDbObjectId id : ids) {
      if (blockBudget == 0) {
        budgetCut = true;
        break;
      }
      --blockBudget;
      addEntity(id, inner);
    }
    if (ctx.depth == 0 && budgetCut) ++scene.cutForSize;
    // Attributes are placed already, in the reference's own coordinates, and
    // take its colour when theirs is "by block".
    PlotContext attributes = ctx;
    attributes.byBlockColour = colour;
    for (AcDbObjectId id : ref.attributeIds()) addEntity(id, attributes);
  }
};

}  // namespace

PlotScene collectModelSpace(AcDbDatabase& db) {
  Collector c{db, {}};
  std::vector<AcDbObjectId> ids;
  {
    ReadOpen<AcDbBlockTableRecord> ms(db.modelSpaceId());
    if (ms.p) ids = ms.p->entityIds().toVector();
  }
  PlotContext top;
  for (AcDbObjectId id : ids) c.addEntity(id, top);
  return std::move(c.scene);
}

PlotScene collectEntity(AcDbDatabase& db, AcDbObjectId id) {
  Collector c{db, {}};
  c.addEntity(id, PlotContext());
  return std::move(c.scene);
}
