// cadhost: the headless host program. See usageText() for its command line.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#include "cadhost/cli_options.h"
#include "cadhost/session.h"

int main(int argc, char** argv) {
  // The reader's threads make a large drawing's objects in malloc arenas of
  // their own. Grown by the default 128 KB at a time, every growth takes the
  // kernel's memory-map lock for writing and stalls the page faults of all
  // the threads; in steps of 32 MB a 100 MB drawing is read about 8% faster,
  // at the same peak memory (the steps are address space, not pages).
  mallopt(M_TOP_PAD, 32 << 20);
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
