// Fuzz target: a short script of the host's commands with the module loaded,
// on a small drawing of blocks (nested, fanned out, turned and scaled) with
// lines and polylines cut around them. Each input byte picks one answer from
// a vocabulary of commands, selection modes and points (far ones, relative
// ones, numbers near the ends of the range), so MOVEs that the module
// answers, and cancels and malformed answers between them, come at once.
// After the script no object is open, and the drawing saves and reads back.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/accounting.h"
#include "host/arx.h"
#include "host/dxf/drawing_io.h"
#include "host/ed/command_line.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr const char* kModule = LINMEND_BUILD_DIR "/linmend.arx";

// At most this many answers from one input: a few commands.
constexpr std::size_t kMaxAnswers = 48;

const char* const kVocabulary[] = {
    "MOVE",
    "MOVE",
    "MOVE",
    "SELECT",
    "LM",
    "",
    "",
    "^C",
    "W",
    "C",
    "ALL",
    "P",
    "L",
    "H",
    "D",
    "30",
    "31",
    "32",
    "33",
    "34",
    "35",
    "36",
    "3,-2",
    "7,2",
    "3.5,-1.5",
    "6.5,1.5",
    "-1,-1",
    "20,20",
    "0,0",
    "5,0",
    "5,20",
    "@0,10",
    "@-3,0",
    "0,-7",
    "1e308,0",
    "-1e308,0",
    "@1e308,1e308",
    "1.7976931348623157e308,0",
    "4.9e-324,0",
    "0,0,5",
    "x,y",
    "15,5",
    "25,12",
    "@2.5,0",
};

// GAP: a circle. FAN: four of GAP at quarter scale, each level four of the
// next, three deep. TURN: GAP turned and stretched, with a nested FAN.
// Model space: LINE 30-32 cut around INSERT 31 of GAP at (5,0); an
// LWPOLYLINE cut in two around INSERT 34 of TURN at (20,10); INSERT 36 of
// FAN at (15,5), between two lines that end at its edge.
std::string drawing() {
  auto block = [](const std::string& name, const std::string& content) {
    return "0\nBLOCK\n8\n0\n2\n" + name + "\n70\n0\n10\n0\n20\n0\n30\n0\n" + content +
           "0\nENDBLK\n8\n0\n";
  };
  auto insert = [](const std::string& name, const std::string& at, const std::string& more = "") {
    return "0\nINSERT\n8\n0\n2\n" + name + "\n10\n" + at + "\n30\n0\n" + more;
  };
  const std::string circle = "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n30\n0\n40\n1\n";
  const std::string half = "41\n0.5\n42\n0.5\n43\n0.5\n";
  std::string blocks = block("GAP", circle);
  std::string below = "GAP";
  for (int level = 3; level >= 1; --level) {
    std::string name = level == 1 ? "FAN" : "FAN" + std::to_string(level);
    std::string four;
    for (const char* at : {"0.5\n20\n0.5", "-0.5\n20\n0.5", "0.5\n20\n-0.5", "-0.5\n20\n-0.5"})
      four += insert(below, at, half);
    blocks += block(name, four);
    below = name;
  }
  blocks += block("TURN", insert("GAP", "0\n20\n0", "41\n2\n50\n30\n") + insert("FAN", "0\n20\n0"));
  return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
         "0\nSECTION\n2\nBLOCKS\n" +
         blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
         "0\nLINE\n5\n30\n8\n0\n10\n0\n20\n0\n30\n0\n11\n4\n21\n0\n31\n0\n"
         "0\nINSERT\n5\n31\n8\n0\n2\nGAP\n10\n5\n20\n0\n30\n0\n"
         "0\nLINE\n5\n32\n8\n0\n10\n6\n20\n0\n30\n0\n11\n10\n21\n0\n31\n0\n"
         "0\nLWPOLYLINE\n5\n33\n8\n0\n90\n2\n70\n0\n10\n12\n20\n10\n10\n17.5\n20\n10\n"
         "0\nINSERT\n5\n34\n8\n0\n2\nTURN\n10\n20\n20\n10\n30\n0\n"
         "0\nLWPOLYLINE\n5\n35\n8\n0\n90\n2\n70\n0\n10\n22.5\n20\n10\n42\n0.2\n10\n28\n20\n10\n"
         "0\nINSERT\n5\n36\n8\n0\n2\nFAN\n10\n15\n20\n5\n30\n0\n"
         "0\nLINE\n5\n37\n8\n0\n10\n10\n20\n5\n30\n0\n11\n14\n21\n5\n31\n0\n"
         "0\nLINE\n5\n38\n8\n0\n10\n16\n20\n5\n30\n0\n11\n20\n21\n5\n31\n0\n"
         "0\nENDSEC\n0\nEOF\n";
}

