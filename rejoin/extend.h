// Extension of a lone cut piece up to the moved block's old insertion point.
#pragma once

#include "host/arx.h"

// Moves the end of a LINE or lightweight polyline that faces `target` onto
// it, then asks the editor to regenerate the entity. A polyline of three or
// more vertices moves vertex 0 or its last vertex only, along its end
// segment's line and only outwards, never folding back on itself. Returns 1 when the
// entity was opened and examined (also when nothing moved), 0 when the open
// for write failed, a polyline end segment it needs is not straight, or the
// entity is of another class; on those paths the drawing is unchanged. The
// entity is closed before return on every path that opened it.
int extendToPoint(AcDbObjectId entityId, AcGePoint2d target);
