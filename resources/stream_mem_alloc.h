// Memory of streamed records. Records are read straight into the memory they live
// in, taken from the block heap. While a level's world grid exists, a region of the
// block heap is cut into size-binned block pools for city data, so the steady
// traffic of cell data does not fragment the heap. A front-end screen can lock the
// top of that region: the records living there are flushed, the memory is lent to
// the screen's own streaming, and they are read back when it is unlocked.
#pragma once
#include "core/types.h"

class MemPool;
struct GridDefinition;

class StreamMgrMemory {
 public:
  static constexpr int kNumPools = 1000;  // pool k serves blocks of k x 128 bytes
  static constexpr u32 kMinRegion = 3u << 20;

  StreamMgrMemory(unsigned heapKB, unsigned poolMaxKB, void* table);
  ~StreamMgrMemory();
  StreamMgrMemory(const StreamMgrMemory&) = delete;
  StreamMgrMemory& operator=(const StreamMgrMemory&) = delete;

  // Cuts a region of the block heap into pools sized from the grid's bin table.
  void InitMemPools(const GridDefinition* grid);
  void DestroyPools();
  // Blocks in use over all pools.
  u32 GetNumEntriesInPools() const;

  // Memory for a record of `size` bytes (a multiple of 128): from the locked memory
  // while locked and its use is on, else from a pool for city data, else from the
  // block heap. Null when there is none.
  void* Alloc(u32 size, int cityData);
  // Gives a record's memory back where it came from.
  void Free(void* p, u32 size);

  // Locks the top `bytes` of the region; returns its start, or null when nothing
  // was locked (0 bytes, more than the region, or already locked).
  void* LockPoolMemory(unsigned bytes);
  // Hands the locked memory out: in blocks of unitSize when it is not 0, else by
  // bumping a cursor.
  void PrepLockedForStraming(unsigned bytes, unsigned unitSize);
  void UnlockPoolMemory();
  // Whether [p, p + size] overlaps the locked range.
  int IsInLockedMemory(void* p, unsigned size) const;
  // Whether new records go into the locked memory while it is locked (on from the
  // start). A screen that has preloaded what it needs there turns it off, so that
  // what streams in afterwards lands where it would without the lock, and turns it
  // back on before it leaves.
  void SetUseLockedMemory(int on) { mUseLockedMemory = on ? 1 : 0; }
  int UseLockedMemory() const { return (int)mUseLockedMemory; }
  bool IsLocked() const { return mpLockedLow != nullptr && mLockMode == 1; }
  // Whether new records go to the locked memory while it is locked (the default); a
  // front-end screen turns it off once its own records are in.
  void SetUseLocked(int on) { mLockMode = on ? 1 : 0; }

  MemPool* GetPool(int index) const { return (index > 0 && index < kNumPools) ? mpPools[index] : nullptr; }
  MemPool* GetLockedPool() const { return mpLockedPool; }
  u8* GetRegionStart() const { return mpRegionStart; }
  u8* GetRegionEnd() const { return mpRegionEnd; }
  u32 GetRegionSize() const { return mRegionSize; }
  u32 GetLockedFree() const { return mLockedFree; }

 private:
  bool InRegion(const void* p) const { return p >= mpRegionStart && p < mpRegionEnd; }

  MemPool* mpPools[kNumPools];
  u8* mpRegionStart;
  u8* mpRegionEnd;
  u32 mMaxPoolBytes;
  u32 mRegionSize;
  u32 mLockedFree;
  u8* mpLockedLow;  // also the bump cursor
  u8* mpLockedHigh;
  MemPool* mpLockedPool;
  u32 mLockMode;
  u8* mpLockedStart;  // where the locked range began, before the cursor moved
  u32 mUseLockedMemory;
};
