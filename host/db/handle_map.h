// Private to the database's files: the map from a drawing's handles to the
// slots their objects sit in. Every object a drawing reads is added through it
// and every handle a file or command names is looked up in it, so it is kept
// small and cache-friendly; see the comments on HandleTable.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "host/db/huge_pages.h"

// Handle to slot by open addressing over slot numbers. The handles live in
// the database's per-slot vector already, so a cell is four bytes: a node
// map would cost ten times that per object. Entries are never removed, since
// slots are never reused.
struct HandleTable {
  SlotArray<std::uint32_t> cells;  // slot + 1; 0 marks an empty cell
  std::size_t count = 0;
  int shift = 64;

  // Sixteen consecutive handles share a home cache line, the lines spread
  // by Fibonacci hashing: a drawing's handles mostly run in sequence, so
  // loading one fills the table a line at a time instead of missing the
  // cache on every object.
  std::size_t home(std::uint64_t h) const {
    std::size_t line = static_cast<std::size_t>(((h >> 4) * 0x9E3779B97F4A7C15ull) >> (shift + 4));
    return (line << 4) | static_cast<std::size_t>(h & 15);
  }
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // The cell holding `h`, or the empty cell where it would go. The table
  // must not be empty.
  std::size_t probe(std::uint64_t h, const SlotArray<std::uint64_t>& handles) const {
    std::size_t mask = cells.size() - 1;
    std::size_t i = home(h);
    while (cells[i] != 0 && handles[cells[i] - 1] != h) i = (i + 1) & mask;
    return i;
  }
  std::uint32_t find(std::uint64_t h, const SlotArray<std::uint64_t>& handles) const {
    if (cells.empty()) return kNone;
    std::uint32_t c = cells[probe(h, handles)];
    return c == 0 ? kNone : c - 1;
  }
  void place(std::uint64_t h, std::uint32_t slot) {
    std::size_t mask = cells.size() - 1;
    std::size_t i = home(h);
    while (cells[i] != 0) i = (i + 1) & mask;
    cells[i] = slot + 1;
  }
  // Room for `n` entries at most half full.
  void reserve(std::size_t n, const SlotArray<std::uint64_t>& handles) {
    std::size_t size = 32;  // at least two lines, so that the shift in home() stays below 64
    while (size < 2 * n) size *= 2;
    if (size <= cells.size()) return;
    SlotArray<std::uint32_t> old = std::move(cells);
    cells.reserve(size);
    populateLargeArrays({{cells.data(), size * sizeof(std::uint32_t)}});
    cells.assign(size, 0);
    shift = 64 - std::countr_zero(size);
    for (std::uint32_t c : old)
      if (c != 0) place(handles[c - 1], c - 1);
  }
  // Room for one more entry; call before probing for the cell to fill.
  void makeRoom(const SlotArray<std::uint64_t>& handles) {
    if (2 * (count + 1) > cells.size())
      reserve(std::max<std::size_t>(count + 1, cells.size()), handles);
  }
  // `cell` is the empty cell probe() gave for the new handle.
  void fill(std::size_t cell, std::uint32_t slot) {
    cells[cell] = slot + 1;
    ++count;
  }
};
