/*
 * Exercises cadhost's command-line parser and its usage and version texts. Each parsing test hands
 * its arguments to a helper that puts the program name in front, then looks at the returned error
 * and options: an empty error means the line was accepted. The tests share no state, so their
 * order is free.
 */
#include "cadhost/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ParsedCommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "cadhost");
  // The vector ends without the null pointer that main's argv has, so the parser must stop at the
  // count.
  return parseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, ReadsEveryOptionInEitherSpelling) {
  ParsedCommandLine r = parse({"-l", "a.arx", "--load", "b", "-s", "run.scr", "-c", "LM", "-o",
                               "out.dxf", "--svg", "out.svg", "--report=rep.json", "-q", "in.dxf"});
  ASSERT_EQ(r.error, "");
  const CadhostOptions& o = r.options;
  EXPECT_EQ(o.modules, (std::vector<std::string>{"a.arx", "b"}));
  EXPECT_EQ(o.script, "run.scr");
  EXPECT_EQ(o.commands, "LM");
  EXPECT_EQ(o.output, "out.dxf");
  EXPECT_EQ(o.svg, "out.svg");
  EXPECT_EQ(o.report, "rep.json");
  EXPECT_EQ(o.drawing, "in.dxf");
  EXPECT_TRUE(o.quiet);
  EXPECT_FALSE(o.help);

  // Covers values joined to their option: "-oout.dxf" has to give "out.dxf", and "--script=-" a
  // lone "-".
  ParsedCommandLine glued =
      parse({"in.dxf", "-oout.dxf", "--script=-", "--commands", "", "--quiet", "--", "-odd"});
  EXPECT_NE(glued.error, "");  // "-odd" after "--" is a second drawing
  ParsedCommandLine tail = parse({"-oout.dxf", "--script=-", "--commands", "", "--", "-odd"});
  ASSERT_EQ(tail.error, "");
  EXPECT_EQ(tail.options.output, "out.dxf");
  EXPECT_EQ(tail.options.script, "-");
  // An empty command text is a legal value, whereas an empty output path is refused in
  // RefusesMistakes.
  EXPECT_EQ(tail.options.commands, "");
  EXPECT_EQ(tail.options.drawing, "-odd");
}

TEST(CommandLine, NoDrawingMeansNewDrawing) {
  ParsedCommandLine r = parse({"-c", "LM"});
  ASSERT_EQ(r.error, "");
  EXPECT_FALSE(r.options.drawing.has_value());
  EXPECT_TRUE(parse({"-h"}).options.help);
  EXPECT_TRUE(parse({"--version"}).options.version);
}

TEST(CommandLine, RefusesMistakes) {
  // One mistake per row. A repeated "-s" is refused, although "-l" may be repeated and collects
  // its modules in order.
  const std::vector<std::vector<const char*>> bad = {
      {"-x"},
      {"--bogus"},
      {"-o"},
      {"--svg"},
      {"-o", ""},
      {"-qx"},
      {"--quiet=1"},
      {"a.dxf", "b.dxf"},
      {"-s", "a", "-s", "b"},
      {"-o", "same", "--svg", "same"},
      {"--report", "r", "-o", "r"},
  };
  for (const auto& args : bad) {
    ParsedCommandLine r = parse(args);
    std::string joined;
    for (const char* a : args) joined += std::string(a) + " ";
    EXPECT_NE(r.error, "") << joined;
  }
}

TEST(CommandLine, UsageNamesEveryOption) {
  std::string u = usageText();
  for (const char* opt : {"--load", "--script", "--commands", "--output", "--svg", "--report",
                          "--quiet", "--help", "--version"})
    EXPECT_NE(u.find(opt), std::string::npos) << opt;
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(versionText().rfind("cadhost ", 0), 0u);
}

}  // namespace

namespace {

TEST(CommandLine, ServeTakesADrawingAPortAndNoOutputs) {
  ParsedCommandLine ok = parse({"--serve", "-l", "m.arx", "--port=8123", "road.dxf"});
  ASSERT_EQ(ok.error, "");
  EXPECT_TRUE(ok.options.serve);
  EXPECT_EQ(ok.options.port, "8123");
  EXPECT_EQ(parse({"-s", "a.scr", "--serve", "d.dxf"}).error, "");
  // The error member is a fragment to be found within the message, so the wording around it may
  // change freely.
  struct Case {
    std::vector<const char*> args;
    const char* error;
  };
  // Ports 0 and 65536 lie just outside the range at either end; "80x" shows that a valid leading
  // number is not enough.
  const Case bad[] = {
      {{"--serve"}, "--serve needs a drawing"},
      {{"--port", "80", "d.dxf"}, "--port needs --serve"},
      {{"--serve", "-o", "x.dxf", "d.dxf"}, "no -o, --svg or --report"},
      {{"--serve", "--svg", "x.svg", "d.dxf"}, "no -o, --svg or --report"},
      {{"--serve", "--port", "0", "d.dxf"}, "from 1 to 65535, not \"0\""},
      {{"--serve", "--port", "65536", "d.dxf"}, "not \"65536\""},
      {{"--serve", "--port", "80x", "d.dxf"}, "not \"80x\""},
      {{"--serve=1", "d.dxf"}, "takes no value"},
  };
  for (const Case& c : bad) {
    ParsedCommandLine r = parse(c.args);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.args[0] << ": " << r.error;
  }
}

}  // namespace
