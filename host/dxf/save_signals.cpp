/*
 * Ties one save at a time to the process's signal handlers through file-wide atomics, since a
 * handler can reach no guard object. The constructor publishes the temporary paths and installs
 * the handler, beginCommit() and endCommit() bracket the renames, and the destructor undoes it
 * all. Whichever compare-exchange on the state comes first decides whether a signal ends the
 * process or waits.
 */
#include "host/dxf/save_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace dxf {

namespace {

constexpr int kSignals[4] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};

enum State : int { kIdle, kWriting, kCommitting, kEnding };

static_assert(std::atomic<int>::is_always_lock_free, "read and written from signal handlers");
std::atomic<bool> gOwned{false};
std::atomic<int> gState{kIdle};
// 0 when none; a later signal replaces an earlier one.
std::atomic<int> gHeld{0};  // a signal that came during the commit
std::atomic<const char* const*> gPaths{nullptr};
std::atomic<std::size_t> gCount{0};
struct sigaction gPrevious[4];

void endWith(int sig) {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  // Blocked while this handler runs: delivered, with its default action, on return.
  ::raise(sig);
}

void onSignal(int sig) {
  int saved = errno;
  int expected = kWriting;
  // On failure `expected` receives the state found, which the next branch tests.
  if (gState.compare_exchange_strong(expected, kEnding)) {
    const char* const* paths = gPaths.load();
    for (std::size_t i = 0, n = gCount.load(); i < n; ++i) (void)::unlink(paths[i]);
  } else if (expected == kCommitting) {
    gHeld.store(sig);
    errno = saved;
    return;
  }
  endWith(sig);
  errno = saved;
}

}  // namespace

SaveSignalGuard::SaveSignalGuard(const std::vector<std::string>& temps) {
  bool free = false;
  if (!gOwned.compare_exchange_strong(free, true)) return;  // another thread's save has them
  mActive = true;
  for (const std::string& t : temps) mPaths.push_back(t.c_str());
  // The paths, then their count, are stored before the state turns to kWriting and before a
  // handler exists, so the handler never meets a half-filled list.
  gPaths.store(mPaths.data());
  gCount.store(mPaths.size());
  gHeld.store(0);
  gState.store(kWriting);
  struct sigaction ours;
  std::memset(&ours, 0, sizeof ours);
  ours.sa_handler = onSignal;
  sigemptyset(&ours.sa_mask);
  for (int sig : kSignals) sigaddset(&ours.sa_mask, sig);  // one cleanup at a time
  for (int i = 0; i < 4; ++i) {
    if (::sigaction(kSignals[i], nullptr, &gPrevious[i]) != 0) continue;
    bool byDefault =
        (gPrevious[i].sa_flags & SA_SIGINFO) == 0 && gPrevious[i].sa_handler == SIG_DFL;
    if (byDefault) mInstalled[i] = ::sigaction(kSignals[i], &ours, nullptr) == 0;
  }
}

SaveSignalGuard::~SaveSignalGuard() {
  if (!mActive) return;
  // A signal already ending the process on another thread: let it.
  while (gState.load() == kEnding) ::pause();
  for (int i = 0; i < 4; ++i)
    if (mInstalled[i]) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
  gState.store(kIdle);
  gCount.store(0);
  gPaths.store(nullptr);
  // Taken before ownership is released, as the next guard's constructor resets it.
  int held = gHeld.exchange(0);
  gOwned.store(false);
  if (held != 0) endWith(held);
}

bool SaveSignalGuard::beginCommit() {
  if (!mActive) return true;
  int expected = kWriting;
  // Fails once a handler has moved the state to kEnding.
  return gState.compare_exchange_strong(expected, kCommitting);
}

void SaveSignalGuard::endCommit() {
  if (!mActive) return;
  int expected = kCommitting;
  // A signal already held still waits for the destructor; a new one ends the process at once.
  gState.compare_exchange_strong(expected, kWriting);
}

}  // namespace dxf
