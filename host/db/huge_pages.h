// Memory on huge pages, where the kernel grants them: one page fault per
// 2 MB instead of per 4 KB, and fewer TLB misses when it is walked. For the
// object heap's slabs, and for the database's arrays by slot (objects,
// handles, the handle table, the model space's entities), several MB each on
// a large drawing, filled by the one thread that adds the objects.
#pragma once

#include <cstddef>
#include <vector>

#include "host/db/allocator_of.h"
#include "host/host_api.h"

// Fresh zeroed memory on a huge-page bound, its whole huge pages asked to be
// backed by huge pages (a refused hint leaves ordinary ones); throws
// std::bad_alloc.
void* mapOnHugePages(std::size_t bytes);
void unmapHugePages(void* p, std::size_t bytes);

// Arrays of a huge page or more mapped so; smaller ones from the general allocator.
HOST_API void* largeArrayAllocate(std::size_t bytes);
HOST_API void largeArrayFree(void* p, std::size_t bytes);

template <class T>
using LargeArrayAllocator = AllocatorOf<T, largeArrayAllocate, largeArrayFree>;

// An array by slot.
template <class T>
using SlotArray = std::vector<T, LargeArrayAllocator<T>>;
