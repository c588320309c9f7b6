/*
 * Finds a chain of road sections by running one state per step: Seed opens the start section in
 * both directions, then TakeBest, Test, Expand, Insert and Close repeat until Write copies the
 * chain out. mState carries the search from one Update to the next, with mCurrent as the node
 * being worked on and mNew as the neighbour on its way from Expand to Insert. Sections are looked
 * up again by id in each state that needs them, so no section pointer outlives its step.
 */
#include "ai/mrrpath.h"

#include <new>

#include "ai/mapreqlists.h"
#include "ai/maproad.h"
#include "platform/os/os.h"

using Corvanth::Math::Length;
using Corvanth::Math::Sub;

namespace {

// The section of an id with its road map (null when none or its cell is not loaded).
MapRoadSection* SectionOf(u32 id, MapRoadData** road) {
  if (id == kAiMapNone || (id & kRoadIntersectionBit)) return nullptr;
  return MapRoad_FindSection(id, road);
}

// The first (0) or last (1) point of the section's centre line.
V_t EndPoint(const MapRoadData* road, const MapRoadSection* s, int last) {
  const u32 n = s->numPoints;
  return MapRoad_Point(road, s->centre, last && n > 0 ? n - 1 : 0);
}

}  // namespace

MRRPath* MRRPath::Create() {
  void* page = MapCellMgr::sMemPoolRequest.AllocDataPage();
  return page ? new (page) MRRPath() : nullptr;
}

void MRRPath::Destroy(MRRPath* request) {
  if (!request) return;
  // The object was built by placement new in a pool page, so its destructor is run by hand, and
  // before the page goes back.
  request->~MRRPath();
  MapCellMgr::sMemPoolRequest.DeletePage(request);
}

void MRRPath::Setup(AStarPath* path, u8 capacity, u32 startSection, u32 goalSection, const V_t* startPos,
                    const V_t* goalPos) {
  mStatus = 0;
  mFinished = 0;
  mOpenCount = mClosedCount = 0;
  mStage = 0;
  mExit = 0;
  mComplete = 0;
  mLast = -1;
  mpPath = path;
  mCapacity = capacity;
  mStart = startSection;
  mGoal = goalSection;
  mStartPos = startPos ? *startPos : V_t{0, 0, 0};
  mGoalPos = goalPos ? *goalPos : V_t{0, 0, 0};
  const Node blank = {kAiMapNone, kAiMapNone, 1, 0, -1, 0, kNoCost, kNoCost, kNoCost};
  mCurrent = mNew = blank;
  mState = (startSection == kAiMapNone || goalSection == kAiMapNone) ? kStateFailed : kStateSeed;
  // Checked last: two equal ids end as an empty route (mLast stays -1) and not as a failure, even
  // when both are none.
  if (startSection == goalSection) mState = kStateSame;
}

bool MRRPath::GetResult(char* out) { return mapreq::TakeResult(this, mLast, out); }

void MRRPath::Update(int budget) {
  if (mFinished) return;  // waits for the next Setup
  // A node with k neighbours costs 2k + 4 steps: take, test, an expand and an insert for each
  // neighbour, a last expand that finds nothing, and the close. Two neighbours make 8.
  for (int i = 0; i < budget && !mFinished; ++i) Step();
}

void MRRPath::Step() {
  switch (mState) {
    case kStateSeed: Seed(); break;
    case kStateTakeBest: TakeBest(); break;
    case kStateTest: Test(); break;
    case kStateExpand: Expand(); break;
    case kStateInsert: Insert(); break;
    case kStateClose: Close(); break;
    case kStateWrite: Write(); break;
    case kStateSame:
      mStatus |= kStatusDone | kStatusResult;
      mFinished = 1;
      break;
    // kStateFailed lands here, so a state that sets it ends the search one step later.
    default: Fail(); break;
  }
}

void MRRPath::Fail() {
  mState = kStateFailed;
  mStatus |= kStatusDone | kStatusFailed | kStatusResult;
  mFinished = 1;
}

void MRRPath::Seed() {
  MapRoadData* road = nullptr;
  const MapRoadSection* start = SectionOf(mStart, &road);
  if (!start) {
    mState = kStateFailed;
    return;
  }
  const V_t first = EndPoint(road, start, 0), last = EndPoint(road, start, 1);
  // Direction 0 leaves by the last point, direction 1 by the first. With the start 30 from the
  // last point and 10 from the first, and the goal 100 and 140 from them, the estimates are 130
  // and 150.
  const f32 h[2] = {Length(Sub(mGoalPos, last)) + Length(Sub(last, mStartPos)),
                    Length(Sub(mGoalPos, first)) + Length(Sub(first, mStartPos))};
  for (int direction = 0; direction < 2; ++direction)
    mOpen[mOpenCount++] = {mStart, kAiMapNone, 1, (s8)direction, -1, 0, 0.0f, h[direction], h[direction]};
  mState = kStateTakeBest;
}

void MRRPath::TakeBest() {
  if (mOpenCount == 0) {
    mState = kStateFailed;
    return;
  }
  mCurrent = mapreq::TakeBest(mOpen, &mOpenCount, kNoCost);
  mState = kStateTest;
}

