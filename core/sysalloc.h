// An allocator over the system's malloc: for host containers that must live outside the heaps
// (the heaps may be made anew while such a container lives on).
#pragma once
#include <cstdlib>
#include <new>

template <class T>
struct SystemAllocator {
  typedef T value_type;
  SystemAllocator() = default;
  template <class U>
  SystemAllocator(const SystemAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (T* p = static_cast<T*>(std::malloc(n * sizeof(T)))) return p;
    throw std::bad_alloc();
  }
  void deallocate(T* p, std::size_t) { std::free(p); }
  template <class U>
  bool operator==(const SystemAllocator<U>&) const {
    return true;
  }
};
