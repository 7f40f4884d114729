// Whether a candidate piece ends on the moved block's geometry at its old place.
#pragma once

#include "gap/gap_table.h"
#include "host/arx.h"

// Walks the block definition, carries each LINE, LWPOLYLINE segment, ARC,
// CIRCLE and ELLIPSE into world x-y at the block's old place (blockTransform,
// then the displacement), and appends one GapPiece per entity (per segment,
// for a polyline) that meets `segment` exactly at one of its two end points,
// within AcGeContext::gTol. Other entity types, and entities that cannot be
// opened, are skipped. Returns false, appending nothing, when the block
// definition cannot be opened for read; true otherwise, hits or none. Every
// entity and the definition are closed before return.
bool collectOutlineHits(AcDbObjectId blockDefId, const AcGeMatrix3d& blockTransform,
                        const AcGeVector2d& displacement, AcDbObjectId candidateId,
                        const AcGeLineSeg2d& segment, const AcGePoint2d& blockPoint,
                        GapTable& table);
