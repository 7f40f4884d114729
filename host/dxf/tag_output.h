// Rendering tags: values formatted so that reading them back gives the same
// bits (doubles shortest round-trip), in the style of the record they join.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/dxf/tags.h"

namespace dxf {

struct TagValue {
  enum Kind : unsigned char { kText, kDouble, kInteger } kind = kText;
  std::string text;  // kText (for binary-chunk codes: the raw bytes)
  double number = 0.0;
  long long integer = 0;

  static TagValue ofText(std::string_view s) {
    TagValue v;
    v.text = s;
    return v;
  }
  static TagValue ofDouble(double d) {
    TagValue v;
    v.kind = kDouble;
    v.number = d;
    return v;
  }
  static TagValue ofInteger(long long i) {
    TagValue v;
    v.kind = kInteger;
    v.integer = i;
    return v;
  }
};

// How a record writes its tags: its encoding and, for ASCII, whether group
// codes are right-aligned to three columns and which line end it uses.
struct TagStyle {
  Encoding encoding = Encoding::kAscii;
  bool padded = true;
  std::string_view eol = "\n";
};

// The style of the record whose first tag is `t`.
TagStyle styleOfTag(std::string_view bytes, Encoding enc, const Tag& t);
// A style as an EntityRecord's `lines` keeps it, and back.
inline constexpr std::uint8_t kLinesKnown = 1, kLinesPadded = 2, kLinesCrLf = 4;
std::uint8_t linesOfStyle(const TagStyle& style);
TagStyle styleOfLines(std::uint8_t lines, Encoding enc);

// A real that is not finite (inf, nan) cannot be written: no reader, this
// host's included, takes it back, so a drawing saved with one could not be
// opened again. Rendering one throws this, and the save fails.
struct UnwritableValue : std::runtime_error {
  UnwritableValue(int code, double d);
};

// Shortest text that reads back as exactly `d`, always with a decimal point
// or an exponent so that readers take it for a real. Throws UnwritableValue
// for a value that is not finite (code 0: no group code known).
std::string formatDouble(double d);

// The value part of a tag (ASCII: the value line without its line end;
// binary: the value bytes with their terminator or length byte).
void appendValue(std::string& out, const TagStyle& style, int code, const TagValue& v,
                 std::size_t asciiWidth = 0);
// A whole tag: code and value.
void appendTag(std::string& out, const TagStyle& style, int code, const TagValue& v);
// As appendTag with TagValue::ofText(text), for a code whose value is a
// string, without copying the text first.
void appendStringTag(std::string& out, const TagStyle& style, int code, std::string_view text);
// As appendTag with TagValue::ofDouble(d), without making the value first.
void appendDoubleTag(std::string& out, const TagStyle& style, int code, double d);
void appendCode(std::string& out, const TagStyle& style, int code);

// Hex text of raw bytes (binary chunks in ASCII files), upper case.
std::string toHex(std::string_view raw);
// Raw bytes of hex text; false when it is not an even run of hex digits.
bool fromHex(std::string_view hex, std::string& raw);

}  // namespace dxf
