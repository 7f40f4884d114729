// The served page's drawing as compact geometry: per entity its handle, its
// kind, its box and what the plot draws of it (polylines with arcs by their
// parameters, dots, texts), in columns of numbers the page reads as typed
// arrays without parsing text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cadhost/plot_scene.h"
#include "host/db/database.h"

// The columns, entity after entity. Offsets are prefix arrays: entity e owns
// paths entPath[e] to entPath[e + 1], path p owns steps pathStep[p] to
// pathStep[p + 1] (the first is where it starts) and arcs pathArc[p] on, one
// for each step of kind 1, in order.
struct GeometryColumns {
  std::vector<double> box;  // x0 y0 x1 y1 per entity, world units (texts padded)
  std::vector<std::uint32_t> entPath{0}, entDot{0}, entText{0};
  std::vector<std::uint16_t> entKind;  // index into kinds
  std::vector<std::uint32_t> pathStep{0}, pathArc{0};
  std::vector<std::uint16_t> pathColour;  // colour index (ACI)
  std::vector<std::uint8_t> pathClosed;
  std::vector<std::uint8_t> stepKind;  // 0: to a point, 1: along an arc to its end
  std::vector<double> points;          // x y per step: where it ends
  std::vector<double> arcs;            // cx cy ux uy vx vy t0 t1 per arc step
  std::vector<double> dots;            // x y per dot
  std::vector<std::uint16_t> dotColour;
  // Texts: x y height angle colour text, as JSON values.
  std::vector<std::string> textsJson;
  std::vector<std::uint16_t> textColour;
  std::string handles;             // space-separated, in entity order
  std::vector<std::string> kinds;  // DXF names met so far
  std::size_t entities() const { return entKind.size(); }
  // Room for about this many entities of a line or two each.
  void reserve(std::size_t entities);
};

// Appends what the plot draws of one entity of model space (as collectEntity
// gathers it, with what --svg leaves out left out). Returns false, appending
// nothing, when it draws nothing. *hash gets a hash of what was appended,
// so that a later call can tell whether the entity looks different (never 0).
bool appendEntityGeometry(GeometryColumns& g, AcDbDatabase& db, AcDbObjectId id,
                          std::uint64_t* hash = nullptr);

// The columns as one little-endian blob: a header of 16 32-bit words (the
// magic "LMG1", the version 1, then the counts of entities, paths, steps,
// arcs, dots, texts and the JSON's bytes), the 64-bit columns, the 32-bit
// ones, the 16-bit ones, the bytes (padded to 8), then a JSON object with
// "handles", "kinds", "colours" (index to "#RRGGBB") and "texts".
std::string geometryBlob(const GeometryColumns& g);

// Base64 (RFC 4648, with padding), to carry a blob inside a JSON reply.
std::string base64(const std::string& bytes);
