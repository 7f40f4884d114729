// Joining two collinear cut pieces of one line across the gap a moved block left.
#pragma once

#include "host/arx.h"

// Merges `second` into `first` across the gap and deletes `second`; `first`
// keeps its handle and properties, and grows over both pieces through the
// ends that face each other, whichever side of the gap the gap point (the
// moved block's old insertion point) lies on. A `second` that `first`
// already covers along its line is only deleted. Both must be LINEs or both
// lightweight polylines, alike by openPropertiesMatch. Returns 1 when joined,
// 0 when the drawing was left unchanged: a piece that cannot be opened for
// write (also the same id twice), a LINE with a polyline or any other class,
// differing properties, or a polyline for which the gap point is on neither
// end segment's line.
// Every piece opened is closed before return; the delete and redraw requests
// are made after both are closed.
int rejoinPair(AcDbObjectId first, AcDbObjectId second, AcGePoint2d gapPoint);
