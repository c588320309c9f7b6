/*
 * Searches the loaded walking maps for a whole route, with one record per sector instead of a node
 * per portal crossing. TakeBlocks numbers the sectors of the loaded cells in one unbroken range,
 * Begin sizes the arrays by it and opens the start, and Update settles a limited number of sectors
 * per call until the goal is taken or the heap is empty. On success the heap array is reused for
 * the finished route, from which Piece copies stretches in MRAPath's layout. Records and block
 * numbering belong together, so Update starts over when the loaded blocks change.
 */
#include "ai/mrawholepath.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "ai/maparea.h"
#include "platform/os/os.h"

namespace {

// Stands for no record index; sector ids use kAiMapNone.
constexpr u32 kNone = 0xFFFFFFFF;

f32 Flat(const V_t& a, const V_t& b) { return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z)); }

// The search takes a portal to be crossed at its middle, wherever the straight walk would meet it.
V_t Middle(const MapAreaPortalNew* portal) {
  return {(portal->p0[0] + portal->p1[0]) * 0.5f, (portal->p0[1] + portal->p1[1]) * 0.5f,
          (portal->p0[2] + portal->p1[2]) * 0.5f};
}

}  // namespace

MRAWholePath* MRAWholePath::Create() { return new (std::nothrow) MRAWholePath(); }

void MRAWholePath::Destroy(MRAWholePath* request) { delete request; }

MRAWholePath::~MRAWholePath() {
  delete[] mpRecords;
  delete[] mpHeap;
}

// False means that memory ran out. A start or goal outside the loaded cells still gives true but
// leaves the heap empty, so the search fails in the next Update that has steps to spend.
bool MRAWholePath::Setup(u32 startSector, u32 goalSector, const V_t* startPos, const V_t* goalPos) {
  mStatus = 0;
  mSettled = mLastSettled = mRouteLength = 0;
  mStart = startSector;
  mGoal = goalSector;
  mStartPos = startPos ? *startPos : V_t{0, 0, 0};
  mGoalPos = goalPos ? *goalPos : V_t{0, 0, 0};
  mRunning = 1;
  if (Begin()) return true;
  mRunning = 0;
  return false;
}

int MRAWholePath::TakeBlocks(Block* blocks, u32* sectors) const {
  int count = 0;
  u32 total = 0;
  for (int slot = 0; slot < MapCellMgr::kMaxBlocks; ++slot) {
    const AiMapHeader* header = MapCellMgr::GetBlock(slot);
    const MapAreaData* area = header ? header->area.get() : nullptr;
    if (!area || area->numSectors == 0) continue;
    // A cell part is looked up in the first block that has it, as the map cells do.
    const u32 cell = header->cellId;
    bool taken = false;
    for (int i = 0; i < count && !taken; ++i) taken = blocks[i].cell == cell;
    if (taken || MapCellMgr::GetCellArea(cell) != area) continue;
    // The last value is the block's first record index: cells of 100 and 40 sectors get records 0
    // to 99 and 100 to 139.
    blocks[count++] = {cell, area, (u32)area->numSectors, total};
    total += (u32)area->numSectors;
  }
  *sectors = total;
  return count;
}

bool MRAWholePath::Begin() {
  u32 sectors = 0;
  mNumBlocks = TakeBlocks(maBlocks, &sectors);
  // The arrays grow but do not shrink. One heap entry per sector is enough, because a sector is
  // opened only once and a route passes through it at most once.
  if (sectors > mCapacity) {
    delete[] mpRecords;
    delete[] mpHeap;
    mpRecords = new (std::nothrow) Record[sectors];
    mpHeap = new (std::nothrow) u32[sectors];
    // If either allocation fails, both arrays are given up and the capacity is 0, so a later Begin
    // tries again and the destructor meets null pointers.
    mCapacity = mpRecords && mpHeap ? sectors : 0;
    if (!mCapacity) {
      delete[] mpRecords;
      delete[] mpHeap;
      mpRecords = nullptr;
      mpHeap = nullptr;
      mNumRecords = 0;
      OSReport("MRAWholePath - no memory for the records of %u sectors, no whole route\n", sectors);
      return false;
    }
  }
  mNumRecords = sectors;
  // Resetting the state is enough: Open writes the whole record before its other fields are read.
  for (u32 i = 0; i < mNumRecords; ++i) mpRecords[i].state = kUnseen;
  mHeapCount = 0;
  mGoalIndex = IndexOf(mGoal);
  const u32 start = IndexOf(mStart);
  if (start != kNone && mGoalIndex != kNone) Open(start, 0.0f, Flat(mStartPos, mGoalPos), kNone, 0);
  return true;
}

