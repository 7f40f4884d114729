#include "host/work_threads.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace {

unsigned gWorkThreads = 0;  // 0: as many as help
constexpr unsigned kMaxWorkThreads = 8;

}  // namespace

void hostSetWorkThreads(unsigned threads) { gWorkThreads = threads; }

unsigned workThreadsFor(std::size_t units, std::size_t unitsPerThread) {
  if (gWorkThreads != 0) return gWorkThreads;
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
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
