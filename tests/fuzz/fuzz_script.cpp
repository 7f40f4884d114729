// Fuzz target: the script reader, and the host's command line fed with its
// answers on a small drawing (one LINE cut around a block), so malformed
// points, selections and cancels reach MOVE and SELECT.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cadhost/script_reader.h"
#include "host/accounting.h"
#include "host/arx.h"
#include "host/dxf/drawing_io.h"
#include "host/ed/command_line.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// Answers already read, given again to the command line.
struct Replay : PromptInput {
  const std::vector<PromptAnswer>& answers;
  std::size_t at = 0;
  explicit Replay(const std::vector<PromptAnswer>& a) : answers(a) {}
  PromptAnswer next() override { return at < answers.size() ? answers[at++] : PromptAnswer{}; }
};

std::vector<PromptAnswer> readAll(const std::string& text) {
  std::istringstream in(text);
  ScriptReader reader(in);
  std::vector<PromptAnswer> answers;
  int lastLine = 0;
  for (;;) {
    PromptAnswer a = reader.next();
    if (a.kind == PromptAnswer::kEnd) break;
    FUZZ_CHECK(a.line >= lastLine, "line numbers went backwards");
    FUZZ_CHECK(a.text.find('\n') == std::string::npos, "an answer holds a line end");
    lastLine = a.line;
    answers.push_back(a);
    // Every answer but the closing Enter uses up at least its separator.
    FUZZ_CHECK(answers.size() <= text.size() + 1, "more answers than the text can hold");
  }
  FUZZ_CHECK(reader.next().kind == PromptAnswer::kEnd, "an answer after the end");
  return answers;
}

bool mentionsModules(const std::string& text) {
  // ARXLOAD would open whatever file the input names; loading is not what is fuzzed here.
  std::string upper;
  for (char c : text) upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  return upper.find("ARX") != std::string::npos;
}

// The road of one MOVE: a LINE cut around block GAP (a circle of radius 1) at (5,0).
constexpr const char* kRoad =
    "0\nSECTION\n2\nBLOCKS\n"
    "0\nBLOCK\n8\n0\n2\nGAP\n70\n0\n10\n0\n20\n0\n30\n0\n"
    "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n30\n0\n40\n1\n"
    "0\nENDBLK\n8\n0\n0\nENDSEC\n"
    "0\nSECTION\n2\nENTITIES\n"
    "0\nLINE\n5\n30\n8\n0\n10\n0\n20\n0\n30\n0\n11\n4\n21\n0\n31\n0\n"
    "0\nINSERT\n5\n31\n8\n0\n2\nGAP\n10\n5\n20\n0\n30\n0\n"
    "0\nLINE\n5\n32\n8\n0\n10\n6\n20\n0\n30\n0\n11\n10\n21\n0\n31\n0\n"
    "0\nENDSEC\n0\nEOF\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<PromptAnswer> answers = readAll(text);
  if (mentionsModules(text)) return 0;

  static bool quiet = (hostSetPromptSink([](const char*) {}), true);
  (void)quiet;
  DxfReadResult read = dxfReadDrawingFromBytes(kRoad, "road.dxf");
  FUZZ_CHECK(read.db != nullptr, "the fixture drawing does not read");
  hostSetCurDwg(read.db.get());
  Replay input(answers);
  // Each command takes at least one answer, so this many rounds always suffice.
  for (std::size_t round = 0; round <= answers.size(); ++round) {
    CommandOutcome outcome = hostRunNextCommand(input);
    if (outcome.status == CommandStatus::kNoInput || outcome.status == CommandStatus::kQuit) break;
    FUZZ_CHECK(hostCounters().openObjects == 0, "an object left open by a command");
  }
  hostSetCurDwg(nullptr);
  read.db.reset();
  HostCounters c = hostCounters();
  FUZZ_CHECK(c.openObjects == 0 && c.liveResbufs == 0, "host resources not released");
  return 0;
}
