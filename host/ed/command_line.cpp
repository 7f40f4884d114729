// The command line: "Command: ", the command name, and the run of one
// command between the editor reactors' notifications.
#include "host/db/undo.h"
#include "host/ed/ed_internal.h"

namespace {

enum class Builtin { kNone, kMove, kSelect, kArxLoad, kArxUnload, kQuit };

// The host's own commands may be typed with any run of the prefixes '_'
// (untranslated name), '.' (built-in, not a redefinition) and '-' (command
// line version).
Builtin builtinNamed(const std::string& typed) {
  std::size_t start = typed.find_first_not_of("_.-");
  if (start == std::string::npos) return Builtin::kNone;
  std::string name = toUpper(std::string_view(typed).substr(start));
  if (name == "MOVE") return Builtin::kMove;
  if (name == "SELECT") return Builtin::kSelect;
  if (name == "ARXLOAD") return Builtin::kArxLoad;
  if (name == "ARXUNLOAD") return Builtin::kArxUnload;
  if (name == "QUIT") return Builtin::kQuit;
  return Builtin::kNone;
}

// A module's command, typed by its global or local name, perhaps after '_'
// or '.'.
const HostCommand* moduleCommandNamed(const std::string& typed) {
  std::size_t start = typed.find_first_not_of("_.");
  if (start == std::string::npos) return nullptr;
  return acedRegCmds->lookupCmd(typed.c_str() + start);
}

Flow runArxLoad(CommandContext& ctx) {
  std::string file;
  Flow f = ask(ctx, "Enter module file name: ", file);
  if (f != Flow::kGo) return f;
  if (file.empty()) return failMalformed(ctx, file, "a module file name is needed");
  if (acrxDynamicLinker->loadModule(file.c_str(), false, true)) return Flow::kGo;
  ctx.outcome.line = ctx.lastLine;
  ctx.outcome.answer = file;
  ctx.outcome.message = "module \"" + file + "\" could not be loaded";
  return Flow::kFail;
}

Flow runArxUnload(CommandContext& ctx) {
  std::string name;
  Flow f = ask(ctx, "Enter module name: ", name);
  if (f != Flow::kGo) return f;
  if (name.empty()) return failMalformed(ctx, name, "a module name is needed");
  if (acrxDynamicLinker->unloadModule(name.c_str(), true)) return Flow::kGo;
  ctx.outcome.line = ctx.lastLine;
  ctx.outcome.answer = name;
  ctx.outcome.message = "module \"" + name + "\" could not be unloaded";
  return Flow::kFail;
}

Flow runBuiltin(Builtin b, CommandContext& ctx) {
  switch (b) {
    case Builtin::kMove: return runMove(ctx);
    case Builtin::kSelect: return runSelect(ctx);
    case Builtin::kArxLoad: return runArxLoad(ctx);
    case Builtin::kArxUnload: return runArxUnload(ctx);
    case Builtin::kQuit:
    case Builtin::kNone: break;
  }
  return Flow::kGo;
}

// Reports how the command went to every reactor, with the name as typed.
CommandStatus finish(Flow f, const std::string& typed) {
  switch (f) {
    case Flow::kGo: acedEditor->notifyEnded(typed.c_str()); return CommandStatus::kCompleted;
    case Flow::kCancel: acedEditor->notifyCancelled(typed.c_str()); return CommandStatus::kCancelled;
    case Flow::kFail: break;
  }
  acedEditor->notifyFailed(typed.c_str());
  return CommandStatus::kFailed;
}

}  // namespace

CommandOutcome hostRunNextCommand(PromptInput& input) {
  CommandOutcome outcome;
  hostPromptWrite("Command: ");
  PromptAnswer a = input.next();
  outcome.line = a.line;
  if (a.kind == PromptAnswer::kEnd) {
    hostPromptWrite("\n");
    outcome.status = CommandStatus::kNoInput;
    return outcome;
  }
  if (a.kind == PromptAnswer::kCancel || a.text.empty()) {
    // Nothing is running at "Command: ", so ^C there cancels nothing.
    hostPromptWrite(a.kind == PromptAnswer::kCancel ? "*Cancel*\n" : "\n");
    outcome.status = CommandStatus::kEmpty;
    return outcome;
  }
  hostPromptWrite((a.text + "\n").c_str());
  const std::string& typed = a.text;
  outcome.command = typed;
  CommandContext ctx{input, outcome, a.line};

  Builtin builtin = builtinNamed(typed);
  const HostCommand* command = builtin == Builtin::kNone ? moduleCommandNamed(typed) : nullptr;
  bool undoable = true;
  HostBuiltin more = builtin == Builtin::kNone && !command ? moreBuiltinNamed(typed, undoable) : nullptr;
  if (builtin == Builtin::kNone && !command && !more) {
    outcome.status = CommandStatus::kUnknown;
    outcome.answer = typed;
    outcome.message = "Unknown command \"" + typed + "\".";
    hostPromptWrite((outcome.message + "\n").c_str());
    return outcome;
  }

  // Everything the command changes, the modules' changes at its reactors
  // included, is one undo step.
  AcDbDatabase* db = undoable ? acdbCurDwg() : nullptr;
  if (db) hostUndoBeginCommand(*db, typed);
  acedEditor->notifyWillStart(typed.c_str());
  if (command) {
    // Copied first: the command may remove itself (a module unloading).
    AcRxFunctionPtr fn = command->function;
    fn();
    outcome.status = finish(Flow::kGo, typed);
  } else {
    outcome.status = finish(more ? more(ctx) : runBuiltin(builtin, ctx), typed);
    if (builtin == Builtin::kQuit) outcome.status = CommandStatus::kQuit;
  }
  if (db && db == acdbCurDwg()) hostUndoEndCommand(*db);
  return outcome;
}
