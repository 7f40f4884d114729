#include "host/dxf/tags.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dxf {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view lineText(std::string_view bytes, std::size_t begin, std::size_t nl) {
  std::size_t e = nl;
  if (e > begin && bytes[e - 1] == '\r') --e;
  return bytes.substr(begin, e - begin);
}

std::size_t findNewline(std::string_view bytes, std::size_t from, std::size_t end) {
  const void* p = std::memchr(bytes.data() + from, '\n', end - from);
  return p ? static_cast<const char*>(p) - bytes.data() : std::string_view::npos;
}

// The first '\n' in [from, end) and whether a NUL comes before it, eight
// bytes at a time: value lines are short, and a call per line to memchr
// (twice, for the NUL) costs more than the scan itself.
std::size_t findLineEnd(std::string_view bytes, std::size_t from, std::size_t end, bool& nul) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  constexpr std::uint64_t kNewlines = kOnes * '\n';
  const char* base = bytes.data();
  std::size_t p = from;
  nul = false;
  while (p + 8 <= end) {
    std::uint64_t v;
    std::memcpy(&v, base + p, 8);
    std::uint64_t x = v ^ kNewlines;
    std::uint64_t hits = ((x - kOnes) & ~x & kHighs) | ((v - kOnes) & ~v & kHighs);
    if (hits != 0) {
      // The lowest flagged byte is exact; flags above it may be false.
      std::size_t at = p + static_cast<std::size_t>(__builtin_ctzll(hits) >> 3);
      if (base[at] == '\n') return at;
      nul = true;
      std::size_t nl = findNewline(bytes, at, end);
      return nl;
    }
    p += 8;
  }
  for (; p < end; ++p) {
    if (base[p] == '\n') return p;
    if (base[p] == '\0') nul = true;
  }
  return std::string_view::npos;
}

