#include "host/db/object_heap.h"

#include <mutex>
#include <new>
#include <tuple>
#include <vector>

#include "host/db/huge_pages.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OBJECT_HEAP_PLAIN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OBJECT_HEAP_PLAIN 1
#endif

#if defined(OBJECT_HEAP_PLAIN)

// Under AddressSanitizer every object is its own allocation, so that an
// overrun or a use after free is still caught.
void* objectHeapAllocate(std::size_t bytes) { return ::operator new(bytes); }
void objectHeapFree(void* p, std::size_t) { ::operator delete(p); }

#else

namespace {

constexpr std::size_t kGrain = 16;         // sizes are rounded up to this, which keeps objects aligned
constexpr std::size_t kLargest = 1024;     // larger objects go to the general allocator
constexpr std::size_t kClasses = kLargest / kGrain;
// Chunks of 64 KB per size and thread: a chunk's unused end is resident too (256 KB: +7 MB).
constexpr std::size_t kChunkBytes = std::size_t(64) << 10;
constexpr std::size_t kKeptFree = 256;     // free objects a thread keeps before it hands them back

// Slabs of 32 MB on huge pages: a large drawing's objects take a few hundred page faults.
constexpr std::size_t kSlabBytes = std::size_t(32) << 20;

char* newChunk() {
  static std::mutex lock;
  static char* next = nullptr;
  static char* end = nullptr;
  std::lock_guard<std::mutex> hold(lock);
  if (next == end) {
    next = static_cast<char*>(mapOnHugePages(kSlabBytes));
    end = next + kSlabBytes;
  }
  char* chunk = next;
  next += kChunkBytes;
  return chunk;
}

struct FreeObject {
  FreeObject* next;
};

// What all threads share, per size: objects handed back, and the unused
// ends of the chunks of threads that ended.
struct SharedClass {
  std::mutex lock;
  FreeObject* free = nullptr;
  std::vector<std::pair<char*, char*>> ends;
};

// Never destroyed: objects may be freed while the program's statics are.
SharedClass* sharedClasses() {
  static SharedClass* shared = new SharedClass[kClasses];
  return shared;
}

// What one thread holds, per size: a run of a chunk to cut objects from,
// and the objects it freed.
struct ThreadClass {
  char* next = nullptr;
  char* end = nullptr;
  FreeObject* free = nullptr;
  std::size_t freeCount = 0;
};

struct ThreadCache;

// The thread's cache, once made, found through one pointer in the static TLS
// block: a library's own thread-local objects are otherwise looked up by a
// call each time, on every allocation. A pointer still fits the room left
// for a library loaded later. tCacheGone is set once this thread's cache is
// gone (a thread's last frees may come after it, from the destructors of
// statics): it then works on what is shared.
__attribute__((tls_model("initial-exec"))) thread_local ThreadCache* tCache = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local bool tCacheGone = false;

struct ThreadCache {
  ThreadClass classes[kClasses];
  // An ending thread hands back what it holds.
  ~ThreadCache() {
    tCache = nullptr;
    tCacheGone = true;
    SharedClass* shared = sharedClasses();
    for (std::size_t c = 0; c < kClasses; ++c) {
      ThreadClass& mine = classes[c];
      if (mine.free == nullptr && mine.next == mine.end) continue;
      std::lock_guard<std::mutex> hold(shared[c].lock);
      while (mine.free != nullptr) {
        FreeObject* f = mine.free;
        mine.free = f->next;
        f->next = shared[c].free;
        shared[c].free = f;
      }
      if (mine.next != mine.end) shared[c].ends.emplace_back(mine.next, mine.end);
    }
  }
};

// Null once the thread's cache is gone.
ThreadCache* threadCache() {
  if (tCache == nullptr && !tCacheGone) {
    static thread_local ThreadCache cache;
    tCache = &cache;
  }
  return tCache;
}

// Fills an empty thread class from what is shared, or from a new chunk.
void refill(std::size_t c, ThreadClass& mine) {
  SharedClass& shared = sharedClasses()[c];
  {
    std::lock_guard<std::mutex> hold(shared.lock);
    for (std::size_t n = 0; n < kKeptFree && shared.free != nullptr; ++n) {
      FreeObject* f = shared.free;
      shared.free = f->next;
      f->next = mine.free;
      mine.free = f;
      ++mine.freeCount;
    }
    if (mine.free != nullptr) return;
    if (!shared.ends.empty()) {
      std::tie(mine.next, mine.end) = shared.ends.back();
      shared.ends.pop_back();
      return;
    }
  }
  char* chunk = newChunk();
  std::size_t size = (c + 1) * kGrain;
  mine.next = chunk;
  mine.end = chunk + kChunkBytes / size * size;
}

// One object of class c cut or taken from what is shared, for a thread
// whose cache is gone.
void* sharedAllocate(std::size_t c) {
  SharedClass& shared = sharedClasses()[c];
  std::size_t size = (c + 1) * kGrain;
  std::lock_guard<std::mutex> hold(shared.lock);
  if (shared.free != nullptr) {
    FreeObject* f = shared.free;
    shared.free = f->next;
    return f;
  }
  if (shared.ends.empty()) {
    char* chunk = newChunk();
    shared.ends.emplace_back(chunk, chunk + kChunkBytes / size * size);
  }
  auto& [next, end] = shared.ends.back();
  void* p = next;
  next += size;
  if (next == end) shared.ends.pop_back();
  return p;
}

}  // namespace

void* objectHeapAllocate(std::size_t bytes) {
  if (bytes == 0 || bytes > kLargest) return ::operator new(bytes);
  std::size_t c = (bytes - 1) / kGrain;
  ThreadCache* cache = threadCache();
  if (cache == nullptr) return sharedAllocate(c);
  ThreadClass& mine = cache->classes[c];
  if (mine.free == nullptr && mine.next == mine.end) refill(c, mine);
  if (mine.free != nullptr) {
    FreeObject* f = mine.free;
    mine.free = f->next;
    --mine.freeCount;
    return f;
  }
  void* p = mine.next;
  mine.next += (c + 1) * kGrain;
  return p;
}

void objectHeapFree(void* p, std::size_t bytes) {
  if (p == nullptr) return;
  if (bytes == 0 || bytes > kLargest) return ::operator delete(p);
  std::size_t c = (bytes - 1) / kGrain;
  auto* f = static_cast<FreeObject*>(p);
  ThreadCache* cache = threadCache();
  if (cache == nullptr) {
    SharedClass& shared = sharedClasses()[c];
    std::lock_guard<std::mutex> hold(shared.lock);
    f->next = shared.free;
    shared.free = f;
    return;
  }
  ThreadClass& mine = cache->classes[c];
  f->next = mine.free;
  mine.free = f;
  if (++mine.freeCount <= 2 * kKeptFree) return;
  // Too many kept: half go back to be shared.
  SharedClass& shared = sharedClasses()[c];
  std::lock_guard<std::mutex> hold(shared.lock);
  while (mine.freeCount > kKeptFree) {
    FreeObject* g = mine.free;
    mine.free = g->next;
    --mine.freeCount;
    g->next = shared.free;
    shared.free = g;
  }
}

#endif
