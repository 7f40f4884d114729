#include "cadhost/transcript.h"

#include <cstring>

Transcript::Transcript(std::FILE* out) : mOut(out) {}

void Transcript::write(const char* text) {
  std::string t(text);
  if (mCapturing) mCapture += t;
  if (mEchoNext) {
    mEchoNext = false;
    bool hide = mHideEcho;
    mHideEcho = false;
    // A hidden echo ends like the line the user typed: with the Enter.
    show(hide ? "\n" : text, !hide);
    return;
  }
  // Module messages end without a line break; the command line starts its
  // "Command: " prompt on a line of its own, as a terminal shows it.
  if (t == "Command: " && !mAtLineStart) show("\n", true);
  show(text, true);
}

void Transcript::moduleText(const char* text) { mModuleMessages.emplace_back(text); }

void Transcript::show(const char* text, bool print) {
  if (!*text) return;
  if (print && mOut) std::fputs(text, mOut);
  mAtLineStart = text[std::strlen(text) - 1] == '\n';
}

void Transcript::beforeAnswer() {
  // The user must see the prompt before typing.
  if (mOut) std::fflush(mOut);
}

void Transcript::afterAnswer(bool typedByUser) {
  mEchoNext = true;
  mHideEcho = typedByUser;
}

std::vector<std::string> Transcript::takeModuleMessages() {
  std::vector<std::string> out;
  out.swap(mModuleMessages);
  return out;
}

void Transcript::startCapture() {
  mCapturing = true;
  mCapture.clear();
}

std::string Transcript::takeCapture() {
  mCapturing = false;
  std::string out;
  out.swap(mCapture);
  return out;
}

TranscribedInput::TranscribedInput(ScriptReader& reader, Transcript& transcript, bool atTerminal)
    : mReader(reader), mTranscript(transcript), mTerminal(atTerminal) {}

PromptAnswer TranscribedInput::next() {
  mTranscript.beforeAnswer();
  int before = mReader.linesRead();
  PromptAnswer a = mReader.next();
  // Only the answer that made the user type a line is on the screen already.
  bool typed = mTerminal && a.kind != PromptAnswer::kEnd && mReader.linesRead() != before;
  mTranscript.afterAnswer(typed);
  return a;
}
