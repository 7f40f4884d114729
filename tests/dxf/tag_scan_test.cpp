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
  const std::vector<std::string> files = dxf_test::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "the shared corpus is absent";
  for (const std::string& file : files) {
    std::string bytes = dxf_test::slurp(dxf_test::corpusDir() / file);
    if (bytes.substr(0, dxf::kBinarySentinel.size()) == dxf::kBinarySentinel) continue;
    SCOPED_TRACE(file);
    expectSameTags(bytes, 2000);
  }
}

}  // namespace
