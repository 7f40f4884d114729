// What every fuzz target asserts: a failure that neither libFuzzer nor the
// replay can miss, with the reason on the error stream.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, why)                                                           \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", why, __FILE__, __LINE__); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)
