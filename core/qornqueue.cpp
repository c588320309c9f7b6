/*
 * Stores elements in a circular byte buffer placed behind the header in the same block. Put copies
 * in at the tail and Get copies out at the head, each pointer wrapping on its own. Head and tail
 * coincide both when the ring is empty and when it is full, so count alone tells the two apart.
 */
#include "core/qornqueue.h"

#include <cstring>

#include "core/qornheap.h"

namespace {

// The header is padded so the ring keeps the allocation's alignment.
constexpr u32 kHeaderBytes = (sizeof(Queue) + 15) & ~15u;

inline u8* Next(const Queue* q, u8* p) {
  p += q->elementSize;
  return p >= q->ringEnd ? q->ringStart : p;
}
inline u8* Prev(const Queue* q, u8* p) {
  if (p == q->ringStart) p = q->ringEnd;
  return p - q->elementSize;
}
inline u8* Nth(const Queue* q, int i) {
  const u64 ring = (u64)(q->ringEnd - q->ringStart);
  // With 8-byte elements, capacity 4, head at offset 24 and i = 2, this gives (24 + 16) % 32 = 8.
  const u64 off = ((u64)(q->head - q->ringStart) + (u64)i * q->elementSize) % ring;
  return q->ringStart + off;
}

}  // namespace

Queue* Queue_New(int capacity, int elementSize) {
  if (capacity < 0 || elementSize < 1) return nullptr;
  const u64 ring = (u64)capacity * (u64)elementSize;
  // The product is formed in 64 bits and bounded here so that header plus ring still fits the u32
  // size below.
  if (ring > 0xFFFFFF00u - kHeaderBytes) return nullptr;
  Queue* q = static_cast<Queue*>(_Mem_AllocAlign((u32)(kHeaderBytes + ring), 4));
  if (!q) return nullptr;
  q->elementSize = elementSize;
  q->capacity = capacity;
  q->ringStart = reinterpret_cast<u8*>(q) + kHeaderBytes;
  q->ringEnd = q->ringStart + ring;
  // Sets the remaining fields, and needs ringStart assigned first.
  Queue_Flush(q);
  return q;
}

int Queue_Put(Queue* q, const void* element) {
  if (q->count >= q->capacity) return 0;
  std::memcpy(q->tail, element, q->elementSize);
  q->tail = Next(q, q->tail);
  ++q->count;
  return 1;
}

int Queue_Get(Queue* q, void* out) {
  if (q->count == 0) return 0;
  std::memcpy(out, q->head, q->elementSize);
  q->head = Next(q, q->head);
  --q->count;
  return 1;
}

int Queue_Peek(const Queue* q, void* out) {
  if (q->count == 0) return 0;
  std::memcpy(out, q->head, q->elementSize);
  return 1;
}

int Queue_PeekLast(const Queue* q, void* out) {
  if (q->count == 0) return 0;
  std::memcpy(out, Prev(q, q->tail), q->elementSize);
  return 1;
}

void* Queue_PeekEntry(const Queue* q, int i) {
  if (i < 0 || i >= q->count) return nullptr;
  // Points into the ring itself, so later puts or deletions can change what it refers to.
  return Nth(q, i);
}

void Queue_DeleteEntry(Queue* q, int i) {
  if (i < 0 || i >= q->count) return;
  u8* p = Nth(q, i);
  // Deleting the newest element skips this loop and only steps the tail back.
  for (int k = i + 1; k < q->count; ++k) {
    u8* n = Next(q, p);
    std::memcpy(p, n, q->elementSize);
    p = n;
  }
  q->tail = Prev(q, q->tail);
  --q->count;
}

void Queue_Flush(Queue* q) {
  q->count = 0;
  q->head = q->ringStart;
  q->tail = q->ringStart;
}

void Queue_Delete(Queue* q) { Mem_Free(q); }
