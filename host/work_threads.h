// Bulk work of the host spread over a few threads: parsing the entities of a
// drawing being read and boxing them for the spatial index. As many threads
// as the process has cores, at most sixteen, and none past what the work's size
// repays; or the count set with hostSetWorkThreads. The results are the same
// on any number of threads.
#pragma once

#include <cstddef>
#include <functional>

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
void onWorkThreads(unsigned n, const std::function<void(unsigned)>& work);

// Where share i of n of [0, count) begins; it ends where share i + 1 begins.
// The shares are contiguous and about equal.
inline std::size_t shareBegin(std::size_t count, unsigned i, unsigned n) { return count * i / n; }
