// A pool of a fixed number of fixed-size blocks.
//
// Free blocks are chained through their first two bytes, which hold the index of
// the next free block (the last one holds the block count), so a block has at
// least 2 bytes and a pool at most 65,535 blocks.
//
// A pool over a caller's buffer can be locked while streaming overwrites that
// memory: Lock saves the free chain outside the buffer, Unlock writes it back, and
// in between the pool hands out and takes back nothing.
#pragma once
#include "core/types.h"

class MemPool {
 public:
  // An empty pool: no blocks, owns its memory, not locked.
  MemPool();
  // count blocks of size bytes from the current heap.
  MemPool(int count, int size);
  // count blocks of size bytes in buffer (the caller keeps it), or from the current
  // heap when buffer is null.
  MemPool(void* buffer, int count, int size);
  ~MemPool();
  MemPool(const MemPool&) = delete;
  MemPool& operator=(const MemPool&) = delete;

  // Sets the geometry, allocates the blocks when the pool owns its memory and
  // chains every block as free.
  void Init(int count, int size);
  // Frees the blocks (when owned) and any saved chain.
  void Destroy();

  // The block at the head of the free chain; null when none is free or while locked.
  void* AllocDataPage(int /*unused1*/ = 0, int /*unused2*/ = 0) {
    if (mFreeCount == 0 || mLocked) return nullptr;
    u8* block = mpBlocks + (size_t)mFreeHead * mSize;
    __builtin_memcpy(&mFreeHead, block, sizeof mFreeHead);
    --mFreeCount;
    return block;
  }
  // AllocDataPage for a caller that wants the block's index: the index of the block
  // taken, or -1 when none is free or while locked. A caller that knows the pool's block
  // size at compile time passes it as kSize, which makes finding the next free block
  // cheaper.
  template <int kSize = 0>
  int AllocIndex() {
    if (mFreeCount == 0 || mLocked) return -1;
    const u16 i = mFreeHead;
    const size_t at = (size_t)i * (kSize ? (size_t)kSize : (size_t)mSize);
    __builtin_memcpy(&mFreeHead, mpBlocks + at, sizeof mFreeHead);
    --mFreeCount;
    return i;
  }
  // Puts a block back at the head of the free chain (nothing for null or while locked).
  void DeletePage(void* block) {
    if (!block || mLocked) return;
    u8* b = static_cast<u8*>(block);
    if (b < mpBlocks || b >= mpBlocks + (size_t)mCount * mSize) {
      RefuseDelete(block);
      return;
    }
    const size_t offset = (size_t)(b - mpBlocks);
    __builtin_memcpy(b, &mFreeHead, sizeof mFreeHead);
    mFreeHead = (u16)(mShift >= 0 ? offset >> mShift : offset / (size_t)mSize);
    ++mFreeCount;
  }

  // DeletePage for a caller that knows the block's index: puts block i, which must be
  // in use, back at the head of the free chain (nothing while locked). kSize as for
  // AllocIndex.
  template <int kSize = 0>
  void DeleteIndex(u16 i) {
    if (mLocked) return;
    const size_t at = (size_t)i * (kSize ? (size_t)kSize : (size_t)mSize);
    __builtin_memcpy(mpBlocks + at, &mFreeHead, sizeof mFreeHead);
    mFreeHead = i;
    ++mFreeCount;
  }

  void Lock();
  void Unlock();
  // Makes every block free again.
  void Flush();
  // For a pool over a caller's buffer: whether [start, end] touches the blocks.
  bool IsInMemRange(void* start, void* end) const;

  int NumBlocks() const { return mCount; }
  int BlockSize() const { return mSize; }
  int NumFree() const { return mFreeCount; }
  u8* Blocks() const { return mpBlocks; }
  bool IsLocked() const { return mLocked != 0; }
  bool OwnsMemory() const { return mOwnsMemory != 0; }

 private:
  void Chain();
  void RefuseDelete(void* block) const;

  int mCount;
  int mSize;
  int mShift;  // log2 of the block size when it is a power of two, else -1
  u8* mpBlocks;
  u16* mpLockArray;  // the saved free chain while locked
  u16 mFreeHead;     // 0xFFFF before initialisation
  int mFreeCount;
  s16 mOwnsMemory;
  s16 mLocked;
  bool mChainOnUnlock;  // flushed while locked: the chain is written at Unlock
};
