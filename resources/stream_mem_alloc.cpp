/*
 * Hands out and takes back the memory that streamed records are read into. InitMemPools cuts one
 * region of the block heap into pools by block size; Alloc tries the matching pool for city data
 * and falls back to the block heap. LockPoolMemory sets the top of the region aside,
 * PrepLockedForStraming opens it to Alloc, and UnlockPoolMemory gives it back to the pools. Free
 * tells from the address alone which of these a block came from, so the region and lock bounds
 * have to match the blocks still in use.
 */
#include "resources/stream_mem_alloc.h"

#include <algorithm>
#include <cstring>

#include "core/mempool.h"
#include "platform/os/os.h"
#include "resources/blockheap.h"
#include "resources/citygrid.h"

namespace {
constexpr u32 kUnit = 128;
// Rounds up to whole 128-byte units: 1 gives 128, 128 stays 128 and 300 gives 384.
inline u32 RoundUnit(u32 n) { return (n + kUnit - 1) & ~(kUnit - 1); }
}  // namespace

StreamMgrMemory::StreamMgrMemory(unsigned heapKB, unsigned poolMaxKB, void*)
    : mpRegionStart(nullptr),
      mpRegionEnd(nullptr),
      mMaxPoolBytes(poolMaxKB << 10),
      mRegionSize(0),
      mLockedFree(0),
      mpLockedLow(nullptr),
      mpLockedHigh(nullptr),
      mpLockedPool(nullptr),
      mLockMode(1),
      mpLockedStart(nullptr),
      mUseLockedMemory(1) {
  std::memset(mpPools, 0, sizeof mpPools);
  BlockHeap::Create(heapKB);
}

StreamMgrMemory::~StreamMgrMemory() {
  delete mpLockedPool;
  mpLockedPool = nullptr;
  DestroyPools();
  BlockHeap::Destroy();
}

void StreamMgrMemory::DestroyPools() {
  for (MemPool*& pool : mpPools) {
    delete pool;
    pool = nullptr;
  }
  // The pools only divide this block up, so they go first. With both bounds null, InRegion is
  // false for any pointer afterwards.
  BlockHeap::Free(mpRegionStart);
  mpRegionStart = nullptr;
  mpRegionEnd = nullptr;
  mRegionSize = 0;
}

void StreamMgrMemory::InitMemPools(const GridDefinition* grid) {
  DestroyPools();
  if (!grid) return;

  struct Bin {
    u32 size;
    u32 count;
  };
  Bin taken[kNumPools];
  int numTaken = 0;
  bool used[kNumPools] = {};
  u64 total = 0;

  const GridBlockStat* bins = grid->blockStats;
  const u32 numBins = grid->numBlockStats;
  const bool fullCounts = grid->blockStatsFlag != 0;
  for (u32 i = 0; i < numBins; ++i) {
    const u32 size = bins[i].blockSize;
    u32 count = bins[i].blockCount;
    // Without the flag a bin gets two thirds of its count, rounded down: 9 gives 6 and 4 gives 2.
    // Bins of 1 or 2 get no pool.
    if (!fullCounts) count = count > 2 ? (2 * count) / 3 : 0;
    if (count == 0) continue;
    const u32 index = size / kUnit;
    if (index >= (u32)kNumPools) continue;
    if (index == 0 || size % kUnit != 0 || used[index]) {
      // Pools are addressed by size class: a bin that is not a whole number of
      // 128-byte units, or a second bin of one class, cannot have a pool.
      OSReport("StreamMgrMemory::InitMemPools - bin %u of %u bytes skipped\n", i, size);
      continue;
    }
    const u64 bytes = (u64)count * size;
    // A bin that would break the budget is passed over, but a later, smaller one may still fit.
    // The 64-bit product keeps a large count from wrapping before the comparison.
    if (total + bytes > mMaxPoolBytes) continue;
    total += bytes;
    used[index] = true;
    taken[numTaken++] = {size, count};
  }

  // The region has a minimum size even when the bins need less; the spare part then lies above the
  // largest pool.
  const u32 regionSize = std::max<u32>((u32)total, kMinRegion);
  mpRegionStart = static_cast<u8*>(BlockHeap::Alloc(regionSize));
  if (!mpRegionStart) {
    OSReport("StreamMgrMemory::InitMemPools - no region of %u bytes, city data uses the block heap\n", regionSize);
    return;
  }
  mRegionSize = regionSize;
  mpRegionEnd = mpRegionStart + regionSize;

  // Smallest blocks first, so the largest lie at the top of the region.
  std::sort(taken, taken + numTaken, [](const Bin& a, const Bin& b) { return a.size < b.size; });
  u8* cursor = mpRegionStart;
  for (int i = 0; i < numTaken; ++i) {
    // The index is the block size in units, which Alloc and Free work out again from the record
    // size: blocks of 384 bytes are in pool 3.
    mpPools[taken[i].size / kUnit] = new MemPool(cursor, (int)taken[i].count, (int)taken[i].size);
    cursor += (size_t)taken[i].count * taken[i].size;
  }
}

