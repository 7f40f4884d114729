#include "cadhost/session.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "cadhost/command_report.h"
#include "cadhost/output_files.h"
#include "cadhost/script_reader.h"
#include "cadhost/serve.h"
#include "cadhost/svg_plot.h"
#include "cadhost/transcript.h"
#include "host/dxf/drawing_io.h"
#include "host/dxf/save.h"
#include "host/ed/editor.h"

namespace {

// Reads a C stream through std::istream, one character at a time, so that a
// terminal is read no further than the line the host needs.
class FileStreamBuf : public std::streambuf {
 public:
  explicit FileStreamBuf(std::FILE* f) : mFile(f) {}

 protected:
  int_type underflow() override {
    int c = std::fgetc(mFile);
    if (c == EOF) return traits_type::eof();
    mChar = static_cast<char>(c);
    setg(&mChar, &mChar, &mChar + 1);
    return traits_type::to_int_type(mChar);
  }

 private:
  std::FILE* mFile;
  char mChar = 0;
};

// One source of commands: its name for messages and its text.
struct CommandSource {
  std::string name;  // "road.scr", "standard input", "--commands"
  std::unique_ptr<std::istream> owned;
  std::istream* in = nullptr;
  bool atTerminal = false;
  bool mayBeEmpty = false;  // standard input read for want of -s and -c: often nothing
};

void printError(const SessionStreams& s, const std::string& text) {
  std::fprintf(s.err, "cadhost: %s\n", text.c_str());
}

// "road.scr, line 3: MOVE: malformed answer: ... (answer "5;0")". An empty
// answer at the end of the text is the script running out: "missing answer".
std::string commandError(const CommandSource& src, const CommandOutcome& o, bool inputEnded) {
  std::string where = src.name + ", line " + std::to_string(o.line) + ": ";
  if (o.status == CommandStatus::kUnknown) return where + o.message;
  if (o.answer.empty() && inputEnded)
    return where + o.command + ": missing answer: the commands ended before " +
           (o.message == "missing answer" ? std::string("it") : "it (" + o.message + ")");
  std::string text = where + o.command + ": " + o.message;
  text += o.answer.empty() ? std::string(" (a bare Enter)") : " (answer \"" + o.answer + "\")";
  return text;
}

// "big.scr, line 2: the line is longer than 4096 characters (it starts "MOVE W 0,0 ...")".
// Control bytes are shown as \xNN: a NUL would end the message.
std::string overlongLineError(const CommandSource& src, const ScriptReader& reader) {
  std::string shown;
  for (char c : reader.tooLongStart()) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) {
      shown += c;
      continue;
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", u);
    shown += hex;
  }
  return src.name + ", line " + std::to_string(reader.linesRead()) + ": the line is longer than " +
         std::to_string(kMaxScriptLine) + " characters (it starts \"" + shown + "...\")";
}

// Freeing a large drawing object by object takes a good part of a run's
// time, and the system takes the memory back at once anyway. By now the
// modules are unloaded, the outputs are written and closed, so flushing the
// streams is all that is left to do. Sanitizer builds run the destructors,
// so that the leak checker still sees every object freed.
void endProcess(int status) {
#if !defined(__SANITIZE_ADDRESS__)
  std::fflush(nullptr);
  std::_Exit(status);
#else
  (void)status;
#endif
}

struct Session {
  const CadhostOptions& opt;
  const SessionStreams& io;
  Transcript transcript;
  std::vector<CommandSource> sources;
  std::unique_ptr<AcDbDatabase> db;
  std::vector<CommandRecord> records;
  std::unique_ptr<FileStreamBuf> stdinBuf;
  std::unique_ptr<std::istream> stdinStream;
  std::string greetings;  // what the modules said as they loaded

  Session(const CadhostOptions& o, const SessionStreams& s)
      : opt(o), io(s), transcript(o.quiet ? nullptr : s.out) {}

  std::istream& standardInput() {
    if (!stdinStream) {
      stdinBuf = std::make_unique<FileStreamBuf>(io.in);
      stdinStream = std::make_unique<std::istream>(stdinBuf.get());
    }
    return *stdinStream;
  }

