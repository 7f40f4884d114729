// The world x-y plane in which the module makes every decision, and the
// handle-to-name look-up that the editing operations share.
#pragma once

#include "host/arx.h"

// The point with the same x and y; z is dropped, values copied unchanged.
AcGePoint2d toPoint2d(const AcGePoint3d& point);

// The point (x, y, 0): elevations play no part in the module's geometry.
AcGePoint3d toPoint3d(const AcGePoint2d& point);

// The ads_name of an open object, found through its handle written as text
// into a 256-character buffer and looked up with acdbHandEnt. True and `name`
// filled on success; false and `name` untouched when the look-up fails. The
// object stays open; nothing else is acquired.
bool lookUpEntityName(const AcDbObject* object, ads_name name);
