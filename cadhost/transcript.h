// The transcript: everything the host's command line and the modules write,
// shown on standard output and sorted, for the report, into the host's own
// text and the modules' messages.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cadhost/script_reader.h"
#include "host/ed/command_line.h"

// Module text and the host's text share one sink (acedPrompt writes where the
// command line writes), so the text is told apart by where it falls: the
// last text before an answer is read is a prompt, the first after it is the
// echo of that answer, and the host's own messages have fixed forms
// ("1 found", "Unknown command ...", the linker's "Module ..."). Everything
// else is a module's message.
class Transcript {
 public:
  // out: where the transcript is shown; nullptr prints nothing (-q).
  explicit Transcript(std::FILE* out);

  // The prompt sink: shows the text and sorts it.
  void write(const char* text);
  // The host is about to read an answer: the text just written was its prompt.
  void beforeAnswer();
  // The host has the answer; typedByUser means the user typed it at a
  // terminal, which shows it already, so the host's echo is not shown again.
  void afterAnswer(bool typedByUser);

  // The module messages written since the last call, each verbatim.
  std::vector<std::string> takeModuleMessages();
  // Keeps everything written from now on until takeCapture (the linker's
  // reason when a module cannot be loaded).
  void startCapture();
  std::string takeCapture();

 private:
  void settlePending();  // the pending text was no prompt: sort it now
  // Prints the text (unless print is false: it is on the screen already) and
  // notes whether the output now stands at the start of a line.
  void show(const char* text, bool print);

  std::FILE* mOut;
  std::string mPending;  // the latest text, until it is known whether a prompt follows
  bool mHavePending = false;
  bool mEchoNext = false;
  bool mHideEcho = false;
  bool mAtLineStart = true;
  std::vector<std::string> mModuleMessages;
  bool mCapturing = false;
  std::string mCapture;
};

// True for the texts that the host itself writes as messages.
bool isHostMessage(const std::string& text);

// A script reader that tells the transcript when answers are read.
class TranscribedInput : public PromptInput {
 public:
  // atTerminal: a user types the lines at a terminal.
  TranscribedInput(ScriptReader& reader, Transcript& transcript, bool atTerminal);
  PromptAnswer next() override;

 private:
  ScriptReader& mReader;
  Transcript& mTranscript;
  bool mTerminal;
};
