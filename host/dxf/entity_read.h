// Typed views, reading side: a record's tags into a new entity or symbol
// table record that is not yet in a database.
#pragma once

#include <functional>
#include <string_view>

#include "host/db/block.h"
#include "host/db/entities.h"
#include "host/dxf/record_edit.h"

namespace dxf {

// The block table record of a name; creates an empty one when the drawing
// has none of that name (a reference to an undefined block).
using BlockLookup = std::function<AcDbObjectId(const std::string& name)>;

// A new entity for the record: a modelled kind when the record's values suit
// it, else an AcDbUnmodelledEntity carrying its type. Null with `error` for a
// record that cannot be read (a vertex count that does not match).
AcDbEntity* readEntity(const RecordEditor& r, std::string_view type, const BlockLookup& blocks,
                       ScanError& error);

// Common entity groups: 8 layer, 62 colour, 6 linetype.
void readEntityProperties(const RecordEditor& r, AcDbEntity& e);

// Symbol table records of the tables the host models; null for any other type.
AcDbSymbolTableRecord* readTableRecord(const RecordEditor& r, std::string_view type);

// An LWPOLYLINE vertex as its tags give it: 10/20, 42, 40/41.
struct StoredVertex {
  AcGePoint2d point;
  double bulge = 0.0;
  double startWidth = 0.0;
  double endWidth = 0.0;
  bool operator==(const StoredVertex& o) const {
    return point.x == o.point.x && point.y == o.point.y && bulge == o.bulge &&
           startWidth == o.startWidth && endWidth == o.endWidth;
  }
};

// The LWPOLYLINE vertices the reader takes from its tags, in order; room is
// made for `expected` of them at once.
std::vector<StoredVertex> readVertices(const RecordEditor& r, bool hasConstantWidth,
                                       double constantWidth, std::size_t expected = 0);
// A polyline's vertices in the same form, to compare and write.
std::vector<StoredVertex> storedVerticesOf(const AcDbPolyline& e);

}  // namespace dxf
