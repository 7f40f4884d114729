// The checks every request to the served page passes before anything runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cadhost/serve.h"

namespace fs = std::filesystem;

namespace {

// requestRefusal returns an empty string when the request may go on and the reason otherwise. The
// port passed in is 8123, and the Host header must name it exactly.
TEST(ServeGuard, RequestsNeedThisServersHostAndTheToken) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* host;
    const char* token;
    const char* refusal;  // "" when the request may go on
  };
  // The refused rows are mostly near misses. The port is absent, one higher or has a digit added,
  // and the token differs in its last digit or is only the first half, so comparing a prefix would
  // not do.
  const Case cases[] = {
      {"127.0.0.1:8123", token.c_str(), ""},
      {"localhost:8123", token.c_str(), ""},
      {"evil.example:8123", token.c_str(), "the Host header \"evil.example:8123\""},
      {"127.0.0.1", token.c_str(), "the Host header"},
      {"127.0.0.1:8124", token.c_str(), "the Host header"},
      {"127.0.0.1:81234", token.c_str(), "the Host header"},
      {"", token.c_str(), "the Host header"},
      {"127.0.0.1:8123", "", "carries no token"},
      {"127.0.0.1:8123", "0123456789abcdef0123456789abcdee", "wrong token"},
      {"127.0.0.1:8123", "0123456789abcdef", "wrong token"},
      // The Host is checked first: a rebound page learns nothing about the token.
      {"evil.example:8123", "", "the Host header"},
  };
  for (const Case& c : cases) {
    std::string why = requestRefusal(c.host, 8123, c.token, token);
    // An expected "" must match exactly, because find("") succeeds in any text and would let a
    // refusal pass unnoticed.
    if (*c.refusal == '\0') {
      EXPECT_EQ(why, "") << c.host;
    } else {
      EXPECT_NE(why.find(c.refusal), std::string::npos) << c.host << " " << c.token << ": " << why;
      EXPECT_EQ(why.rfind("refused: ", 0), 0u) << why;
    }
  }
}

// The only targets allowed are files directly in the drawing's own folder; a subfolder is refused
// as well. The folders and the link are really created, since following a link needs the file
// system, while road.dxf itself is never written.
TEST(ServeGuard, SavesStayInTheDrawingsFolder) {
  fs::path dir = fs::temp_directory_path() / ("serve-guard-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  fs::create_directories(dir / "other");
  fs::create_symlink(dir / "other", dir / "link");
  const std::string drawing = (dir / "road.dxf").string();
  struct Case {
    fs::path target;
    bool allowed;
  };
  // Paths are judged by where they lead, not by their spelling: sub/../copy.dxf ends up beside the
  // drawing and passes. sub/.. and a path ending in a slash name the folder and no file, so they
  // are refused.
  const Case cases[] = {
      {dir / "copy.dxf", true},
      {dir / "sub" / ".." / "copy.dxf", true},
      {dir / "." / "road.dxf", true},
      {dir / "sub" / "copy.dxf", false},
      {dir / ".." / "copy.dxf", false},
      {dir / "link" / "copy.dxf", false},  // a link out of the folder is followed
      {"/tmp/elsewhere.dxf", false},
      {dir / "sub" / "..", false},
      {dir.string() + "/", false},
  };
  for (const Case& c : cases) {
    std::string why = saveRefusal(drawing, c.target.string());
    EXPECT_EQ(why.empty(), c.allowed) << c.target << ": " << why;
  }
  // A relative name is taken from the current folder, as SAVEAS takes it.
  fs::path was = fs::current_path();
  // The current folder belongs to the whole process, so it is put back below, before the temporary
  // folder is removed and other tests run.
  fs::current_path(dir);
  EXPECT_EQ(saveRefusal("road.dxf", "copy.dxf"), "");
  EXPECT_NE(saveRefusal("road.dxf", "sub/copy.dxf"), "");
  fs::current_path(was);
  fs::remove_all(dir);
}

// The answers are searched for a SAVEAS and its file before anything runs, so a bad target at the
// end also stops the MOVE in front of it. These paths are only compared; the test creates none of
// them.
TEST(ServeGuard, ARequestWithARefusedSaveAsIsRefusedWhole) {
  const std::string drawing = "/srv/drawings/road.dxf";
  struct Case {
    std::vector<std::string> answers;
    // True when a SAVEAS begun by an earlier request is still waiting for its file name.
    bool atSaveAsPrompt;
    bool refused;
  };
  // The command is found in any case and behind a leading "_" or ".". An empty answer or ^C after
  // it names no new file, so there is nothing to refuse.
  const Case cases[] = {
      {{"MOVE", "H", "3A", "", "5,0", "5,20", "SAVEAS", "/tmp/out.dxf"}, false, true},
      {{"MOVE", "H", "3A", "", "5,0", "5,20", "SAVEAS", "/srv/drawings/copy.dxf"}, false, false},
      {{"_saveas", "/srv/drawings/../out.dxf"}, false, true},
      {{".SaveAs", "/tmp/out.dxf", "LM"}, false, true},
      // At SAVEAS's prompt already, the first answer is the file.
      {{"/tmp/out.dxf"}, true, true},
      {{"/tmp/out.dxf"}, false, false},  // an answer to another prompt
      {{"^C", "LM"}, true, false},
      {{"", "LM"}, true, false},  // the drawing's own file
      {{"SAVEAS", ""}, false, false},
      {{"SAVEAS", "^C"}, false, false},
      {{"QSAVE", "LM"}, false, false},
      {{"SAVEAS"}, false, false},  // the file comes with the next request
      {{}, true, false},
  };
  for (const Case& c : cases) {
    std::string why = requestSaveRefusal(c.answers, c.atSaveAsPrompt, drawing);
    // Joins the answers only to label a failing case.
    std::string shown;
    for (const std::string& a : c.answers) shown += a + "|";
    EXPECT_EQ(!why.empty(), c.refused) << shown << ": " << why;
    if (c.refused) {
      EXPECT_NE(why.find("nothing of the request was run"), std::string::npos) << why;
    }
  }
}

TEST(ServeGuard, TokensAreLongAndDiffer) {
  std::string a = newServeToken(), b = newServeToken();
  // 32 hex digits can hold 128 bits; the next check allows lower-case digits only.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

}  // namespace
