// cadhost: the headless host program. See usageText() for its command line.
#include <unistd.h>

#include <cstdio>

#include "cadhost/cli_options.h"
#include "cadhost/session.h"

int main(int argc, char** argv) {
  ParsedCommandLine parsed = parseCommandLine(argc, argv);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "cadhost: %s\n%s", parsed.error.c_str(), usageText().c_str());
    return kExitUsage;
  }
  SessionStreams streams;
  streams.inIsTerminal = ::isatty(STDIN_FILENO) != 0;
  streams.endProcessWhenDone = true;
  return runSession(parsed.options, streams);
}
