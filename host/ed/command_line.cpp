// The command line: "Command: ", the command name, and the run of one
// command between the editor reactors' notifications.
#include "host/db/undo.h"
#include "host/ed/ed_internal.h"

namespace {

enum class Builtin { kNone, kMove, kSelect, kArxLoad, kArxUnload, kQuit, kUcs };

// The platform's standard aliases for the commands this host has; an alias
// is expanded before the command starts.
constexpr struct {
  const char* alias;
  const char* command;
} kAliases[] = {{"M", "MOVE"}};

// The name a command runs and notifies under: upper case, without the
// leading '_' (untranslated name) and '.' (built-in, not a redefinition),
// an alias expanded. "_.move" and "m" are both "MOVE"; '-' (command-line
// version) stays part of the name.
std::string globalCommandName(const std::string& typed) {
  std::size_t start = typed.find_first_not_of("_.");
  if (start == std::string::npos) return std::string();
  std::string name = toUpper(std::string_view(typed).substr(start));
  for (const auto& a : kAliases)
    if (name == a.alias) return a.command;
  return name;
}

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
  if (name == "UCS") return Builtin::kUcs;
  return Builtin::kNone;
}

// A module's command, by its global or local name.
const HostCommand* moduleCommandNamed(const std::string& name) {
  return name.empty() ? nullptr : acedRegCmds->lookupCmd(name.c_str());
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
    case Builtin::kUcs: return runUcs(ctx);
    case Builtin::kQuit:
    case Builtin::kNone: break;
  }
  return Flow::kGo;
}

// Reports how the command went to every reactor, under its global name.
CommandStatus finish(Flow f, const std::string& typed) {
  switch (f) {
    case Flow::kGo: acedEditor->notifyEnded(typed.c_str()); return CommandStatus::kCompleted;
    case Flow::kCancel:
      acedEditor->notifyCancelled(typed.c_str());
      return CommandStatus::kCancelled;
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
  CommandContext ctx{input, outcome, a.line, a.text};

  const std::string name = globalCommandName(typed);
  Builtin builtin = builtinNamed(name);
  const HostCommand* command = builtin == Builtin::kNone ? moduleCommandNamed(name) : nullptr;
  bool undoable = true;
  HostBuiltin more =
      builtin == Builtin::kNone && !command ? moreBuiltinNamed(name, undoable) : nullptr;
  if (builtin == Builtin::kNone && !command && !more) {
    outcome.status = CommandStatus::kUnknown;
    outcome.answer = typed;
    outcome.message = "Unknown command \"" + typed + "\".";
    hostPromptWrite((outcome.message + "\n").c_str());
    return outcome;
  }

  // Copied first: the command may remove itself (a module unloading).
  const std::string notified = command ? toUpper(command->globalName) : name;
  // Everything the command changes, the modules' changes at its reactors
  // included, is one undo step.
  AcDbDatabase* db = undoable ? acdbCurDwg() : nullptr;
  if (db) hostUndoBeginCommand(*db, notified);
  acedEditor->notifyWillStart(notified.c_str());
  if (command) {
    AcRxFunctionPtr fn = command->function;
    fn();
    outcome.status = finish(Flow::kGo, notified);
  } else {
    outcome.status = finish(more ? more(ctx) : runBuiltin(builtin, ctx), notified);
    if (builtin == Builtin::kQuit) outcome.status = CommandStatus::kQuit;
  }
  if (db && db == acdbCurDwg()) hostUndoEndCommand(*db);
  return outcome;
}
