// A save's temporary files removed when SIGTERM, SIGINT, SIGHUP or SIGPIPE
// stops the process while it runs; the process then ends with that signal,
// as it would have without the save. The handler only unlinks the paths
// recorded here (async-signal-safe). Between the first and the last rename
// a signal is held back instead, so that the targets are never left half
// replaced, and ends the process once the save is done.
#pragma once

#include <string>
#include <vector>

namespace dxf {

class SaveSignalGuard {
 public:
  // `temps` must outlive the guard and not change while it lives. Signals
  // that some handler of the program's own catches (or that it ignores) are
  // left to it.
  explicit SaveSignalGuard(const std::vector<std::string>& temps);
  // Restores the handlers; a signal held back during the commit ends the process here.
  ~SaveSignalGuard();
  SaveSignalGuard(const SaveSignalGuard&) = delete;
  SaveSignalGuard& operator=(const SaveSignalGuard&) = delete;

  // From here until endCommit() signals are held back. False when a signal is
  // already ending the process: the save must not start replacing targets.
  bool beginCommit();
  void endCommit();

 private:
  std::vector<const char*> mPaths;
  bool mActive = false;  // this guard owns the handlers (one save at a time does)
  bool mInstalled[4] = {false, false, false, false};
};

}  // namespace dxf
