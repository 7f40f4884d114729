// The transcript: everything the host's command line and the modules write,
// shown on standard output, with the modules' messages kept apart for the report.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cadhost/script_reader.h"
#include "host/ed/command_line.h"

// Module text and the host's text share one sink, the command line; the host
// reports each text a module writes (acedPrompt) through moduleText as well.
class Transcript {
 public:
  // out: where the transcript is shown; nullptr prints nothing (-q).
  explicit Transcript(std::FILE* out);

  // The prompt sink: shows the text.
  void write(const char* text);
  // A module wrote this text (the host's module-text observer).
  void moduleText(const char* text);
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
  // Prints the text (unless print is false: it is on the screen already) and
  // notes whether the output now stands at the start of a line.
  void show(const char* text, bool print);

  std::FILE* mOut;
  bool mEchoNext = false;
  bool mHideEcho = false;
  bool mAtLineStart = true;
  std::vector<std::string> mModuleMessages;
  bool mCapturing = false;
  std::string mCapture;
};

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
