// Bulk work of the host spread over a few threads: parsing the entities of a
// drawing being read and boxing them for the spatial index. As many threads
// as the process has cores, at most sixteen, and none past what the work's
// size repays; or the count set with hostSetWorkThreads. The results are the same
// on any number of threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "host/host_api.h"

// 0 (the default): as many as help for the work's size and the machine; 1:
// none besides the calling thread; any other count is used as given,
// whatever the size.
HOST_API void hostSetWorkThreads(unsigned threads);

// `units` of work, of which `unitsPerThread` repay one more thread.
unsigned workThreadsFor(std::size_t units, std::size_t unitsPerThread);

// Runs `work(i)` for i in [0, n) on n threads, the calling one included; a
// thread that cannot be started leaves its share to the calling one. What a
// share throws is thrown here once all have ended.
HOST_API void onWorkThreads(unsigned n, const std::function<void(unsigned)>& work);

// Where share i of n of [0, count) begins; it ends where share i + 1 begins.
// The shares are contiguous and about equal.
inline std::size_t shareBegin(std::size_t count, unsigned i, unsigned n) { return count * i / n; }

// Threads for a run of jobs, so that work handed out many times over (the
// batches of a drawing being read) starts no thread per hand-out. One job at
// a time: run() hands `work(i)` to every thread i of the crew and wait()
// returns once all have done theirs; the caller may work meanwhile. `work`
// must not throw. Fewer threads than asked when no more can be had; size()
// says how many.
//
// The host keeps one team of threads, as many as it may use cores less one,
// from its first use to the end of the process: a crew takes it while no
// other crew has it and it is large enough, else starts threads of its own.
// Work handed out again and again (reading, boxing, writing a drawing) then
// starts no threads, and maps and unmaps no stacks, each time.
class HOST_API WorkCrew {
 public:
  explicit WorkCrew(unsigned threads);
  ~WorkCrew();  // waits for the job in hand
  WorkCrew(const WorkCrew&) = delete;
  WorkCrew& operator=(const WorkCrew&) = delete;

  unsigned size() const { return mSize; }
  void run(std::function<void(unsigned)> work);
  void wait();

  struct Team;  // threads and the hand-over of their jobs

 private:
  Team* mTeam = nullptr;  // the kept team, or mOwn
  std::unique_ptr<Team> mOwn;
  unsigned mSize = 0;
};
