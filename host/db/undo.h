// Undo and redo of whole commands. While a command runs, the database logs
// each object's state before the command changed it: a copy at the first
// change of its first write-open that changes it (an erase needs one too),
// only its XData while setXData is all that changed it, and a mark for each
// object added. An undo swaps these back into their slots and takes the
// added objects out, so it costs what the command changed, not the size of
// the drawing.
// The handle seed and the current UCS (with the UCSs kept for "Previous")
// go back as they were too. An undo puts objects back without opening them,
// so a layer locked since the command does not stop it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/db/database.h"

// Starts the log of one command (the name as typed); any redo still kept
// is dropped, as the command changes what it would redo.
HOST_API void hostUndoBeginCommand(AcDbDatabase& db, const std::string& command);
// Ends it: the command becomes the latest undo step, also when it changed nothing.
HOST_API void hostUndoEndCommand(AcDbDatabase& db);
// Undoes up to `count` steps, latest first, and returns their names in that
// order (fewer when the log runs out). They become one step of redo. What
// each undo changes goes into the change journal.
HOST_API std::vector<std::string> hostUndo(AcDbDatabase& db, int count);
// Redoes the steps the latest undo took back, in their order, and returns
// their names; none when there is nothing to redo.
HOST_API std::vector<std::string> hostRedo(AcDbDatabase& db);

// What the log holds: undo steps, the redo steps in reserve, and the object
// states kept for them (copies and added-object marks).
struct HOST_API HostUndoSize {
  std::size_t steps = 0;
  std::size_t redoSteps = 0;
  std::size_t objects = 0;
  // Of those, the whole copies: an object whose write-open changed only its
  // XData keeps that alone, and one whose write-open changed nothing, nothing.
  std::size_t copies = 0;
};
HOST_API HostUndoSize hostUndoSize(AcDbDatabase& db);
