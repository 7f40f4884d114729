// The module as the host loads it: build/linmend.arx through the dynamic
// linker, driven by MOVEs typed at the host's command line.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <deque>

#include "host/ed/command_line.h"
#include "tests/module/fixtures.h"

using namespace fixtures;

namespace {

// Loads the built module through the host's dynamic linker and checks what it does to drawings
// when commands are typed at the command line. The fixture captures prompt text and notes the
// reactor count before loading, then unloads afterwards if a module is still loaded. A typical
// test builds a drawing with a gapped line, feeds a scripted MOVE to the host, and reads the
// result back from line ends, XData, the previous selection and the captured text. The last test
// stands outside the fixture and inspects the module's exported symbols on disk.
constexpr const char* kModule = LINMEND_BUILD_DIR "/linmend.arx";
// These two XData application names are the link between tests and module: one keys the recorded
// insertion point, the other the selection tag. They must match the module's spelling exactly, or
// the lookups find nothing.
constexpr const char* kRecordApp = "TarvixLinmendSaveBlockInsertionPoint";
constexpr const char* kTagApp = "TarvixLinmendPreviousSelectionSet";
constexpr const char* kLoadMessages =
    "\n\nLINMEND v1.0: block line/pline linmending for moved blocks is turned ON!"
    "\nLM to toggle On or Off."
    "\nIntended for complementary use with latest version of Sundrix.arx...\n";
// The two switch messages differ in their last word, so a search for one cannot match the other.
constexpr const char* kOff = "\nLinmending for lines & lightweight plines is OFF!";
constexpr const char* kOn = "\nLinmending for lines & lightweight plines is ON!";

// Answers typed in order; "^C" cancels.
class Script : public PromptInput {
 public:
  explicit Script(std::vector<std::string> answers) : mAnswers(answers.begin(), answers.end()) {}
  PromptAnswer next() override {
    PromptAnswer a;
    // A script that has run out returns a default answer with no text, so a command that asks for
    // more than the test supplied sees the end of input rather than a stale answer.
    if (mAnswers.empty()) return a;
    a.kind = mAnswers.front() == "^C" ? PromptAnswer::kCancel : PromptAnswer::kText;
    a.text = mAnswers.front();
    mAnswers.pop_front();
    return a;
  }

 private:
  std::deque<std::string> mAnswers;
};

// Runs one command. The first answer is the command name and the rest reply to its prompts;
// answers the command does not use vanish with the local script and cannot leak into the next
// call.
CommandOutcome type(std::vector<std::string> answers) {
  Script script(std::move(answers));
  return hostRunNextCommand(script);
}

std::string handleOf(AcDbObjectId id) { return id.handle().asText(); }

// MOVE of the entities (picked by handle) by a displacement typed as "x,y[,z]".
CommandOutcome move(const std::vector<AcDbObjectId>& ids, const std::string& by,
                    const std::string& command = "MOVE") {
  // For one block and "0,20" the script becomes MOVE, H, the handle, an empty answer, D, 0,20.
  // Each entity costs two answers, H and its handle.
  std::vector<std::string> answers = {command};
  for (AcDbObjectId id : ids) {
    answers.push_back("H");
    answers.push_back(handleOf(id));
  }
  // The empty answer ends the selection; D then asks for a displacement, so no base point is
  // needed.
  answers.insert(answers.end(), {"", "D", by});
  return type(answers);
}

// Reads back the point stored under kRecordApp. The result is empty when the object does not open,
// carries no such XData, or its second item is not a 1010 point, so callers assert on it before
// dereferencing.
std::optional<AcGePoint3d> recordedPoint(AcDbObjectId id) {
  AcDbObject* object = nullptr;
  if (acdbOpenAcDbObject(object, id, AcDb::kForRead) != Acad::eOk) return std::nullopt;
  resbuf* xdata = object->xData(kRecordApp);
  object->close();
  std::optional<AcGePoint3d> point;
  // The list starts with the 1001 application name, so the point is looked for in the item after
  // it.
  if (xdata && xdata->rbnext && xdata->rbnext->restype == 1010) {
    const double* p = xdata->rbnext->resval.rpoint;
    point = AcGePoint3d(p[0], p[1], p[2]);
  }
  // The caller owns the list that xData returns; left unreleased, it would count as a live result
  // buffer after the test.
  if (xdata) acutRelRb(xdata);
  return point;
}

// Plants XData as an earlier command would have left it. The application name is registered first
// because XData is accepted only under a registered name. The list is released here after use, so
// a caller can pass acutBuildList's result directly and must not free it.
void writeXData(AcDbObjectId id, const char* app, resbuf* list) {
  acdbRegApp(app);
  AcDbObject* object = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(object, id, AcDb::kForWrite), Acad::eOk);
  object->setXData(list);
  object->close();
  acutRelRb(list);
}