u32 MRAWholePath::IndexOf(u32 id) const {
  if (id == kAiMapNone) return kNone;
  const u32 cell = id & kAiMapCellMask, local = id & kAiMapIndexMask;
  for (int i = 0; i < mNumBlocks; ++i)
    if (maBlocks[i].cell == cell) return local < maBlocks[i].count ? maBlocks[i].first + local : kNone;
  return kNone;
}

u32 MRAWholePath::IdOf(u32 index) const {
  // The unsigned subtraction tests both bounds at once: index 30 in a block starting at 100 wraps
  // to a huge number, which is not below the count.
  for (int i = 0; i < mNumBlocks; ++i)
    if (index - maBlocks[i].first < maBlocks[i].count) return maBlocks[i].cell | (index - maBlocks[i].first);
  return kAiMapNone;
}

const MapAreaData* MRAWholePath::AreaOf(u32 index) const {
  for (int i = 0; i < mNumBlocks; ++i)
    if (index - maBlocks[i].first < maBlocks[i].count) return maBlocks[i].area;
  return nullptr;
}

// The point where the route enters the sector: the middle of the portal it came through, or the
// start position for the first sector. The record's slot counts in the parent's neighbour list, so
// the portal is looked up there.
V_t MRAWholePath::EntryOf(u32 index) const {
  const Record& r = mpRecords[index];
  if (r.parent == kNone) return mStartPos;
  const MapAreaData* area = AreaOf(r.parent);
  const MapAreaSectorNew* from = MapArea_Sector(area, IdOf(r.parent) & kAiMapIndexMask);
  const MapAreaPortalNew* portal = from ? MapArea_Portal(area, (u16)from->portals.get()[r.slot]) : nullptr;
  return portal ? Middle(portal) : mStartPos;
}

// ---- The open heap: the least f on top -----------------------------------------------------------

void MRAWholePath::Open(u32 index, f32 g, f32 f, u32 parent, u8 slot) {
  Record& r = mpRecords[index];
  // heapAt names the heap place filled on the next line; Up corrects it if the entry rises.
  r = {g, f, parent, mHeapCount, slot, kOpen};
  mpHeap[mHeapCount++] = index;
  Up(r.heapAt);
}

// Larger entries above are shifted down and the moving one is written once at the end. Each shift
// also updates heapAt, which Settle needs to find an open sector in the heap.
void MRAWholePath::Up(u32 at) {
  const u32 index = mpHeap[at];
  const f32 f = mpRecords[index].f;
  while (at > 0) {
    const u32 above = (at - 1) / 2;
    if (!(f < mpRecords[mpHeap[above]].f)) break;
    mpHeap[at] = mpHeap[above];
    mpRecords[mpHeap[at]].heapAt = at;
    at = above;
  }
  mpHeap[at] = index;
  mpRecords[index].heapAt = at;
}

void MRAWholePath::Down(u32 at) {
  const u32 index = mpHeap[at];
  const f32 f = mpRecords[index].f;
  for (;;) {
    u32 below = 2 * at + 1;
    if (below >= mHeapCount) break;
    // Picks the smaller child; the bounds test covers a last parent with only one.
    if (below + 1 < mHeapCount && mpRecords[mpHeap[below + 1]].f < mpRecords[mpHeap[below]].f) ++below;
    if (!(mpRecords[mpHeap[below]].f < f)) break;
    mpHeap[at] = mpHeap[below];
    mpRecords[mpHeap[at]].heapAt = at;
    at = below;
  }
  mpHeap[at] = index;
  mpRecords[index].heapAt = at;
}

// The heap must not be empty. The last entry fills the gap at the top and sinks to its place.
u32 MRAWholePath::PopBest() {
  const u32 best = mpHeap[0];
  mpRecords[best].state = kClosed;
  if (--mHeapCount > 0) {
    mpHeap[0] = mpHeap[mHeapCount];
    Down(0);
  }
  return best;
}

// ---- The search ------------------------------------------------------------------------------

