#include "host/work_threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

struct WorkCrew::Team {
  explicit Team(unsigned threads);
  ~Team();
  unsigned size() const { return static_cast<unsigned>(threads.size()); }
  void run(std::function<void(unsigned)> work);
  void wait();
  void serve(unsigned i);
  void waitIdle(std::unique_lock<std::mutex>& lock) {
    done.wait(lock, [this] { return busy == 0; });
  }

  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable handed, done;
  std::function<void(unsigned)> work;
  unsigned long job = 0;  // counts the jobs handed out
  unsigned busy = 0;      // threads still on the current job
  bool stop = false;
};

namespace {

unsigned gWorkThreads = 0;  // 0: as many as help
// Past 16 threads the memory, not the cores, sets the pace of the bulk work.
constexpr unsigned kMaxWorkThreads = 16;

// The cores this process may run on: a process held to a few of the
// machine's cores (taskset, a container's cpuset) gains nothing from more
// threads than those.
unsigned usableCores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The kept team, made on first use and never destroyed: its threads wait
// until the process ends. Taken by one crew at a time.
WorkCrew::Team* gKept = nullptr;
std::atomic<bool> gKeptTaken{false};

// A forked child has none of its parent's threads: it makes a team of its own.
void forgetKeptTeam() {
  gKept = nullptr;
  gKeptTaken.store(false);
}

// The kept team for a crew of `threads`; null when another crew has it or
// it is too small.
WorkCrew::Team* takeKeptTeam(unsigned threads) {
  if (gKeptTaken.exchange(true)) return nullptr;
  if (gKept == nullptr) {
    static const bool forkSafe = ::pthread_atfork(nullptr, nullptr, forgetKeptTeam) == 0;
    try {
      if (forkSafe) gKept = new WorkCrew::Team(std::min(usableCores(), kMaxWorkThreads) - 1);
    } catch (const std::bad_alloc&) {
    }
  }
  if (gKept != nullptr && gKept->size() >= threads) return gKept;
  gKeptTaken.store(false);
  return nullptr;
}

}  // namespace

void hostSetWorkThreads(unsigned threads) { gWorkThreads = threads; }

unsigned workThreadsFor(std::size_t units, std::size_t unitsPerThread) {
  if (gWorkThreads != 0) return gWorkThreads;
  static const unsigned cores = usableCores();
  return static_cast<unsigned>(
      std::min<std::size_t>({cores, kMaxWorkThreads, units / unitsPerThread + 1}));
}

void onWorkThreads(unsigned n, const std::function<void(unsigned)>& work) {
  if (n == 0) return;
  std::vector<std::exception_ptr> thrown(n);
  auto run = [&](unsigned i) {
    try {
      work(i);
    } catch (...) {
      thrown[i] = std::current_exception();
    }
  };
  {
    WorkCrew crew(n - 1);
    crew.run([&run](unsigned i) { run(i + 1); });
    run(0);
    // A share no thread could be had for is done here.
    for (unsigned i = crew.size() + 1; i < n; ++i) run(i);
  }
  for (std::exception_ptr& e : thrown)
    if (e) std::rethrow_exception(e);
}

WorkCrew::WorkCrew(unsigned threads) {
  if (threads == 0) return;
  mTeam = takeKeptTeam(threads);
  if (mTeam == nullptr) {
    mOwn = std::make_unique<Team>(threads);
    mTeam = mOwn.get();
  }
  mSize = std::min(threads, mTeam->size());
}

WorkCrew::~WorkCrew() {
  if (mTeam == nullptr) return;
  mTeam->wait();
  if (mOwn == nullptr) gKeptTaken.store(false);
}

void WorkCrew::run(std::function<void(unsigned)> work) {
  if (mSize == 0) return;
  // The kept team may have more threads than this crew: those do nothing.
  if (mTeam->size() > mSize) {
    mTeam->run([work = std::move(work), n = mSize](unsigned i) {
      if (i < n) work(i);
    });
  } else {
    mTeam->run(std::move(work));
  }
}

void WorkCrew::wait() {
  if (mTeam != nullptr) mTeam->wait();
}

WorkCrew::Team::Team(unsigned count) {
  threads.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    try {
      threads.emplace_back([this, i] { serve(i); });
    } catch (const std::system_error&) {
      break;  // a smaller team
    }
  }
}

WorkCrew::Team::~Team() {
  {
    std::unique_lock<std::mutex> lock(mutex);
    waitIdle(lock);
    stop = true;
  }
  handed.notify_all();
  for (std::thread& t : threads) t.join();
}

void WorkCrew::Team::run(std::function<void(unsigned)> next) {
  if (threads.empty()) return;
  {
    std::unique_lock<std::mutex> lock(mutex);
    waitIdle(lock);
    work = std::move(next);
    busy = size();
    ++job;
  }
  handed.notify_all();
}

void WorkCrew::Team::wait() {
  std::unique_lock<std::mutex> lock(mutex);
  waitIdle(lock);
  work = nullptr;  // what the job held goes with it, not with the next one
}

void WorkCrew::Team::serve(unsigned i) {
  unsigned long finished = 0;
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    handed.wait(lock, [&] { return stop || job != finished; });
    if (job == finished) return;  // stopped, with no job left
    finished = job;
    lock.unlock();
    work(i);
    lock.lock();
    if (--busy == 0) done.notify_all();
  }
}
