// Private to host/db: the names of one symbol table, hashed without regard to
// ASCII letter case (the rule symbol-table names follow), so that finding a
// name costs the same in a table of five records or of a hundred thousand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct FoldedNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const;
};
struct FoldedNameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// Every slot of the table that was ever given a name, listed under that name
// in the order given. A record that is erased, renamed or unerased stays
// listed where it was, so a look-up checks each candidate's current name and
// state again: the index never answers wrong, it only narrows the search.
struct SymbolNames {
  using Slots = std::vector<std::uint32_t>;
  std::unordered_map<std::string, Slots, FoldedNameHash, FoldedNameEqual> slots;

  void note(std::string_view name, std::uint32_t slot);
  // The slots once given this name (letter case ignored); nullptr for none.
  const std::vector<std::uint32_t>* candidates(std::string_view name) const;
};
