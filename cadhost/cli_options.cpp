/*
 * Turns argv into a CadhostOptions, or into an error message at the first problem found.
 * parseCommandLine walks the arguments once, looks each option up in the kOptions table, settles
 * its value there and then, and has apply store it. Rules that involve several options are checked
 * only after the walk, because options may come in any order. Nothing is opened or run here; the
 * texts for help and version are built at the end.
 */
#include "cadhost/cli_options.h"

#include <charconv>
#include <string_view>

namespace {

enum class Opt {
  kLoad,
  kScript,
  kCommands,
  kOutput,
  kSvg,
  kReport,
  kQuiet,
  kHelp,
  kVersion,
  kServe,
  kPort,
  kNone
};

// takesValue decides whether the parser may consume the following argument, so a wrong flag here
// shifts the meaning of the rest of the command line.
struct OptionInfo {
  Opt opt;
  char shortName;  // 0 when there is none
  std::string_view longName;
  bool takesValue;
};

// A new option needs a row here, a case in apply and a line in usageText; nothing ties the three
// together.
constexpr OptionInfo kOptions[] = {
    {Opt::kLoad, 'l', "load", true},
    {Opt::kScript, 's', "script", true},
    {Opt::kCommands, 'c', "commands", true},
    {Opt::kOutput, 'o', "output", true},
    {Opt::kSvg, 0, "svg", true},
    {Opt::kReport, 0, "report", true},
    {Opt::kQuiet, 'q', "quiet", false},
    {Opt::kHelp, 'h', "help", false},
    {Opt::kVersion, 0, "version", false},
    {Opt::kServe, 0, "serve", false},
    {Opt::kPort, 0, "port", true},
};

// The character comes from inside a C string and so is never 0, which keeps options without a
// short name from matching.
const OptionInfo* findShort(char c) {
  for (const OptionInfo& s : kOptions)
    if (s.shortName == c) return &s;
  return nullptr;
}

const OptionInfo* findLong(std::string_view name) {
  for (const OptionInfo& s : kOptions)
    if (s.longName == name) return &s;
  return nullptr;
}

// Stores one option; false with the error set when it is given twice where
// only one makes sense.
bool apply(CadhostOptions& o, const OptionInfo& option, const std::string& value,
           std::string& error) {
  // Whether the slot is filled, not whether its text is empty, marks a repeat: -c given twice with
  // empty texts is still an error. Modules are appended instead, and repeated flags just set the
  // same bool again.
  auto single = [&](std::optional<std::string>& slot, const char* what) {
    if (slot) {
      error = std::string("more than one ") + what + " given";
      return false;
    }
    slot = value;
    return true;
  };
  switch (option.opt) {
    case Opt::kLoad: o.modules.push_back(value); return true;
    case Opt::kScript: return single(o.script, "--script");
    case Opt::kCommands: return single(o.commands, "--commands");
    case Opt::kOutput: return single(o.output, "--output");
    case Opt::kSvg: return single(o.svg, "--svg");
    case Opt::kReport: return single(o.report, "--report");
    case Opt::kQuiet: o.quiet = true; return true;
    // Only recorded: parsing goes on, so a bad option after -h still gives an error.
    case Opt::kHelp: o.help = true; return true;
    case Opt::kVersion: o.version = true; return true;
    case Opt::kServe: o.serve = true; return true;
    case Opt::kPort: return single(o.port, "--port");
    case Opt::kNone: break;
  }
  return true;
}

// Two outputs on one path would overwrite each other; the user surely meant
// something else.
std::string checkDistinctOutputs(const CadhostOptions& o) {
  // Paths are compared as spelled, so a.svg and ./a.svg count as different. The drawing is left
  // out because -o may name it.
  const std::optional<std::string>* outs[] = {&o.output, &o.svg, &o.report};
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (*outs[i] && *outs[j] && **outs[i] == **outs[j])
        return "two outputs name the same file \"" + **outs[i] + "\"";
  return {};
}

// The served page saves when it asks, into the drawing's folder: it needs a
// drawing, and the outputs of a run have no place.
std::string checkServeOptions(const CadhostOptions& o) {
  if (!o.serve) return o.port ? "--port needs --serve" : "";
  if (!o.drawing) return "--serve needs a drawing";
  if (o.output || o.svg || o.report)
    return "--serve saves only when the page asks: no -o, --svg or --report";
  if (o.port) {
    const std::string& p = *o.port;
    int n = 0;
    // from_chars skips no blanks and takes no plus sign. The error code catches text without
    // digits and overflow, the end pointer catches a tail as in 80x, and the range test catches 0,
    // -1 and 70000.
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), n);
    if (ec != std::errc() || end != p.data() + p.size() || n < 1 || n > 65535)
      return "--port needs a port number from 1 to 65535, not \"" + p + "\"";
  }
  return {};
}

}  // namespace

ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
  ParsedCommandLine r;
  CadhostOptions& o = r.options;
  // Once set, every later argument counts as a drawing name, so a file called -x.dxf can be given
  // after "--".
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const OptionInfo* option = nullptr;
    std::optional<std::string> inlineValue;
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      std::string name = arg.substr(2);
      // Splits at the first equals sign, so --commands=a=b has the value a=b. With --svg= the
      // inline value is present but empty, which keeps the next argument from being taken and
      // leads to the missing-value error below.
      std::size_t eq = name.find('=');
      if (eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
      }
      option = findLong(name);
      if (!option) {
        r.error = "unknown option \"" + arg + "\"";
        return r;
      }
      if (!option->takesValue && inlineValue) {
        r.error = "option \"--" + name + "\" takes no value";
        return r;
      }
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      option = findShort(arg[1]);
      if (!option) {
        r.error = "unknown option \"" + arg + "\"";
        return r;
      }
      if (arg.size() > 2) {
        // Short flags cannot be bundled: -qh is refused, not read as -q -h.
        if (!option->takesValue) {
          r.error = "unknown option \"" + arg + "\"";
          return r;
        }
        inlineValue = arg.substr(2);
      }
    } else {
      // A lone "-" is a file name here; the drawing is never read from stdin.
      if (o.drawing) {
        r.error = "more than one drawing given (\"" + *o.drawing + "\" and \"" + arg + "\")";
        return r;
      }
      o.drawing = arg;
      continue;
    }
    std::string value;
    if (option->takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < argc) {
        // Takes the next argument whatever it looks like, which lets "--script -" work; it also
        // means "-o --svg" names an output file "--svg". Advancing i keeps the value from being
        // parsed again.
        value = argv[++i];
      } else {
        r.error = "option \"" + arg + "\" needs a value";
        return r;
      }
      // An empty -c text runs nothing, which is harmless; an empty file name is a mistake.
      if (value.empty() && option->opt != Opt::kCommands) {
        r.error = "option \"" + arg + "\" needs a value";
        return r;
      }
    }
    if (!apply(o, *option, value, r.error)) return r;
  }
  // Runs after the loop so that --port may precede --serve. The second check is skipped when the
  // first has failed, or its empty result would erase the message.
  r.error = checkDistinctOutputs(o);
  if (r.error.empty()) r.error = checkServeOptions(o);
  return r;
}

