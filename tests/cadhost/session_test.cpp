// A whole cadhost run in this process, with the module loaded through the
// host's dynamic linker: statuses, the outputs and the host's counters.
#include "cadhost/session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "host/accounting.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

// The directory macros must expand to string literals, because the compiler joins each to the text
// after it. Tests read this drawing in place and compare outputs with its bytes, so a test that
// saves to the drawing itself must work on a copy.
const std::string kRoad = LINMEND_SOURCE_DIR "/examples/road.dxf";
const std::string kModule = LINMEND_BUILD_DIR "/linmend.arx";

using test_support::slurp;

struct RunResult {
  int status = -1;
  std::string out, err;
};

// Gives each test an empty folder of its own and runs whole sessions against temporary streams, so
// a test can check the status, the text and the files left behind.
class SessionTest : public ::testing::Test {
 protected:
  // The process id keeps test programs that run at the same time from deleting each other's files.
  fs::path dir = fs::temp_directory_path() / ("cadhost-session-" + std::to_string(::getpid()));
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string file(const char* name) const { return (dir / name).string(); }

  // `stdinText`: what standard input holds (piped, not a terminal).
  RunResult run(const CadhostOptions& o, const std::string& stdinText = "") {
    // These streams have no place in `dir`, so a check that `dir` is empty sees only what the
    // session wrote.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::FILE* in = std::tmpfile();
    std::fputs(stdinText.c_str(), in);
    // Writing leaves the position at the end. Without this the session would find no input at all.
    std::rewind(in);
    SessionStreams s{out, err, in, false};
    RunResult r;
    r.status = runSession(o, s);
    // Both texts must be read before the streams are closed, since closing a tmpfile deletes it.
    r.out = contents(out);
    r.err = contents(err);
    std::fclose(out);
    std::fclose(err);
    std::fclose(in);
    return r;
  }
  // Flushes, then reads from the start in blocks of up to 4096 bytes. Appending by count keeps any
  // NUL bytes in the text.
  static std::string contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
  }
  CadhostOptions roadMove() const {
    CadhostOptions o;
    o.modules = {kModule};
    // Spaces separate the answers. The two corners span x 3.5 to 6.5 and y -1.5 to 1.5, the double
    // space gives the empty answer that ends the selection, and the points 5,0 and 5,20 move what
    // was found by 0,20.
    o.commands = "MOVE W 3.5,-1.5 6.5,1.5  5,0 5,20";
    o.drawing = kRoad;
    o.output = file("out.dxf");
    o.svg = file("out.svg");
    o.report = file("out.json");
    return o;
  }
};

TEST_F(SessionTest, RoadOfOneMoveWritesEveryOutput) {
  RunResult r = run(roadMove());
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_NE(r.out.find("Command: MOVE\n"), std::string::npos);
  EXPECT_NE(r.out.find("1 found\n"), std::string::npos);
  EXPECT_NE(slurp(file("out.dxf")), slurp(kRoad));
  EXPECT_NE(slurp(file("out.svg")).find("</svg>"), std::string::npos);
  // The match needs a quoted entry right after the bracket, so an empty list fails. It also
  // depends on the report's line break and indentation.
  EXPECT_NE(slurp(file("out.json")).find("\"erased\": [\n        \""), std::string::npos);
}

TEST_F(SessionTest, AFailureWritesNothingAndShutsTheModuleDown) {
  struct Case {
    const char* name;
    const char* commands;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"unknown", "LM FROB", kExitCommandFailed, "--commands, line 1: Unknown command \"FROB\"."},
      {"malformed", "MOVE W 1;2", kExitCommandFailed, "(answer \"1;2\")"},
      {"runs out", "MOVE W 3.5,-1.5", kExitCommandFailed, "missing answer"},
  };
  for (const Case& c : cases) {
    CadhostOptions o = roadMove();
    o.commands = c.commands;
    RunResult r = run(o);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    // roadMove asks for a drawing, a picture and a report, so an empty folder shows that none of
    // the three was written.
    EXPECT_TRUE(fs::is_empty(dir)) << c.name;
  }
  // The module was unloaded after each run: a fresh load greets again.
  RunResult again = run(roadMove());
  EXPECT_EQ(again.status, kExitOk);
  EXPECT_NE(again.out.find("LINMEND v1.0"), std::string::npos);
}

