// The command line: MOVE and SELECT with their prompts and transcript, the
// reactors' notifications around every command, and the command names.
#include <string>
#include <vector>

#include "tests/host/ed_fixture.h"

namespace {

using Log = std::vector<std::string>;

// Feeds scripted answers to the command line and compares four results: the CommandOutcome, the
// transcript, the log of reactor notifications, and where the entities end up. The first string
// given to run() is the command name and each further one answers the next prompt, with an empty
// string as bare Enter. The log and the transcript grow from run to run, so tests that compare
// them after several runs clear them in between. startOf() closes the entity before it returns,
// because an entity left open would be refused to a later MOVE.
AcGePoint3d startOf(AcDbObjectId id) {
  AcDbEntity* ent = nullptr;
  EXPECT_EQ(acdbOpenAcDbEntity(ent, id, AcDb::kForRead), Acad::eOk);
  AcGePoint3d p;
  if (auto* line = AcDbLine::cast(ent)) p = line->startPoint();
  if (ent) ent->close();
  return p;
}

// Reads the previous selection set and the moved line at commandEnded, as the
// module's watcher does.
class EndWatcher : public AcEditorReactor {
 public:
  void commandEnded(const char*) override {
    // Runs inside the notification, so it records what a reactor can see at that moment and not
    // what holds after run() has returned.
    previous = DrawingTest::select("P");
    // Opens the line for read, which works only if the command has closed it before notifying.
    if (!watched.isNull()) startAtEnd = startOf(watched);
  }
  Ids previous;
  AcDbObjectId watched;
  AcGePoint3d startAtEnd;
};

using MoveTest = CommandLineTest;

TEST_F(MoveTest, TranscriptReactorsAndPreviousSetAtEnd) {
  AcDbObjectId line = addLine(0, 0, 1, 0);
  AcDbObjectId far = addLine(50, 50, 60, 50);
  // Lives on the stack, so it has to be taken off the editor before the test ends.
  EndWatcher watcher;
  watcher.watched = line;
  acedEditor->addReactor(&watcher);
  // The window from (-1,-1) to (2,2) holds the line near the origin but not the one at (50,50).
  // "@5,0" counts from the base point 0,0.
  CommandOutcome out = run({".Move", "W", "-1,-1", "2,2", "", "0,0", "@5,0"});
  acedEditor->removeReactor(&watcher);
  EXPECT_EQ(out.status, CommandStatus::kCompleted);
  // The outcome keeps the command as typed, while the log below carries MOVE.
  EXPECT_EQ(out.command, ".Move");
  EXPECT_EQ(transcript,
            "Command: .Move\n"
            "Select objects: W\n"
            "Specify first corner: -1,-1\n"
            "Specify opposite corner: 2,2\n"
            "1 found\n"
            "Select objects: \n"
            "Specify base point or [Displacement] <Displacement>: 0,0\n"
            "Specify second point or <use first point as displacement>: @5,0\n");
  EXPECT_EQ(log, (Log{"willStart:MOVE", "ended:MOVE"}));
  EXPECT_EQ(startOf(line), AcGePoint3d(5, 0, 0));
  EXPECT_EQ(startOf(far), AcGePoint3d(50, 50, 0));
  // At commandEnded the selection is the previous set and it has moved.
  EXPECT_EQ(watcher.previous, Ids{line});
  EXPECT_EQ(watcher.startAtEnd, AcGePoint3d(5, 0, 0));
}

TEST_F(MoveTest, DisplacementAnswers) {
  struct Case {
    std::vector<std::string> answers;
    AcGeVector3d want;
  };
  const Case cases[] = {
      {{"D", "3,4"}, {3, 4, 0}},
      {{"", "3,4,1"}, {3, 4, 1}},         // bare Enter is Displacement
      {{"displacement", ""}, {0, 0, 0}},  // bare Enter there is no move
      {{"1,1", "4,5"}, {3, 4, 0}},
      {{"1,1", "@3,4"}, {3, 4, 0}},  // relative to the base point
      {{"1,1,2", ""}, {1, 1, 2}},    // the base point is the displacement
      {{"-1.5,2e1", "0,0"}, {1.5, -20, 0}},
  };
  for (const Case& c : cases) {
    // Each row draws its own line and picks it with "L", the last one added, so lines moved by
    // earlier rows do not matter.
    AcDbObjectId line = addLine(0, 0, 1, 0);
    std::vector<std::string> answers = {"MOVE", "L", ""};
    answers.insert(answers.end(), c.answers.begin(), c.answers.end());
    CommandOutcome out = run(answers);
    EXPECT_EQ(out.status, CommandStatus::kCompleted) << c.answers[0] << " " << out.message;
    // The line starts at the origin, so its new start point is the displacement itself. In the
    // last row the base point is (-1.5,20) and the second point (0,0), which gives (1.5,-20).
    EXPECT_EQ(startOf(line), AcGePoint3d::kOrigin + c.want) << c.answers[0] << " " << c.answers[1];
  }
}

TEST_F(MoveTest, EmptySelectionEndsTheCommandAsCompleted) {
  addLine(0, 0, 1, 0);
  // The last answer stays unread: with nothing selected, the command ends before it asks for a
  // base point, as the transcript shows.
  CommandOutcome out = run({"move", "C", "100,100", "101,101", "", "never asked"});
  EXPECT_EQ(out.status, CommandStatus::kCompleted);
  EXPECT_EQ(transcript,
            "Command: move\nSelect objects: C\nSpecify first corner: 100,100\n"
            "Specify opposite corner: 101,101\n0 found\nSelect objects: \n");
  EXPECT_EQ(log, (Log{"willStart:MOVE", "ended:MOVE"}));
}

TEST_F(MoveTest, CancelAtAnyPromptMovesNothing) {
  AcDbObjectId line = addLine(0, 0, 1, 0);
  // This circle is made the previous set ahead of each row, so that a set left alone can be told
  // from one replaced by the line.
  AcDbObjectId other = addCircle(9, 9, 1);
  // A cancel while objects are being selected leaves the previous set; once
  // the selection is made, it is the previous set even if MOVE is cancelled.
  const std::string h = line.handle().asText();
  const struct {
    std::vector<std::string> script;
    Ids previous;
  } cases[] = {
      {{"MOVE", "^C"}, Ids{other}},
      {{"MOVE", "W", "^C"}, Ids{other}},
      {{"MOVE", "H", h, "^C"}, Ids{other}},
      {{"MOVE", "H", h, "", "^C"}, Ids{line}},
      {{"MOVE", "H", h, "", "D", "^C"}, Ids{line}},
      {{"MOVE", "H", h, "", "1,1", "^C"}, Ids{line}},
  };
  for (const auto& c : cases) {
    // The previous set before the MOVE: the circle.
    ASSERT_EQ(selectFiltered("X", acutBuildList(RTDXF0, "CIRCLE", RTNONE)), Ids{other});
    log.clear();
    CommandOutcome out = run(c.script);
    EXPECT_EQ(out.status, CommandStatus::kCancelled) << c.script.size();
    EXPECT_EQ(log, (Log{"willStart:MOVE", "cancelled:MOVE"}));
    // Holds even for the rows cancelled after the selection or the base point was given.
    EXPECT_EQ(startOf(line), AcGePoint3d::kOrigin);
    EXPECT_EQ(select("P"), c.previous) << c.script.size();
  }
  EXPECT_NE(transcript.find("*Cancel*\n"), std::string::npos);
}

TEST_F(MoveTest, MissingOrMalformedAnswersFail) {
  AcDbObjectId line = addLine(0, 0, 1, 0);
  struct Case {
    std::vector<std::string> script;
    std::string answer;
    // Counts from 1 with the command name included. A missing answer is reported one past the end
    // of the script: {"MOVE", "L"} gives 3.
    int line;
    std::string message;
  };
  const Case cases[] = {
      {{"MOVE", "L"}, "", 3, "missing answer"},
      {{"MOVE", "L", ""}, "", 4, "missing answer"},
      {{"MOVE", "L", "", "2,2"}, "", 5, "missing answer"},
      {{"MOVE", "ZZ"}, "ZZ", 2, "malformed answer"},
      {{"MOVE", "W", "0,0", "1;1"}, "1;1", 4, "malformed answer"},
      {{"MOVE", "L", "", "1,x"}, "1,x", 4, "malformed answer"},
      {{"MOVE", "L", "", "D", "1,2,3,4"}, "1,2,3,4", 5, "malformed answer"},
      {{"MOVE", "L", "", "0,0", "5"}, "5", 5, "malformed answer"},
      {{"MOVE", "H", "XYZ"}, "XYZ", 3, "malformed answer"},
  };
  for (const Case& c : cases) {
    log.clear();
    CommandOutcome out = run(c.script);
    EXPECT_EQ(out.status, CommandStatus::kFailed) << c.answer;
    EXPECT_EQ(out.answer, c.answer);
    EXPECT_EQ(out.line, c.line) << c.answer;
    // rfind from position 0 tests the beginning only, so the message may go on after the expected
    // words.
    EXPECT_EQ(out.message.rfind(c.message, 0), 0u) << out.message;
    EXPECT_EQ(log, (Log{"willStart:MOVE", "failed:MOVE"}));
    EXPECT_EQ(startOf(line), AcGePoint3d::kOrigin);
  }
}

TEST_F(MoveTest, SelectionAnswersAddWithoutRepeats) {
  AcDbObjectId a = addLine(0, 0, 1, 0);
  AcDbObjectId b = addLine(0, 5, 1, 5);
  AcDbObjectId c = addCircle(20, 20, 1);
  std::string handle = c.handle().asText();
  // Each count tells what that one answer matched, repeats included: ALL reports 3 although the
  // first line is already selected. FFFF is a well-formed handle without an entity, so it finds 0
  // and does not fail the command.
  CommandOutcome out =
      run({"SELECT", "C", "-1,-1", "2,1", "ALL", "L", "H", handle, "H", "FFFF", ""});
  EXPECT_EQ(out.status, CommandStatus::kCompleted);
  EXPECT_EQ(transcript,
            "Command: SELECT\nSelect objects: C\nSpecify first corner: -1,-1\n"
            "Specify opposite corner: 2,1\n1 found\n"
            "Select objects: ALL\n3 found\n"
            "Select objects: L\n1 found\n"
            "Select objects: H\nEnter handle: " +
                handle +
                "\n1 found\n"
                "Select objects: H\nEnter handle: FFFF\n0 found\n"
                "Select objects: \n");
  // The circle and the first line were each picked more than once, but each appears a single time
  // in the set.
  EXPECT_EQ(select("P"), (Ids{a, b, c}));
  // Cleared so that the text searched for below can come only from the second run.
  transcript.clear();
  // "P" at the prompt is that set again; SELECT makes its selection previous.
  EXPECT_EQ(run({"select", "P", ""}).status, CommandStatus::kCompleted);
  EXPECT_NE(transcript.find("Select objects: P\n3 found\n"), std::string::npos);
}

// ALL and H work in the current space, model space: a paper-space entity is
// not taken, though the "X" selection of the ADS calls walks every layout.
TEST_F(MoveTest, AllAndHandleStayInModelSpace) {
  AcDbObjectId model = addLine(0, 0, 1, 0);
  AcDbObjectId paper =
      append(db()->paperSpaceId(), new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(1, 0, 0)));
  // The handle of the paper-space line exists, but the answer finds 0 and does not end the
  // command; the selection from ALL is then moved by (1,0).
  CommandOutcome out = run({"MOVE", "ALL", "H", paper.handle().asText(), "", "D", "1,0"});
  EXPECT_EQ(out.status, CommandStatus::kCompleted);
  EXPECT_NE(transcript.find("Select objects: ALL\n1 found\n"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("0 found\n"), std::string::npos) << transcript;
  EXPECT_EQ(startOf(model), AcGePoint3d(1, 0, 0));
  EXPECT_EQ(startOf(paper), AcGePoint3d(0, 0, 0));
  EXPECT_EQ(select("X"), (Ids{model, paper}));
}

TEST_F(MoveTest, EntitiesThatCannotMoveAreReported) {
  AcDbObjectId line = addLine(0, 0, 1, 0);
  AcDbObjectId spline = add(new AcDbUnmodelledEntity("SPLINE"));
  AcDbObjectId held = addLine(0, 3, 1, 3);
  AcDbObject* open = nullptr;
  // The read open is held across the run, so MOVE cannot open this line for write.
  ASSERT_EQ(acdbOpenAcDbObject(open, held, AcDb::kForRead), Acad::eOk);
  CommandOutcome out = run({"MOVE", "ALL", "", "D", "1,0"});
  open->close();
  // Entities left behind do not make the command fail. The caller learns of them from notMoved and
  // the transcript.
  EXPECT_EQ(out.status, CommandStatus::kCompleted);
  EXPECT_EQ(out.notMoved, (Ids{spline, held}));
  EXPECT_NE(transcript.find("2 objects could not be moved.\n"), std::string::npos) << transcript;
  EXPECT_EQ(startOf(line), AcGePoint3d(1, 0, 0));
  EXPECT_EQ(startOf(held), AcGePoint3d(0, 3, 0));
  EXPECT_EQ(select("P"), (Ids{line, spline, held}));  // the whole selection
}

// The reactors hear the global name in upper case: '_' and '.' taken off, an
// alias expanded; '-' is part of a name. The transcript shows what was typed.
TEST_F(MoveTest, NotificationsCarryTheGlobalNameInUpperCase) {
  struct Case {
    const char* typed;
    const char* notified;
  };
  const Case cases[] = {{"MOVE", "MOVE"},   {"_move", "MOVE"},  {"_.move", "MOVE"},
                        {"._MOVE", "MOVE"}, {"m", "MOVE"},      {"M", "MOVE"},
                        {"_.m", "MOVE"},    {"-MOVE", "-MOVE"}, {"_.-move", "-MOVE"}};
  for (const Case& c : cases) {
    log.clear();
    transcript.clear();
    // The bare Enter ends the selection with nothing in it, so each MOVE completes without asking
    // for points.
    CommandOutcome out = run({c.typed, ""});
    EXPECT_EQ(out.status, CommandStatus::kCompleted) << c.typed;
    EXPECT_EQ(out.command, c.typed);
    EXPECT_EQ(transcript, std::string("Command: ") + c.typed + "\nSelect objects: \n");
    EXPECT_EQ(log,
              (Log{std::string("willStart:") + c.notified, std::string("ended:") + c.notified}))
        << c.typed;
  }
  // An alias is a whole name: nothing else that starts with M is MOVE.
  for (const char* unknown : {"MO", "MM", "_", "._"}) {
    // The last known command left its entries here, and an unknown one must notify nobody.
    log.clear();
    EXPECT_EQ(run({unknown}).status, CommandStatus::kUnknown) << unknown;
    EXPECT_TRUE(log.empty()) << unknown;
  }
}

using CommandPromptTest = CommandLineTest;

TEST_F(CommandPromptTest, EmptyCancelEndAndUnknown) {
  EXPECT_EQ(run({""}).status, CommandStatus::kEmpty);
  // A cancel at the command prompt has no command to stop, so it counts as empty input and not as
  // a cancelled command.
  EXPECT_EQ(run({"^C"}).status, CommandStatus::kEmpty);
  // An empty script differs from an empty answer: there is nothing to read at all.
  EXPECT_EQ(run({}).status, CommandStatus::kNoInput);
  CommandOutcome out = run({"MOVE2"});
  EXPECT_EQ(out.status, CommandStatus::kUnknown);
  EXPECT_EQ(out.message, "Unknown command \"MOVE2\".");
  // The transcript is not cleared in this test, so it holds the four runs so far in order.
  EXPECT_EQ(
      transcript,
      "Command: \nCommand: *Cancel*\nCommand: \nCommand: MOVE2\nUnknown command \"MOVE2\".\n");
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(run({"QUIT"}).status, CommandStatus::kQuit);
  EXPECT_EQ(log, (Log{"willStart:QUIT", "ended:QUIT"}));
}

// The registered callback is a plain function without captures, so its calls are counted in a
// global.
int gCalls = 0;
void countCall() {
  ++gCalls;
  // The text brings its own leading newline. Together with the one after the echoed command it
  // makes the blank line looked for at the end of the test.
  acedPrompt("\nmodule text");
}

TEST_F(CommandPromptTest, ModuleCommandsByEitherNameAndPrefix) {
  // TCOUNT is the global name and ZAEHLE the local one. Either may be typed, but the reactors hear
  // TCOUNT.
  ASSERT_EQ(acedRegCmds->addCommand("TESTGROUP", "TCOUNT", "ZAEHLE", 0, countCall), Acad::eOk);
  gCalls = 0;
  for (const char* typed : {"tcount", "_ZAEHLE", ".Tcount"}) {
    log.clear();
    EXPECT_EQ(run({typed}).status, CommandStatus::kCompleted);
    EXPECT_EQ(log, (Log{"willStart:TCOUNT", "ended:TCOUNT"})) << typed;
  }
  EXPECT_EQ(gCalls, 3);
  // A leading '-' belongs to the name, so this looks for a command that was not registered.
  EXPECT_EQ(run({"-TCOUNT"}).status, CommandStatus::kUnknown);
  // Removing the group takes its command away, which the next run shows.
  acedRegCmds->removeGroup("TESTGROUP");
  EXPECT_EQ(run({"TCOUNT"}).status, CommandStatus::kUnknown);
  EXPECT_NE(transcript.find("Command: tcount\n\nmodule text"), std::string::npos);
}

}  // namespace
