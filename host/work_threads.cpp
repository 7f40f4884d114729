#include "host/work_threads.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace {

unsigned gWorkThreads = 0;  // 0: as many as help
// Past this the memory, not the cores, sets the pace of the bulk work.
constexpr unsigned kMaxWorkThreads = 16;

// The cores this process may run on: a process held to a few of the
// machine's cores (taskset, a container's cpuset) gains nothing from more
// threads than those.
unsigned usableCores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

void hostSetWorkThreads(unsigned threads) { gWorkThreads = threads; }

unsigned workThreadsFor(std::size_t units, std::size_t unitsPerThread) {
  if (gWorkThreads != 0) return gWorkThreads;
  static const unsigned cores = usableCores();
  return static_cast<unsigned>(std::min<std::size_t>({cores, kMaxWorkThreads, units / unitsPerThread + 1}));
}

void onWorkThreads(unsigned n, const std::function<void(unsigned)>& work) {
  std::vector<std::exception_ptr> thrown(n);
  auto run = [&](unsigned i) {
    try {
      work(i);
    } catch (...) {
      thrown[i] = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < n; ++i) {
    try {
      pool.emplace_back(run, i);
    } catch (const std::system_error&) {
      run(i);  // no thread to be had: the work is done here
    }
  }
  if (n > 0) run(0);
  for (std::thread& t : pool) t.join();
  for (std::exception_ptr& e : thrown)
    if (e) std::rethrow_exception(e);
}
