// Named heaps inside the console's memory banks.
//
// A heap is a circular, address-ordered free list with best-fit allocation carved
// from the top end of the chosen free block. Every block carries an 8-byte header
// naming its heap, so a block is freed without knowing where it came from. The heap
// record and the first block header take the region's first 64 bytes.
#pragma once
#include "core/types.h"

// Allocation alignment as log2: 3 = 8 bytes ... 7 = 128 bytes.
typedef u32 Align_t;

struct Heap {
  char name[24];      // at most 23 characters, zero-terminated
  u32 next;           // guest address of the next heap of the chain (always 0)
  u32 flags;          // bit 0: tracking
  u32 base;           // guest address of this record
  u32 size;           // total bytes of the region, record included
  u32 used;           // bytes of allocated blocks with headers and padding
  u32 lowestFree;     // low-water mark of the free bytes
  Align_t defaultAlign;
  u32 rover;          // guest address of the free block where the next walk starts
};
static_assert(sizeof(Heap) == 56, "heap record is 56 bytes");

// Block header directly before each payload: two 32-bit words.
struct HeapBlock {
  u32 word0;  // free: next free block (guest address); allocated: owning heap
  u32 size;   // payload bytes (alignment padding at the end included)
};
static_assert(sizeof(HeapBlock) == 8, "block header is 8 bytes");

constexpr u32 kHeapOverhead = sizeof(Heap) + sizeof(HeapBlock);  // 64

Heap* Heap_NewInPlace(void* memory, u32 size, const char* name);
Heap* Heap_NewInMem1(u32 size, const char* name, Align_t align);
Heap* Heap_NewInMem2(u32 size, const char* name, Align_t align);
void Heap_Delete(Heap* heap);
void* Heap_Alloc(Heap* heap, u32 size);
void* Heap_AllocAlign(Heap* heap, u32 size, Align_t align);
void Heap_Free(void* payload);
void* Heap_Base(Heap* heap);
void Heap_DisableTracking(Heap* heap);
void Heap_PrintFreeList(Heap* heap, const char* title, u32* blocks, u32* freeBytes);

// The heap that owns an allocated block, or null when p is not a live heap block.
Heap* Heap_Of(const void* payload);
// Free bytes of a heap (size - used - 64).
u32 Heap_FreeBytes(const Heap* heap);
// Prints every live heap's size and lowest free mark.
void Heap_DumpLowWater();
// Copies up to max live heaps into out, in the order they were made; returns how many.
int Heap_LiveHeaps(const Heap** out, int max);

// The heap stack and the chain allocators over the current heap.
void Mem_SetHeap(Heap* heap);
void* _Mem_Alloc(u32 size);
void* _Mem_AllocAlign(u32 size, Align_t align);
void* _Mem2_Alloc(u32 size);
void* _Mem2_AllocAlign(u32 size, Align_t align);
void Mem_Free(void* p);

// Makes the two main heaps (once). Called by the global allocators.
void Mem_InitMainHeaps();

// The C library's allocation hooks.
void* TESSIK_sys_alloc(u32 size);
void TESSIK_sys_free(void* p);

extern Heap* Mem_pCore1Heap;  // the current heap
extern Heap* Mem_pCore2Heap;  // the MEM2 main heap
extern Heap* Mem_apPushedHeap[20];
extern s32 Mem_iPushed;
extern u32 Mem_Core1Size;
extern u32 Mem_Core2Size;
extern u8 __TESSIK_InitSetup;

// Keeps a heap current for a scope.
struct HeapScope {
  explicit HeapScope(Heap* h) : pushed(h != nullptr) {
    if (pushed) Mem_SetHeap(h);
  }
  ~HeapScope() {
    if (pushed) Mem_SetHeap(nullptr);
  }
  HeapScope(const HeapScope&) = delete;
  HeapScope& operator=(const HeapScope&) = delete;
  bool pushed;
};

// Scratch pad: a 16 KiB ring of short-lived work buffers.
struct SpadHeap {
  u8* base;
  u32 size;
  u8* cursor;
  u32 lastSize;
};
extern SpadHeap* pSpadHeap;
void* Spad_Alloc(u32 size);