  int openSources() {
    if (opt.script) {
      CommandSource src;
      if (*opt.script == "-") {
        src.name = "standard input";
        src.in = &standardInput();
      } else {
        src.name = *opt.script;
        std::error_code ec;
        if (std::filesystem::is_directory(*opt.script, ec)) {
          printError(io, "cannot run script \"" + *opt.script + "\": it is a folder");
          return kExitUsage;
        }
        src.owned = std::make_unique<std::ifstream>(*opt.script, std::ios::binary);
        if (!*src.owned) {
          printError(io, "cannot open script \"" + *opt.script + "\"");
          return kExitUsage;
        }
        src.in = src.owned.get();
      }
      sources.push_back(std::move(src));
    }
    if (opt.commands) {
      CommandSource src;
      src.name = "--commands";
      src.owned = std::make_unique<std::istringstream>(*opt.commands);
      src.in = src.owned.get();
      sources.push_back(std::move(src));
    }
    // Neither -s nor -c: standard input gives the commands, prompted for at
    // a terminal, and run as a script when piped or redirected; a served
    // drawing takes its commands from the page instead.
    if (sources.empty() && !opt.serve) {
      CommandSource src;
      src.name = "standard input";
      src.in = &standardInput();
      src.atTerminal = io.inIsTerminal;
      src.mayBeEmpty = !io.inIsTerminal;
      sources.push_back(std::move(src));
    }
    return kExitOk;
  }

  int openDrawing() {
    if (!opt.drawing) {
      db = dxfNewDrawing();
      return kExitOk;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(*opt.drawing, ec)) {
      printError(io, *opt.drawing + ": is a folder, not a drawing");
      return kExitBadDrawing;
    }
    DxfReadResult r;
    try {
      // Commands to run: the spatial index is made as the drawing is read.
      // Standard input taken for want of -s and -c is mostly empty (a plain
      // conversion): there the index waits for the first crossing selection.
      const bool commands =
          opt.serve || std::any_of(sources.begin(), sources.end(),
                                   [](const CommandSource& c) { return !c.mayBeEmpty; });
      r = dxfReadDrawing(*opt.drawing, DxfReadOptions{commands});
    } catch (const std::exception& e) {
      // The reader reports faults of the file as errors; anything it throws
      // (out of memory, say) still means the drawing cannot be read.
      printError(io, *opt.drawing + ": cannot be read: " + e.what());
      return kExitBadDrawing;
    }
    if (r.error) {
      printError(io, r.error->message());
      return kExitBadDrawing;
    }
    // Each warning once, even where the reader repeats one.
    std::vector<std::string> shown;
    for (const std::string& w : r.warnings) {
      if (std::find(shown.begin(), shown.end(), w) != shown.end()) continue;
      shown.push_back(w);
      printError(io, *opt.drawing + ": warning: " + w);
    }
    db = std::move(r.db);
    return kExitOk;
  }

  int loadModules() {
    for (const std::string& module : opt.modules) {
      transcript.startCapture();
      bool loaded = acrxDynamicLinker->loadModule(module.c_str(), false, true);
      std::string said = transcript.takeCapture();
      greetings += said;
      if (!loaded) {
        // The linker's reason names the module already ("Cannot load module ...").
        while (!said.empty() && said.back() == '\n') said.pop_back();
        printError(io, said.find(module) != std::string::npos
                           ? said
                           : "cannot load module \"" + module + "\"" +
                                 (said.empty() ? std::string() : ": " + said));
        return kExitCommandFailed;
      }
    }
    transcript.takeModuleMessages();  // the load greetings belong to no command
    return kExitOk;
  }

