// The host's U, UNDO, REDO, QSAVE and SAVEAS.
#include <charconv>

#include "host/db/undo.h"
#include "host/dxf/save.h"
#include "host/ed/ed_internal.h"

namespace {

// Carries out undo, redo and saving for the command line, and finds each command by name through a
// table. The undo and redo commands act on the current drawing and print the names that come back.
// Both save commands end in saveTo, which asks the refusal hook, writes the file and then records
// its path. That path and the hook are statics shared with the hostSet functions at the end.
HostSaveRefusal& saveRefusal() {
  static HostSaveRefusal refusal;
  return refusal;
}

std::string& drawingPath() {
  static std::string path;
  return path;
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string text;
  // The separator goes before each name but the first: "line" and "move" give "LINE MOVE".
  for (const std::string& n : names) text += (text.empty() ? "" : " ") + toUpper(n);
  return text;
}

// Writes what was undone or redone: the command names, latest undone first.
Flow tellUndone(const std::vector<std::string>& names, const char* whenNone) {
  // The joined string is a temporary that lives until the call ends, so its c_str() stays valid
  // for the write.
  hostPromptWrite(names.empty() ? whenNone : (joinNames(names) + "\n").c_str());
  return Flow::kGo;
}

Flow runU(CommandContext&) {
  AcDbDatabase* db = acdbCurDwg();
  if (!db) return Flow::kGo;
  return tellUndone(hostUndo(*db, 1), "Everything has been undone\n");
}

Flow runUndo(CommandContext& ctx) {
  std::string answer;
  Flow f = ask(ctx, "Enter the number of operations to undo <1>: ", answer);
  if (f != Flow::kGo) return f;
  int count = 1;
  if (!answer.empty()) {
    auto [end, ec] = std::from_chars(answer.data(), answer.data() + answer.size(), count);
    // The whole answer must be a number: "3x" stops short of the end, and a value too large for
    // int sets ec. Both fail before the drawing is touched.
    if (ec != std::errc() || end != answer.data() + answer.size() || count < 1)
      return failMalformed(ctx, answer, "expected a positive whole number");
  }
  AcDbDatabase* db = acdbCurDwg();
  if (!db) return Flow::kGo;
  return tellUndone(hostUndo(*db, count), "Everything has been undone\n");
}

Flow runRedo(CommandContext&) {
  AcDbDatabase* db = acdbCurDwg();
  if (!db) return Flow::kGo;
  return tellUndone(hostRedo(*db), "Everything has been redone\n");
}

Flow saveTo(CommandContext& ctx, const std::string& path, const std::string& answer) {
  AcDbDatabase* db = acdbCurDwg();
  if (!db) {
    ctx.outcome.message = "no drawing is open";
    return Flow::kFail;
  }
  // An empty reason means the save may go ahead; with no hook set, nothing is refused.
  std::string why = saveRefusal() ? saveRefusal()(path) : std::string();
  std::vector<std::string> warnings;
  if (why.empty()) {
    std::optional<DxfWriteError> e =
        dxfWriteFilesTogether({dxfDrawingOutput(*db, path)}, &warnings);
    if (e) why = e->message;
  }
  // The file is saved, but a folder could not be flushed or an old
  // content's second name could not be removed.
  for (const std::string& w : warnings) hostPromptWrite(("Warning: " + w + "\n").c_str());
  if (why.empty()) {
    // The path changes only after a successful write, so a failed SAVEAS leaves the next QSAVE on
    // the earlier file.
    drawingPath() = path;
    return Flow::kGo;
  }
  ctx.outcome.line = ctx.lastLine;
  ctx.outcome.answer = answer;
  ctx.outcome.message = "cannot save \"" + path + "\": " + why;
  return Flow::kFail;
}

Flow runSaveAs(CommandContext& ctx) {
  std::string answer;
  std::string prompt = "Save drawing as <" + drawingPath() + ">: ";
  Flow f = ask(ctx, prompt.c_str(), answer);
  if (f != Flow::kGo) return f;
  // A bare Enter takes the path offered in the prompt, which is empty while the drawing has no
  // file.
  std::string path = answer.empty() ? drawingPath() : answer;
  if (path.empty()) return failMalformed(ctx, answer, "a file name is needed");
  return saveTo(ctx, path, answer);
}

Flow runQSave(CommandContext& ctx) {
  // A drawing without a file of its own is named as SAVEAS would.
  if (drawingPath().empty()) return runSaveAs(ctx);
  return saveTo(ctx, drawingPath(), std::string());
}

struct MoreBuiltin {
  const char* name;
  HostBuiltin run;
  bool undoable;
};

constexpr MoreBuiltin kMoreBuiltins[] = {
    {"U", runU, false},         {"UNDO", runUndo, false},     {"REDO", runRedo, false},
    {"QSAVE", runQSave, false}, {"SAVEAS", runSaveAs, false},
};

}  // namespace

void hostSetSaveRefusal(HostSaveRefusal refusal) { saveRefusal() = std::move(refusal); }
void hostSetDrawingPath(const std::string& path) { drawingPath() = path; }
const std::string& hostDrawingPath() { return drawingPath(); }

// Compares names exactly, and the table holds upper case, so "undo" finds nothing. When no name
// matches, undoable keeps the caller's value and the result is null.
HostBuiltin moreBuiltinNamed(const std::string& name, bool& undoable) {
  for (const MoreBuiltin& b : kMoreBuiltins) {
    if (name == b.name) {
      undoable = b.undoable;
      return b.run;
    }
  }
  return nullptr;
}