TEST_F(SessionTest, QuitStopsEveryCommandSourceAndBareEntersDoNothing) {
  std::string scr = file("run.scr");
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before the run. FROB stands after QUIT here and again in the commands, and reading either
  // would fail the run.
  std::ofstream(scr) << "\n\nLM\nQUIT\nFROB\n";
  CadhostOptions o;
  o.modules = {kModule};
  o.script = scr;
  o.commands = "FROB";  // never reached: QUIT ended the script
  o.report = file("r.json");
  RunResult r = run(o);
  ASSERT_EQ(r.status, kExitOk) << r.err;
  std::string report = slurp(file("r.json"));
  EXPECT_NE(report.find("\"command\": \"LM\""), std::string::npos);
  EXPECT_NE(report.find("\"status\": \"quit\""), std::string::npos);
  EXPECT_EQ(report.find("FROB"), std::string::npos);
}

// Without -s and -c, piped commands run as a script: with its line numbers
// in a failure, and after any -s or -c they are not read at all.
TEST_F(SessionTest, PipedStandardInputRunsAsAScript) {
  CadhostOptions o = roadMove();
  o.commands.reset();
  // The blank line plays the part of the double space in roadMove and ends the selection.
  RunResult r = run(o, "MOVE\nW\n3.5,-1.5\n6.5,1.5\n\n5,0\n5,20\n");
  ASSERT_EQ(r.status, kExitOk) << r.err;
  EXPECT_NE(r.out.find("Command: MOVE\n"), std::string::npos) << r.out;
  EXPECT_NE(slurp(file("out.dxf")), slurp(kRoad));

  // The first run left its outputs here, and they would defeat the emptiness check after the
  // failing run.
  fs::remove_all(dir);
  fs::create_directories(dir);
  RunResult bad = run(o, "LM\nFROB\n");
  EXPECT_EQ(bad.status, kExitCommandFailed);
  EXPECT_NE(bad.err.find("standard input, line 2: Unknown command \"FROB\"."), std::string::npos)
      << bad.err;
  EXPECT_TRUE(fs::is_empty(dir));

  // FROB would fail the run if it were read, so a good status shows that the input was left alone.
  RunResult ignored = run(roadMove(), "FROB\n");
  EXPECT_EQ(ignored.status, kExitOk) << ignored.err;
}

TEST_F(SessionTest, UsageAndUnreadableInputs) {
  CadhostOptions help;
  help.help = true;
  RunResult h = run(help);
  EXPECT_EQ(h.status, kExitOk);
  EXPECT_NE(h.out.find("usage: cadhost"), std::string::npos);

  CadhostOptions noScript = roadMove();
  noScript.script = file("missing.scr");
  EXPECT_EQ(run(noScript).status, kExitUsage);

  // A drawing that cannot be opened has no line to point at.
  CadhostOptions missing = roadMove();
  missing.drawing = file("none.dxf");
  RunResult m = run(missing);
  EXPECT_EQ(m.status, kExitBadDrawing);
  EXPECT_NE(m.err.find(file("none.dxf") + ": expected a readable file"), std::string::npos)
      << m.err;
  // The message contains the path, so the temporary folder's name must not contain this word
  // either.
  EXPECT_EQ(m.err.find("line"), std::string::npos) << m.err;

  CadhostOptions folder = roadMove();
  folder.drawing = dir.string();
  RunResult f = run(folder);
  EXPECT_EQ(f.status, kExitBadDrawing);
  EXPECT_NE(f.err.find(dir.string()), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir));
}

}  // namespace

