// Moving the entities the host carries as records (AcDbUnmodelledEntity): a
// translation is checked against the record's coordinate groups, kept as a
// displacement, and written into the record when the drawing is saved. An
// old polyline moves with its vertices, a dimension or table with the
// entities of the block it is drawn through.
#pragma once

#include <string>
#include <vector>

#include "host/db/entities.h"
#include "host/dxf/record_edit.h"

namespace dxf {

// What the record is to the coordinate table: its kind (see coordinateKind)
// and the normal its OCS points are in (a vertex's is its polyline's).
struct RecordFrame {
  std::string kind;
  AcGeVector3d normal{0, 0, 1};
};
// False when the entity has no record to read (made by a command, say).
bool recordFrameOf(const AcDbUnmodelledEntity& e, RecordFrame& frame);

// The entities that move with it: a polyline's VERTEX and SEQEND records'
// objects, a dimension's or table's block entities. Read without opening.
std::vector<AcDbObjectId> companionsOf(const AcDbUnmodelledEntity& e);

// Why the entity cannot be translated by `d` (empty when it can): its kind,
// a malformed coordinate group of its own record or of a companion's, a
// coordinate that would leave the range of numbers.
std::string translationRefusal(const AcDbUnmodelledEntity& e, const AcGeVector3d& d);

// The record `r` (the entity's own) patched by the entity's displacement.
void patchTranslatedRecord(RecordEditor& r, const AcDbUnmodelledEntity& e);

}  // namespace dxf
