#include "cadhost/transcript.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The transcript printed into memory.
struct Printed {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  ~Printed() {
    std::fclose(f);
    std::free(buf);
  }
  std::string text() {
    std::fflush(f);
    return std::string(buf, len);
  }
};

// Plays the host's side of one prompt: the prompt, the answer read, the echo.
void prompt(Transcript& t, const char* text, const char* echo, bool typed = false) {
  t.write(text);
  t.beforeAnswer();
  t.afterAnswer(typed);
  t.write(echo);
}

// What the host reports as module text is a message; everything else the
// command line writes is shown but is no message, whatever its form.
TEST(Transcript, KeepsWhatModulesWroteApartFromTheHostsText) {
  Printed out;
  Transcript t(out.f);
  prompt(t, "Command: ", "MOVE\n");
  prompt(t, "Select objects: ", "ALL\n");
  t.write("3 found\n");
  prompt(t, "Select objects: ", "\n");
  prompt(t, "Specify base point or [Displacement] <Displacement>: ", "0,0\n");
  prompt(t, "Specify second point or <use first point as displacement>: ", "1,0\n");
  t.write("1 object could not be moved.\n");
  t.moduleText("\n1 found\n");  // a module's text that looks like the host's
  t.write("\n1 found\n");
  EXPECT_EQ(t.takeModuleMessages(), std::vector<std::string>{"\n1 found\n"});
  EXPECT_TRUE(t.takeModuleMessages().empty());
  prompt(t, "Command: ", "LM\n");
  t.moduleText("\nLinmending for lines & lightweight plines is OFF!");
  t.write("\nLinmending for lines & lightweight plines is OFF!");
  prompt(t, "Command: ", "\n");
  // Shown in full, with the prompt after a module message on a line of its own.
  std::string shown = out.text();
  EXPECT_NE(shown.find("Command: MOVE\nSelect objects: ALL\n3 found\n"), std::string::npos);
  EXPECT_NE(shown.find("is OFF!\nCommand: \n"), std::string::npos);
  EXPECT_EQ(t.takeModuleMessages(),
            std::vector<std::string>{"\nLinmending for lines & lightweight plines is OFF!"});
}

TEST(Transcript, QuietShowsNothingAndATerminalHidesTheEchoOfTypedLines) {
  Transcript quiet(nullptr);
  prompt(quiet, "Command: ", "LM\n");
  quiet.moduleText("\nmodule says");
  quiet.write("\nmodule says");
  EXPECT_EQ(quiet.takeModuleMessages(), std::vector<std::string>{"\nmodule says"});

  Printed out;
  Transcript t(out.f);
  prompt(t, "Command: ", "MOVE\n", true);         // typed: the terminal shows it already
  prompt(t, "Select objects: ", "ALL\n", false);  // the rest of the same line
  EXPECT_EQ(out.text(), "Command: Select objects: ALL\n");
}

TEST(Transcript, CapturesTextForTheErrorStream) {
  Transcript t(nullptr);
  t.write("before\n");
  t.startCapture();
  t.write("Cannot load module \"m\": gone\n");
  EXPECT_EQ(t.takeCapture(), "Cannot load module \"m\": gone\n");
  t.write("after\n");
  EXPECT_EQ(t.takeCapture(), "");
}

}  // namespace
