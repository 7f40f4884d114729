// cadhost: the headless host program. See usageText() for its command line.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cadhost/cli_options.h"
#include "cadhost/session.h"

namespace {

// A large drawing is read through a mapping of its file. Should another
// program cut that file short while it is open, reading the lost pages
// raises SIGBUS: say what happened instead of dying without a word. Outputs
// only ever replace their targets whole, so none is left half written.
void onBusError(int) {
  static const char kText[] =
      "cadhost: the drawing's file was cut short by another program while it was open\n";
  (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
  ::_exit(kExitBadDrawing);
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction bus;
  std::memset(&bus, 0, sizeof bus);
  bus.sa_handler = onBusError;
  ::sigaction(SIGBUS, &bus, nullptr);
  // Each growth of a reading thread's malloc arena stalls every thread's page faults: in 32 MB
  // steps (not 128 KB) the 100 MB drawing is read about 8% faster, at the same peak memory.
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
