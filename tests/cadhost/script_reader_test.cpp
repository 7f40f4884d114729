/*
 * Feeds script text to ScriptReader and compares the answers it hands out one at a time through
 * next(). Most cases are a table of input text and expected answers, written compactly by
 * describe() and collected by readAll(). The remaining tests call the reader directly, because
 * they check what a list of answers cannot show: how many lines have been read so far, what
 * happens after the end, and where an overlong line stops the reading.
 */
#include "cadhost/script_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// One answer written compactly: "T:text@line", "C@line" (cancel), "E" (end).
std::string describe(const PromptAnswer& a) {
  // The end is written without its line number, so the tables do not check it;
  // StaysAtEndAndReadsLazily does.
  switch (a.kind) {
    case PromptAnswer::kText: return "T:" + a.text + "@" + std::to_string(a.line);
    case PromptAnswer::kCancel: return "C@" + std::to_string(a.line);
    case PromptAnswer::kEnd: return "E";
  }
  return "?";
}

std::vector<std::string> readAll(const std::string& text) {
  std::istringstream in(text);
  ScriptReader reader(in);
  std::vector<std::string> out;
  // The bound keeps a reader that never reports its end from hanging the test. The list then lacks
  // its final "E" and the comparison fails.
  for (int i = 0; i < 100; ++i) {
    PromptAnswer a = reader.next();
    out.push_back(describe(a));
    if (a.kind == PromptAnswer::kEnd) break;
  }
  return out;
}

struct ReaderCase {
  const char* name;
  std::string text;
  std::vector<std::string> answers;
};

TEST(ScriptReader, FollowsTheScriptRules) {
  // The closing Enter carries the number of the last line read: "LM\n" gives "T:@1" after LM, and
  // the empty text, where no line was read, gives "T:@0". If the last line is unclosed, that Enter
  // merely ends it, so "LM" gives no extra empty answer.
  const std::vector<ReaderCase> cases = {
      {"empty text is one Enter", "", {"T:@0", "E"}},
      {"a closed line, then the closing Enter", "LM\n", {"T:LM@1", "T:@1", "E"}},
      {"an unclosed line ends on the closing Enter", "LM", {"T:LM@1", "E"}},
      {"spaces separate answers",
       "MOVE H 2F  5,0 5,20",
       {"T:MOVE@1", "T:H@1", "T:2F@1", "T:@1", "T:5,0@1", "T:5,20@1", "E"}},
      {"a blank line is a bare Enter",
       "SELECT\nALL\n\nLM\n",
       {"T:SELECT@1", "T:ALL@2", "T:@3", "T:LM@4", "T:@4", "E"}},
      {"a trailing space before the line end gives an empty answer",
       "A \nB\n",
       {"T:A@1", "T:@1", "T:B@2", "T:@2", "E"}},
      {"comment lines give nothing and still count as lines",
       ";c1\nLM\n; c2\nQUIT\n",
       {"T:LM@2", "T:QUIT@4", "T:@4", "E"}},
      {"a ; later in a line is text", "A ;x\n", {"T:A@1", "T:;x@1", "T:@1", "E"}},
      {"an unclosed last comment line", "LM\n;end", {"T:LM@1", "T:@2", "E"}},
      {"CRLF and lone CR are line ends", "A\r\nB\rC", {"T:A@1", "T:B@2", "T:C@3", "E"}},
      {"^C cancels, in either case", "MOVE ^C\n^c\n", {"T:MOVE@1", "C@1", "C@2", "T:@2", "E"}},
      {"raw bytes pass through", "T\xE4xt\n", {"T:T\xE4xt@1", "T:@1", "E"}},
      {"a byte order mark at the start is skipped",
       "\xEF\xBB\xBF"
       "MOVE\n",
       {"T:MOVE@1", "T:@1", "E"}},
      {"a byte order mark before a comment",
       "\xEF\xBB\xBF"
       ";c\nLM",
       {"T:LM@2", "E"}},
      {"a byte order mark later is text",
       "A\n\xEF\xBB\xBF"
       "B",
       {"T:A@1",
        "T:\xEF\xBB\xBF"
        "B@2",
        "E"}},
      {"a line of the longest length",
       std::string(kMaxScriptLine, 'x'),
       {"T:" + std::string(kMaxScriptLine, 'x') + "@1", "E"}},
  };
  for (const ReaderCase& c : cases) {
    EXPECT_EQ(readAll(c.text), c.answers) << c.name;
  }
}

TEST(ScriptReader, StaysAtEndAndReadsLazily) {
  std::istringstream in("A B\nC\n");
  ScriptReader reader(in);
  EXPECT_EQ(reader.next().text, "A");
  EXPECT_EQ(reader.linesRead(), 1);  // one line read, not the whole text
  EXPECT_EQ(reader.next().text, "B");
  EXPECT_EQ(reader.linesRead(), 1);
  EXPECT_EQ(reader.next().text, "C");
  EXPECT_EQ(reader.linesRead(), 2);
  // The text ends in a line end, so one empty text answer still comes before the end.
  EXPECT_EQ(reader.next().kind, PromptAnswer::kText);  // closing Enter
  // Asking again after the end must be harmless: the same kind and line come back each time.
  for (int i = 0; i < 3; ++i) {
    PromptAnswer end = reader.next();
    EXPECT_EQ(end.kind, PromptAnswer::kEnd);
    EXPECT_EQ(end.line, 2);  // a command that runs out names the last line
  }
}

// A line past the limit ends the text there, with no closing Enter, and is
// never read to its end (it may have none); the lines before it still count.
TEST(ScriptReader, StopsAtALineTooLong) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> answers;
    int line;
    char fill;  // what the long line is made of
  };
  // Ten bytes over the limit; a line of exactly kMaxScriptLine bytes is still an answer, as the
  // table above shows.
  const std::string longLine = std::string(kMaxScriptLine + 10, 'y');
  const std::vector<Case> cases = {
      {"first line", longLine + "\nLM\n", {"E"}, 1, 'y'},
      {"after a good line", "LM\n" + longLine, {"T:LM@1", "E"}, 2, 'y'},
      {"NUL bytes without a line end", std::string(3 * kMaxScriptLine, '\0'), {"E"}, 1, '\0'},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    ScriptReader reader(in);
    std::vector<std::string> got;
    for (int i = 0; i < 10; ++i) {
      PromptAnswer a = reader.next();
      got.push_back(describe(a));
      if (a.kind == PromptAnswer::kEnd) break;
    }
    EXPECT_EQ(got, c.answers) << c.name;
    EXPECT_TRUE(reader.lineTooLong()) << c.name;
    // The overlong line is counted although it gives no answer, so after the good line LM the
    // count is 2.
    EXPECT_EQ(reader.linesRead(), c.line) << c.name;
    // Only the first 40 bytes of the long line are kept for showing, whatever its length.
    EXPECT_EQ(reader.tooLongStart(), std::string(40, c.fill)) << c.name;
    EXPECT_LT(in.tellg(), std::streampos(c.text.size())) << c.name << ": read past the limit";
  }
}

TEST(ScriptReader, ATerminalEndsWithoutAClosingEnter) {
  std::istringstream in("LM\n");
  // With false as second argument the same text "LM\n" gives LM and then the end; by default an
  // empty answer would come between them.
  ScriptReader reader(in, false);
  EXPECT_EQ(reader.next().text, "LM");
  EXPECT_EQ(reader.next().kind, PromptAnswer::kEnd);
  EXPECT_EQ(reader.next().kind, PromptAnswer::kEnd);
}

}  // namespace