  // Runs the commands of every source in turn; QUIT ends them all.
  int runCommands() {
    for (CommandSource& src : sources) {
      ScriptReader reader(*src.in, !src.atTerminal);
      TranscribedInput input(reader, transcript, src.atTerminal);
      for (;;) {
        db->journal() = HostChangeJournal();
        CommandOutcome o;
        try {
          o = hostRunNextCommand(input);
        } catch (const std::bad_alloc&) {
          // The command wanted more memory than there is: it failed, and
          // nothing of the drawing is saved.
          std::fflush(io.out);
          printError(io, src.name + ", line " + std::to_string(reader.linesRead()) +
                             ": the command ran out of memory");
          return kExitCommandFailed;
        }
        std::vector<std::string> messages = transcript.takeModuleMessages();
        if (reader.lineTooLong()) {
          std::fflush(io.out);
          printError(io, overlongLineError(src, reader));
          return kExitCommandFailed;
        }
        if (o.status == CommandStatus::kNoInput) break;
        if (o.status == CommandStatus::kEmpty) continue;
        if (o.status == CommandStatus::kFailed || o.status == CommandStatus::kUnknown) {
          std::fflush(io.out);  // the transcript up to the failure comes first
          printError(io, commandError(src, o, reader.ended()));
          return kExitCommandFailed;
        }
        // Only the report reads the records; a snapshot of every block
        // reference makes a long one.
        if (opt.report) records.push_back(recordCommand(o, db->journal(), std::move(messages)));
        if (o.status == CommandStatus::kQuit) return kExitOk;
      }
    }
    return kExitOk;
  }

  int writeOutputs() {
    std::vector<DxfOutput> outputs;
    std::vector<std::string> warnings;
    try {
      // The drawing is written into its temporary file as it is made; the
      // plot and the report are small and made first.
      if (opt.output) outputs.push_back(dxfDrawingOutput(*db, *opt.output));
      if (opt.svg) {
        std::vector<std::string> plotWarnings;
        outputs.push_back({*opt.svg, plotModelSpaceSvg(*db, &plotWarnings)});
        for (const std::string& w : plotWarnings) printError(io, *opt.svg + ": warning: " + w);
      }
      if (opt.report)
        outputs.push_back({*opt.report, reportJson(opt.drawing.value_or(""), records)});
      if (std::optional<DxfWriteError> e = dxfWriteFilesTogether(outputs, &warnings)) {
        printError(io, "cannot write \"" + e->path + "\": " + e->message);
        return kExitCannotWrite;
      }
    } catch (const std::exception& e) {
      printError(io, std::string("cannot make the output files: ") + e.what());
      return kExitCannotWrite;
    }
    for (const std::string& w : warnings) printError(io, "warning: " + w);
    return kExitOk;
  }

  int run() {
    if (int s = openSources()) return s;
    // Joined before the outputs are written, or on the way out.
    std::jthread dropping;
    if (opt.output) {
      try {
        dropping = std::jthread(dropCachedPagesOf, *opt.output, opt.drawing.value_or(""));
      } catch (const std::system_error&) {
        // No thread to be had: the rename frees the pages itself.
      }
    }
    if (int s = openDrawing()) return s;
    hostSetCurDwg(db.get());
    hostSetDrawingPath(opt.drawing.value_or(""));
    hostSetPromptSink([this](const char* text) { transcript.write(text); });
    hostSetModuleTextObserver([this](const char* text) { transcript.moduleText(text); });
    int status = loadModules();
    if (status == kExitOk) status = runCommands();
    if (status == kExitOk && opt.serve)
      status = serveDrawing({*db, transcript, *opt.drawing, opt.port ? std::stoi(*opt.port) : 0,
                             greetings, io.out, io.err});
    // Modules go before the drawing does: their reactors and commands
    // must not outlive it.
    hostShutdownModules();
    transcript.takeModuleMessages();
    if (dropping.joinable()) dropping.join();
    if (status == kExitOk) status = writeOutputs();
    std::fflush(io.out);
    hostSetModuleTextObserver(nullptr);
    hostSetPromptSink(nullptr);
    hostSetSaveRefusal(nullptr);
    hostSetDrawingPath("");
    hostSetCurDwg(nullptr);
    return status;
  }
};

}  // namespace

int runSession(const CadhostOptions& options, const SessionStreams& streams) {
  if (options.help) {
    std::fputs(usageText().c_str(), streams.out);
    return kExitOk;
  }
  if (options.version) {
    std::fputs(versionText().c_str(), streams.out);
    return kExitOk;
  }
  Session session(options, streams);
  int status = session.run();
  if (streams.endProcessWhenDone) endProcess(status);
  return status;
}
