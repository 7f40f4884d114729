#include "host/db/huge_pages.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "host/work_threads.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LARGE_ARRAY_PLAIN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LARGE_ARRAY_PLAIN 1
#endif

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kPage = 4096;
constexpr std::size_t kLargeArray = kHugePage;
// Smaller arrays are quicker to touch than threads are to start.
constexpr std::size_t kPopulateFrom = kHugePage;

std::size_t roundUp(std::size_t bytes, std::size_t to) { return (bytes + to - 1) & ~(to - 1); }

}  // namespace

void makeResident(void* at, std::size_t bytes) {
  // Whole pages only; a kernel without the request leaves them to be touched in use.
  auto begin = roundUp(reinterpret_cast<std::uintptr_t>(at), kPage);
  auto end = (reinterpret_cast<std::uintptr_t>(at) + bytes) & ~(kPage - 1);
  if (begin < end)
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

void populateLargeArrays(std::initializer_list<ArrayBytes> arrays) {
  // Each array cut into whole pages, in units of a huge page.
  std::vector<ArrayBytes> units;
  for (const ArrayBytes& a : arrays) {
    if (a.at == nullptr || a.bytes < kPopulateFrom) continue;
    auto begin = roundUp(reinterpret_cast<std::uintptr_t>(a.at), kPage);
    auto end = (reinterpret_cast<std::uintptr_t>(a.at) + a.bytes) & ~(kPage - 1);
    for (std::uintptr_t u = begin; u < end; u += kHugePage)
      units.push_back(
          ArrayBytes{reinterpret_cast<void*>(u), std::min<std::size_t>(kHugePage, end - u)});
  }
  if (units.empty()) return;
  const unsigned threads = workThreadsFor(units.size(), 2);
  onWorkThreads(threads, [&units, threads](unsigned t) {
    for (std::size_t i = shareBegin(units.size(), t, threads);
         i < shareBegin(units.size(), t + 1, threads); ++i)
      makeResident(units[i].at, units[i].bytes);
  });
}

#if defined(LARGE_ARRAY_PLAIN)

// Under AddressSanitizer every array is the general allocator's, so that an
// overrun is still caught.
void* largeArrayAllocate(std::size_t bytes) { return ::operator new(bytes); }
void largeArrayFree(void* p, std::size_t) { ::operator delete(p); }

#else

namespace {

// Fresh zeroed memory on a huge-page bound, its whole huge pages asked to be
// backed by huge pages (a refused hint leaves ordinary ones); throws
// std::bad_alloc.
void* mapOnHugePages(std::size_t bytes) {
  // Mapped a huge page longer, then trimmed to start on a huge-page bound:
  // only an aligned range can be backed by huge pages. A part of one at the
  // end stays on ordinary pages, so that no more is made resident than is
  // touched.
  const std::size_t size = roundUp(bytes, kPage), mapped = size + kHugePage;
  void* m = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) throw std::bad_alloc();
  auto* base = static_cast<char*>(m);
  auto* at = reinterpret_cast<char*>(roundUp(reinterpret_cast<std::uintptr_t>(base), kHugePage));
  if (at != base) ::munmap(base, std::size_t(at - base));
  ::munmap(at + size, std::size_t(base + mapped - at - size));
  if (size >= kHugePage) ::madvise(at, size & ~(kHugePage - 1), MADV_HUGEPAGE);
  return at;
}

void unmapHugePages(void* p, std::size_t bytes) { ::munmap(p, roundUp(bytes, kPage)); }

}  // namespace

void* largeArrayAllocate(std::size_t bytes) {
  return bytes < kLargeArray ? ::operator new(bytes) : mapOnHugePages(bytes);
}

void largeArrayFree(void* p, std::size_t bytes) {
  if (p == nullptr) return;
  if (bytes < kLargeArray) return ::operator delete(p);
  unmapHugePages(p, bytes);
}

#endif