// Searches the text dump of model space, so a tag on any entity it describes counts, not just on
// those the test moved.
bool anyTagged(const Drawing& drawing) {
  return describeModelSpace(drawing).find(kTagApp) != std::string::npos;
}

// The road of one MOVE: a LINE cut into (0,0)-(4,0) and (6,0)-(10,0) around
// a block at (5,0), with a circle elsewhere.
struct Road {
  Drawing drawing;
  AcDbObjectId block, first, second, circle;
  // The line pieces are placed relative to the block: with at = (5,0) they run from x 0 to 4 and
  // from 6 to 10, leaving a gap of 2 centred on the block. The circle stays clear of both.
  explicit Road(AcGePoint3d at = AcGePoint3d(5, 0, 0)) {
    block = drawing.insertBlock(drawing.addBlock("GAP", squareOfLines()), at);
    first = drawing.addLine(AcGePoint2d(at.x - 5, at.y), AcGePoint2d(at.x - 1, at.y));
    second = drawing.addLine(AcGePoint2d(at.x + 1, at.y), AcGePoint2d(at.x + 5, at.y));
    circle =
        drawing.addToModelSpace(new AcDbCircle(AcGePoint3d(30, 30, 0), AcGeVector3d::kZAxis, 1));
  }
  // Joined means the second piece is erased and the first now spans 4 + 2 + 4 = 10 along x. Only
  // the span is compared, so the test works wherever the road was placed.
  bool joined() const {
    const LineEnds a = readLine(first);
    return isErased(second) && (toPoint(a.end) - toPoint(a.start)).isEqualTo(AcGeVector2d(10, 0));
  }
  // This is not simply the negation of joined(): a half-done edit, such as an erased second piece
  // with the first left at length 4, satisfies neither. Tests that expect no change should ask for
  // this one.
  bool untouched() const {
    const LineEnds a = readLine(first);
    return !isErased(second) && (toPoint(a.end) - toPoint(a.start)).isEqualTo(AcGeVector2d(4, 0)) &&
           (toPoint(readLine(second).start) - toPoint(a.end)).isEqualTo(AcGeVector2d(2, 0));
  }
};

class ShellTest : public ::testing::Test {
 protected:
  // Order matters here. The sink goes in before loading so that the load messages are captured,
  // and the reactors are counted before loading so that the module's own shows up as one more.
  void SetUp() override {
    hostSetPromptSink([this](const char* text) { mTranscript += text; });
    mReactorsBefore = acedEditor->reactorCount();
    ASSERT_TRUE(acrxDynamicLinker->loadModule(kModule)) << mTranscript;
  }
  void TearDown() override {
    // A test may have unloaded the module itself, in which case a second unload would fail.
    if (loaded()) {
      EXPECT_TRUE(acrxDynamicLinker->unloadModule(kModule));
    }
    // The sink set in SetUp captures this fixture, so it is replaced before the fixture goes away,
    // and after the unload so that text printed then still has somewhere to go.
    hostSetPromptSink([](const char*) {});
  }
  bool loaded() const {
    const std::vector<std::string> mods = acrxDynamicLinker->loadedModules();
    return !mods.empty();
  }
  // Returns the text gathered so far and leaves the buffer empty, so the next check sees only what
  // was printed after this call.
  std::string takeTranscript() { return std::exchange(mTranscript, std::string()); }
  std::string mTranscript;
  std::size_t mReactorsBefore = 0;
};

