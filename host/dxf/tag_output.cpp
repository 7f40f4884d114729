#include "host/dxf/tag_output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace dxf {

namespace {

template <class T>
void appendLE(std::string& out, T v) {
  char buf[sizeof v];
  std::memcpy(buf, &v, sizeof v);
  out.append(buf, sizeof v);
}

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
  s.padded = !line.empty() && (line.front() == ' ' || line.front() == '\t');
  s.eol = line.size() >= 2 && line[line.size() - 2] == '\r' ? std::string_view("\r\n")
                                                               : std::string_view("\n");
  return s;
}

std::string formatDouble(double d) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, p);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";  // n: inf and nan stay as they are
  return s;
}

std::string toHex(std::string_view raw) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(raw.size() * 2);
  for (unsigned char c : raw) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

bool fromHex(std::string_view hex, std::string& raw) {
  hex = trimBlanks(hex);
  if (hex.size() % 2 != 0) return false;
  raw.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    auto [p, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
    if (ec != std::errc() || p != hex.data() + i + 2) return false;
    raw += static_cast<char>(v);
  }
  return true;
}

void appendCode(std::string& out, const TagStyle& style, int code) {
  switch (style.encoding) {
    case Encoding::kAscii: {
      std::string c = std::to_string(code);
      if (style.padded && c.size() < 3) out.append(3 - c.size(), ' ');
      out += c;
      out += style.eol;
      return;
    }
    case Encoding::kBinary1:
      if (code >= 0 && code < 255) {
        out += static_cast<char>(code);
        return;
      }
      out += static_cast<char>(255);
      appendLE(out, static_cast<std::int16_t>(code));
      return;
    case Encoding::kBinary2:
      appendLE(out, static_cast<std::int16_t>(code));
      return;
  }
}

void appendValue(std::string& out, const TagStyle& style, int code, const TagValue& v,
                 std::size_t asciiWidth) {
  ValueKind kind = valueKindOf(code);
  if (style.encoding == Encoding::kAscii) {
    std::string text;
    if (kind == ValueKind::kBinary) text = toHex(v.text);
    else if (v.kind == TagValue::kText) text = v.text;
    else if (kind == ValueKind::kDouble) text = formatDouble(asDouble(v));
    else if (isIntegerKind(kind)) text = std::to_string(asInteger(v));
    else text = v.kind == TagValue::kDouble ? formatDouble(v.number) : std::to_string(v.integer);
    if (text.size() < asciiWidth) out.append(asciiWidth - text.size(), ' ');
    out += text;
    return;
  }
  switch (kind) {
    case ValueKind::kString: out += v.text; out += '\0'; return;
    case ValueKind::kBinary: {
      std::size_t n = std::min<std::size_t>(v.text.size(), 255);
      out += static_cast<char>(n);
      out.append(v.text, 0, n);
      return;
    }
    case ValueKind::kDouble: appendLE(out, asDouble(v)); return;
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
  if (style.encoding == Encoding::kAscii) out += style.eol;
}

}  // namespace dxf
