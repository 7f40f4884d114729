#include "cadhost/script_reader.h"

namespace {

// How much of an overlong line its error shows.
constexpr std::size_t kShownStart = 40;

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

}  // namespace

ScriptReader::ScriptReader(std::istream& in, bool closingEnter)
    : mIn(in), mClosingEnter(closingEnter) {}

// Reads the next line that is not a comment. A line end is "\n", "\r\n" or a
// lone "\r", as files from any platform have them.
bool ScriptReader::loadLine() {
  for (;;) {
    mLine.clear();
    bool gotAny = false;
    mLineEnded = false;
    int c;
    while ((c = mIn.get()) != std::char_traits<char>::eof()) {
      gotAny = true;
      if (c == '\n') {
        mLineEnded = true;
        break;
      }
      if (c == '\r') {
        if (mIn.peek() == '\n') mIn.get();
        mLineEnded = true;
        break;
      }
      if (mLine.size() == kMaxScriptLine) {
        // The rest of the line is never read: it may have no end.
        ++mLineNumber;
        mLine.resize(kShownStart);
        mTooLong = true;
        return false;
      }
      mLine.push_back(static_cast<char>(c));
    }
    if (!gotAny) return false;
    if (mLineNumber == 0 && mLine.compare(0, 3, kByteOrderMark) == 0) mLine.erase(0, 3);
    ++mLineNumber;
    if (!mLine.empty() && mLine[0] == ';') {
      if (!mLineEnded) return false;  // a last comment line without a line end
      continue;
    }
    mPos = 0;
    mHaveLine = true;
    return true;
  }
}

PromptAnswer ScriptReader::next() {
  PromptAnswer answer;
  answer.line = mLineNumber;
  if (mFinished) return answer;  // kEnd from now on, at the last line
  if (!mHaveLine && !loadLine()) {
    // End of text: one more Enter, which gives the empty answer after a
    // closed line. A line too long ends the text with no Enter: nothing of
    // it is run.
    mFinished = true;
    answer.line = mLineNumber;
    if (!mClosingEnter || mTooLong) return answer;
    answer.kind = PromptAnswer::kText;
    answer.line = mLineNumber;
    return answer;
  }
  std::size_t space = mLine.find(' ', mPos);
  std::size_t stop = space == std::string::npos ? mLine.size() : space;
  answer.text = mLine.substr(mPos, stop - mPos);
  answer.line = mLineNumber;
  if (space == std::string::npos) {
    // The line end (or, on an unclosed last line, the end of text) is this
    // answer's Enter.
    mHaveLine = false;
    if (!mLineEnded) mFinished = true;
  } else {
    mPos = space + 1;
  }
  // The text stays "^C" so that the transcript can show what was typed.
  answer.kind =
      (answer.text == "^C" || answer.text == "^c") ? PromptAnswer::kCancel : PromptAnswer::kText;
  return answer;
}