TEST_F(ShellTest, LoadPrintsTheMessagesAndRegistersCommandAndWatcher) {
  EXPECT_NE(takeTranscript().find(kLoadMessages), std::string::npos);
  const HostCommand* lm = acedRegCmds->lookupCmd("LM");
  ASSERT_NE(lm, nullptr);
  EXPECT_EQ(lm->group, "TarvixLinmend");
  EXPECT_EQ(lm->globalName, "LM");
  EXPECT_EQ(lm->localName, "LM");
  EXPECT_EQ(lm->flags, 0);
  EXPECT_EQ(acedEditor->reactorCount(), mReactorsBefore + 1);
}

TEST_F(ShellTest, LmTwiceSwitchesOffThenOn) {
  takeTranscript();
  EXPECT_EQ(type({"LM"}).status, CommandStatus::kCompleted);
  EXPECT_NE(takeTranscript().find(kOff), std::string::npos);
  {
    // Off: the records are written, nothing is rejoined.
    Road road;
    EXPECT_EQ(move({road.block}, "0,20").status, CommandStatus::kCompleted);
    EXPECT_TRUE(road.untouched());
    // The switch governs the rejoining alone: the start point is still recorded and the previous
    // selection is still the MOVE's.
    ASSERT_TRUE(recordedPoint(road.block));
    EXPECT_TRUE(samePoint(*recordedPoint(road.block), AcGePoint3d(5, 0, 0)));
    EXPECT_EQ(previousSelection(), std::vector<AcDbObjectId>{road.block});
    EXPECT_FALSE(anyTagged(road.drawing));
  }
  EXPECT_EQ(type({"LM"}).status, CommandStatus::kCompleted);
  const std::string on = takeTranscript();
  EXPECT_NE(on.find(kOn), std::string::npos);
  // This text covers everything since the last take, the MOVE included, so a second OFF message
  // would be caught too.
  EXPECT_EQ(on.find(kOff), std::string::npos);
  Road road;
  move({road.block}, "0,20");
  EXPECT_TRUE(road.joined());
}

TEST_F(ShellTest, UnloadRemovesCommandAndWatcherAndReloadStartsOn) {
  // Switching off first gives the reload something to prove: if the state survived the unload, the
  // last MOVE would leave the road cut.
  type({"LM"});  // off
  ASSERT_TRUE(acrxDynamicLinker->unloadModule(kModule)) << "the module unlocked itself";
  EXPECT_EQ(acedRegCmds->lookupCmd("LM"), nullptr);
  EXPECT_EQ(acedEditor->reactorCount(), mReactorsBefore);
  EXPECT_EQ(type({"LM"}).status, CommandStatus::kUnknown);
  {
    Road road;
    move({road.block}, "0,20");
    EXPECT_TRUE(road.untouched());
    EXPECT_FALSE(recordedPoint(road.block)) << "a MOVE is no longer watched";
  }
  // Drops the text of the first load, so the messages found next can only come from the reload.
  takeTranscript();
  ASSERT_TRUE(acrxDynamicLinker->loadModule(kModule));
  EXPECT_NE(takeTranscript().find(kLoadMessages), std::string::npos);
  Road road;
  move({road.block}, "0,20");
  EXPECT_TRUE(road.joined()) << "rejoining is on after every load";
}