TEST_F(SessionTest, QsaveAndSaveasSaveAsMinusOWouldAndUndoCanComeBetween) {
  // The reference bytes come from a run that saves through the output option. The save commands
  // below must produce the same bytes.
  const std::string moved = [&] {
    run(roadMove());
    return slurp(file("out.dxf"));
  }();
  ASSERT_FALSE(moved.empty());
  const std::string drawing = file("road.dxf");
  struct Case {
    const char* name;
    std::string commands;
    int status;
    std::string drawingAfter;  // the drawing's own file once run
    std::string otherAfter;    // other.dxf once run; empty: absent
  };
  const std::string other = file("other.dxf");
  // In the undo case SAVEAS first writes the moved drawing to other.dxf, U takes the move back,
  // and QSAVE overwrites other.dxf with the original. Had QSAVE gone to road.dxf, other.dxf would
  // still hold the moved version. A space ends the file name, so the temporary path must not
  // contain one.
  const Case cases[] = {
      {"qsave", "MOVE W 3.5,-1.5 6.5,1.5  5,0 5,20 QSAVE", kExitOk, moved, ""},
      // SAVEAS names the drawing's file from then on: QSAVE after an undo goes there.
      {"saveas then undo", "MOVE W 3.5,-1.5 6.5,1.5  5,0 5,20 SAVEAS " + other + " U QSAVE",
       kExitOk, slurp(kRoad), slurp(kRoad)},
      {"saveas bare enter", "MOVE W 3.5,-1.5 6.5,1.5  5,0 5,20 SAVEAS ", kExitOk, moved, ""},
      {"saveas into no folder", "LM SAVEAS " + file("none/x.dxf"), kExitCommandFailed, slurp(kRoad),
       ""},
  };
  for (const Case& c : cases) {
    // The cases share both files, so each starts with no other.dxf and a fresh copy of the
    // drawing.
    fs::remove(other);
    fs::copy_file(kRoad, drawing, fs::copy_options::overwrite_existing);
    CadhostOptions o;
    o.modules = {kModule};
    o.drawing = drawing;
    o.commands = c.commands;
    RunResult r = run(o);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_EQ(slurp(drawing), c.drawingAfter) << c.name;
    // An absent file is compared as empty text, which is how the table marks it.
    EXPECT_EQ(fs::exists(other) ? slurp(other) : std::string(), c.otherAfter) << c.name;
    if (c.status != kExitOk) {
      EXPECT_NE(r.err.find("cannot save"), std::string::npos) << r.err;
    }
  }
  // The failed SAVEAS must not have created the missing folder.
  EXPECT_FALSE(fs::exists(file("none")));

  // The host's one save: a link is written through and stays a link; a
  // named pipe is refused before anything is written.
  fs::copy_file(kRoad, drawing, fs::copy_options::overwrite_existing);
  fs::copy_file(kRoad, file("target.dxf"), fs::copy_options::overwrite_existing);
  fs::create_symlink(file("target.dxf"), file("link.dxf"));
  // Opening a pipe for writing normally waits for a reader, and there is none here, so a save that
  // simply opened it would hang the test.
  ASSERT_EQ(mkfifo(file("pipe.dxf").c_str(), 0600), 0);
  CadhostOptions o;
  o.modules = {kModule};
  o.drawing = drawing;
  o.commands = "MOVE W 3.5,-1.5 6.5,1.5  5,0 5,20 SAVEAS " + file("link.dxf");
  RunResult linked = run(o);
  EXPECT_EQ(linked.status, kExitOk) << linked.err;
  // A save that renamed a new file over this path would replace the link and leave the target
  // unchanged.
  EXPECT_TRUE(fs::is_symlink(file("link.dxf")));
  EXPECT_EQ(slurp(file("target.dxf")), moved);
  o.commands = "LM SAVEAS " + file("pipe.dxf");
  RunResult piped = run(o);
  EXPECT_EQ(piped.status, kExitCommandFailed);
  EXPECT_NE(piped.err.find("cannot save"), std::string::npos) << piped.err;
  EXPECT_TRUE(fs::is_fifo(file("pipe.dxf")));
}
