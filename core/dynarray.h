// A growing array of fixed-size elements. Header and storage come from the heap
// that is current when they are allocated.
#pragma once
#include "core/types.h"

struct DynArray {
  int elementSize;  // bytes
  int capacity;     // elements
  int count;
  void* data;  // 16-byte aligned; null while the capacity is 0
};

typedef int (*DynArrayCompare)(const void* a, const void* b);

// An empty array (no storage); null when the header cannot be allocated.
DynArray* DynArray_New(int elementSize);
// Room for n more elements: 1, or 0 when n < 1 or the allocation fails (nothing changes).
int DynArray_Grow(DynArray* a, int n);
// Copies the element behind the last one, growing by 10 when full: 1, or 0 when
// there is no room.
int DynArray_Add(DynArray* a, const void* element);
// Removes element i by moving the last element into its place (order is not kept).
void DynArray_Remove(DynArray* a, int i);
// Element i, or null when i is out of range.
void* DynArray_Element(const DynArray* a, int i);
int DynArray_NumElements(const DynArray* a);
// Count 0, storage kept.
void DynArray_Empty(DynArray* a);
// Storage freed, capacity and count 0.
void DynArray_Flush(DynArray* a);
// Storage and header freed.
void DynArray_Delete(DynArray* a);
void DynArray_Sort(DynArray* a, DynArrayCompare compare);
