/*
 * Stores elements by raw byte copy in one block, so they must be plain data. DynArray_Add calls
 * DynArray_Grow when the block is full, and growing moves the elements, which makes pointers from
 * DynArray_Element stale. Callers must pass a valid header, except to DynArray_Delete, which
 * accepts null.
 */
#include "core/dynarray.h"

#include <cstdlib>
#include <cstring>

#include "core/qornheap.h"

namespace {
inline u8* At(const DynArray* a, int i) { return static_cast<u8*>(a->data) + (size_t)i * a->elementSize; }
}  // namespace

DynArray* DynArray_New(int elementSize) {
  DynArray* a = static_cast<DynArray*>(_Mem_Alloc(sizeof(DynArray)));
  if (!a) return nullptr;
  a->elementSize = elementSize > 0 ? elementSize : 0;
  a->capacity = 0;
  a->count = 0;
  a->data = nullptr;
  return a;
}

int DynArray_Grow(DynArray* a, int n) {
  if (n < 1) return 0;
  // The sum and product are 64-bit so that oversized requests are caught before the size is
  // narrowed to 32 bits.
  const u64 capacity = (u64)a->capacity + (u64)n;
  const u64 bytes = capacity * (u64)a->elementSize;
  if (capacity > 0x7FFFFFFF || bytes > 0xFFFFFF00u) return 0;
  void* data = _Mem_AllocAlign((u32)bytes, 4);
  if (!data) return 0;
  if (a->data) {
    // The old block is freed only after its elements are copied; a failed allocation has already
    // returned with the array intact.
    std::memcpy(data, a->data, (size_t)a->count * a->elementSize);
    Mem_Free(a->data);
  }
  a->data = data;
  a->capacity = (int)capacity;
  return 1;
}

int DynArray_Add(DynArray* a, const void* element) {
  if (a->count >= a->capacity) DynArray_Grow(a, 10);
  if (a->count >= a->capacity) return 0;
  std::memcpy(At(a, a->count), element, a->elementSize);
  ++a->count;
  return 1;
}

void DynArray_Remove(DynArray* a, int i) {
  if (i < 0 || i >= a->count) return;
  const int last = a->count - 1;
  // Removing index 1 from A, B, C, D leaves A, D, C.
  if (i != last) std::memcpy(At(a, i), At(a, last), a->elementSize);
  a->count = last;
}

void* DynArray_Element(const DynArray* a, int i) {
  if (i < 0 || i >= a->count) return nullptr;
  return At(a, i);
}

int DynArray_NumElements(const DynArray* a) { return a->count; }

void DynArray_Empty(DynArray* a) { a->count = 0; }

void DynArray_Flush(DynArray* a) {
  Mem_Free(a->data);
  a->data = nullptr;
  a->capacity = 0;
  a->count = 0;
}

void DynArray_Delete(DynArray* a) {
  if (!a) return;
  Mem_Free(a->data);
  Mem_Free(a);
}

void DynArray_Sort(DynArray* a, DynArrayCompare compare) {
  // An empty array may have no storage to hand to qsort.
  if (a->count == 0) return;
  std::qsort(a->data, (size_t)a->count, (size_t)a->elementSize, compare);
}
