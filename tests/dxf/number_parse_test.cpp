// The reader's numbers take a short path for plain decimals and handles: it
// must give what std::from_chars gives, bit for bit, and refuse what it
// refuses, for every spelling: generated ones around each limit of the
// short path, and every number and handle of the corpus.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dxf_test_support.h"
#include "host/dxf/tags.h"

namespace {

// Blanks before, blanks and CRs after, as the reader trims a value.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// What the reader read before the short path: from_chars over the whole
// trimmed text (a leading '+' dropped), finite values only.
bool doubleByFromChars(std::string_view text, double& out) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size() && std::isfinite(out);
}

std::uint64_t handleByFromChars(std::string_view text) {
  text = trimmed(text);
  if (text.empty() || text.size() > 16) return 0;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  return (ec == std::errc() && p == text.data() + text.size()) ? v : 0;
}

// Counts the spellings checked, so that a generator that makes none fails.
struct Checked {
  long doubles = 0, handles = 0;
};

void expectSameDouble(std::string_view text, Checked& n) {
  double want = 0.0, got = 0.0;
  bool wantOk = doubleByFromChars(text, want);
  bool gotOk = dxf::parseDouble(text, got);
  ASSERT_EQ(gotOk, wantOk) << '"' << text << '"';
  if (wantOk) {
    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << '"' << text << '"';
  }
  ++n.doubles;
}

void expectSameHandle(std::string_view text, Checked& n) {
  ASSERT_EQ(dxf::parseHandle(text), handleByFromChars(text)) << '"' << text << '"';
  ++n.handles;
}

std::string digits(std::mt19937_64& rng, std::size_t count) {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s += static_cast<char>('0' + rng() % 10);
  return s;
}

TEST(NumberText, ShortDecimalsReadAsFromCharsReadsThem) {
  Checked n;
  const char* spelled[] = {
      "0",
      "-0",
      "0.0",
      "-0.0",
      "+0",
      "+-1",
      "--1",
      "-",
      "+",
      "",
      " ",
      ".",
      "1.",
      ".5",
      "-.5",
      "1.2.3",
      "1e5",
      "1E-5",
      "-1e308",
      "1e309",
      "inf",
      "-inf",
      "nan",
      "0x1p3",
      "1,5",
      "1 5",
      " 1.5",
      "1.5 ",
      "\t-2.25\r",
      "1.5\r",
      "007.50",
      "-000",
      "00000000000000000000001",
      // 2^53 and its neighbours, whole and with the point moved.
      "9007199254740991",
      "9007199254740992",
      "9007199254740993",
      "9007199254740994",
      "900719925474099.3",
      "9.007199254740993",
      "0.9007199254740993",
      // 19 and 20 digits; 22 and 23 of them after the point.
      "1234567890123456789",
      "12345678901234567890",
      "0.1234567890123456789012",
      "0.12345678901234567890123",
      "0.0000000000000000000001",
      "0.00000000000000000000001",
      "18446744073709551615",
      "18446744073709551616.5",
      // Decimals that no double holds: the rounding must be from_chars' own.
      "0.1",
      "0.2",
      "0.3",
      "2.675",
      "1.005",
      "6331.57431",
      "-2.81428",
      "123456.789012345",
  };
  for (const char* s : spelled) expectSameDouble(s, n);
  std::mt19937_64 rng(20261219);
  for (int i = 0; i < 300000; ++i) {
    // Every split of up to 24 digits around the point, signs and padding.
    std::size_t whole = rng() % 21, fraction = rng() % 26;
    std::string s = (rng() % 3 == 0 ? "-" : rng() % 7 == 0 ? "+" : "") + digits(rng, whole);
    if (fraction > 0 || rng() % 9 == 0) s += "." + digits(rng, fraction);
    if (rng() % 11 == 0) s = " " + s + (rng() % 2 ? "\r" : "\t");
    expectSameDouble(s, n);
  }
  for (int i = 0; i < 300000; ++i) {
    // Doubles of every magnitude as a writer spells them, shortest to full.
    double d;
    std::uint64_t bits = rng();
    std::memcpy(&d, &bits, sizeof d);
    if (i % 2 == 0)
      d = std::ldexp(static_cast<double>(rng() % (std::uint64_t(1) << 53)),
                     -static_cast<int>(rng() % 80));
    char buf[64];
    std::snprintf(buf, sizeof buf, i % 3 == 0 ? "%.*f" : "%.*g", static_cast<int>(rng() % 20), d);
    expectSameDouble(buf, n);
  }
  EXPECT_GT(n.doubles, 600000);
}

TEST(NumberText, HandlesReadAsFromCharsReadsThem) {
  Checked n;
  const char* spelled[] = {"",
                           " ",
                           "0",
                           "1F",
                           "1f",
                           "ff",
                           "FFFFFFFFFFFFFFFF",
                           "10000000000000000",
                           "-1",
                           "+1",
                           "0x1F",
                           "G",
                           "1G",
                           " 1F ",
                           "1F\r",
                           "\t2A",
                           "1 F",
                           "ABCDEF0123456789",
                           "abcdef"};
  for (const char* s : spelled) expectSameHandle(s, n);
  std::mt19937_64 rng(7);
  const char kChars[] = "0123456789abcdefABCDEFgG-+x ";
  for (int i = 0; i < 200000; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, i % 2 ? "%llX" : "%llx",
                  static_cast<unsigned long long>(rng() >> (rng() % 64)));
    std::string s = buf;
    if (i % 5 == 0) s[rng() % s.size()] = kChars[rng() % (sizeof kChars - 1)];
    expectSameHandle(s, n);
  }
  EXPECT_GT(n.handles, 200000);
}

// Every value of the corpus' ASCII drawings: the numbers as doubles, every
// value as a handle.
TEST(NumberText, TheCorpusReadsAsFromCharsReadsIt) {
  Checked n;
  const bool found = dxf_test::forEachAsciiCorpusDrawing([&n](const std::string& bytes) {
    dxf::TagScanner s{bytes, dxf::Encoding::kAscii, 0, bytes.size(), 1, false};
    dxf::Tag t;
    dxf::ScanError e;
    while (dxf::nextTag(s, t, e)) {
      std::string_view text =
          std::string_view(bytes).substr(t.valueBegin, t.valueEnd - t.valueBegin);
      if (dxf::valueKindOf(t.code) == dxf::ValueKind::kDouble) expectSameDouble(text, n);
      expectSameHandle(text, n);
    }
  });
  if (!found) GTEST_SKIP() << "the shared corpus is absent";
  EXPECT_GT(n.doubles, 10000);
}

}  // namespace