std::string usageText() {
  return "usage: cadhost [OPTIONS] [DRAWING]\n"
         "  DRAWING              a DXF file (ASCII, or binary DXF) to open; without it a new "
         "empty drawing\n"
         "  -l, --load MODULE    load an application module at start-up, as ARXLOAD would "
         "(repeatable, in order)\n"
         "  -s, --script FILE    run the commands in FILE ('-' reads standard input)\n"
         "  -c, --commands TEXT  run the commands in TEXT (after any --script)\n"
         "  -o, --output FILE    when every command has run, save the drawing as DXF to FILE "
         "(FILE may be DRAWING)\n"
         "      --svg FILE       when every command has run, plot model space to FILE as SVG\n"
         "      --report FILE    when every command has run, write what each command changed "
         "as JSON\n"
         "  -q, --quiet          print no transcript\n"
         "      --serve          serve the drawing to a web page on 127.0.0.1 (after any -s, -c)\n"
         "      --port N         with --serve: the port (default: any free one)\n"
         "  -h, --help           usage;   --version  version\n"
         "\n"
         "With neither -s nor -c, cadhost reads the commands from standard input: at a terminal\n"
         "it prompts \"Command: \" and reads them line by line until end of input or QUIT;\n"
         "piped or redirected, it runs them as a script.\n"
         "\n"
         "Exit status: 0 every command ran and every requested file was written; 1 usage error;\n"
         "2 the drawing cannot be read; 3 a command failed or is unknown; 4 an output file\n"
         "cannot be written. On any non-zero status no output file is created or changed.\n";
}

// LINMEND_VERSION must expand to a string literal, since it is joined to its neighbours at compile
// time.
std::string versionText() { return "cadhost " LINMEND_VERSION "\n"; }
