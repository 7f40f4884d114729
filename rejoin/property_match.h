// Whether two cut pieces look alike: same layer, colour and linetype.
#pragma once

#include "host/arx.h"

// True when both ids open for read as entities and their layer names and
// linetype names are byte-for-byte equal and their colours equal (each
// entity's own setting; nothing is looked up through the layer). False when
// either cannot be opened. Both are closed again before return.
bool propertiesMatch(AcDbObjectId first, AcDbObjectId second);

// The same comparison on two entities the caller holds open (for read or
// write). Opens, closes and changes nothing; false when either is not an entity.
bool openPropertiesMatch(AcDbObject* first, AcDbObject* second);