bool fail(ScanError& e, std::size_t offset, long line, std::string expected) {
  e.offset = offset;
  e.line = line;
  e.expected = std::move(expected);
  return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The common group code line, read in one go: blanks, an optional minus,
// one to four digits, blanks or a CR, then the newline. False for anything
// else, which the general path then reads (and judges) as before.
bool plainCodeLine(std::string_view b, std::size_t pos, std::size_t end, long long& code,
                   std::size_t& nl) {
  std::size_t p = pos;
  while (p < end && isBlank(b[p])) ++p;
  bool minus = p < end && b[p] == '-';
  if (minus) ++p;
  std::size_t first = p;
  long long v = 0;
  while (p < end && isDigit(b[p]) && p - first < 4) v = v * 10 + (b[p++] - '0');
  if (p == first) return false;
  while (p < end && (isBlank(b[p]) || b[p] == '\r')) ++p;
  if (p >= end || b[p] != '\n') return false;
  code = minus ? -v : v;
  nl = p;
  return true;
}

// The commonest code line, [q, q + n) without its newline: spaces, one to
// four digits, perhaps a CR. It reads as plainCodeLine reads it, with one
// test a byte (the re-scan of a 10 MB drawing's records: 160 -> 100 M
// instructions); false for any other line, which plainCodeLine then reads.
bool shortCodeLine(const char* q, std::size_t n, int& code) {
  std::size_t i = 0;
  while (i < n && q[i] == ' ') ++i;
  if (n > i && q[n - 1] == '\r') --n;
  if (n - i - 1 >= 4) return false;  // one to four digits (n == i wraps)
  unsigned v = 0;
  for (; i < n; ++i) {
    unsigned digit = static_cast<unsigned char>(q[i]) - unsigned('0');
    if (digit > 9) return false;
    v = v * 10 + digit;
  }
  code = static_cast<int>(v);
  return true;
}

// A plain decimal needs no conversion to be known valid: an optional sign,
// digits, and for a real a point between digits. Short enough that neither
// an integer overflows nor a real leaves the finite range. Anything else
// goes through the full parse.
bool plainNumber(std::string_view text, bool real) {
  text = trimBlanks(text);
  std::size_t i = 0, n = text.size();
  if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
  std::size_t first = i;
  while (i < n && isDigit(text[i])) ++i;
  std::size_t digits = i - first;
  if (digits == 0) return false;
  if (real && i < n && text[i] == '.') {
    std::size_t point = ++i;
    while (i < n && isDigit(text[i])) ++i;
    if (i == point) return false;
  }
  return i == n && digits <= (real ? 300u : 18u);
}

// Whether a value line without NUL bytes suits its code's kind.
bool asciiValueFits(std::string_view value, int code) {
  ValueKind kind = valueKindOf(code);
  if (!isNumericKind(kind) || plainNumber(value, kind == ValueKind::kDouble)) return true;
  double d;
  long long i;
  return kind == ValueKind::kDouble ? parseDouble(value, d) : parseInteger(value, i);
}

// The value line of an ASCII tag must suit its code's kind.
bool asciiValueOk(std::string_view value, int code, bool hasNul, std::string& expected) {
  if (hasNul) {
    expected = "text without NUL bytes in the value of group " + std::to_string(code);
    return false;
  }
  ValueKind kind = valueKindOf(code);
  if (!isNumericKind(kind)) return true;
  if (plainNumber(value, kind == ValueKind::kDouble)) return true;
  if (kind == ValueKind::kDouble) {
    double d;
    if (parseDouble(value, d)) return true;
    expected = "a number for group " + std::to_string(code);
    return false;
  }
  long long i;
  if (parseInteger(value, i)) return true;
  expected = "an integer for group " + std::to_string(code);
  return false;
}

#if defined(__SSE2__)
// plainNumber for a value at bits [first, end) of a tag's 32 bytes (end below
// 32), from the bits of its digits and its points and whether its first byte
// is a sign: the same answer where this says true; false may be either.
bool plainNumberBits(std::uint32_t digits, std::uint32_t points, unsigned first, unsigned end,
                     bool signFirst, bool real) {
  if (end <= first) return false;
  std::uint32_t rest = ((std::uint32_t(1) << end) - 1) & ~((std::uint32_t(1) << first) - 1);
  if (signFirst) rest &= rest - 1;  // the sign's bit
  digits &= rest;
  // A digit first: there is one before any point.
  if (rest == 0 || (rest & (0u - rest) & digits) == 0) return false;
  if (!real) return digits == rest && __builtin_popcount(digits) <= 18;
  points &= rest;
  if ((digits | points) != rest || (points & (points - 1)) != 0) return false;
  return points == 0 || ((points << 1) & digits) != 0;  // a digit after the point
}

// The common tag at once: a plain code line and a value line without NUL
// bytes, both line ends within the 32 bytes at s.pos, found by two loads
// rather than a search per line (with the short code line below, the first
// pass's tags of a 10 MB drawing: 262 -> 193 M instructions).
// False when the tag is anything else, which the general path then reads
// (and judges) as before; it reads such a tag as this does.
inline bool shortAsciiTag(TagScanner& s, Tag& t) {
  const char* p = s.bytes.data() + s.pos;
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i newline = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  auto mask = [](__m128i a, __m128i b) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(a)) |
           static_cast<std::uint32_t>(_mm_movemask_epi8(b)) << 16;
  };
  std::uint32_t ends = mask(_mm_cmpeq_epi8(low, newline), _mm_cmpeq_epi8(high, newline));
  std::uint32_t nuls = mask(_mm_cmpeq_epi8(low, zero), _mm_cmpeq_epi8(high, zero));
  std::uint32_t later = ends & (ends - 1);
  if (later == 0) return false;
  const unsigned codeEnd = static_cast<unsigned>(__builtin_ctz(ends));
  const unsigned valueEnd = static_cast<unsigned>(__builtin_ctz(later));
  if ((nuls & ((std::uint32_t(1) << valueEnd) - 1)) != 0) return false;
  int code = 0;
  if (!shortCodeLine(p, codeEnd, code)) return false;
  std::size_t vb = s.pos + codeEnd + 1;
  std::string_view value = lineText(s.bytes, vb, s.pos + valueEnd);
  if (s.check) {
    if (!isGroupCode(code)) return false;
    ValueKind kind = valueKindOf(code);
    if (isNumericKind(kind)) {
      // Where the value is a plain number (digits, a sign, a point) its
      // bytes' classes tell so at once; any other goes through the checks.
      const __m128i slash = _mm_set1_epi8('/'), colon = _mm_set1_epi8(':');
      const __m128i point = _mm_set1_epi8('.');
      auto digitsOf = [&](__m128i v) {
        return _mm_and_si128(_mm_cmpgt_epi8(v, slash), _mm_cmplt_epi8(v, colon));
      };
      std::uint32_t digits = mask(digitsOf(low), digitsOf(high));
      std::uint32_t points = mask(_mm_cmpeq_epi8(low, point), _mm_cmpeq_epi8(high, point));
      unsigned first = codeEnd + 1;
      if (!plainNumberBits(digits, points, first, first + static_cast<unsigned>(value.size()),
                           p[first] == '-' || p[first] == '+', kind == ValueKind::kDouble) &&
          !asciiValueFits(value, code))
        return false;
    }
  }
  t.code = code;
  t.begin = s.pos;
  t.valueBegin = vb;
  t.valueEnd = vb + value.size();
  t.end = s.pos + valueEnd + 1;
  s.pos = t.end;
  s.line += 2;
  return true;
}
#endif

