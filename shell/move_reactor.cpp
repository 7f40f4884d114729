#include "shell/move_reactor.h"

#include <cctype>
#include <cstring>
#include <string>

#include "shell/previous_selection.h"
#include "shell/snapshot.h"

bool isMoveCommand(const char* commandName) {
  if (commandName == nullptr) {
    return false;
  }
  // A copy of its own, upper-cased: the host's text stays as it was. The copy
  // is freed on return whatever the result.
  std::string name(commandName);
  for (char& c : name) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  for (const char* watched : {"MOVE", ".MOVE", "-MOVE"}) {
    if (std::strcmp(name.c_str(), watched) == 0) {
      return true;
    }
  }
  return false;
}

MoveCommandReactor::~MoveCommandReactor() = default;

void MoveCommandReactor::commandWillStart(const char* cmdStr) {
  if (!isMoveCommand(cmdStr)) {
    return;
  }
  markPreviousSelection();
  snapshotInsertionPoints();
  restorePreviousSelection();
}

void MoveCommandReactor::commandEnded(const char* cmdStr) {
  if (!isMoveCommand(cmdStr)) {
    return;
  }
  markPreviousSelection();
  processMovedBlocks();
  restorePreviousSelection();
}