void MRRPath::Test() {
  if (!SectionOf(mCurrent.section, nullptr)) {
    mState = kStateFailed;
    return;
  }
  // The goal counts as reached when it is taken from the open list, not when Expand first meets
  // it.
  if (mCurrent.section == mGoal) {
    mComplete = 1;
    mState = kStateWrite;
  } else {
    mState = kStateExpand;
  }
}

void MRRPath::Expand() {
  MapRoadData* road = nullptr;
  const MapRoadSection* current = SectionOf(mCurrent.section, &road);
  if (!current) {
    mState = kStateFailed;
    return;
  }
  // Each call yields at most one neighbour; mStage and mExit remember where the next call resumes.
  const u32 link = mCurrent.direction == 0 ? (u32)current->endLink : (u32)current->startLink;
  u32 next = kAiMapNone, from = kAiMapNone;
  if (mStage == 0 && link != kAiMapNone && !(link & kRoadIntersectionBit)) {
    next = link;
    from = mCurrent.section;
    mStage = 1;
  } else if (mStage == 0 && link != kAiMapNone) {
    const MapRoadIntersection* in = MapRoad_FindIntersection(link);
    if (!in) {
      mState = kStateFailed;
      return;
    }
    from = link;
    while (mExit < kExits && next == kAiMapNone) {
      const u32 exit = in->exits[mExit++];
      // Empty exits and the section just travelled are passed over, so a route does not turn back
      // at an intersection.
      if (exit != kAiMapNone && exit != mCurrent.section) next = exit;
    }
    // The neighbour found at the last exit is still handled below; the following call sees stage 1
    // and closes the node.
    if (mExit >= kExits) mStage = 1;
  }
  if (next == kAiMapNone) {
    mStage = 0;
    mExit = 0;
    mState = kStateClose;
    return;
  }
  MapRoadData* nextRoad = nullptr;
  const MapRoadSection* s = SectionOf(next, &nextRoad);
  if (!s) {
    mState = kStateFailed;
    return;
  }
  // Entered at the end link means travelled backwards (1). When both links lead to where the route
  // came from, 0 is taken.
  const s8 direction = (u32)s->endLink == from && (u32)s->startLink != from ? 1 : 0;
  const V_t entry = EndPoint(nextRoad, s, direction), exit = EndPoint(nextRoad, s, 1 - direction);
  mNew.section = next;
  mNew.parent = mCurrent.section;
  mNew.depth = (u8)(mCurrent.depth + 1);
  mNew.direction = direction;
  mNew.parentDirection = mCurrent.direction;
  mNew.viaIntersection = (from & kRoadIntersectionBit) ? 1 : 0;
  // The goal section is measured from its entry, any other from its far end plus laneLength[2].
  mNew.h = next == mGoal ? Length(Sub(mGoalPos, entry)) : Length(Sub(mGoalPos, exit)) + (f32)s->laneLength[2];
  mNew.g = mCurrent.g;
  mNew.f = mNew.g + mNew.h;
  mState = kStateInsert;
}

void MRRPath::Insert() {
  mapreq::Insert(mOpen, &mOpenCount, kOpenMax, mClosed, &mClosedCount, mNew, Same);
  mState = kStateExpand;
}

void MRRPath::Close() {
  if (mClosedCount < kClosedMax) {
    mClosed[mClosedCount++] = mCurrent;
    mState = kStateTakeBest;
  } else {
    mComplete = 0;
    mState = kStateWrite;
  }
  // A node whose depth fills the owner's array ends the search: with room for 8 entries, closing a
  // node of depth 8 writes the route so far.
  if (mCapacity && mCurrent.depth % mCapacity == 0) mState = kStateWrite;
}

bool MRRPath::Put(const Node& n) {
  if (!mpPath || mLast + 1 >= mCapacity) return false;
  ++mLast;
  mpPath[mLast] = {n.section, (u8)n.direction, n.viaIntersection, {0, 0}};
  return true;
}

void MRRPath::Write() {
  if (mCapacity == 0) {
    OSReport("MRRPath::Update - no room for a route, no route\n");
    return Fail();
  }
  int r = mCurrent.depth % mCapacity;
  if (r == 0) {
    mComplete = 0;
    r = mCapacity;
  }
  // Writes all but the last entry; the Put after the loop adds that one. At depth 3 the loop
  // writes entries 0 and 1, and the start section becomes entry 2.
  while (mCurrent.parent != kAiMapNone && mLast < r - 1) {
    if (!Put(mCurrent)) return Fail();
    const Node* parent = nullptr;
    // A section can be closed once in each direction, so the parent is matched by both.
    for (int i = 0; i < mClosedCount && !parent; ++i)
      if (mClosed[i].section == mCurrent.parent && mClosed[i].direction == mCurrent.parentDirection)
        parent = &mClosed[i];
    if (!parent) {
      OSReport("MRRPath::Update - the route through section 0x%08X lost its way back, no route\n", mCurrent.section);
      return Fail();
    }
    if (!SectionOf(parent->section, nullptr)) return Fail();
    mCurrent = *parent;
  }
  if (!Put(mCurrent)) return Fail();
  mStatus |= kStatusDone | kStatusResult;
  mFinished = 1;
}