// Apart from the short path, whose calls it would slow by saving the
// registers it needs (a 10 MB drawing's first pass: 247 -> 238 M instructions).
[[gnu::noinline]] bool nextAscii(TagScanner& s, Tag& t, ScanError& e) {
  std::string_view b = s.bytes;
  std::size_t nl = 0;
  long long code = 0;
  if (!plainCodeLine(b, s.pos, s.end, code, nl)) {
    nl = findNewline(b, s.pos, s.end);
    if (nl == std::string_view::npos) {
      if (s.check) return fail(e, s.pos, s.line + 1, "a value line after the group code");
      nl = s.end;
    }
    std::string_view codeText = trimBlanks(lineText(b, s.pos, nl));
    if (!s.check) {
      std::from_chars(codeText.data(), codeText.data() + codeText.size(), code);
    } else if (codeText.empty() || codeText.size() > 16 || !parseInteger(codeText, code)) {
      return fail(e, s.pos, s.line, "a group code");
    }
  }
  if (s.check && !isGroupCode(code))
    return fail(e, s.pos, s.line,
                "a group code in -5..1071, not " + std::string(trimBlanks(lineText(b, s.pos, nl))));
  std::size_t vb = nl + 1;
  if (vb > s.end || (vb == s.end && s.check))
    return fail(e, s.pos, s.line + 1, "a value line after group code " + std::to_string(code));
  bool nul = false;
  std::size_t nl2 = findLineEnd(b, vb, s.end, nul);
  std::size_t lineEnd = nl2 == std::string_view::npos ? s.end : nl2;
  std::string_view value = lineText(b, vb, lineEnd);
  if (s.check) {
    std::string expected;
    if (!asciiValueOk(value, static_cast<int>(code), nul, expected))
      return fail(e, vb, s.line + 1, expected);
  }
  t.code = static_cast<int>(code);
  t.begin = s.pos;
  t.valueBegin = vb;
  t.valueEnd = vb + value.size();
  t.end = nl2 == std::string_view::npos ? s.end : nl2 + 1;
  s.pos = t.end;
  s.line += 2;
  return true;
}

std::size_t fixedSize(ValueKind kind) {
  switch (kind) {
    case ValueKind::kDouble: return 8;
    case ValueKind::kInt16: return 2;
    case ValueKind::kInt32: return 4;
    case ValueKind::kInt64: return 8;
    case ValueKind::kBool: return 1;
    default: return 0;
  }
}

bool nextBinary(TagScanner& s, Tag& t, ScanError& e) {
  std::string_view b = s.bytes;
  std::size_t p = s.pos;
  auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  int code;
  if (s.encoding == Encoding::kBinary1 && u8(p) != 255) {
    code = u8(p);
    p += 1;
  } else {
    if (s.encoding == Encoding::kBinary1) p += 1;  // the 255 escape
    if (p + 2 > s.end) return fail(e, s.pos, 0, "a two-byte group code");
    code = static_cast<std::int16_t>(u8(p) | (u8(p + 1) << 8));
    p += 2;
  }
  if (s.check && !isGroupCode(code))
    return fail(e, s.pos, 0, "a group code in -5..1071, not " + std::to_string(code));
  // Group 290-299 flags take one byte only in files with two-byte codes;
  // R12 files have no such codes.
  ValueKind kind = valueKindOf(code);
  t.code = code;
  t.begin = s.pos;
  t.valueBegin = p;
  if (kind == ValueKind::kString) {
    const void* nul = std::memchr(b.data() + p, '\0', s.end - p);
    if (nul == nullptr)
      return fail(e, p, 0, "a NUL-terminated value for group " + std::to_string(code));
    t.valueEnd = static_cast<const char*>(nul) - b.data();
    t.end = t.valueEnd + 1;
  } else if (kind == ValueKind::kBinary) {
    if (p + 1 > s.end) return fail(e, p, 0, "the length byte of group " + std::to_string(code));
    std::size_t n = u8(p);
    if (p + 1 + n > s.end)
      return fail(e, p, 0, std::to_string(n) + " bytes of group " + std::to_string(code));
    t.valueEnd = t.end = p + 1 + n;
  } else {
    std::size_t n = fixedSize(kind);
    if (p + n > s.end)
      return fail(e, p, 0, std::to_string(n) + " value bytes of group " + std::to_string(code));
    t.valueEnd = t.end = p + n;
  }
  s.pos = t.end;
  return true;
}

