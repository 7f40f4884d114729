// The MOVE watcher: the module's only link to the user's editing.
#pragma once

#include "host/arx.h"

// True when the name, upper-cased, is exactly "MOVE", ".MOVE" or "-MOVE".
// The name itself is never changed; a null name is not a MOVE.
bool isMoveCommand(const char* commandName);

// Called by the host before and after every command; acts only for MOVE.
// At its start it records every block reference's insertion point, at its
// end it processes the moved blocks, each step inside the bracket that keeps
// the user's previous selection set. It keeps nothing between the two calls.
class MoveCommandReactor : public AcEditorReactor {
 public:
  ~MoveCommandReactor() override;
  void commandWillStart(const char* cmdStr) override;
  void commandEnded(const char* cmdStr) override;
};
