// The reading threads take a record's tags again from its line ends, all at
// once: they must be the tags the tag reader gives one by one, unchecked,
// for any bytes and any range of them.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "dxf_test_support.h"
#include "host/dxf/tags.h"

namespace {

std::vector<dxf::Tag> oneByOne(std::string_view bytes, std::size_t begin, std::size_t end) {
  std::vector<dxf::Tag> out;
  dxf::TagScanner s{bytes, dxf::Encoding::kAscii, begin, end, 1, false};
  dxf::Tag t;
  dxf::ScanError e;
  while (dxf::nextTag(s, t, e)) out.push_back(t);
  return out;
}

bool sameTags(const std::vector<dxf::Tag>& a, const std::vector<dxf::Tag>& b) {
  return std::equal(
      a.begin(), a.end(), b.begin(), b.end(), [](const dxf::Tag& x, const dxf::Tag& y) {
        return x.code == y.code && x.begin == y.begin && x.valueBegin == y.valueBegin &&
               x.valueEnd == y.valueEnd && x.end == y.end;
      });
}

// The whole, and `ranges` ranges cut anywhere: in a line, at a CR, past the last line end.
void expectSameTags(std::string_view bytes, std::size_t ranges) {
  std::vector<dxf::Tag> atOnce;
  dxf::scanTrusted(bytes, dxf::Encoding::kAscii, 0, bytes.size(), atOnce);
  ASSERT_TRUE(sameTags(atOnce, oneByOne(bytes, 0, bytes.size()))) << "the whole";
  for (std::size_t k = 1; k <= ranges && !bytes.empty(); ++k) {
    const std::size_t begin = k * 7919 % bytes.size();
    const std::size_t end = std::min(bytes.size(), begin + k * 104729 % 300);
    dxf::scanTrusted(bytes, dxf::Encoding::kAscii, begin, end, atOnce);
    ASSERT_TRUE(sameTags(atOnce, oneByOne(bytes, begin, end)))
        << "bytes " << begin << " to " << end;
  }
}

TEST(TrustedScan, GivesTheTagsOfTheTagReader) {
  const std::string pieces[] = {
      "  0\nLINE\n  8\n0\n 10\n1.5\n",         // plain
      "  0\r\nLINE\r\n 10\r\n1.5\r\n",         // CR LF
      "10000\nx\n+5\ny\n-3\nz\n 1 0\nw\n",     // codes that are not plain
      "\t10\t\n2\n010\n3\n\n4\n",              // tabs, a leading zero, an empty code line
      std::string("  1\nab\0cd\n", 10),        // a NUL in a value
      "  1\n" + std::string(100, 'x') + "\n",  // a line past 64 bytes
      "\n\n\r\n\r\n",                          // empty lines
  };
  for (const std::string& p : pieces) {
    SCOPED_TRACE(p);
    expectSameTags(p, 200);
    expectSameTags(p + "  0\nEOF", 200);  // no line end at the end
    expectSameTags(p + "  0\n", 200);     // a code line without its value line
    expectSameTags(p + "  0", 200);       // nor its own line end
  }
  // The pieces mixed, some thousands of bytes, in an order that cuts every kind of line.
  std::string mixed;
  for (std::size_t k = 0; mixed.size() < 6000; ++k) mixed += pieces[k * 5 % std::size(pieces)];
  expectSameTags(mixed, 3000);
}

TEST(TrustedScan, GivesTheTagsOfTheTagReaderOnTheCorpus) {
  if (!dxf_test::forEachAsciiCorpusDrawing(
          [](const std::string& bytes) { expectSameTags(bytes, 2000); }))
    GTEST_SKIP() << "the shared corpus is absent";
}

// The tags, or the fault, of a scan from `begin` to the end of the bytes,
// with or without the short path for common tags.
struct Scan {
  std::vector<dxf::Tag> tags;
  dxf::ScanError error;
  std::size_t pos = 0;
  long line = 0;
};

Scan scanAll(std::string_view bytes, bool check, bool shortPath) {
  Scan r;
  dxf::TagScanner s{bytes, dxf::Encoding::kAscii, 0, bytes.size(), 1, check};
  s.shortPath = shortPath;
  dxf::Tag t;
  while (dxf::nextTag(s, t, r.error)) r.tags.push_back(t);
  r.pos = s.pos;
  r.line = s.line;
  return r;
}

// Long, too, each tag at every offset from the last byte on: the short
// path takes only tags with both line ends in the 32 bytes it loads.
void expectShortPathAlike(std::string_view bytes) {
  for (bool check : {true, false}) {
    Scan general = scanAll(bytes, check, false), fast = scanAll(bytes, check, true);
    ASSERT_TRUE(sameTags(fast.tags, general.tags)) << (check ? "checked" : "unchecked");
    EXPECT_EQ(fast.error.expected, general.error.expected);
    EXPECT_EQ(fast.error.offset, general.error.offset);
    EXPECT_EQ(fast.error.line, general.error.line);
    EXPECT_EQ(fast.pos, general.pos);
    EXPECT_EQ(fast.line, general.line);
  }
}

TEST(ShortTagPath, ReadsAndRefusesAsTheGeneralPath) {
  const std::string pieces[] = {
      "  0\nLINE\n  8\n0\n 10\n1.5\n",
      "  0\r\nLINE\r\n 10\r\n-1.5\r\n",
      " 70\n  6\n",
      "1001\nAPP\n1070\n 12\n",
      "100\nAcDbEntity\n",
      "  5\n1F\n",
      "330\n0\n",
      // Codes the short path leaves to the general one, and faulty ones.
      "-5\nx\n",
      "\t10\t\n2\n",
      "010\n3\n",
      "10000\nx\n",
      "1072\nx\n",
      " 1 0\nw\n",
      "  \n1\n",
      "\n\n",
      "  1\r \nab\n",
      " 10 \n1\n",
      "  9\r\r\n$X\n",
      // Three-byte code lines that are not right-aligned digits.
      "1 0\nw\n",
      "1  \nw\n",
      " 1 \nw\n",
      "-10\nw\n",
      "+10\nw\n",
      "a10\nw\n",
      "1a0\nw\n",
      " a0\nw\n",
      "  a\nw\n",
      "  -\nw\n",
      " -1\nw\n",
      "\t 1\nw\n",
      "000\nw\n",
      "999\nw\n",
      "\r10\nw\n",
      "\x01"
      "10\nw\n",
      " \r1\nw\n",
      // Values: numbers that are not plain, faulty ones, NUL bytes, long lines.
      " 10\n1e5\n",
      " 10\n1.\n",
      " 10\n.5\n",
      " 10\n 2.5 \n",
      " 10\nx\n",
      " 70\n1.5\n",
      " 70\n+7\n",
      " 70\n99999999999999999999\n",
      " 40\n-\n",
      " 10\n1e400\n",
      std::string("  1\nab\0cd\n", 10),
      std::string(" 10\n1\0\n", 7),
      "  1\n" + std::string(27, 'x') + "\n",
      "  1\n" + std::string(28, 'y') + "\n",
      "  1\n" + std::string(100, 'z') + "\n",
      " 10\n" + std::string(40, '7') + "\n",
  };
  std::size_t pieceCount = std::size(pieces);
  for (std::size_t i = 0; i < pieceCount; ++i) {
    SCOPED_TRACE(pieces[i]);
    // The piece after a run of good tags that moves it through every
    // offset, and with and without a line end at the end.
    for (std::size_t pad = 0; pad < 40; ++pad) {
      std::string lead = std::string(pad % 2 == 0 ? "" : "999\nc\n") + std::string(pad / 2, ' ');
      std::string bytes = "  0\nLINE\n" + (lead.size() > 7 ? lead.substr(7) + "\n  8\n0\n" : "") +
                          pieces[i] + pieces[(i + pad) % pieceCount];
      expectShortPathAlike(bytes);
      expectShortPathAlike(bytes + "  0\nEOF");
      expectShortPathAlike(bytes + "  0\nEOF\n" + std::string(40, 'q'));
    }
  }
  // Every piece after every other.
  for (std::size_t k = 0; k < pieceCount * pieceCount; ++k)
    expectShortPathAlike(pieces[k / pieceCount] + pieces[k % pieceCount]);
}

TEST(ShortTagPath, ReadsTheCorpusAsTheGeneralPath) {
  if (!dxf_test::forEachAsciiCorpusDrawing(
          [](const std::string& bytes) { expectShortPathAlike(bytes); }))
    GTEST_SKIP() << "the shared corpus is absent";
}

}  // namespace
