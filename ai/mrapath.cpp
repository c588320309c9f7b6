/*
 * Runs an A* search whose nodes are portal crossings, as a state machine that does one small piece
 * of work per step. Setup picks the first state and Seed opens the start sector's portals.
 * TakeBest, Test, Expand, Insert and Close then cycle over the shared current node, new node and
 * two lists, until Test or a full closed list leads to Write. Write follows the parents back and
 * fills the owner's array from the far end. No sector pointer is kept between steps: each step
 * that needs a record looks it up again from its id, and a failed lookup ends the search.
 */
#include "ai/mrapath.h"

#include <cmath>
#include <new>

#include "ai/mapreqlists.h"
#include "core/qornisect.h"
#include "platform/os/os.h"

namespace {

f32 Flat(f32 ax, f32 az, f32 bx, f32 bz) { return std::sqrt((bx - ax) * (bx - ax) + (bz - az) * (bz - az)); }

V_t End(const MapAreaPortalNew* portal, int which) {
  const be_f32* p = which ? portal->p1 : portal->p0;
  return {p[0], p[1], p[2]};
}

// The sector record of an id and its walking map (null when its cell is not loaded).
MapAreaSectorNew* SectorOf(u32 id, MapAreaData** area) {
  if (id == kAiMapNone) return nullptr;
  return MapArea_SectorOfId(id, area);
}

// The portal of the sector's neighbour slot, or null.
MapAreaPortalNew* PortalAt(const MapAreaSectorNew* sector, const MapAreaData* area, u32 slot) {
  if (!sector || slot >= sector->numNeighbours) return nullptr;
  return MapArea_Portal(area, (u16)sector->portals.get()[slot]);
}

// Compares the end points, in either order, because sectors of different cells look their portals
// up in different tables, where equal pointers cannot be expected. The coordinates must match
// exactly.
bool SamePortal(const MapAreaPortalNew* a, const MapAreaPortalNew* b) {
  if (a == b) return true;
  const auto eq = [](const be_f32* x, const be_f32* y) {
    return (f32)x[0] == (f32)y[0] && (f32)x[1] == (f32)y[1] && (f32)x[2] == (f32)y[2];
  };
  return (eq(a->p0, b->p0) && eq(a->p1, b->p1)) || (eq(a->p0, b->p1) && eq(a->p1, b->p0));
}

}  // namespace

MRAPath* MRAPath::Create() {
  void* page = MapCellMgr::sMemPoolRequest.AllocDataPage();
  return page ? new (page) MRAPath() : nullptr;
}

void MRAPath::Destroy(MRAPath* request) {
  if (!request) return;
  // The object was built in place in a pool page, so its destructor is called by hand, before the
  // page goes back to the pool.
  request->~MRAPath();
  MapCellMgr::sMemPoolRequest.DeletePage(request);
}

void MRAPath::Setup(AStarPath* path, u8 capacity, u32 startSector, u32 goalSector, const V_t* startPos,
                    const V_t* goalPos) {
  mStatus = 0;
  mFinished = 0;
  mOpenCount = mClosedCount = 0;
  mExpand = 0;
  mComplete = 0;
  mInconclusive = 0;
  mLast = -1;
  mpPath = path;
  mCapacity = capacity;
  mStart = startSector;
  mGoal = goalSector;
  mStartPos = startPos ? *startPos : V_t{0, 0, 0};
  mGoalPos = goalPos ? *goalPos : V_t{0, 0, 0};
  const Node blank = {kAiMapNone, kAiMapNone, 1, 0, 0, 0, kNoCost, kNoCost, kNoCost};
  mCurrent = mNew = blank;
  mState = (startSector == kAiMapNone || goalSector == kAiMapNone) ? kStateFailed : kStateSeed;
  // Equal ids override the choice above: no search runs, the first step finishes with success and
  // mLast stays -1.
  if (startSector == goalSector) mState = kStateSame;
}

bool MRAPath::GetResult(char* out) { return mapreq::TakeResult(this, mLast, out); }

