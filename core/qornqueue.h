// A fixed ring of fixed-size elements, copied in and out by value. A full queue
// refuses new elements. Header and ring are one allocation from the current heap.
#pragma once
#include "core/types.h"

struct Queue {
  int count;
  u8* head;  // the oldest element
  u8* tail;  // where the next element goes
  int elementSize;
  int capacity;  // elements
  u8* ringStart;
  u8* ringEnd;  // one past the last byte
};

// An empty queue; null when it cannot be allocated.
Queue* Queue_New(int capacity, int elementSize);
// 1, or 0 when full.
int Queue_Put(Queue* q, const void* element);
// Takes the oldest element out: 1, or 0 when empty.
int Queue_Get(Queue* q, void* out);
// Copies the oldest / the newest element without removing it: 1, or 0 when empty.
int Queue_Peek(const Queue* q, void* out);
int Queue_PeekLast(const Queue* q, void* out);
// The element i places after the oldest; null when i is not below the count.
void* Queue_PeekEntry(const Queue* q, int i);
// Removes the element i places after the oldest, closing the gap towards the head.
void Queue_DeleteEntry(Queue* q, int i);
void Queue_Flush(Queue* q);
void Queue_Delete(Queue* q);
