// Memory on huge pages, where the kernel grants them: one page fault per
// 2 MB instead of per 4 KB, and fewer TLB misses when it is walked. For the
// database's arrays by slot (objects, handles, the handle table, the model
// space's entities) and a drawing's records, several MB each on a large
// drawing, filled by the one thread that adds the objects.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "host/db/allocator_of.h"
#include "host/host_api.h"

// Arrays of a huge page or more mapped so; smaller ones from the general allocator.
HOST_API void* largeArrayAllocate(std::size_t bytes);
HOST_API void largeArrayFree(void* p, std::size_t bytes);

// Makes the pages of large arrays resident now, a few threads at once, the
// bytes kept as they are. On a virtual machine the first touch of fresh
// memory costs up to a millisecond or so per MB, which the one thread that
// then fills an array would pay alone. For arrays about to be filled: what
// is made resident stays so. Smaller ones are left to be touched in use.
struct ArrayBytes {
  void* at;
  std::size_t bytes;
};
HOST_API void populateLargeArrays(std::initializer_list<ArrayBytes> arrays);
// The same for one range, on the calling thread alone, whatever its size.
HOST_API void makeResident(void* at, std::size_t bytes);

template <class T>
using LargeArrayAllocator = AllocatorOf<T, largeArrayAllocate, largeArrayFree>;

// An array by slot.
template <class T>
using SlotArray = std::vector<T, LargeArrayAllocator<T>>;
