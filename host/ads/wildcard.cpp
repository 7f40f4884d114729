// The wildcard patterns of selection filters and XData application lists.
#include <cctype>
#include <string>

#include "host/ads/ads_internal.h"

static char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Length of the bracket set that opens at p ("[...]"), or 0 when it is not
// closed, in which case '[' stands for itself.
static std::size_t setLength(std::string_view pat, std::size_t p) {
  std::size_t q = p + 1;
  if (q < pat.size() && pat[q] == '~') ++q;
  if (q < pat.size() && pat[q] == ']') ++q;  // a leading ']' is a member
  for (; q < pat.size(); ++q) {
    if (pat[q] == '`') {
      ++q;
      continue;
    }
    if (pat[q] == ']') return q - p + 1;
  }
  return 0;
}

static bool setContains(std::string_view set, char c) {
  // set holds the members between '[' (and '~') and ']'.
  for (std::size_t i = 0; i < set.size(); ++i) {
    char lo = set[i];
    if (lo == '`' && i + 1 < set.size()) lo = set[++i];
    char hi = lo;
    if (i + 2 < set.size() && set[i + 1] == '-') {
      hi = set[i + 2];
      if (hi == '`' && i + 3 < set.size()) {
        hi = set[i + 3];
        ++i;
      }
      i += 2;
    }
    if (lower(c) >= lower(lo) && lower(c) <= lower(hi)) return true;
  }
  return false;
}

// Whether the element at p accepts c; next is set past the element.
static bool elementMatches(std::string_view pat, std::size_t p, char c, std::size_t& next) {
  char e = pat[p];
  next = p + 1;
  switch (e) {
    case '#': return std::isdigit(static_cast<unsigned char>(c)) != 0;
    case '@': return std::isalpha(static_cast<unsigned char>(c)) != 0;
    case '.': return std::isalnum(static_cast<unsigned char>(c)) == 0;
    case '?': return true;
    case '`':
      if (p + 1 < pat.size()) {
        next = p + 2;
        return lower(pat[p + 1]) == lower(c);
      }
      return c == '`';
    case '[': {
      std::size_t n = setLength(pat, p);
      if (n == 0) return c == '[';
      next = p + n;
      bool negated = pat[p + 1] == '~';
      std::size_t first = p + (negated ? 2 : 1);
      bool in = setContains(pat.substr(first, p + n - 1 - first), c);
      return negated ? !in : in;
    }
    default: return lower(e) == lower(c);
  }
}

// One alternative, without the leading '~'. The star is matched by the usual
// last-star backtracking, linear in practice and never exponential.
static bool matchAlternative(std::string_view text, std::string_view pat) {
  std::size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    std::size_t next = 0;
    if (p < pat.size() && pat[p] == '*') {
      starP = ++p;
      starT = t;
    } else if (p < pat.size() && elementMatches(pat, p, text[t], next)) {
      p = next;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

// A pattern without any special character matches its own text only, in
// either letter case: filters nearly always name a type, layer or
// application that way.
static bool isPlainPattern(std::string_view pattern) {
  for (char c : pattern) {
    switch (c) {
      case '#':
      case '@':
      case '.':
      case '?':
      case '*':
      case '~':
      case '[':
      case '`':
      case ',': return false;
      default: break;
    }
  }
  return true;
}

static bool equalFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool wcMatch(std::string_view text, std::string_view pattern) {
  if (isPlainPattern(pattern)) return equalFolded(text, pattern);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= pattern.size(); ++i) {
    if (i < pattern.size()) {
      if (pattern[i] == '`') {
        ++i;
        continue;
      }
      if (pattern[i] == '[') {
        std::size_t n = setLength(pattern, i);
        if (n) i += n - 1;
        continue;
      }
      if (pattern[i] != ',') continue;
    }
    std::string_view alt = pattern.substr(start, i - start);
    bool negated = !alt.empty() && alt[0] == '~';
    if (negated) alt.remove_prefix(1);
    if (matchAlternative(text, alt) != negated) return true;
    start = i + 1;
  }
  return false;
}