u32 StreamMgrMemory::GetNumEntriesInPools() const {
  u32 n = 0;
  for (const MemPool* pool : mpPools)
    if (pool) n += (u32)(pool->NumBlocks() - pool->NumFree());
  return n;
}

void* StreamMgrMemory::Alloc(u32 size, int cityData) {
  const u32 r = RoundUnit(size);
  // While the locked memory is in use, a record does not spill over to the pools or the heap:
  // without room there the caller gets null, even for city data.
  if (IsLocked() && mUseLockedMemory) {
    if (mpLockedPool) {
      if (r > (u32)mpLockedPool->BlockSize()) {
        OSReport("StreamMgrMemory::Alloc - %u bytes do not fit a locked block of %d\n", r, mpLockedPool->BlockSize());
        return nullptr;
      }
      return mpLockedPool->AllocDataPage();
    }
    if (r <= mLockedFree) {
      void* p = mpLockedLow;
      mpLockedLow += r;
      mLockedFree -= r;
      return p;
    }
    return nullptr;
  }
  if (cityData) {
    if (MemPool* pool = GetPool((int)(r / kUnit)))
      if (void* p = pool->AllocDataPage()) return p;
  }
  return BlockHeap::Alloc(r);
}

void StreamMgrMemory::Free(void* p, u32 size) {
  if (!p) return;
  u8* b = static_cast<u8*>(p);
  if (IsLocked()) {
    if (mpLockedPool && mpLockedPool->IsInMemRange(b, b + 1)) {
      mpLockedPool->DeletePage(b);
      return;
    }
    // Memory bumped out of the locked range comes back all at once at the unlock.
    if (b >= mpLockedStart && b < mpLockedHigh) return;
  }
  // The pool is found again from the size, so it must be the size given to Alloc: 300 bytes lead
  // to pool 3 both times.
  if (InRegion(b)) {
    if (MemPool* pool = GetPool((int)((size + kUnit - 1) / kUnit))) pool->DeletePage(b);
    return;
  }
  BlockHeap::Free(b);
}

void* StreamMgrMemory::LockPoolMemory(unsigned bytes) {
  if (IsLocked()) return nullptr;
  const u32 r = RoundUnit(bytes);
  if (r == 0 || r > mRegionSize) return nullptr;
  mpLockedHigh = mpRegionEnd;
  mpLockedLow = mpRegionEnd - r;
  mpLockedStart = mpLockedLow;
  // Block size and address rise together in the region, so this walks down from its top. A pool
  // that only partly reaches into the range is locked whole.
  for (int k = kNumPools - 1; k > 0; --k) {
    MemPool* pool = mpPools[k];
    if (!pool) continue;
    u8* lo = pool->Blocks();
    u8* hi = lo + (size_t)pool->NumBlocks() * pool->BlockSize();
    if (hi <= mpLockedLow) break;  // wholly below; every smaller pool lies lower still
    pool->Lock();
  }
  // Stays 0 until PrepLockedForStraming, so no record is bumped into the range before its old
  // contents have been dealt with.
  mLockedFree = 0;
  return mpLockedLow;
}

void StreamMgrMemory::PrepLockedForStraming(unsigned bytes, unsigned unitSize) {
  if (!IsLocked()) return;
  mLockedFree = bytes;
  if (unitSize != 0) {
    delete mpLockedPool;
    // The division drops the remainder: 10000 bytes in units of 4096 make 2 blocks and leave 1808
    // bytes unused.
    mpLockedPool = new MemPool(mpLockedLow, (int)(bytes / unitSize), (int)unitSize);
  }
}

void StreamMgrMemory::UnlockPoolMemory() {
  // Clearing mpLockedLow below is what ends the lock, so a repeated call returns here;
  // UnlockCityMemory calls this each time it is polled.
  if (!IsLocked()) return;
  mpLockedLow = nullptr;
  mpLockedHigh = nullptr;
  mpLockedStart = nullptr;
  delete mpLockedPool;
  mpLockedPool = nullptr;
  mLockedFree = 0;
  for (MemPool* pool : mpPools)
    if (pool) pool->Unlock();
}

int StreamMgrMemory::IsInLockedMemory(void* p, unsigned size) const {
  if (!IsLocked() || !p || size == 0) return 0;
  const u8* s = static_cast<const u8*>(p);
  const u8* e = s + size;
  // The start is used because mpLockedLow moves up with each bumped record. Both ends count as
  // inside: with a start of 1024, a 128-byte record at 896 is included.
  const u8* lo = mpLockedStart;
  const u8* hi = mpLockedHigh;
  return (s >= lo && s <= hi) || (e >= lo && e <= hi) || (s <= lo && e >= hi);
}
