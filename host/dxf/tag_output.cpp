/*
 * Appends DXF tags to a caller's string, as ASCII text or in either of two binary layouts. A
 * TagStyle, read off an existing tag or unpacked from a flag byte, settles padding and line ends,
 * so new tags match the record they join. appendTag writes the code and then the value, whose form
 * follows the code's kind; the string and double variants produce the same bytes by a shorter
 * route and hand other kinds back to appendTag. A non-finite real throws after its code has been
 * appended, so the output then ends in a partial tag.
 */
#include "host/dxf/tag_output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace dxf {

namespace {

// Copies the value's own memory, which gives the format's byte order because the host is
// little-endian too. The width written is that of T, so callers cast to the exact size first.
template <class T>
void appendLE(std::string& out, T v) {
  char buf[sizeof v];
  std::memcpy(buf, &v, sizeof v);
  out.append(buf, sizeof v);
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
long long asInteger(const TagValue& v) {
  return v.kind == TagValue::kDouble ? std::llround(v.number) : v.integer;
}

double asDouble(const TagValue& v) {
  return v.kind == TagValue::kInteger ? static_cast<double>(v.integer) : v.number;
}

}  // namespace

TagStyle styleOfTag(std::string_view bytes, Encoding enc, const Tag& t) {
  TagStyle s;
  s.encoding = enc;
  if (enc != Encoding::kAscii) return s;
  std::string_view line = codeLine(bytes, t);
  // Padding shows only on codes shorter than three columns: "  0" reveals it, while a three-digit
  // code looks the same in both styles.
  s.padded = !line.empty() && (line.front() == ' ' || line.front() == '\t');
  // The code line still includes its newline, so a CR sits second from the end: in "  0\r\n", five
  // bytes, it is at index 3.
  s.eol = line.size() >= 2 && line[line.size() - 2] == '\r' ? std::string_view("\r\n")
                                                            : std::string_view("\n");
  return s;
}

std::uint8_t linesOfStyle(const TagStyle& style) {
  // kLinesKnown keeps the result nonzero even for an unpadded LF style; padded with CRLF gives 1 +
  // 2 + 4 = 7.
  return kLinesKnown | (style.padded ? kLinesPadded : 0) | (style.eol.size() == 2 ? kLinesCrLf : 0);
}

TagStyle styleOfLines(std::uint8_t lines, Encoding enc) {
  TagStyle s;
  s.encoding = enc;
  if (enc != Encoding::kAscii) return s;
  s.padded = (lines & kLinesPadded) != 0;
  s.eol = (lines & kLinesCrLf) != 0 ? std::string_view("\r\n") : std::string_view("\n");
  return s;
}

namespace {

// A real of group code `code` that is about to be written.
double writable(int code, double d) {
  if (!std::isfinite(d)) throw UnwritableValue(code, d);
  return d;
}

// The shortest text that reads back as d, with ".0" when it would read as an
// integer; into buf (at least 32 bytes), returning its end.
char* formatDoubleInto(char* buf, double d, int code = 0) {
  // Stopping at 30 leaves two of the 32 bytes for the ".0" below.
  char* p = std::to_chars(buf, buf + 30, writable(code, d)).ptr;
  // 5.0 comes out as "5" and becomes "5.0"; 100000.0 comes out as "1e+05" and is left alone.
  if (std::find_if(buf, p, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == p) {
    *p++ = '.';
    *p++ = '0';
  }
  return p;
}

// Appends text right-aligned to `width` columns.
void appendAligned(std::string& out, const char* b, const char* e, std::size_t width) {
  std::size_t n = static_cast<std::size_t>(e - b);
  // Width is a minimum: a four-digit code in three columns is written whole.
  if (n < width) out.append(width - n, ' ');
  out.append(b, n);
}

}  // namespace

// NaN is tested first because it compares false with 0 and would otherwise be reported as -inf.
UnwritableValue::UnwritableValue(int code, double d)
    : std::runtime_error(
          "a real value " +
          std::string(std::isnan(d) ? "nan"
                      : d > 0       ? "inf"
                                    : "-inf") +
          (code != 0 ? " (group code " + std::to_string(code) + ")" : std::string()) +
          " cannot be saved: it would not read back") {}

std::string formatDouble(double d) {
  char buf[32];
  return std::string(buf, formatDoubleInto(buf, d));
}

std::string toHex(std::string_view raw) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(raw.size() * 2);
  // Unsigned bytes keep the table index in 0..15; a signed char above 0x7F would shift to a
  // negative one.
  for (unsigned char c : raw) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// Empty text succeeds with empty raw. An odd length leaves raw untouched, but a bad digit leaves
// the bytes decoded before it.
bool fromHex(std::string_view hex, std::string& raw) {
  hex = trimBlanks(hex);
  if (hex.size() % 2 != 0) return false;
  raw.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    auto [p, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
    // The end check catches a pair such as "4G", where from_chars stops after one digit without an
    // error.
    if (ec != std::errc() || p != hex.data() + i + 2) return false;
    raw += static_cast<char>(v);
  }
  return true;
}

void appendCode(std::string& out, const TagStyle& style, int code) {
  switch (style.encoding) {
    case Encoding::kAscii: {
      char buf[16];
      char* e = std::to_chars(buf, buf + sizeof buf, code).ptr;
      appendAligned(out, buf, e, style.padded ? 3 : 0);
      out += style.eol;
      return;
    }
    case Encoding::kBinary1:
      // 255 is the escape byte, so codes from 255 up and negative ones take three bytes: 1071
      // (0x042F) becomes FF 2F 04.
      if (code >= 0 && code < 255) {
        out += static_cast<char>(code);
        return;
      }
      out += static_cast<char>(255);
      appendLE(out, static_cast<std::int16_t>(code));
      return;
    case Encoding::kBinary2: appendLE(out, static_cast<std::int16_t>(code)); return;
  }
}

void appendValue(std::string& out, const TagStyle& style, int code, const TagValue& v,
                 std::size_t asciiWidth) {
  ValueKind kind = valueKindOf(code);
  if (style.encoding == Encoding::kAscii) {
    // Text given for a numeric code is written verbatim in ASCII; only binary chunks are turned
    // into hex.
    if (kind == ValueKind::kBinary || v.kind == TagValue::kText) {
      std::string text = kind == ValueKind::kBinary ? toHex(v.text) : std::string();
      const std::string& t = kind == ValueKind::kBinary ? text : v.text;
      appendAligned(out, t.data(), t.data() + t.size(), asciiWidth);
      return;
    }
    char buf[32];
    char* e;
    if (kind == ValueKind::kDouble)
      e = formatDoubleInto(buf, asDouble(v), code);
    else if (isIntegerKind(kind))
      e = std::to_chars(buf, buf + sizeof buf, asInteger(v)).ptr;
    else if (v.kind == TagValue::kDouble)
      e = formatDoubleInto(buf, v.number, code);
    else
      e = std::to_chars(buf, buf + sizeof buf, v.integer).ptr;
    appendAligned(out, buf, e, asciiWidth);
    return;
  }
  switch (kind) {
    case ValueKind::kString:
      out += v.text;
      out += '\0';
      return;
    case ValueKind::kBinary: {
      std::size_t n = std::min<std::size_t>(v.text.size(), 255);
      out += static_cast<char>(n);
      out.append(v.text, 0, n);
      return;
    }
    case ValueKind::kDouble: appendLE(out, writable(code, asDouble(v))); return;
    case ValueKind::kInt16: appendLE(out, static_cast<std::int16_t>(asInteger(v))); return;
    case ValueKind::kInt32: appendLE(out, static_cast<std::int32_t>(asInteger(v))); return;
    case ValueKind::kInt64: appendLE(out, static_cast<std::int64_t>(asInteger(v))); return;
    case ValueKind::kBool: out += static_cast<char>(asInteger(v) != 0); return;
  }
}

void appendTag(std::string& out, const TagStyle& style, int code, const TagValue& v) {
  appendCode(out, style, code);
  // Integers of padded files are right-aligned to six columns, as the
  // platform writes them.
  std::size_t width = style.padded && isIntegerKind(valueKindOf(code)) ? 6 : 0;
  appendValue(out, style, code, v, width);
  // Binary values carry their own terminator, length byte or fixed size, so only ASCII needs an
  // ending here.
  if (style.encoding == Encoding::kAscii) out += style.eol;
}

void appendStringTag(std::string& out, const TagStyle& style, int code, std::string_view text) {
  // Chunk and numeric codes need hex, a length byte or a fixed-size value, which appendValue
  // handles.
  if (valueKindOf(code) != ValueKind::kString)
    return appendTag(out, style, code, TagValue::ofText(text));
  appendCode(out, style, code);
  out.append(text);
  if (style.encoding == Encoding::kAscii)
    out += style.eol;
  else
    out += '\0';
}

void appendDoubleTag(std::string& out, const TagStyle& style, int code, double d) {
  // A binary real is eight raw bytes, and an integer code needs the number rounded, so both take
  // the general route.
  if (style.encoding != Encoding::kAscii || valueKindOf(code) != ValueKind::kDouble)
    return appendTag(out, style, code, TagValue::ofDouble(d));
  appendCode(out, style, code);
  char buf[32];
  out.append(buf, formatDoubleInto(buf, d, code));
  out += style.eol;
}

}  // namespace dxf
