// Fuzz target: the DXF reader and lossless writer on binary input. The
// sentinel is put in front unless the input has it, so that mutations explore
// the tag stream behind it rather than the 22 bytes that select the format.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/dxf_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string_view kSentinel("AutoCAD Binary DXF\r\n\x1a\0", 22);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.substr(0, kSentinel.size()) == kSentinel) {
    checkDxfRoundTrip(input);
  } else {
    std::string bytes(kSentinel);
    bytes.append(input);
    checkDxfRoundTrip(bytes);
  }
  return 0;
}
