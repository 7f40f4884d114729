// The --report file: one JSON record per command, saying what it changed.
#pragma once

#include <string>
#include <vector>

#include "host/db/database.h"
#include "host/ed/command_line.h"

struct CommandRecord {
  std::string command;  // as typed
  int line = 0;         // the script line it was typed on
  CommandStatus status = CommandStatus::kCompleted;
  // Handles as upper-case hex, in the order the journal has them.
  std::vector<std::string> modified, erased, added, notMoved;
  std::vector<std::string> messages;  // module messages printed during it, verbatim
};

// The record of one command from its outcome and the journal of what it
// changed (which the caller clears before the next command). An object both
// added and modified by the command is listed as added only; one erased is
// not also listed as modified.
CommandRecord recordCommand(const CommandOutcome& outcome, const HostChangeJournal& journal,
                            std::vector<std::string> messages);

// "completed", "cancelled", "failed", "unknown", "quit", "no input", "empty".
const char* statusName(CommandStatus status);

// The report document: {"drawing": ..., "commands": [records]}. Text that is
// not UTF-8 (raw code-page bytes of a module message) is written with
// replacement characters, so the file is always valid JSON.
std::string reportJson(const std::string& drawing, const std::vector<CommandRecord>& records);