TEST_F(ShellTest, OtherMessagesAreAnsweredWithZeroAndChangeNothing) {
  // RTLD_NOLOAD gives a handle only if the library is already in memory, so the entry point called
  // below belongs to the instance the host loaded and not to a fresh copy.
  void* library = dlopen(kModule, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  auto entry = reinterpret_cast<int (*)(int, void*)>(dlsym(library, "acrxEntryPoint"));
  ASSERT_NE(entry, nullptr);
  takeTranscript();
  for (int msg : {0, 3, 4, 7, 9, 16}) EXPECT_EQ(entry(msg, nullptr), 0) << msg;
  EXPECT_EQ(takeTranscript(), "");
  EXPECT_EQ(acedEditor->reactorCount(), mReactorsBefore + 1);
  EXPECT_NE(acedRegCmds->lookupCmd("LM"), nullptr);
  // Gives back the reference dlopen took, so that the unload in TearDown is not held up by it.
  dlclose(library);
}

TEST_F(ShellTest, WatchedSpellingsRejoin) {
  for (const char* name : {"MOVE", ".Move", "-move"}) {
    SCOPED_TRACE(name);
    Road road;
    EXPECT_EQ(move({road.block}, "0,20", name).status, CommandStatus::kCompleted);
    EXPECT_TRUE(road.joined());
    expectHostCountersZero();
  }
  // Typed with the language prefix or by its alias, MOVE reaches the
  // watcher under its global name (the watcher itself does not watch
  // "_MOVE": see UnwatchedNamesMakeNoHostCall).
  for (const char* typed : {"_MOVE", "_.move", "m"}) {
    SCOPED_TRACE(typed);
    Road road;
    EXPECT_EQ(move({road.block}, "0,20", typed).status, CommandStatus::kCompleted);
    EXPECT_TRUE(road.joined());
    expectHostCountersZero();
  }
}

// An unwatched name makes no host call: armed to fail the first open,
// selection and XData read, the notifications deliver no fault at all.
TEST_F(ShellTest, UnwatchedNamesMakeNoHostCall) {
  Road road;
  ads_name ss;
  ASSERT_EQ(hostSSFromIds(&road.circle, 1, ss), RTNORM);
  // The set itself is not needed further. The circle is expected to remain the previous selection,
  // which the end of the loop checks.
  acedSSFree(ss);
  const std::string before = describeModelSpace(road.drawing);
  const HostFaultKind kinds[] = {HostFaultKind::kOpen, HostFaultKind::kUpgradeOpen,
                                 HostFaultKind::kSelection, HostFaultKind::kXDataRead};
  for (const char* name : {"_MOVE", "MOVE2", "XMOVE", "", "SELECT"}) {
    for (HostFaultKind kind : kinds) {
      hostArmFault(kind, 1, true);
      acedEditor->notifyWillStart(name);
      acedEditor->notifyEnded(name);
      // Zero hits means that no call of the armed kind was made at all, since both notifications
      // are sent directly with no command running between them.
      EXPECT_EQ(hostFaultHits(), 0) << '"' << name << '"';
      hostDisarmFaults();
    }
  }
  EXPECT_EQ(describeModelSpace(road.drawing), before);
  EXPECT_EQ(previousSelection(), std::vector<AcDbObjectId>{road.circle});
  // The probe sees the calls of a watched name.
  hostArmFault(HostFaultKind::kSelection, 1, true);
  // Without this control, zero hits above could also mean that the armed fault never fires.
  acedEditor->notifyWillStart("move");
  EXPECT_GT(hostFaultHits(), 0);
  hostDisarmFaults();
}

TEST_F(ShellTest, RecordsAreWrittenAtStartEvenWhenTheMoveIsCancelled) {
  Road road;
  const AcDbObjectId other = road.drawing.insertBlock(
      road.drawing.addBlock("OTHER", squareOfLines()), AcGePoint3d(70, 7, 0));
  // The cancel comes after the selection is closed, so the command has started but nothing has
  // been displaced.
  CommandOutcome out = type({"MOVE", "H", handleOf(road.block), "", "^C"});
  EXPECT_EQ(out.status, CommandStatus::kCancelled);
  ASSERT_TRUE(recordedPoint(road.block));
  EXPECT_TRUE(samePoint(*recordedPoint(road.block), AcGePoint3d(5, 0, 0)));
  ASSERT_TRUE(recordedPoint(other)) << "every block reference, moved or not";
  EXPECT_TRUE(samePoint(*recordedPoint(other), AcGePoint3d(70, 7, 0)));
  EXPECT_TRUE(road.untouched());
  EXPECT_FALSE(anyTagged(road.drawing));
}

TEST_F(ShellTest, RoadOfOneMoveEndToEnd) {
  Road road;
  const AcDbHandle handle = road.first.handle();
  EXPECT_EQ(move({road.block}, "0,20").status, CommandStatus::kCompleted);
  const LineEnds joined = readLine(road.first);
  // Absolute ends are checked here because joined() compares only the span. The first piece grows
  // from (4,0) to (10,0) and keeps its handle, while the second is erased.
  EXPECT_TRUE(samePoint(joined.start, AcGePoint3d(0, 0, 0))) << text(joined.start);
  EXPECT_TRUE(samePoint(joined.end, AcGePoint3d(10, 0, 0))) << text(joined.end);
  EXPECT_EQ(road.first.handle(), handle);
  EXPECT_TRUE(isErased(road.second));
  // The record stays, with the point the block had at MOVE start.
  ASSERT_TRUE(recordedPoint(road.block));
  EXPECT_TRUE(samePoint(*recordedPoint(road.block), AcGePoint3d(5, 0, 0)));
}

TEST_F(ShellTest, DisplacementVariants) {
  struct Case {
    const char* name;
    const char* by;
    bool joins;
  };
  // A block that did not move in x-y still fills its gap: it is not analysed.
  for (const Case& c :
       {Case{"z part ignored", "0,20,5", true}, Case{"zero: not analysed", "0,0", false},
        Case{"along z alone: not analysed", "0,0,5", false}, Case{"diagonal", "-7,13", true}}) {
    SCOPED_TRACE(c.name);
    Road road;
    EXPECT_EQ(move({road.block}, c.by).status, CommandStatus::kCompleted);
    EXPECT_EQ(road.joined(), c.joins);
    // Checking both predicates rules out a half-finished join in either direction.
    EXPECT_EQ(road.untouched(), !c.joins);
    expectHostCountersZero();
  }
}

TEST_F(ShellTest, TwoBlocksMovedTogetherCloseBothGaps) {
  Road left(AcGePoint3d(5, 0, 0));
  // A second road in the same drawing, 40 units up.
  const AcDbObjectId block = left.drawing.insertBlock(
      left.drawing.addBlock("GAP2", squareOfLines()), AcGePoint3d(5, 40, 0));
  // This road runs vertically, with its gap from y 39 to 41 around the block at (5,40). Joining
  // must therefore take the end of the first piece to (5,50).
  const AcDbObjectId a = left.drawing.addLine(AcGePoint2d(5, 30), AcGePoint2d(5, 39));
  const AcDbObjectId b = left.drawing.addLine(AcGePoint2d(5, 41), AcGePoint2d(5, 50));
  EXPECT_EQ(move({left.block, block}, "100,0").status, CommandStatus::kCompleted);
  EXPECT_TRUE(left.joined());
  EXPECT_TRUE(isErased(b));
  EXPECT_TRUE(samePoint(readLine(a).end, AcGePoint3d(5, 50, 0))) << text(readLine(a).end);
}

TEST_F(ShellTest, SnapshotPassesOverABlockItCannotWriteTo) {
  // The first block in the drawing's order cannot be upgraded at this MOVE
  // start. The snapshot passes over it, so the moved block gets a fresh
  // record: its road closes, and the stale record of an earlier MOVE start,
  // when it stood at (5,0), is not what the gap is looked for with.
  Drawing drawing;
  const AcDbObjectId def = drawing.addBlock("GAP", squareOfLines());
  // Inserted before the block that moves, so that the single armed upgrade failure falls on this
  // one.
  const AcDbObjectId blocker = drawing.insertBlock(def, AcGePoint3d(80, 80, 0));
  const AcDbObjectId block = drawing.insertBlock(def, AcGePoint3d(40, 40, 0));
  // This decoy pair leaves a gap around (5,0), the stale recorded point. Had the old record been
  // used, this gap would have closed instead of the one at (40,40).
  const AcDbObjectId staleFirst = drawing.addLine(AcGePoint2d(0, 0), AcGePoint2d(4, 0));
  const AcDbObjectId staleSecond = drawing.addLine(AcGePoint2d(6, 0), AcGePoint2d(10, 0));
  const AcDbObjectId first = drawing.addLine(AcGePoint2d(35, 40), AcGePoint2d(39, 40));
  const AcDbObjectId second = drawing.addLine(AcGePoint2d(41, 40), AcGePoint2d(45, 40));
  writeXData(block, kRecordApp,
             acutBuildList(1001, kRecordApp, 1010, asDblArray(AcGePoint3d(5, 0, 0)), RTNONE));
  hostArmFault(HostFaultKind::kUpgradeOpen, 1, false);
  EXPECT_EQ(move({block}, "0,20").status, CommandStatus::kCompleted);
  // Exactly one hit shows that the failure really occurred, so the checks below describe the
  // recovery and not an undisturbed run.
  EXPECT_EQ(hostFaultHits(), 1);
  hostDisarmFaults();
  EXPECT_FALSE(recordedPoint(blocker));
  ASSERT_TRUE(recordedPoint(block));
  EXPECT_TRUE(samePoint(*recordedPoint(block), AcGePoint3d(40, 40, 0)));
  EXPECT_TRUE(isErased(second));
  EXPECT_TRUE(samePoint(readLine(first).end, AcGePoint3d(45, 40, 0))) << text(readLine(first).end);
  EXPECT_FALSE(isErased(staleSecond));
  EXPECT_TRUE(samePoint(readLine(staleFirst).end, AcGePoint3d(4, 0, 0)));
  expectHostCountersZero();
}

TEST_F(ShellTest, PreviousSelectionIsTheMovesSelection) {
  Road road;
  const AcDbObjectId lone = road.drawing.addLine(AcGePoint2d(50, 50), AcGePoint2d(60, 50));
  EXPECT_EQ(move({road.block, road.circle, lone}, "0,20").status, CommandStatus::kCompleted);
  std::vector<AcDbObjectId> expected = {road.block, road.circle, lone};
  // Vector equality depends on order, so the expected ids are sorted to compare with what
  // previousSelection() returns.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(previousSelection(), expected);
  EXPECT_FALSE(anyTagged(road.drawing));
  EXPECT_TRUE(road.joined());
}

TEST_F(ShellTest, StaleTagIsTakenIntoThePreviousSetAndRemoved) {
  // SELECT the circle; a LINE elsewhere still carries a tag from a bracket
  // that stopped. The restore at MOVE start takes it into the previous set,
  // which MOVE's "P" then selects.
  Road road;
  const AcDbObjectId stale = road.drawing.addLine(AcGePoint2d(50, 50), AcGePoint2d(60, 50));
  writeXData(stale, kTagApp, acutBuildList(1001, kTagApp, 1000, "Filler String", RTNONE));
  type({"SELECT", "H", handleOf(road.circle), ""});
  EXPECT_EQ(type({"MOVE", "P", "", "D", "3,0"}).status, CommandStatus::kCompleted);
  std::vector<AcDbObjectId> expected = {road.circle, stale};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(previousSelection(), expected);
  EXPECT_FALSE(anyTagged(road.drawing));
  // The start moved from (50,50) by (3,0), which proves that MOVE acted on the tagged line and did
  // not merely list it as selected.
  EXPECT_TRUE(samePoint(readLine(stale).start, AcGePoint3d(53, 50, 0)));
}

// Uses no fixture because the module file is only read, not loaded.
TEST(ShellExports, OnlyTheTwoEntryPointsAreExported) {
  const std::string command = std::string("nm -D --defined-only ") + kModule;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // The name is the last word of an nm line, after the address and type letter; a line without a
    // space is kept whole.
    const std::size_t space = s.find_last_of(' ');
    symbols.push_back(space == std::string::npos ? s : s.substr(space + 1));
  }
  // A non-zero status means nm itself failed, which is reported here instead of as a puzzling
  // mismatch in the symbol list.
  ASSERT_EQ(pclose(pipe), 0);
  std::sort(symbols.begin(), symbols.end());
  EXPECT_EQ(symbols, (std::vector<std::string>{"acrxEntryPoint", "acrxGetApiVersion"}));
}

}  // namespace
