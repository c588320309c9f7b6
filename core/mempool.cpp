/*
 * Hands out equal blocks through a free chain stored inside the free blocks themselves, so taking
 * and returning one costs no search. Init sets the geometry and Chain links the blocks;
 * mFreeCount, not a marker in the chain, tells when it ends. For a pool over a caller's buffer,
 * Lock and Unlock bracket a time when the memory holds other data, and a Flush in between is
 * finished by Unlock.
 */
#include "core/mempool.h"

#include <cstring>

#include "core/qornheap.h"
#include "platform/os/os.h"

namespace {
inline u16 LoadIndex(const u8* block) {
  u16 v;
  std::memcpy(&v, block, sizeof v);
  return v;
}
inline void StoreIndex(u8* block, u16 v) { std::memcpy(block, &v, sizeof v); }
}  // namespace

MemPool::MemPool()
    : mCount(0),
      mSize(0),
      mShift(-1),
      mpBlocks(nullptr),
      mpLockArray(nullptr),
      mFreeHead(0xFFFF),
      mFreeCount(0),
      mOwnsMemory(1),
      mLocked(0),
      mChainOnUnlock(false) {}

MemPool::MemPool(int count, int size) : MemPool() { Init(count, size); }

MemPool::MemPool(void* buffer, int count, int size) : MemPool() {
  if (buffer) {
    mpBlocks = static_cast<u8*>(buffer);
    // Cleared before Init runs, which would otherwise free the caller's buffer and allocate its
    // own.
    mOwnsMemory = 0;
  }
  Init(count, size);
}

MemPool::~MemPool() { Destroy(); }

void MemPool::Init(int count, int size) {
  // A block must hold a 2-byte link, and the count itself must fit in one. The product is taken in
  // 64 bits: 65535 blocks of 65538 bytes would wrap to 65534 in 32 bits and pass.
  if (count < 0 || count > 0xFFFF || size < 2 || (u64)count * (u64)size > 0xFFFFFFFFu) {
    OSReport("MemPool::Init - bad geometry count=%d size=%d\n", count, size);
    count = 0;
  }
  if (mOwnsMemory) {
    // A pool that is set up again gives its old blocks back first.
    if (mpBlocks) Mem_Free(mpBlocks);
    mpBlocks = count > 0 ? static_cast<u8*>(_Mem_Alloc((u32)count * (u32)size)) : nullptr;
    if (!mpBlocks) count = 0;
  }
  if (mpLockArray) Mem_Free(mpLockArray);
  mpLockArray = nullptr;
  mLocked = 0;
  mChainOnUnlock = false;
  mCount = count;
  mSize = size;
  mShift = -1;
  // A size of 64 gives shift 6, so DeletePage turns offset 192 into index 3; a size of 48 leaves
  // -1 and DeletePage divides.
  for (int k = 0; k < 31; ++k)
    if (size == 1 << k) mShift = k;
  Chain();
}

void MemPool::Chain() {
  for (int i = 0; i < mCount; ++i) StoreIndex(mpBlocks + (size_t)i * mSize, (u16)(i + 1));
  mFreeHead = 0;
  mFreeCount = mCount;
}

void MemPool::Destroy() {
  if (mOwnsMemory && mpBlocks) Mem_Free(mpBlocks);
  if (mpLockArray) Mem_Free(mpLockArray);
  mpBlocks = nullptr;
  mpLockArray = nullptr;
  mCount = 0;
  mFreeCount = 0;
  mLocked = 0;
  mChainOnUnlock = false;
}

void MemPool::RefuseDelete(void* block) const {
  OSReport("MemPool::DeletePage - %p is not a block of this pool\n", block);
}

void MemPool::Lock() {
  if (mOwnsMemory || mLocked) return;
  if (mFreeCount > 1) {
    mpLockArray = static_cast<u16*>(_Mem_Alloc((u32)(mFreeCount - 1) * sizeof(u16)));
    if (mpLockArray) {
      u16 b = mFreeHead;
      // The head stays in mFreeHead and the last free block's link is never needed, so n free
      // blocks take n - 1 entries: the chain 2, 0, 3 is saved as 0, 3.
      for (int i = 0; i < mFreeCount - 1; ++i) {
        b = LoadIndex(mpBlocks + (size_t)b * mSize);
        mpLockArray[i] = b;
      }
    } else {
      // Without the saved chain its links would be overwritten: the free blocks stay
      // out of use rather than be handed out through broken links.
      OSReport("MemPool::Lock - no memory to save the free chain, its %d free blocks are lost\n", mFreeCount);
      mFreeCount = 0;
    }
  }
  mLocked = 1;
}

void MemPool::Unlock() {
  if (mChainOnUnlock) {
    Chain();
  } else if (mLocked && mpLockArray) {
    u16 b = mFreeHead;
    // mFreeCount still matches the saved array, because nothing is taken or returned while locked.
    for (int i = 0; i < mFreeCount - 1; ++i) {
      StoreIndex(mpBlocks + (size_t)b * mSize, mpLockArray[i]);
      b = mpLockArray[i];
    }
  }
  if (mpLockArray) Mem_Free(mpLockArray);
  mpLockArray = nullptr;
  mChainOnUnlock = false;
  mLocked = 0;
}

void MemPool::Flush() {
  if (mLocked) {
    // The buffer belongs to someone else while locked: the chain is written when
    // the pool is unlocked.
    if (mpLockArray) Mem_Free(mpLockArray);
    mpLockArray = nullptr;
    mFreeHead = 0;
    mFreeCount = mCount;
    mChainOnUnlock = true;
    return;
  }
  Chain();
}

// The end counts as exclusive: for blocks from 0x1000 to 0x1400, a range 0x0F00 to 0x1000 misses.
// The third test catches a range that encloses the whole buffer.
bool MemPool::IsInMemRange(void* start, void* end) const {
  if (mOwnsMemory) return false;
  const uintptr_t lo = (uintptr_t)mpBlocks;
  const uintptr_t hi = lo + (uintptr_t)mCount * mSize;
  const uintptr_t s = (uintptr_t)start;
  const uintptr_t e = (uintptr_t)end;
  return (s >= lo && s < hi) || (e > lo && e <= hi) || (s <= lo && e >= hi);
}
