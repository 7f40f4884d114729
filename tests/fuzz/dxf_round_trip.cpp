/*
 * Reads one input twice, with three work threads and then with one, reduces each result to a text
 * and compares the two, then examines the second result alone: a drawing by writing it back, a
 * failure by what its error holds.
 */
#include "tests/fuzz/dxf_round_trip.h"

#include <string>

#include "host/accounting.h"
#include "host/dxf/drawing_io.h"
#include "host/work_threads.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// What a reading decided: the error, the warnings, every object's handle.
std::string outcome(const DxfReadResult& r) {
  std::string out = r.error ? r.error->message() : "ok";
  for (const std::string& w : r.warnings) out += "\n" + w;
  if (r.db) {
    out += "\nseed " + r.db->handseed().asText();
    // Handles are listed in slot order, so two readings with the same objects in different slots
    // compare unequal.
    for (std::uint32_t slot = 0; slot < r.db->slotCount(); ++slot)
      out += " " + r.db->idAt(slot).handle().asText();
  }
  return out;
}

}  // namespace

void checkDxfRoundTrip(std::string_view bytes) {
  {
    // The threaded reader (here on any size) must read every input as the
    // reader in order does.
    hostSetWorkThreads(3);
    DxfReadResult threaded = dxfReadDrawingFromBytes(bytes, "fuzz.dxf");
    hostSetWorkThreads(1);
    DxfReadResult read = dxfReadDrawingFromBytes(bytes, "fuzz.dxf");
    hostSetWorkThreads(0);
    FUZZ_CHECK(outcome(threaded) == outcome(read),
               "the threaded reader read otherwise than the reader in order");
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
  // Stands after the inner block, so both results are already destroyed when the count is taken.
  FUZZ_CHECK(hostCounters().openObjects == 0, "an object left open by the reader");
}
