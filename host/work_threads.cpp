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

WorkCrew::WorkCrew(unsigned threads) {
  mThreads.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      mThreads.emplace_back([this, i] { serve(i); });
    } catch (const std::system_error&) {
      break;  // a smaller crew
    }
  }
}

void WorkCrew::waitIdle(std::unique_lock<std::mutex>& lock) {
  mDone.wait(lock, [this] { return mBusy == 0; });
}

WorkCrew::~WorkCrew() {
  {
    std::unique_lock<std::mutex> lock(mMutex);
    waitIdle(lock);
    mStop = true;
  }
  mHanded.notify_all();
  for (std::thread& t : mThreads) t.join();
}

void WorkCrew::run(std::function<void(unsigned)> work) {
  if (mThreads.empty()) return;
  {
    std::unique_lock<std::mutex> lock(mMutex);
    waitIdle(lock);
    mWork = std::move(work);
    mBusy = size();
    ++mJob;
  }
  mHanded.notify_all();
}

void WorkCrew::wait() {
  std::unique_lock<std::mutex> lock(mMutex);
  waitIdle(lock);
}

void WorkCrew::serve(unsigned i) {
  unsigned long done = 0;
  std::unique_lock<std::mutex> lock(mMutex);
  for (;;) {
    mHanded.wait(lock, [&] { return mStop || mJob != done; });
    if (mJob == done) return;  // stopped, with no job left
    done = mJob;
    lock.unlock();
    mWork(i);
    lock.lock();
    if (--mBusy == 0) mDone.notify_all();
  }
}
