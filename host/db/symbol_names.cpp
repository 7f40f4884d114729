// The case-insensitive index of a symbol table's names.
#include "host/db/symbol_names.h"

#include <algorithm>

namespace {

// Folds a to z only and passes other bytes through. Hash and equality must share this rule, or
// equal names could land in different buckets.
unsigned char folded(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 'a' + 'A') : u;
}

}  // namespace

// FNV-1a over the upper-cased bytes.
std::size_t FoldedNameHash::operator()(std::string_view name) const {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : name) {
    h ^= folded(c);
    h *= 1099511628211ull;
  }
  return static_cast<std::size_t>(h);
}

bool FoldedNameEqual::operator()(std::string_view a, std::string_view b) const {
  // The size test comes first because std::equal takes no end for b and would read past a shorter
  // one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return folded(x) == folded(y); });
}

void SymbolNames::note(std::string_view name, std::uint32_t slot) {
  auto it = slots.find(name);
  // The first spelling stays as the key: "WALLS" noted after "Walls" joins its list.
  if (it == slots.end()) it = slots.emplace(std::string(name), std::vector<std::uint32_t>()).first;
  std::vector<std::uint32_t>& list = it->second;
  // A record renamed away and back is listed once.
  if (std::find(list.begin(), list.end(), slot) == list.end()) list.push_back(slot);
}

const std::vector<std::uint32_t>* SymbolNames::candidates(std::string_view name) const {
  // The result points into the map, so a later note under this name can grow the list during a
  // caller's loop.
  auto it = slots.find(name);
  return it == slots.end() ? nullptr : &it->second;
}
