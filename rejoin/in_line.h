// The first test a candidate piece must pass: does it run in line with the
// moved block's old insertion point?
#pragma once

#include "host/arx.h"

// True when the LINE's unbounded line, or the unbounded line of a lightweight
// polyline's first or last segment, passes through the point's x and y within
// AcGeContext::gTol. False when the entity cannot be opened for read (stale,
// erased, open for write elsewhere), when a polyline's first or last segment
// is not straight or it has fewer than two vertices, and for any other class.
// Opens the entity for read and closes it on every path; changes nothing.
bool isInLineWithPoint(AcDbObjectId candidateId, AcGePoint3d point);