struct Answers : PromptInput {
  std::vector<PromptAnswer> list;
  std::size_t at = 0;
  PromptAnswer next() override { return at < list.size() ? list[at++] : PromptAnswer{}; }
};

Answers answersOf(const std::uint8_t* data, std::size_t size) {
  Answers a;
  constexpr std::size_t words = sizeof kVocabulary / sizeof kVocabulary[0];
  for (std::size_t i = 0; i < size && a.list.size() < kMaxAnswers; ++i) {
    PromptAnswer answer;
    answer.text = kVocabulary[data[i] % words];
    answer.kind = answer.text == "^C" ? PromptAnswer::kCancel : PromptAnswer::kText;
    answer.line = static_cast<int>(a.list.size()) + 1;
    a.list.push_back(answer);
  }
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string kDrawing = drawing();
  static bool quiet =
      (hostSetPromptSink([](const char*) {}), hostSetModuleTextObserver([](const char*) {}), true);
  (void)quiet;
  Answers input = answersOf(data, size);

  DxfReadResult read = dxfReadDrawingFromBytes(kDrawing, "blocks.dxf", DxfReadOptions{true});
  FUZZ_CHECK(read.db != nullptr, "the fixture drawing does not read");
  hostSetCurDwg(read.db.get());
  // Loaded once: libFuzzer counts the module's code, and would write into
  // its counters after an unload.
  static bool loaded = acrxDynamicLinker->loadModule(kModule, false, true);
  FUZZ_CHECK(loaded, "the module does not load");
  bool toggled = false;  // LM ran an odd number of times
  for (std::size_t round = 0; round <= input.list.size(); ++round) {
    CommandOutcome outcome = hostRunNextCommand(input);
    if (outcome.status == CommandStatus::kNoInput || outcome.status == CommandStatus::kQuit) break;
    if (outcome.status == CommandStatus::kCompleted && outcome.command == "LM") toggled = !toggled;
    FUZZ_CHECK(hostCounters().openObjects == 0, "an object left open by a command");
    FUZZ_CHECK(hostCounters().liveSelectionSets == 0, "a selection set left alive by a command");
  }
  // Every input starts with the module on, as it is when loaded.
  if (toggled) {
    Answers lm;
    PromptAnswer again;
    again.kind = PromptAnswer::kText;
    again.text = "LM";
    lm.list.push_back(again);
    FUZZ_CHECK(hostRunNextCommand(lm).status == CommandStatus::kCompleted, "LM did not run");
  }

  std::string saved;
  try {
    saved = dxfWriteDrawingToBytes(*read.db);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    FUZZ_CHECK(false, "the drawing holds a value the writer cannot save");
  }
  hostSetCurDwg(nullptr);
  read.db.reset();
  DxfReadResult again = dxfReadDrawingFromBytes(saved, "saved.dxf");
  FUZZ_CHECK(again.db != nullptr, "the saved drawing does not read back");
  again.db.reset();
  HostCounters c = hostCounters();
  FUZZ_CHECK(c.openObjects == 0 && c.liveResbufs == 0 && c.liveSelectionSets == 0,
             "host resources not released");
  return 0;
}
