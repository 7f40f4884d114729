#include "tests/fuzz/dxf_round_trip.h"

#include <string>

#include "host/accounting.h"
#include "host/dxf/drawing_io.h"
#include "tests/fuzz/fuzz_check.h"

void checkDxfRoundTrip(std::string_view bytes) {
  {
    DxfReadResult read = dxfReadDrawingFromBytes(bytes, "fuzz.dxf");
    if (read.db) {
      FUZZ_CHECK(!read.error, "a drawing and an error together");
      std::string written = dxfWriteDrawingToBytes(*read.db);
      FUZZ_CHECK(written == bytes, "an unchanged drawing did not write back byte-identical");
    } else {
      FUZZ_CHECK(read.error.has_value(), "no drawing and no error");
      FUZZ_CHECK(!read.error->expected.empty(), "an error that does not say what was expected");
      FUZZ_CHECK(read.error->line > 0 || read.error->byteOffset >= 0,
                 "an error without a position");
      FUZZ_CHECK(!read.error->message().empty(), "an empty error message");
    }
  }
  FUZZ_CHECK(hostCounters().openObjects == 0, "an object left open by the reader");
}
