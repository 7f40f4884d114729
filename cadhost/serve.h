// cadhost --serve: one drawing served to a web page on the loopback
// interface. Everything the page does is a command line that runs through
// the host's command line, as a script's would, and shows in the transcript.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cadhost/transcript.h"
#include "host/db/database.h"

struct ServeSetup {
  AcDbDatabase& db;
  Transcript& transcript;
  std::string drawing;  // the drawing's file: SAVEAS from the page stays in its folder
  int port = 0;         // 0: any free port
  std::string
      greeting;  // what the modules said as they loaded: the page's transcript starts with it
  std::FILE* out = stdout;  // where the address to open is printed
  std::FILE* err = stderr;
};

// Serves on 127.0.0.1 until Ctrl-C (SIGINT or SIGTERM) or QUIT from the
// page, and returns the exit status: 0, or 4 when the port cannot be had.
// The drawing is saved only by the page's QSAVE and SAVEAS.
int serveDrawing(const ServeSetup& setup);

// --- the checks every request passes, apart for the tests ---

// Why a request is refused, or empty when it may go on: the Host header
// must name this server (127.0.0.1 or localhost, and the port), since a
// page of a rebound DNS name reaches the loopback address under its own
// name; and the token printed with the address must come with it, in the
// X-Linmend-Token header or a "token" query parameter.
std::string requestRefusal(const std::string& host, int port, const std::string& token,
                           const std::string& expectedToken);
// Why the page may not save to `target`, or empty: only files directly in
// the drawing's folder (after following "..", "." and links of the folder).
std::string saveRefusal(const std::string& drawing, const std::string& target);
// Why a request's command lines are refused before any of them runs, or
// empty: a SAVEAS among them would be answered with a file the page may not
// save to (saveRefusal), and a request that is refused changes nothing. An
// answer SAVEAS (or _SAVEAS, .SAVEAS, in any case) is taken as the command
// and the next answer as its file; when the host stands at SAVEAS's prompt
// already (`atSaveAsPrompt`), the first answer is its file. An empty answer
// or a cancel (^C) saves nowhere new.
std::string requestSaveRefusal(const std::vector<std::string>& answers, bool atSaveAsPrompt,
                               const std::string& drawing);
// A new random token: 32 hexadecimal digits from the system's random source.
std::string newServeToken();