void MRAWholePath::Update(int budget) {
  if (!mRunning) return;
  Block now[MapCellMgr::kMaxBlocks];
  u32 sectors = 0;
  const int count = TakeBlocks(now, &sectors);
  // Record indices and area pointers hold only for the blocks they were taken from, so a loaded or
  // unloaded cell throws away the progress and the search begins again.
  bool same = count == mNumBlocks;
  for (int i = 0; same && i < count; ++i) same = now[i] == maBlocks[i];
  if (!same && !Begin()) {
    mRunning = 0;
    End(kStatusDone | kStatusFailed | kStatusResult);
    return;
  }
  mLastSettled = 0;
  // A negative budget counts as 0, which would otherwise become a huge unsigned limit.
  const u32 limit = (u32)std::max(budget, 0) * (u32)kSectorsPerStep;
  while (mLastSettled < limit) {
    if (mHeapCount == 0) {
      mRunning = 0;
      End(kStatusDone | kStatusFailed | kStatusResult);
      return;
    }
    const u32 best = PopBest();
    ++mLastSettled;
    ++mSettled;
    // The goal counts when it is taken from the heap, not when first opened, so a shorter way in
    // found meanwhile can still replace its parent.
    if (best == mGoalIndex) {
      WriteRoute(best);
      mRunning = 0;
      End(kStatusDone | kStatusResult);
      return;
    }
    Settle(best);
  }
}

void MRAWholePath::Settle(u32 index) {
  const MapAreaData* area = AreaOf(index);
  const MapAreaSectorNew* sector = MapArea_Sector(area, IdOf(index) & kAiMapIndexMask);
  if (!sector) return;
  const V_t entry = EntryOf(index);
  const f32 g0 = mpRecords[index].g;
  for (u32 k = 0; k < sector->numNeighbours; ++k) {
    const MapAreaPortalNew* portal = MapArea_Portal(area, (u16)sector->portals.get()[k]);
    if (!portal || portal->closed) continue;
    const u32 next = IndexOf((u32)sector->neighbours.get()[k]);
    // A closed sector keeps the way by which it was settled.
    if (next == kNone || mpRecords[next].state == kClosed) continue;
    const V_t middle = Middle(portal);
    const f32 g = g0 + Flat(entry, middle);
    const f32 f = g + Flat(middle, mGoalPos);
    Record& r = mpRecords[next];
    if (r.state == kUnseen) {
      Open(next, g, f, index, (u8)k);
    } else if (g < r.g) {
      r.g = g;
      r.f = f;
      r.parent = index;
      r.slot = (u8)k;
      Up(r.heapAt);
    }
  }
}

void MRAWholePath::WriteRoute(u32 goal) {
  u32 length = 0;
  for (u32 i = goal; i != kNone; i = mpRecords[i].parent) ++length;
  // Filling from the back turns the parent chain round: goal 7 with parents 4 and 2 is stored as
  // 2, 4, 7.
  u32 at = length;
  for (u32 i = goal; i != kNone; i = mpRecords[i].parent) mpHeap[--at] = i;
  mHeapCount = 0;
  mRouteLength = length;
}

int MRAWholePath::Piece(u32 sector, MRAPath::AStarPath* out, int capacity, bool* reachesGoal) const {
  if (reachesGoal) *reachesGoal = false;
  const u32 index = Found() ? IndexOf(sector) : kNone;
  if (index == kNone || !out || capacity <= 0) return -1;
  u32 from = 0;
  while (from < mRouteLength && mpHeap[from] != index) ++from;
  if (from == mRouteLength) return -1;
  // On a route of 5 sectors, starting at position 1 with capacity 3, positions 1 to 3 go to out[2]
  // to out[0], 2 is returned and the goal is not reached.
  const u32 n = std::min((u32)capacity, mRouteLength - from);
  for (u32 k = 0; k < n; ++k) {
    const u32 here = mpHeap[from + k];
    const bool last = from + k + 1 == mRouteLength;
    // A record holds the slot by which its sector was entered, so the way out of this sector is in
    // the next one's record.
    const u32 slot = last ? 0xFFFF : mpRecords[mpHeap[from + k + 1]].slot;
    const u32 id = IdOf(here);
    // Portals inside the piece are checked again, as they may have closed or unloaded since the
    // search. A failure returns -1 with out possibly partly written; the last sector's own exit is
    // not checked.
    if (k + 1 < n) {
      // The portal to the next entry, as it is now.
      MapAreaData* area = nullptr;
      const MapAreaSectorNew* s = MapArea_SectorOfId(id, &area);
      const MapAreaPortalNew* portal =
          s && slot < s->numNeighbours ? MapArea_Portal(area, (u16)s->portals.get()[slot]) : nullptr;
      if (!portal || portal->closed) return -1;
    }
    out[n - 1 - k] = {id, slot};
  }
  if (reachesGoal) *reachesGoal = from + n == mRouteLength;
  return (int)n - 1;
}
