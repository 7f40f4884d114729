// Fuzz target: the DXF reader and lossless writer on ASCII input.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/dxf_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkDxfRoundTrip({reinterpret_cast<const char*>(data), size});
  return 0;
}
