// The host's command line: reads command names at "Command: ", runs the
// host's own commands (MOVE, SELECT, UCS, ARXLOAD, ARXUNLOAD, QUIT, U, UNDO,
// REDO, QSAVE, SAVEAS) and every command a module registered, and calls the
// editor reactors around each. A name may carry the prefixes "_" and "."; the
// alias M is MOVE. Points are typed in the drawing's current UCS. Each
// command but U, UNDO, REDO and the saves is one undo step (host/db/undo.h),
// with what the reactors changed meanwhile.
//
// Answers come from a PromptInput (the host program's script reader or a
// test). Every prompt and its answer go to the prompt sink, so the sink holds
// the transcript: "Command: MOVE\nSelect objects: W\n..." in order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/db/object.h"
#include "host/ge/ge.h"
#include "host/host_api.h"

struct HOST_API PromptAnswer {
  enum Kind { kText, kCancel, kEnd };
  Kind kind = kEnd;
  std::string text;  // kText: the answer; empty means a bare Enter
  int line = 0;      // where it came from (script line), 0 when unknown
};

class HOST_API PromptInput {
 public:
  virtual ~PromptInput() = default;
  // The next answer to the prompt being shown. kEnd once the input is exhausted.
  virtual PromptAnswer next() = 0;
};

enum class CommandStatus {
  kCompleted,  // ran to its end (also a MOVE that ended on an empty selection)
  kCancelled,  // ^C at a prompt; not a failure
  kFailed,     // a malformed or missing answer, or a module command that could not run
  kUnknown,    // no such command
  kQuit,       // QUIT: stop reading commands
  kNoInput,    // the input ended at the "Command: " prompt
  kEmpty,      // a bare Enter at "Command: ": nothing happened
};

struct HOST_API CommandOutcome {
  CommandStatus status = CommandStatus::kNoInput;
  std::string command;                 // as typed
  int line = 0;                        // line of the failing answer (or of the command)
  std::string answer;                  // the answer that failed
  std::string message;                 // what went wrong, for the error stream
  std::vector<AcDbObjectId> notMoved;  // entities MOVE could not translate
};

// Reads one command name at "Command: " and runs it to its end.
HOST_API CommandOutcome hostRunNextCommand(PromptInput& input);

// Translates every entity by the vector (host MOVE's core, no prompts): each
// is opened for write, transformed and closed; those that cannot be opened or
// transformed are left as they are and returned.
HOST_API std::vector<AcDbObjectId> hostTranslateEntities(const std::vector<AcDbObjectId>& ids,
                                                         const AcGeVector3d& displacement);

// Sends kUnloadAppMsg to every loaded module and closes them, as at shutdown.
HOST_API void hostShutdownModules();

// QSAVE and SAVEAS save the working drawing as the host's atomic save does
// (host/dxf/save.h), and say its warnings at the prompt. The host program may
// refuse a path first: the refusal gives why (and nothing is written), an
// empty string lets the save go on. nullptr refuses nothing.
using HostSaveRefusal = std::function<std::string(const std::string& path)>;
HOST_API void hostSetSaveRefusal(HostSaveRefusal refusal);
// The file the working drawing is saved to by QSAVE: the one it was read
// from, then the one SAVEAS last saved it as. Empty for a new drawing.
HOST_API void hostSetDrawingPath(const std::string& path);
HOST_API const std::string& hostDrawingPath();
