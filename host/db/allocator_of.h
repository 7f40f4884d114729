// A standard allocator over a pair of functions that are told the byte count
// both ways, as the large arrays' are.
#pragma once

#include <cstddef>

template <class T, void* (*Allocate)(std::size_t), void (*Free)(void*, std::size_t)>
struct AllocatorOf {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = AllocatorOf<U, Allocate, Free>;
  };
  AllocatorOf() = default;
  template <class U>
  AllocatorOf(const AllocatorOf<U, Allocate, Free>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(Allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { Free(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const AllocatorOf<U, Allocate, Free>&) const {
    return true;
  }
};
