// Scripted answers for the host's command line, as a script file gives them.
#pragma once

#include <string>
#include <vector>

#include "host/ed/command_line.h"

// Answers in order; "^C" stands for a cancel. Line numbers count from 1.
class ScriptedInput : public PromptInput {
 public:
  explicit ScriptedInput(std::vector<std::string> answers) : mAnswers(std::move(answers)) {}
  PromptAnswer next() override {
    PromptAnswer a;
    a.line = static_cast<int>(mNext) + 1;
    if (mNext >= mAnswers.size()) return a;  // kEnd
    const std::string& text = mAnswers[mNext++];
    a.kind = text == "^C" ? PromptAnswer::kCancel : PromptAnswer::kText;
    a.text = text;
    return a;
  }

 private:
  std::vector<std::string> mAnswers;
  std::size_t mNext = 0;
};
