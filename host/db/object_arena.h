// Private to host/db: the memory of the objects a drawing reads. A drawing's
// arena hands it out by bumping a pointer through 64 KB chunks of large
// blocks, one chunk per thread at a time, and frees the blocks with the
// drawing; nothing is freed one object at a time.
//
// An arena object that is deleted before its drawing closes (an undo or
// redo step dropped, an entity the reader could not add) runs its
// destructor and keeps its bytes until the drawing is freed: erased objects
// stay in the database until it closes, as the platform keeps them, and
// undo may bring them back, so few are ever given up early. Under
// AddressSanitizer the same code runs; the bytes not handed out and those
// of deleted objects are poisoned, so a use after a delete is still reported.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <mutex>
#include <thread>
#include <vector>

#include "host/host_api.h"

class ObjectArena {
 public:
  ObjectArena();
  ~ObjectArena();  // frees the blocks: every object's destructor has run
  ObjectArena(const ObjectArena&) = delete;
  ObjectArena& operator=(const ObjectArena&) = delete;

 private:
  friend struct ArenaThread;
  friend class ArenaScope;
  friend class XDataArena;
  // A fresh chunk of at least `bytes`: the rest of the current block, or a new one.
  char* takeChunk(std::size_t bytes, std::size_t& got);

  // Which arena a thread's kept chunk is of: an address may be an earlier arena's.
  const unsigned long mNumber;
  std::mutex mMutex;  // the reading threads take chunks at once
  std::vector<void*> mBlocks;
  std::vector<std::size_t> mBlockSizes;
  char* mBlockNext = nullptr;
  char* mBlockEnd = nullptr;
};

// While one lives on a thread, the objects that thread makes with new take
// their memory from the arena (the drawing reader's threads, while a drawing
// is read); elsewhere objects come from the general allocator. Nests in a
// scope of the same arena only. A thread keeps its chunk when the scope
// ends and goes on with it in the arena's next scope: the reading threads
// open one per batch of records.
class ArenaScope {
 public:
  explicit ArenaScope(ObjectArena& arena);
  ~ArenaScope();
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  bool mOpened;  // false when nested in a scope of the same arena
};

// The XData lists commands give a drawing's objects: bumped through chunks
// of its arena on the thread that runs commands; a list given up keeps its
// bytes (poisoned) until the drawing is freed. The first chunk is of 64 KB,
// the others of 2 MB, each made resident on a thread of its own while the
// one before it is used. A MOVE's first snapshot gives every block
// reference its first XData: the 100 MB main job's MOVE 72 -> 53 ms
// (medians of 9) against lists on the general heap.
class XDataArena final : public std::pmr::memory_resource {
 public:
  explicit XDataArena(ObjectArena& arena) : mArena(arena) {}
  ~XDataArena() override;

 private:
  void* do_allocate(std::size_t bytes, std::size_t align) override;
  void do_deallocate(void* p, std::size_t bytes, std::size_t align) override;
  bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override {
    return this == &o;
  }
  void takeChunk(std::size_t bytes);
  ObjectArena& mArena;
  char* mNext = nullptr;
  char* mEnd = nullptr;
  char* mAhead = nullptr;  // the next chunk, being made resident
  std::size_t mAheadBytes = 0;
  std::thread mPopulating;
};

// For AcDbObject's operator new and delete: memory from the calling thread's
// arena, or nullptr when no scope is open on it; and whether `p` lies in a
// live arena, in which case its bytes stay there (poisoned) until the arena
// is freed.
void* arenaAllocateOnThread(std::size_t bytes);
bool arenaRelease(void* p, std::size_t bytes);
// Whether `p` lies in a live drawing's arena (for tests).
HOST_API bool arenaHolds(const void* p);
