// The database's large arrays, mapped apart, keep their values as they grow
// past a huge page and own every byte asked.
#include <gtest/gtest.h>

#include <cstdint>

#include "host/db/huge_pages.h"

namespace {

TEST(LargeArrays, KeepTheirValuesAndOwnEveryByteAskedFor) {
  constexpr std::size_t kHuge = std::size_t(2) << 20;
  // Below, at and past one huge page and a few, and not a whole number of pages.
  for (std::size_t bytes : {std::size_t(24), kHuge - 8, kHuge, kHuge + 8, 3 * kHuge + 4104}) {
    SCOPED_TRACE(bytes);
    const std::size_t n = bytes / sizeof(std::uint64_t);
    SlotArray<std::uint64_t> grown;
    for (std::uint64_t i = 0; i < n; ++i) grown.push_back(i * 2654435761u);
    SlotArray<std::uint64_t> sized(n);  // zeroed, and its last element is its own
    sized.back() = 7;
    // Made resident ahead, values and all, along with the room past the end.
    grown.reserve(2 * n + 3);
    populateLargeArrays({{grown.data(), grown.capacity() * sizeof(std::uint64_t)},
                         {sized.data(), sized.size() * sizeof(std::uint64_t)}});
    std::uint64_t wrong = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      wrong += grown[i] != i * 2654435761u;
      wrong += sized[i] != (i + 1 == n ? 7 : 0);
    }
    EXPECT_EQ(wrong, 0u);
  }
}

}  // namespace