template <class T>
T readLE(std::string_view b, std::size_t at) {
  T v;
  std::memcpy(&v, b.data() + at, sizeof v);  // the host is little-endian, as the format
  return v;
}

}  // namespace

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (isBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

namespace {

// 10^0 to 10^22: the powers of ten a double holds exactly.
constexpr double kExactTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The division below is one rounding only where doubles are evaluated as doubles.
static_assert(FLT_EVAL_METHOD == 0, "doubles evaluated in double precision");

// A short plain decimal ([-]digits[.digits]) read as from_chars reads it, for
// less (the doubles of a 10 MB drawing: 98 -> 65 M instructions): its digits
// as an integer up to 2^53 and a power of ten up to 10^22 are both exact, so
// their quotient is the one correctly rounded value. False for anything
// else, which goes to from_chars.
bool shortDecimal(std::string_view text, double& out) {
  const char* p = text.data();
  const char* end = p + text.size();
  bool minus = p < end && *p == '-';
  if (minus) ++p;
  const char* first = p;
  std::uint64_t m = 0;
  while (p < end && isDigit(*p)) m = m * 10 + static_cast<unsigned>(*p++ - '0');
  std::size_t whole = static_cast<std::size_t>(p - first);
  std::size_t fraction = 0;
  if (p < end && *p == '.') {
    const char* point = ++p;
    while (p < end && isDigit(*p)) m = m * 10 + static_cast<unsigned>(*p++ - '0');
    fraction = static_cast<std::size_t>(p - point);
    if (fraction == 0) return false;
  }
  // 19 digits cannot overflow 64 bits; the checks after them are exact.
  if (p != end || whole == 0 || whole + fraction > 19 || fraction > 22 ||
      m > (std::uint64_t(1) << 53))
    return false;
  double d = static_cast<double>(m) / kExactTens[fraction];
  out = minus ? -d : d;
  return true;
}

}  // namespace

bool parseDouble(std::string_view text, double& out) {
  text = trimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  if (shortDecimal(text, out)) return true;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size() && std::isfinite(out);
}

bool parseInteger(std::string_view text, long long& out) {
  text = trimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

std::uint64_t parseHandle(std::string_view text) {
  text = trimBlanks(text);
  if (text.empty() || text.size() > 16) return 0;
  // Hex digits only, at most 16 of them: no overflow. A loop of its own (a
  // 10 MB drawing's handles: 23 -> 13 M instructions against from_chars).
  std::uint64_t v = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return 0;
    v = v << 4 | digit;
  }
  return v;
}

Encoding detectEncoding(std::string_view bytes, std::size_t& firstTag) {
  if (bytes.substr(0, kBinarySentinel.size()) != kBinarySentinel) {
    firstTag = 0;
    return Encoding::kAscii;
  }
  firstTag = kBinarySentinel.size();
  // The first tag is 0/SECTION: a one-byte code 0 is followed by 'S' at once.
  if (bytes.size() > firstTag + 1 && bytes[firstTag] == 0 && bytes[firstTag + 1] == 'S')
    return Encoding::kBinary1;
  return Encoding::kBinary2;
}

bool nextTag(TagScanner& s, Tag& tag, ScanError& error) {
  error.expected.clear();
  if (s.pos >= s.end) return false;
  if (s.encoding != Encoding::kAscii) return nextBinary(s, tag, error);
#if defined(__SSE2__)
  if (s.shortPath && s.pos + 32 <= s.end && shortAsciiTag(s, tag)) return true;
#endif
  return nextAscii(s, tag, error);
}

std::string_view tagText(std::string_view bytes, const Tag& t) {
  return bytes.substr(t.valueBegin, t.valueEnd - t.valueBegin);
}

std::string_view codeLine(std::string_view bytes, const Tag& t) {
  return bytes.substr(t.begin, t.valueBegin - t.begin);
}

bool tagDouble(std::string_view bytes, Encoding enc, const Tag& t, double& out) {
  if (enc == Encoding::kAscii) return parseDouble(tagText(bytes, t), out);
  switch (valueKindOf(t.code)) {
    case ValueKind::kDouble: out = readLE<double>(bytes, t.valueBegin); return std::isfinite(out);
    case ValueKind::kString: return parseDouble(tagText(bytes, t), out);
    default: {
      long long i;
      if (!tagInteger(bytes, enc, t, i)) return false;
      out = static_cast<double>(i);
      return true;
    }
  }
}

bool tagInteger(std::string_view bytes, Encoding enc, const Tag& t, long long& out) {
  if (enc == Encoding::kAscii) return parseInteger(tagText(bytes, t), out);
  switch (valueKindOf(t.code)) {
    case ValueKind::kInt16: out = readLE<std::int16_t>(bytes, t.valueBegin); return true;
    case ValueKind::kInt32: out = readLE<std::int32_t>(bytes, t.valueBegin); return true;
    case ValueKind::kInt64: out = readLE<std::int64_t>(bytes, t.valueBegin); return true;
    case ValueKind::kBool: out = static_cast<unsigned char>(bytes[t.valueBegin]); return true;
    case ValueKind::kString: return parseInteger(tagText(bytes, t), out);
    default: return false;
  }
}

namespace {

// A code line other than the commonest, read as nextAscii reads it unchecked.
[[gnu::noinline]] int otherTrustedCode(std::string_view b, std::size_t begin, std::size_t nl) {
  long long code = 0;
  std::size_t at = 0;
  if (!plainCodeLine(b, begin, nl + 1, code, at)) {
    std::string_view text = trimBlanks(lineText(b, begin, nl));
    std::from_chars(text.data(), text.data() + text.size(), code);
  }
  return static_cast<int>(code);
}

// The code of a trusted code line at `begin`, as nextAscii reads it unchecked.
inline int trustedCode(std::string_view b, std::size_t begin, std::size_t nl) {
  int code = 0;
  return shortCodeLine(b.data() + begin, nl - begin, code) ? code : otherTrustedCode(b, begin, nl);
}

// A trusted tag from its code line at `begin`, that line's newline and where
// its value line ends (before its newline, if it has one).
Tag trustedTag(std::string_view b, std::size_t begin, std::size_t codeEnd, std::size_t valueEnd,
               std::size_t end) {
  Tag t;
  t.code = trustedCode(b, begin, codeEnd);
  t.begin = begin;
  t.valueBegin = codeEnd + 1;
  t.valueEnd = valueEnd > t.valueBegin && b[valueEnd - 1] == '\r' ? valueEnd - 1 : valueEnd;
  t.end = end;
  return t;
}

// The tags of trusted ASCII bytes found from their line ends alone, sixteen
// bytes at a time: a record's tags in one pass over it, not a search per line.
void scanTrustedAscii(std::string_view bytes, std::size_t begin, std::size_t end,
                      std::vector<Tag>& out) {
  const char* b = bytes.data();
  std::size_t lineStart = begin;                 // of the tag being read
  std::size_t codeEnd = std::string_view::npos;  // its code line's newline, once met
  auto lineEndAt = [&](std::size_t nl) {
    if (codeEnd == std::string_view::npos) {
      codeEnd = nl;
      return;
    }
    out.push_back(trustedTag(bytes, lineStart, codeEnd, nl, nl + 1));
    lineStart = nl + 1;
    codeEnd = std::string_view::npos;
  };
  std::size_t p = begin;
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n');
  for (; p + 16 <= end; p += 16) {
    auto ends = static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + p)), newline)));
    for (; ends != 0; ends &= ends - 1)
      lineEndAt(p + static_cast<std::size_t>(__builtin_ctz(ends)));
  }
#endif
  for (; p < end; ++p)
    if (b[p] == '\n') lineEndAt(p);
  // A last value line without its line end runs to the end; a code line
  // without one is no tag.
  if (codeEnd != std::string_view::npos)
    out.push_back(trustedTag(bytes, lineStart, codeEnd, end, end));
}

}  // namespace

void scanTrusted(std::string_view bytes, Encoding enc, std::size_t begin, std::size_t end,
                 std::vector<Tag>& out) {
  out.clear();
  if (enc == Encoding::kAscii) return scanTrustedAscii(bytes, begin, end, out);
  TagScanner s{bytes, enc, begin, end, 1, false};
  Tag t;
  ScanError e;
  while (nextTag(s, t, e)) out.push_back(t);
}

}  // namespace dxf
