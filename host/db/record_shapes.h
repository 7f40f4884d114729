// Private to host/db: the true geometry of the entities the host carries as
// records (AcDbUnmodelledEntity), read from their records for extents, the
// window tests and the plot.
#pragma once

#include "host/db/shapes.h"

class AcDbUnmodelledEntity;

// Appends the entity's pieces carried by xf: outlines, curves (splines
// flattened), boundaries, the vertices of old polylines with their bulges, a
// dimension's or table's block; any other kind as the points of its
// coordinate groups. Nothing for a record the host cannot read.
void appendRecordShapes(const AcDbUnmodelledEntity& ent, const AcGeMatrix3d& xf, ShapeList& out,
                        BlockWalk& walk);
