/*
 * Turns an amount of work into a thread count, unless a process-wide setting overrides it,
 * uncapped.
 */
#include "host/dxf/read_threads.h"

#include <algorithm>
#include <thread>

#include "host/dxf/drawing_io.h"

namespace {

unsigned gReadThreads = 0;  // 0: as many as help
constexpr unsigned kMaxReadThreads = 8;

}  // namespace

void dxfSetReadThreads(unsigned threads) { gReadThreads = threads; }

namespace dxf {

unsigned readThreadsFor(std::size_t units, std::size_t unitsPerThread) {
  if (gReadThreads != 0) return gReadThreads;
  // hardware_concurrency may return 0 when unknown.
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // Needs a nonzero unitsPerThread; 250 units at 100 each give at most 3.
  return static_cast<unsigned>(std::min<std::size_t>({cores, kMaxReadThreads, units / unitsPerThread + 1}));
}

}  // namespace dxf