u16 MRAPath::CalculateCost(const V_t* a, const V_t* b, const MapAreaPortalNew* portal, f32* costA, f32* costB) {
  const V_t p0 = End(portal, 0), p1 = End(portal, 1);
  f32 t = 0.0f, u = 0.0f, fraction;
  // A walk of length 10 that meets the portal at t = 0.3 gives the costs 3 and 7. On a miss, the
  // end with the smaller sum of both legs is taken, p1 on a tie.
  if (Segment2D_x_Segment2D(a->x, a->z, b->x, b->z, p0.x, p0.z, p1.x, p1.z, &t, &u)) {
    const f32 length = Flat(a->x, a->z, b->x, b->z);
    *costA = length * t;
    *costB = length - length * t;
    fraction = u;
  } else {
    const f32 a0 = Flat(p0.x, p0.z, a->x, a->z), b0 = Flat(p0.x, p0.z, b->x, b->z);
    const f32 a1 = Flat(p1.x, p1.z, a->x, a->z), b1 = Flat(p1.x, p1.z, b->x, b->z);
    if (a0 + b0 < a1 + b1) {
      *costA = a0;
      *costB = b0;
      fraction = 0.0f;
    } else {
      *costA = a1;
      *costB = b1;
      fraction = 1.0f;
    }
  }
  // The fraction is cut, not rounded: 0.5 is stored as 32767.
  return (u16)(fraction * 65535.0f);
}

void MRAPath::Update(int budget) {
  if (mFinished) return;  // waits for the next Setup
  for (int i = 0; i < budget; ++i) {
    // The state is read before the step, since Step changes it. A step that merely switches to
    // kStateFailed does not end the loop; the following one runs that state and sets the status
    // bits.
    const u8 state = mState;
    Step();
    if (state == kStateFailed || state == kStateWrite || state == kStateSame) return;
  }
}

void MRAPath::Step() {
  switch (mState) {
    case kStateSeed: Seed(); break;
    case kStateTakeBest: TakeBest(); break;
    case kStateTest: Test(); break;
    case kStateExpand: Expand(); break;
    case kStateInsert: Insert(); break;
    case kStateClose: Close(); break;
    case kStateWrite: Write(); break;
    case kStateSame: Finish(kStatusDone | kStatusResult); break;
    // kStateFailed has no case of its own and is finished here.
    default:
      mState = kStateFailed;
      Finish(kStatusDone | kStatusFailed | kStatusResult);
      break;
  }
}

void MRAPath::Seed() {
  MapAreaData *area = nullptr, *goalArea = nullptr;
  const MapAreaSectorNew* start = SectorOf(mStart, &area);
  // The goal's record is not used here; the lookup makes a search toward a cell that is not loaded
  // fail at once.
  if (!start || !SectorOf(mGoal, &goalArea)) {
    mState = kStateFailed;
    return;
  }
  for (u32 i = 0; i < start->numNeighbours; ++i) {
    const MapAreaPortalNew* portal = PortalAt(start, area, i);
    if (!portal || portal->closed) continue;
    if (mOpenCount >= kOpenMax) {  // the surplus of a sector with very many portals is dropped
      mInconclusive = 1;
      break;
    }
    Node& n = mOpen[mOpenCount++];
    f32 a = 0.0f, b = 0.0f;
    n.fraction = CalculateCost(&mStartPos, &mGoalPos, portal, &a, &b);
    n.sector = mStart;
    n.parent = kAiMapNone;
    n.depth = 1;
    n.slot = (u16)i;
    n.portal = (u16)start->portals.get()[i];
    n.g = a;
    n.h = b;
    n.f = a + b;
  }
  mState = kStateTakeBest;
}

void MRAPath::TakeBest() {
  if (mOpenCount == 0) {
    mState = kStateFailed;
    return;
  }
  mCurrent = mapreq::TakeBest(mOpen, &mOpenCount, kNoCost);
  mExpand = 0;
  mState = kStateTest;
}

void MRAPath::Test() {
  MapAreaData* area = nullptr;
  const MapAreaSectorNew* sector = SectorOf(mCurrent.sector, &area);
  if (!sector || mCurrent.slot >= sector->numNeighbours) {
    mState = kStateFailed;
    return;
  }
  // Depth is tested before the goal: at depth 8 the sectors alone fill 8 entries, leaving no room
  // for the goal entry, so with capacity 8 only a first part is written. Testing for capacity 0
  // first avoids a remainder by zero.
  if (mCapacity == 0 || mCurrent.depth % mCapacity == 0) {
    mComplete = 0;
    mState = kStateWrite;
  } else if ((u32)sector->neighbours.get()[mCurrent.slot] == mGoal) {
    mComplete = 1;
    mState = kStateWrite;
  } else {
    mState = kStateExpand;
  }
}

