// Where database objects live. Each size of object has chunks of its own, so
// that the objects of one kind lie together: walking every block reference
// of a large drawing then meets a new page every sixteen or so objects
// rather than at every one, which on a virtual machine's nested page tables
// costs several hundred nanoseconds a miss. Objects also go without the
// general allocator's header.
//
// Any thread may allocate and free. Memory freed stays with the heap for
// objects of the same size; nothing is given back to the system.
#pragma once

#include <cstddef>

#include "host/db/allocator_of.h"
#include "host/host_api.h"

HOST_API void* objectHeapAllocate(std::size_t bytes);
HOST_API void objectHeapFree(void* p, std::size_t bytes);

// For the small arrays an object owns (its XData): they then lie with the
// objects and take no allocator header.
template <class T>
using ObjectHeapAllocator = AllocatorOf<T, objectHeapAllocate, objectHeapFree>;
