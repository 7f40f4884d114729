// How many threads the drawing reader uses for a stretch of work: as many as
// the machine has, at most eight, and none past what the work's size repays;
// or the count a test set with dxfSetReadThreads.
#pragma once

#include <cstddef>

namespace dxf {

// `units` of work, of which `unitsPerThread` repay one more thread.
unsigned readThreadsFor(std::size_t units, std::size_t unitsPerThread);

}  // namespace dxf