void MRAPath::Expand() {
  MapAreaData *area = nullptr, *nextArea = nullptr;
  const MapAreaSectorNew* sector = SectorOf(mCurrent.sector, &area);
  const MapAreaPortalNew* crossed = PortalAt(sector, area, mCurrent.slot);
  const u32 nextId = crossed ? (u32)sector->neighbours.get()[mCurrent.slot] : kAiMapNone;
  const MapAreaSectorNew* next = SectorOf(nextId, &nextArea);
  if (!crossed || !next) {
    mState = kStateFailed;
    return;
  }
  if (mExpand >= next->numNeighbours) {
    mExpand = 0;
    mState = kStateClose;
    return;
  }
  // One slot is examined per step. The counter moves on before the tests, so a rejected portal
  // uses up a step but does not come round again.
  const u32 k = mExpand++;
  const MapAreaPortalNew* portal = PortalAt(next, nextArea, k);
  if (!portal || portal->closed) return;
  // Only the portal just crossed is barred; a different portal back into the same sector may still
  // be taken.
  if ((u32)next->neighbours.get()[k] == mCurrent.sector && SamePortal(portal, crossed)) return;
  const V_t p0 = End(crossed, 0), p1 = End(crossed, 1);
  // Turns the stored place back into a point, 32767 being about halfway from p0 to p1, so that the
  // next leg is measured from the crossing.
  const f32 s = mCurrent.fraction / 65535.0f;
  const V_t crossing = {p0.x + (p1.x - p0.x) * s, p0.y + (p1.y - p0.y) * s, p0.z + (p1.z - p0.z) * s};
  f32 a = 0.0f, b = 0.0f;
  mNew.fraction = CalculateCost(&crossing, &mGoalPos, portal, &a, &b);
  mNew.sector = nextId;
  mNew.parent = mCurrent.sector;
  mNew.depth = (u16)(mCurrent.depth + 1);
  mNew.slot = (u16)k;
  mNew.portal = (u16)next->portals.get()[k];
  mNew.g = mCurrent.g + a;
  mNew.h = b;
  mNew.f = mNew.g + mNew.h;
  mState = kStateInsert;
}

void MRAPath::Insert() {
  if (mapreq::Insert(mOpen, &mOpenCount, kOpenMax, mClosed, &mClosedCount, mNew, Same)) mInconclusive = 1;
  mState = kStateExpand;
}

void MRAPath::Close() {
  // With the closed list full, the chain up to the current node is written as a first part instead
  // of failing.
  if (mClosedCount < kClosedMax) {
    mClosed[mClosedCount++] = mCurrent;
    mState = kStateTakeBest;
  } else {
    mComplete = 0;
    mState = kStateWrite;
  }
}

bool MRAPath::Put(u32 sector, u32 slot) {
  if (!mpPath || mLast + 1 >= mCapacity) return false;
  ++mLast;
  mpPath[mLast] = {sector, slot};
  return true;
}

void MRAPath::Write() {
  const auto fail = [this] {
    mState = kStateFailed;
    Finish(kStatusDone | kStatusFailed | kStatusResult);
  };
  // When the goal is reached, r is the index of the last entry: at depth 3 with capacity 8, the
  // goal goes to entry 0 and depths 3, 2 and 1 to entries 1 to 3. At depth 8, r becomes 7 and
  // entries 0 to 7 hold depths 8 to 1.
  int r = mCapacity ? mCurrent.depth % mCapacity : 0;
  if (r == 0) {
    mComplete = 0;
    r = mCapacity - 1;
  }
  if (mGoal != kAiMapNone && mComplete == 1 && !Put(mGoal, 0xFFFF)) return fail();
  // Stops with one node still in mCurrent, which is put after the loop.
  while (mCurrent.parent != kAiMapNone && mLast < r - 1) {
    if (!Put(mCurrent.sector, mCurrent.slot)) return fail();
    const Node* parent = nullptr;
    for (int i = 0; i < mClosedCount && !parent; ++i) {
      // A node knows only its parent's sector, and that sector can be closed several times through
      // different portals, so the candidate's slot must also lead into the current sector.
      if (mClosed[i].sector != mCurrent.parent) continue;
      MapAreaData* area = nullptr;
      const MapAreaSectorNew* s = SectorOf(mClosed[i].sector, &area);
      if (!s) return fail();
      if (mClosed[i].slot < s->numNeighbours && (u32)s->neighbours.get()[mClosed[i].slot] == mCurrent.sector)
        parent = &mClosed[i];
    }
    if (!parent) {
      OSReport("MRAPath::Update - the route through sector 0x%08X lost its way back, no route\n", mCurrent.sector);
      mInconclusive = 1;
      return fail();
    }
    mCurrent = *parent;
  }
  if (r != 0) {
    if (!Put(mCurrent.sector, mCurrent.slot)) return fail();
    Finish(kStatusDone | kStatusResult);
  } else {
    Finish(kStatusDone | kStatusFailed | kStatusResult);
  }
  mState = kStateWrite;
}
