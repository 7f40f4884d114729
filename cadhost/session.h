// One run of cadhost: open the drawing, load the modules, run the commands,
// write the requested files.
#pragma once

#include <cstdio>

#include "cadhost/cli_options.h"
#include "host/db/database.h"

struct SessionStreams {
  std::FILE* out = stdout;  // the transcript, usage and version
  std::FILE* err = stderr;  // errors and warnings
  std::FILE* in = stdin;    // the script for "-s -" and the interactive terminal
  bool inIsTerminal = false;
  // When set, runSession ends the process with the status once the run is
  // over instead of returning (see runSession).
  bool endProcessWhenDone = false;
};

// Runs cadhost with parsed options and returns its exit status (ExitStatus).
// Steps, each stopping the run with its status on failure: the script file
// is opened (1 when it cannot be), the drawing read (2), the modules loaded
// in order (3, naming the module), the script and then the -c text run
// command by command until their end or QUIT (3 for a command that failed or
// is unknown, naming the script line and the answer), the modules shut down,
// and the output files written all together (4). Nothing is written unless
// every step before succeeded. The host's working drawing and prompt sink
// are reset before it returns. With streams.endProcessWhenDone the process
// ends there instead, with the status, and the drawing is never freed.
int runSession(const CadhostOptions& options, const SessionStreams& streams);
