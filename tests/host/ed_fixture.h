// The command line's test harness: scripted answers, a captured transcript
// and a reactor that logs every notification.
#pragma once

#include <string>
#include <vector>

#include "host/ed/command_line.h"
#include "tests/host/ads_fixture.h"
#include "tests/support/scripted_input.h"

// Captures what a command prints and which notifications it raises, as text a test can compare.
// CommandLineTest points the prompt sink at its transcript and adds its reactor to the shared
// acedEditor before each test; run then feeds scripted answers to one command, whose output
// collects in transcript and whose notifications collect in log. Both hooks refer to members of
// the test object, so TearDown must detach them before it goes.
class LoggingReactor : public AcEditorReactor {
 public:
  explicit LoggingReactor(std::vector<std::string>& log, std::string tag = "")
      : mLog(log), mTag(std::move(tag)) {}
  void commandWillStart(const char* c) override { mLog.push_back(mTag + "willStart:" + c); }
  void commandEnded(const char* c) override { mLog.push_back(mTag + "ended:" + c); }
  void commandCancelled(const char* c) override { mLog.push_back(mTag + "cancelled:" + c); }
  void commandFailed(const char* c) override { mLog.push_back(mTag + "failed:" + c); }

 private:
  std::vector<std::string>& mLog;
  std::string mTag;
};

class CommandLineTest : public DrawingTest {
 protected:
  void SetUp() override {
    DrawingTest::SetUp();
    hostSetPromptSink([this](const char* text) { transcript += text; });
    acedEditor->addReactor(&reactor);
  }
  void TearDown() override {
    acedEditor->removeReactor(&reactor);
    hostSetPromptSink(nullptr);
    DrawingTest::TearDown();
  }

  // Runs one command from these answers.
  CommandOutcome run(std::vector<std::string> answers) {
    ScriptedInput input(std::move(answers));
    return hostRunNextCommand(input);
  }

  std::string transcript;
  // Must stay declared before reactor, which holds a reference to it and is destroyed first.
  std::vector<std::string> log;
  LoggingReactor reactor{log};
};
