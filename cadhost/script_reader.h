// The script reader: answers for the host's command line, taken from a script
// file, the -c text or an interactive terminal, by the host's script rules.
//
// - A line whose first character is ';' is a comment: it and its line end
//   give nothing.
// - Every space and every line end is an Enter: the text between two of them
//   is one answer; two in a row give an empty answer (a bare Enter).
// - The end of the text is one more Enter, so a last answer without a line
//   end still counts; after it, every call gives kEnd.
// - The answer "^C" cancels the running command (kCancel).
// - A UTF-8 byte order mark at the very start is not text: editors write one.
// - A line longer than kMaxScriptLine characters is refused: the reading
//   stops there, as at the end of the text, and lineTooLong() says so.
#pragma once

#include <istream>
#include <string>

#include "host/ed/command_line.h"

// The longest script line taken, in bytes without the line end: a few times
// what the host's command line accepts, so any real script fits, while an
// endless line (a device, a file with no line ends) is refused after a few
// kilobytes instead of filling memory.
constexpr std::size_t kMaxScriptLine = 4096;

class ScriptReader : public PromptInput {
 public:
  // Reads lazily from the stream, one line at a time, so that an interactive
  // terminal is asked for a line only when the host needs the next answer.
  // Without closingEnter the end of the text gives kEnd at once: a user at a
  // terminal who ends the input is not in the middle of a line.
  explicit ScriptReader(std::istream& in, bool closingEnter = true);

  // The next answer, with the number of the line it stands on (1-based; the
  // closing Enter carries the last line's number). Never fails: a read error
  // of the stream counts as the end of the text.
  PromptAnswer next() override;

  // True once the end of the text was reached (the closing Enter given).
  bool ended() const { return mFinished; }
  // Lines read so far, comment lines included.
  int linesRead() const { return mLineNumber; }
  // Whether the reading stopped at a line longer than kMaxScriptLine; that
  // line is linesRead() and tooLongStart() its first characters.
  bool lineTooLong() const { return mTooLong; }
  const std::string& tooLongStart() const { return mLine; }

 private:
  bool loadLine();  // false at the end of the stream

  std::istream& mIn;
  bool mClosingEnter;
  std::string mLine;       // the current line, without its line end
  std::size_t mPos = 0;    // where the next answer starts in mLine
  bool mHaveLine = false;  // mLine still has answers to give
  bool mLineEnded = true;  // mLine was closed by a line end (not by the end of text)
  bool mFinished = false;  // the closing Enter was given
  bool mTooLong = false;   // stopped at a line past kMaxScriptLine
  int mLineNumber = 0;
};
