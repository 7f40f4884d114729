// The command line of cadhost: options, their order and the usage text.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Exit statuses, as documented in the usage text.
enum ExitStatus : int {
  kExitOk = 0,             // every command ran and every requested file was written
  kExitUsage = 1,          // the command line is wrong
  kExitBadDrawing = 2,     // the drawing cannot be read
  kExitCommandFailed = 3,  // a command failed or is unknown (also a module that cannot load)
  kExitCannotWrite = 4,    // an output file cannot be written
};

struct CadhostOptions {
  std::vector<std::string> modules;     // -l, in the order given
  std::optional<std::string> script;    // -s; "-" is standard input
  std::optional<std::string> commands;  // -c, run after the script
  std::optional<std::string> output;    // -o
  std::optional<std::string> svg;       // --svg
  std::optional<std::string> report;    // --report
  std::optional<std::string> drawing;   // the DXF to open; none: a new drawing
  bool serve = false;                   // --serve: the drawing served to a web page
  std::optional<std::string> port;      // --port, with --serve; none: any free port
  bool quiet = false;
  bool help = false;
  bool version = false;
};

struct ParsedCommandLine {
  CadhostOptions options;
  std::string error;  // non-empty: a usage error, to print with the usage text
};

// Parses argv[1..argc-1]. Options may come before or after the drawing; "--"
// ends the options. Long options take their value as the next argument or
// after "=" ("--svg=out.svg"); short ones as the next argument or glued
// ("-oout.dxf"). A missing value, an unknown option, a second drawing, or two
// outputs naming the same file set error; -h and --version are reported and
// win over everything else but an error.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv);

// The usage text for -h, ending in a line end.
std::string usageText();
// "cadhost VERSION", ending in a line end.
std::string versionText();
