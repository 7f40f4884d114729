// The top layer, reading side: the records of a split document become
// objects of a database.
#pragma once

#include <string>
#include <vector>

#include "host/db/database.h"
#include "host/dxf/document.h"

namespace dxf {

// Fills an empty database (built without the default drawing) from the
// document's tables, blocks and entities; every object ends closed and
// unmodified, with an empty journal. False with `error` on a record that
// cannot be read; the database is then to be discarded (nothing is left open).
// `indexWhileReading`: the reading threads box the entities they read for
// the spatial index.
bool loadDatabase(Document& doc, AcDbDatabase& db, bool indexWhileReading,
                  std::vector<std::string>& warnings, ScanError& error);

// The current UCS that the document's header gives ($UCSORG, $UCSXDIR,
// $UCSYDIR): the world where a variable is absent or its axes are no frame.
HostUcs headerUcs(const Document& doc);

}  // namespace dxf
