#include "host/db/object_arena.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <system_error>

#include "host/db/db_internal.h"
#include "host/db/huge_pages.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARENA_POISONS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ARENA_POISONS 1
#endif
#if defined(ARENA_POISONS)
#include <sanitizer/asan_interface.h>
#define ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ARENA_POISON(p, n) ((void)(p), (void)(n))
#define ARENA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// 4 MB blocks on huge pages: bench BlockPass at 10^6 entities 11-15 ms against 18-24 on ordinary
// ones.
constexpr std::size_t kBlockBytes = std::size_t(4) << 20;
// 64 KB chunks per thread: a thread's unused end then costs at most that, not a huge page.
constexpr std::size_t kChunkBytes = std::size_t(64) << 10;
// Objects hold doubles and pointers at most.
constexpr std::size_t kAlign = alignof(double) > alignof(void*) ? alignof(double) : alignof(void*);

std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) & ~(to - 1); }

// Every live arena's blocks, by address: a delete asks whether its object lies in one.
struct BlockRange {
  std::uintptr_t begin, end;
};
std::mutex gRangesMutex;
std::vector<BlockRange>& ranges() {
  static std::vector<BlockRange>* all = new std::vector<BlockRange>();  // outlives every arena
  return *all;
}

void noteRange(void* p, std::size_t bytes) {
  auto b = reinterpret_cast<std::uintptr_t>(p);
  std::lock_guard<std::mutex> lock(gRangesMutex);
  std::vector<BlockRange>& all = ranges();
  auto at = std::lower_bound(all.begin(), all.end(), b,
                             [](const BlockRange& r, std::uintptr_t v) { return r.begin < v; });
  all.insert(at, BlockRange{b, b + bytes});
}

void forgetRange(void* p) {
  auto b = reinterpret_cast<std::uintptr_t>(p);
  std::lock_guard<std::mutex> lock(gRangesMutex);
  std::vector<BlockRange>& all = ranges();
  auto at = std::lower_bound(all.begin(), all.end(), b,
                             [](const BlockRange& r, std::uintptr_t v) { return r.begin < v; });
  if (at != all.end() && at->begin == b) all.erase(at);
}

bool inSomeRange(const void* p) {
  auto v = reinterpret_cast<std::uintptr_t>(p);
  std::lock_guard<std::mutex> lock(gRangesMutex);
  const std::vector<BlockRange>& all = ranges();
  auto at = std::upper_bound(all.begin(), all.end(), v,
                             [](std::uintptr_t x, const BlockRange& r) { return x < r.begin; });
  return at != all.begin() && v < std::prev(at)->end;
}

}  // namespace

// The calling thread's arena while a scope is open, and the chunk it bumps
// through, kept between scopes with the arena's number. One pointer load on
// the reading threads' every object: initial-exec, as the host is loaded
// with the program.
struct ArenaThread {
  ObjectArena* arena = nullptr;  // null: no scope open
  unsigned long number = 0;      // the arena `next` and `end` are of
  char* next = nullptr;
  char* end = nullptr;
  void* allocate(std::size_t bytes) {
    bytes = roundUp(bytes, kAlign);
    if (static_cast<std::size_t>(end - next) < bytes) {
      std::size_t got = 0;
      next = arena->takeChunk(bytes, got);
      end = next + got;
    }
    char* p = next;
    next += bytes;
    ARENA_UNPOISON(p, bytes);
    return p;
  }
};

namespace {
__attribute__((tls_model("initial-exec"))) thread_local ArenaThread tThread;
std::atomic<unsigned long> gArenaNumbers{0};
}  // namespace

ObjectArena::ObjectArena() : mNumber(++gArenaNumbers) {}

char* ObjectArena::takeChunk(std::size_t bytes, std::size_t& got) {
  std::lock_guard<std::mutex> lock(mMutex);
  std::size_t want = std::max(bytes, kChunkBytes);
  if (static_cast<std::size_t>(mBlockEnd - mBlockNext) < want) {
    std::size_t size = std::max(kBlockBytes, roundUp(want, kChunkBytes));
    auto* block = static_cast<char*>(largeArrayAllocate(size));
    try {
      mBlocks.reserve(mBlocks.size() + 1);
      mBlockSizes.reserve(mBlocks.size() + 1);
      noteRange(block, size);
    } catch (...) {
      largeArrayFree(block, size);
      throw;
    }
    mBlocks.push_back(block);
    mBlockSizes.push_back(size);
    ARENA_POISON(block, size);
    mBlockNext = block;
    mBlockEnd = block + size;
  }
  char* chunk = mBlockNext;
  got = want;
  mBlockNext += want;
  return chunk;
}

ObjectArena::~ObjectArena() {
  for (std::size_t i = 0; i < mBlocks.size(); ++i) {
    forgetRange(mBlocks[i]);
    ARENA_UNPOISON(mBlocks[i], mBlockSizes[i]);
    largeArrayFree(mBlocks[i], mBlockSizes[i]);
  }
}

ArenaScope::ArenaScope(ObjectArena& arena) : mOpened(tThread.arena != &arena) {
  if (!mOpened) return;
  if (tThread.arena != nullptr) hostFatal("an arena scope inside another arena's");
  if (tThread.number != arena.mNumber)
    tThread = ArenaThread{nullptr, arena.mNumber, nullptr, nullptr};
  tThread.arena = &arena;
}

ArenaScope::~ArenaScope() {
  if (mOpened) tThread.arena = nullptr;
}

constexpr std::size_t kXDataFirstChunk = std::size_t(64) << 10;
constexpr std::size_t kXDataChunk = std::size_t(2) << 20;

XDataArena::~XDataArena() {
  if (mPopulating.joinable()) mPopulating.join();
}

void XDataArena::takeChunk(std::size_t bytes) {
  if (mPopulating.joinable()) mPopulating.join();
  std::size_t got = 0;
  if (mAhead != nullptr && bytes <= mAheadBytes) {
    mNext = mAhead;
    got = mAheadBytes;
  } else {
    mNext = mArena.takeChunk(std::max(bytes, kXDataFirstChunk), got);
  }
  mEnd = mNext + got;
  mAhead = mArena.takeChunk(kXDataChunk, mAheadBytes);
  try {
    mPopulating = std::thread([at = mAhead, n = mAheadBytes] { makeResident(at, n); });
  } catch (const std::system_error&) {
    // No thread to be had: its pages are touched in use.
  }
}

void* XDataArena::do_allocate(std::size_t bytes, std::size_t align) {
  if (align > kAlign) return ::operator new(bytes, std::align_val_t(align));
  bytes = roundUp(std::max<std::size_t>(bytes, 1), kAlign);
  if (static_cast<std::size_t>(mEnd - mNext) < bytes) takeChunk(bytes);
  char* p = mNext;
  mNext += bytes;
  ARENA_UNPOISON(p, bytes);
  return p;
}

void XDataArena::do_deallocate(void* p, std::size_t bytes, std::size_t align) {
  if (align > kAlign) return ::operator delete(p, std::align_val_t(align));
  ARENA_POISON(p, roundUp(std::max<std::size_t>(bytes, 1), kAlign));
}

void* arenaAllocateOnThread(std::size_t bytes) {
  return tThread.arena != nullptr ? tThread.allocate(bytes) : nullptr;
}

bool arenaHolds(const void* p) { return inSomeRange(p); }

bool arenaRelease(void* p, std::size_t bytes) {
  if (!inSomeRange(p)) return false;
  ARENA_POISON(p, roundUp(bytes, kAlign));
  return true;
}
