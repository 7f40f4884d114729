// Which groups of an entity record are coordinates, by entity kind, and the
// one routine that translates a record by them. A group not in the table is
// left alone by a translation: directions, vectors, distances, angles and
// every other value keep their bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/dxf/record_edit.h"
#include "host/ge/ge.h"

namespace dxf {

// How a point group (x at its code, y at code + 10, z at code + 20) moves.
enum class CoordRole : std::uint8_t {
  kWorld,      // a world point: moved by the displacement
  kOcs,        // a point of the entity's own coordinate system (its normal, 210)
  kOcsPlane,   // x and y of such a point; its z is the entity's elevation
  kElevation,  // an elevation point (0, 0, z) of the OCS: only z moves
};

// Which occurrences of the code a row is about.
enum class CoordWhere : std::uint8_t {
  kAnywhere,
  kFirst,           // the first one only
  kLater,           // every one but the first
  kNotEllipseEdge,  // not in a hatch's elliptic edge (there 11 is the major axis)
  kContext,         // a multileader's context data, outside its leaders
  kLeader,          // a multileader's leader, outside its lines
  kLeaderLine,      // a multileader's leader line
};

struct CoordGroup {
  std::string_view kind;  // the DXF type, or a pseudo-kind (see coordinateKind)
  int code;               // the x group
  CoordRole role;
  bool repeats;  // may be given more than once
  CoordWhere where = CoordWhere::kAnywhere;
};

// The kind the table knows a record by: POLYLINE and VERTEX read differently
// in a 2-D polyline (OCS) and in a 3-D polyline or mesh (world); a polyface
// mesh's face records hold no coordinates. `polylineFlags` is the owning
// POLYLINE's group 70, `vertexFlags` the VERTEX's own.
std::string_view coordinateKind(std::string_view type, long long polylineFlags = 0,
                                long long vertexFlags = 0);

// Why the host leaves an entity of this kind where it is when asked to move
// it, or null when the table knows how to translate it.
const char* untranslatableReason(std::string_view kind);

// The group that names the block an entity draws through (a dimension's or a
// table's anonymous block), 0 when it has none.
int drawnBlockGroup(std::string_view kind);

// Every coordinate of the record that the table names, in file order, as
// world points (OCS ones carried by `normal`). `code` is the x group and
// `index` the tag of x. False, with `why`, when a coordinate group is
// malformed: a y or z without its x, an x without its y, a value that is
// not a finite number, or a point the kind has once given twice.
using CoordVisit = std::function<void(int code, const AcGePoint3d& world, std::size_t index)>;
bool visitCoordinates(const RecordEditor& r, std::string_view kind, const AcGeVector3d& normal,
                      const CoordVisit& visit, std::string& why);

// Translates the record's coordinates by `d` (world) as edits of `r`: only
// values that change are replaced, and a missing z is added only when it
// changes from 0. `normal` is the OCS the record's OCS points are in. False,
// with `why` and no edit made, when a coordinate group is malformed.
bool translateRecord(RecordEditor& r, std::string_view kind, const AcGeVector3d& normal,
                     const AcGeVector3d& d, std::string& why);

}  // namespace dxf
