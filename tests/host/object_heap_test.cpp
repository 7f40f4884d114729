// Objects are kept together by size, made and freed on any thread: however
// they come and go, no two live objects share memory and none is changed by
// another's making or freeing. The database's large arrays, mapped apart,
// keep their values as they grow past a huge page and own every byte asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "host/arx.h"
#include "host/db/huge_pages.h"

namespace {

// An entity of one of three sizes, told apart by its values.
AcDbEntity* make(int i) {
  double v = i;
  switch (i % 3) {
    case 0: return new AcDbLine(AcGePoint3d(v, 0, 0), AcGePoint3d(v, 1, 0));
    case 1: return new AcDbCircle(AcGePoint3d(v, v, 0), AcGeVector3d(0, 0, 1), 1 + v);
    default: return new AcDbBlockReference(AcGePoint3d(v, -v, 0), AcDbObjectId::kNull);
  }
}

bool holds(AcDbEntity* e, int i) {
  double v = i;
  switch (i % 3) {
    case 0: return AcDbLine::cast(e) != nullptr && AcDbLine::cast(e)->startPoint().x == v;
    case 1: return AcDbCircle::cast(e) != nullptr && AcDbCircle::cast(e)->radius() == 1 + v;
    default: return AcDbBlockReference::cast(e) != nullptr && AcDbBlockReference::cast(e)->position().y == -v;
  }
}

TEST(ObjectHeap, ObjectsMadeAndFreedOnManyThreadsStayApart) {
  constexpr int kThreads = 4, kEach = 6000;
  std::vector<std::vector<AcDbEntity*>> made(kThreads);
  auto makeAll = [&](int t, int round) {
    for (int k = 0; k < kEach; ++k) made[t].push_back(make(t * 1000000 + round * 100000 + k));
  };
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(makeAll, t, round);
    for (std::thread& th : threads) th.join();
    // Every live object is whole and has memory of its own.
    std::vector<AcDbEntity*> all;
    for (int t = 0; t < kThreads; ++t) {
      for (std::size_t k = 0; k < made[t].size(); ++k) {
        int i = t * 1000000 + static_cast<int>(k / kEach) * 100000 + static_cast<int>(k % kEach);
        ASSERT_TRUE(holds(made[t][k], i)) << "thread " << t << " object " << k;
        all.push_back(made[t][k]);
      }
    }
    std::sort(all.begin(), all.end());
    EXPECT_TRUE(std::adjacent_find(all.begin(), all.end()) == all.end());
    // Every other object freed, on threads other than the ones that made them.
    std::vector<std::thread> freeing;
    for (int t = 0; t < kThreads; ++t) {
      freeing.emplace_back([&made, t] {
        std::vector<AcDbEntity*>& mine = made[(t + 1) % kThreads];
        for (std::size_t k = 0; k < mine.size(); k += 2) {
          delete mine[k];
          mine[k] = nullptr;
        }
      });
    }
    for (std::thread& th : freeing) th.join();
    // The freed ones are made again here, in the memory just freed.
    for (int t = 0; t < kThreads; ++t) {
      for (std::size_t k = 0; k < made[t].size(); ++k) {
        if (made[t][k] != nullptr) continue;
        made[t][k] = make(t * 1000000 + static_cast<int>(k / kEach) * 100000 + static_cast<int>(k % kEach));
      }
    }
  }
  for (std::vector<AcDbEntity*>& list : made)
    for (AcDbEntity* e : list) delete e;
}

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
