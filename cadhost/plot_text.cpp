// Drawing texts as the plot shows them: special codes and MTEXT formatting
// turned into plain UTF-8.
#include <cctype>
#include <cstdint>
#include <string>

#include "cadhost/plot_scene.h"

namespace {

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of a valid UTF-8 sequence at s[i], 0 when it is none.
std::size_t utf8Length(const std::string& s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  auto c1 = static_cast<unsigned char>(s[i + 1]);
  if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
      (c == 0xF4 && c1 >= 0x90))
    return 0;
  return n;
}

// "\U+00B0" at s[i]: the code point, or none.
bool unicodeEscape(const std::string& s, std::size_t i, std::uint32_t& cp) {
  if (i + 7 > s.size() || s[i] != '\\' || (s[i + 1] != 'U' && s[i + 1] != 'u') || s[i + 2] != '+')
    return false;
  cp = 0;
  for (std::size_t k = i + 3; k < i + 7; ++k) {
    if (!std::isxdigit(static_cast<unsigned char>(s[k]))) return false;
    cp = cp * 16 + static_cast<std::uint32_t>(std::stoi(std::string(1, s[k]), nullptr, 16));
  }
  return true;
}

// An MTEXT formatting code at s[i] (after its backslash): how many bytes it
// takes, 0 when the backslash stands for a character instead.
std::size_t mtextCodeLength(const std::string& s, std::size_t i) {
  if (i + 1 >= s.size()) return 0;
  char c = s[i + 1];
  if (std::string("LlOoKk").find(c) != std::string::npos) return 2;
  if (std::string("fFHWQTACp").find(c) != std::string::npos) {
    std::size_t semi = s.find(';', i + 2);
    return semi == std::string::npos ? s.size() - i : semi - i + 1;
  }
  return 0;
}

}  // namespace

std::string plainText(const std::string& raw, bool isMText) {
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    std::uint32_t cp = 0;
    if (unicodeEscape(raw, i, cp)) {
      appendUtf8(out, cp);
      i += 7;
      continue;
    }
    if (raw.compare(i, 2, "%%") == 0 && i + 2 < raw.size()) {
      char code = static_cast<char>(std::tolower(static_cast<unsigned char>(raw[i + 2])));
      const char* sub = code == 'd'   ? "\u00B0"
                        : code == 'p' ? "\u00B1"
                        : code == 'c' ? "\u2300"
                        : code == '%' ? "%"
                                      : nullptr;
      if (sub) {
        out += sub;
        i += 3;
        continue;
      }
      if (code == 'u' || code == 'o') {  // underline and overline switches
        i += 3;
        continue;
      }
    }
    if (isMText) {
      if (raw[i] == '{' || raw[i] == '}') {
        ++i;
        continue;
      }
      if (raw[i] == '\\' && i + 1 < raw.size()) {
        char c = raw[i + 1];
        if (c == 'P' || c == 'n' || c == '~') {
          out += ' ';
          i += 2;
          continue;
        }
        if (c == 'S') {  // stacked fraction "\S1^2;": shown as 1/2
          std::size_t semi = raw.find(';', i + 2);
          std::size_t stop = semi == std::string::npos ? raw.size() : semi;
          for (std::size_t k = i + 2; k < stop; ++k)
            out += (raw[k] == '^' || raw[k] == '#') ? '/' : raw[k];
          i = semi == std::string::npos ? raw.size() : semi + 1;
          continue;
        }
        if (c == '\\' || c == '{' || c == '}') {
          out += c;
          i += 2;
          continue;
        }
        if (std::size_t n = mtextCodeLength(raw, i)) {
          i += n;
          continue;
        }
      }
    }
    if (std::size_t n = utf8Length(raw, i)) {
      out.append(raw, i, n);
      i += n;
    } else {
      auto c = static_cast<unsigned char>(raw[i]);
      if (c >= 0x20 || c == '\t') appendUtf8(out, c);  // control bytes are not XML
      ++i;
    }
  }
  return out;
}
