// Traffic driving along the road map (ActionDriveSection in ai/actionsroad.h).
#include <algorithm>
#include <cmath>

#include "ai/actionsroad.h"
#include "ai/aiclassdesc.h"
#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "anim/animtrack.h"
#include "core/qornhash.h"
#include "core/qornisect.h"
#include "core/qornqueue.h"
#include "player/vehicle.h"

using Corvanth::Math::Add;
using Corvanth::Math::Cross;
using Corvanth::Math::Dot;
using Corvanth::Math::Length;
using Corvanth::Math::Scale;
using Corvanth::Math::Sub;

const f32 ActionDriveSection::tblSpeedLimits[6] = {6.71f, 11.18f, 15.65f, 20.13f, 24.6f, 29.07f};

// Indexed by mDummyState in StateNormal, so the order must follow the kDummy state values.
const ActionDriveSection::StateFn ActionDriveSection::saDummyFuncTable[5] = {
    &ActionDriveSection::DummyStateSegMove, &ActionDriveSection::DummyStateSegWait,
    &ActionDriveSection::DummyStateIsecNext, &ActionDriveSection::DummyStateIsecWait,
    &ActionDriveSection::DummyStateIsecMove};
const ActionDriveSection::StateFn ActionDriveSection::saFuncTable[4] = {
    &ActionDriveSection::StateNormal, &ActionDriveSection::StateRecoveryEnter, &ActionDriveSection::StateRecovery,
    &ActionDriveSection::StateRecoveryExit};

namespace {

constexpr f32 kStartSpeed = 7.5f;
constexpr f32 kDummyLead = 10.0f;   // the dummy point waits this far ahead of the car
constexpr f32 kDummyStep = 1.0f;    // and moves at most this far a frame
constexpr f32 kReached = 0.5f;      // a target this close is reached
constexpr f32 kBrakeTime = 0.5f;
constexpr f32 kIntoIntersection = 2.0f;  // a window reaching this far into a closed crossing drives on
constexpr f32 kMaxSteer = 0.785398f;

V_t Normalised(V_t v) {
  V_Norm(&v);
  return v;
}

// Lane point i of a section: centre + side vector × 2.0 × lane.
V_t LanePoint(const MapRoadData* road, const MapRoadSection* s, u32 i, int lane) {
  return Add(MapRoad_Point(road, s->centre, i), Scale(MapRoad_Point(road, s->side, i), 2.0f * (f32)lane));
}

// The length of a lane; an odd lane value takes the mean of its two neighbours.
f32 LaneLength(const MapRoadSection* s, int lane) {
  lane = std::clamp(lane, -4, 4);
  // laneLength holds the five even lanes from -4 to 4 at indices 0 to 4. Lane 1 takes the mean of
  // indices 2 and 3, lane -1 that of 1 and 2.
  if (lane % 2) return 0.5f * ((f32)s->laneLength[(lane - 1) / 2 + 2] + (f32)s->laneLength[(lane + 1) / 2 + 2]);
  return s->laneLength[lane / 2 + 2];
}

// The lane kind of a lane value (an odd value counts as its even neighbour away from zero).
u32 LaneKind(const MapRoadSection* s, int lane) {
  lane = std::clamp(lane, -4, 4);
  if (lane % 2) lane += lane > 0 ? 1 : -1;
  // Each even lane has three bits: lane 1 counts as 2, index 3, and so is read from bit 9 up. The
  // five kinds fill bits 0 to 14, which leaves bit 15 for Narrow.
  return ((u32)s->laneKinds >> (3 * (lane / 2 + 2))) & 7u;
}

bool Narrow(const MapRoadSection* s) { return ((u32)s->laneKinds & 0x8000u) != 0; }

// The point index a section's entry heads for from a segment.
u32 AheadIndex(u32 segment, int direction) { return direction == 1 ? segment : segment + 1; }

// The first segment of a section entered in the direction.
u8 FirstSegment(const MapRoadSection* s, int direction) { return direction == 1 ? (u8)(s->numPoints - 2) : 0; }

V_t AxisOf(const Mtx_t* m, int row) { return V_t{m->m[4 * row], m->m[4 * row + 1], m->m[4 * row + 2]}; }

}  // namespace

ActionDriveSection::ActionDriveSection(AiNpcVariables* vars)
    : ActionBase(vars), mpVehicle(vars ? vars->mpVehicle : nullptr), mpRoadQueue(Queue_New(kQueueSize, sizeof(RoadEntry))) {}

ActionDriveSection::~ActionDriveSection() {
  // Other cars reach this action through the section's hash table in CheckRoad, so it has to leave
  // the table before its memory goes.
  if (const RoadEntry* e = Entry(0)) MapCellMgr::HashSectionRem(this, e->id);
  if (mpCarSim) {
    if (mpVehicle && mpVehicle->IsSimActive()) {
      mpCarSim->SetHold(1);
      mpCarSim->SetThrottle(0.0f);
      mpCarSim->SetSteering(0.0f);
    }
    GiveSimBack();
  }
  Queue_Delete(mpRoadQueue);
}

ActionDriveSection::RoadEntry* ActionDriveSection::Entry(int i) const {
  return mpRoadQueue ? static_cast<RoadEntry*>(Queue_PeekEntry(mpRoadQueue, i)) : nullptr;
}

f32 ActionDriveSection::SpeedLimit(u32 section, u32 segment) {
  MapRoadData* road = nullptr;
  const MapRoadSection* s = MapRoad_FindSection(section, &road);
  if (!s) return tblSpeedLimits[0];
  // A nibble holds up to 15; the table has six limits.
  return tblSpeedLimits[std::min(MapRoad_SpeedCode(road, s, segment), 5u)];
}

void ActionDriveSection::GiveSimBack() {
  if (mpVars) mpVars->mFlags &= (u16)~kAiVarCrashed;
  if (!mpCarSim) return;
  if (mpVehicle) mpVehicle->ReleaseSim();
  mpCarSim = nullptr;
  if (mSimCount) --mSimCount;
}

void ActionDriveSection::EmptyQueue() {
  if (mpRoadQueue) Queue_Flush(mpRoadQueue);
}

// Also the restart after a crash: StateRecoveryExit calls it with the queue emptied. It goes on
// when the ids held still fit (0) or a new section was found (2); a car newly found on an
// intersection or off the road fails.
void ActionDriveSection::SwitchTo(const AiPlanSharedData*) {
  if (!mpVars || !mpVehicle || !mpRoadQueue) {
    Fail();
    return;
  }
  const int where = LocateCar();
  if (where == 1 || where == 3) {
    Fail();
    return;
  }
  const u32 section = (u32)mpVars->mRoadSection;
  MapCellMgr::HashSectionAdd(this, section);
  RoadQueueFrist();
  // Registered only while the queue's first entry says so (the destructor goes by it).
  if (!Entry(0)) MapCellMgr::HashSectionRem(this, section);
}

int ActionDriveSection::LocateCar() {
  const V_t at = mpVehicle->GetPosition();
  unsigned intersection = (u32)mpVars->mIntersection, section = (u32)mpVars->mRoadSection;
  unsigned char segment = mpVars->mSegment;
  const int where = FindRoadId(&at, &intersection, &section, &segment);
  mpVars->mRoadSection = (s32)section;
  mpVars->mSegment = segment;
  return where;
}

// Returns 0 when the ids given still fit, 1 on a newly found intersection, 2 on a newly found open
// section, 3 otherwise. These codes differ from those of ActionUtilsFindRoadId, where 0 means an
// intersection.
int ActionDriveSection::FindRoadId(const V_t* pos, unsigned* intersection, unsigned* section, unsigned char* segment) {
  if (MapRoad_CheckInIntersection(pos, *intersection) || MapRoad_CheckInSection(pos, *section, *segment)) return 0;
  if (const MapRoadIntersection* in = MapRoad_FindIntersection(pos)) {
    *intersection = in->id;
    return 1;
  }
  u8 j = 0;
  if (const MapRoadSection* s = MapRoad_FindSection(pos, &j); s && !(s->flags & kRoadClosedToTraffic)) {
    *section = s->id;
    *segment = j;
    return 2;
  }
  return 3;
}

bool ActionDriveSection::AimDummy(const RoadEntry* e) {
  MapRoadData* road = nullptr;
  const MapRoadSection* s = e ? MapRoad_FindSection(e->id, &road) : nullptr;
  if (!s) {
    Fail();
    return false;
  }
  mDummyTarget = LanePoint(road, s, AheadIndex(mDummySegment, e->direction), e->lane);
  return true;
}

// Starts the queue with the section the car stands on and puts the dummy point at the car. The
// agent's section, segment, lane and direction must be up to date, and the queue empty, since
// entries are added at its end.
void ActionDriveSection::RoadQueueFrist() {
  AiNpcVariables* v = mpVars;
  const u32 section = (u32)v->mRoadSection;
  MapRoadData* road = nullptr;
  const MapRoadSection* s = MapRoad_FindSection(section, &road);
  if (!s || !mpRoadQueue) {
    Fail();
    return;
  }
  mState = kStateNormal;
  mMoved = 0.0f;
  // With a window of zero CheckRoad looks at nothing until ObtainDesiredSpeed has worked out the
  // first one.
  mStoppingWindow = 0.0f;
  mResult = kActionRunning;
  const V_t at = mpVehicle->GetPosition();
  RoadEntry first = {this, section, v->mLane, v->mPrevLane, (s8)v->mDirection, 1, 0.0f, 30.0f, LaneLength(s, v->mLane)};
  first.progress = MapRoad_GetDistanceInLane(section, v->mSegment, v->mLane, v->mDirection, &at);
  Queue_Put(mpRoadQueue, &first);
  RoadQueueAdd();
  if (mResult != kActionRunning) return;
  mDummyPos = at;
  mDummySegment = v->mSegment;
  mDummyState = kDummySegMove;
  mDummyIndex = 0;
  mDesiredSpeed = mTargetSpeed = mCurrentSpeed = kStartSpeed;
  if (!AimDummy(&first)) return;
  mLanePoint = mDummyTarget;
  MapRoad_GetForward(&mRoadForward, section, v->mSegment, v->mDirection);
  MapRoad_GetUp(&mRoadUp, section, v->mSegment);
}

// Appends what the last entry's section leads to: one section, or a crossing together with its
// exit section. Returns the length added, which CheckRoad takes off the stretch it still has to
// cover, or kNothingAdded at a road's end, a full queue or a failure.
f32 ActionDriveSection::RoadQueueAdd() {
  RoadEntry last;
  if (!mpRoadQueue || !Queue_PeekLast(mpRoadQueue, &last)) return kNothingAdded;
  MapRoadData* road = nullptr;
  const MapRoadSection* s = MapRoad_FindSection(last.id, &road);
  if (!s) {
    Fail();
    return kNothingAdded;
  }
  const u32 next = last.direction == 1 ? (u32)s->startLink : (u32)s->endLink;
  if (next == kAiMapNone) return kNothingAdded;

  if (next & kRoadIntersectionBit) {
    const MapRoadData* crossing = MapCellMgr::GetCellRoad(next & ~kRoadIntersectionBit);
    if (!crossing) {
      Fail();
      return kNothingAdded;
    }
    u32 track = 0, exit = kAiMapNone, code = 0;
    int lane = 0;
    const f32 duration = MapRoad_GetIntersectionAnimTrack(crossing, next, last.id, last.lane, &track, &lane, &exit, &code);
    if (exit == kAiMapNone) return kNothingAdded;
    const MapRoadSection* out = MapRoad_FindSection(exit, nullptr);
    if (!out) {
      Fail();
      return kNothingAdded;
    }
    if (Narrow(out) && lane != 0) lane += lane > 0 ? -1 : 1;
    const u32 kind = LaneKind(out, lane);
    // An exit lane driven in neither direction ends the road here, as a dead end would.
    if (kind != 1 && kind != 2) return kNothingAdded;
    // The crossing and its exit go in together or not at all: the next call looks up the last
    // entry as a section, and DummyStateIsecMove needs the exit behind the crossing.
    if (mpRoadQueue->capacity - mpRoadQueue->count < 2) return kNothingAdded;
    // In a crossing's entry the lane fields hold the track number and direction holds the code of
    // the track's state, so two cars on a crossing match in HashTraversal only when they take the
    // same track.
    const RoadEntry cross = {this, next, (s8)track, (s8)track, (s8)code, 0, 0.0f, 0.0f, duration};
    const f32 length = LaneLength(out, lane);
    const RoadEntry after = {this, exit, (s8)lane, (s8)lane, (s8)(kind == 2 ? 1 : 0), 1, 0.0f, 0.0f, length};
    Queue_Put(mpRoadQueue, &cross);
    Queue_Put(mpRoadQueue, &after);
    return duration + length;
  }

  const MapRoadSection* n = MapRoad_FindSection(next, nullptr);
  if (!n) {
    Fail();
    return kNothingAdded;
  }
  if (n->flags & kRoadClosedToTraffic) return kNothingAdded;
  const int lane = MapRoad_LaneChange(last.id, next, last.lane, last.direction);
  // The old lane stays as prevLane, so cars behind in either lane still see this one while it
  // changes over; CarUpdate ends that at the first lane point passed.
  const RoadEntry e = {this, next, (s8)lane, last.lane, last.direction, 1, 0.0f, 0.0f, LaneLength(n, lane)};
  if (!Queue_Put(mpRoadQueue, &e)) return kNothingAdded;
  return e.length;
}

void ActionDriveSection::ObtainDesiredSpeed() {
  const f32 dt = mpVars->mFrameTime;
  const f32 t = mTargetSpeed;
  f32 s = mCurrentSpeed;
  if (t > s) {
    mpVehicle->mBraking = 0;
    mFlags &= (u8)~kFlagHardBraking;
    s = std::min(s + 2.0f * dt, t);
  } else if (t < s) {
    if (t < s - 5.0f) mpVehicle->mBraking = 1;
    s -= (mFlags & kFlagHardBraking) ? 20.0f * dt : 5.0f * dt;
    s = std::max(s, t);
  }
  mCurrentSpeed = s;
  // Braking at 5 from speed s takes s * s / 10, so the window allows twice that plus 5 and half
  // the car: at speed 10 it is 20 + 5 + the half length.
  mStoppingWindow = s * s / 5.0f + 5.0f + mpVehicle->GetHalfLength();
}

void ActionDriveSection::DummyStateSegMove() {
  ObtainDesiredSpeed();
  const V_t car = mpVehicle->GetPosition();
  const f32 g = Length(Sub(mDummyPos, car));
  V_t d = Sub(mDummyTarget, mDummyPos);
  const f32 r = V_Norm(&d);
  if (r >= kReached) {
    // The dummy point stands still while it is 10 or more ahead, so it does not run away from a
    // car that is held up. Its step is the speed times the frame time, at most 1.
    if (g < kDummyLead) mDummyPos = Add(mDummyPos, Scale(d, std::min(mCurrentSpeed * mpVars->mFrameTime, kDummyStep)));
    return;
  }
  // The target is reached: on to the next lane point, on this element or the next one.
  const RoadEntry* e = Entry(mDummyIndex);
  const MapRoadSection* s = e ? MapRoad_FindSection(e->id, nullptr) : nullptr;
  if (!s) {
    Fail();
    return;
  }
  bool same = false;
  // A section of 5 points has segments 0 to 3, so from segment 2 the point goes on to 3 (2 + 2 <
  // 5), and from 3 it leaves the section.
  if (e->direction == 0 && mDummySegment + 2 < s->numPoints) {
    ++mDummySegment;
    same = true;
  } else if (e->direction == 1 && mDummySegment > 0) {
    --mDummySegment;
    same = true;
  }
  if (!same && ++mDummyIndex >= mpRoadQueue->count) {
    mDummyState = kDummySegWait;
    mDesiredSpeed = mTargetSpeed = mCurrentSpeed = 0.0f;
    return;
  }
  if (same) {
    mDummyState = kDummySegMove;
    mDesiredSpeed = mTargetSpeed = SpeedLimit(e->id, mDummySegment);
    AimDummy(e);
    return;
  }
  const RoadEntry* n = Entry(mDummyIndex);
  if (!n->isSection) {
    mDummyState = kDummyIsecNext;
    mDesiredSpeed = mTargetSpeed = kIntersectionSpeed;
    return;
  }
  const MapRoadSection* ns = MapRoad_FindSection(n->id, nullptr);
  if (!ns) {
    Fail();
    return;
  }
  mDummySegment = FirstSegment(ns, n->direction);
  mDummyState = kDummySegMove;
  mDesiredSpeed = mTargetSpeed = SpeedLimit(n->id, mDummySegment);
  AimDummy(n);
}

// Tries to take the crossing. While its track is closed or can't be resolved, this state and
// DummyStateIsecWait alternate, so the crossing is asked again every second update.
void ActionDriveSection::DummyStateIsecNext() {
  const RoadEntry* e = Entry(mDummyIndex);
  const MapRoadData* road = e ? MapCellMgr::GetCellRoad(e->id & ~kRoadIntersectionBit) : nullptr;
  AnimTrack* track = nullptr;
  if (!road || !MapRoad_GetIntersectionTrackState(road, e->id, (u8)e->direction) ||
      !MapRoad_ResolveIntersectionAnimTrack(road, e->id, &track, (u8)e->lane)) {
    mDummyState = kDummyIsecWait;
    return;
  }
  mpTrack = track;
  mTrackKey = 0;
  mTrackTime = 0.0f;
  mpIntersection = MapRoad_FindIntersection(e->id);
  mTargetSpeed = mDesiredSpeed;
  mDummyState = kDummyIsecMove;
}

void ActionDriveSection::DummyStateIsecWait() {
  mDummyState = kDummyIsecNext;
  // mDesiredSpeed is left alone, so DummyStateIsecNext can put the crossing speed back as the
  // target once the way is open.
  mTargetSpeed = mCurrentSpeed = 0.0f;
}

void ActionDriveSection::DummyStateIsecMove() {
  ObtainDesiredSpeed();
  const V_t car = mpVehicle->GetPosition();
  const f32 g = Length(Sub(mDummyPos, car));
  V_t d = Sub(mDummyTarget, mDummyPos);
  const f32 r = V_Norm(&d);
  bool waited = false;
  if (r >= kReached) {
    if (g < kDummyLead)
      mDummyPos = Add(mDummyPos, Scale(d, std::min(mCurrentSpeed * mpVars->mFrameTime, kDummyStep)));
    else
      waited = true;
  }
  if (!mpTrack || !mpIntersection) {
    Fail();
    return;
  }
  // Track time runs in units of distance here, advanced by speed times frame time. It holds while
  // the dummy point waits for the car; otherwise the target would run off ahead along the track.
  if (!waited) {
    mTrackTime += mCurrentSpeed * mpVars->mFrameTime;
    f32 out[7] = {};
    AnimTrack_Interp(mpTrack, &mTrackKey, &mTrackTime, out);
    Mtx_t m;
    for (int i = 0; i < 16; ++i) m.m[i] = mpIntersection->mtx[i];
    const V_t local = {out[0], out[1], out[2]};
    Mtx_MulV(&m, &local, &mDummyTarget);
  }
  const u32 keys = AnimTrack_NumKeys(mpTrack);
  const f32 duration = keys ? AnimTrack_KeyTime(mpTrack, keys - 1) - AnimTrack_KeyTime(mpTrack, 0) : 0.0f;
  if (mTrackTime < duration) return;
  // Off the track onto the exit section.
  const RoadEntry* n = Entry(mDummyIndex + 1);
  const MapRoadSection* s = n ? MapRoad_FindSection(n->id, nullptr) : nullptr;
  if (!s) {
    Fail();
    return;
  }
  ++mDummyIndex;
  mDummySegment = FirstSegment(s, n->direction);
  mpTrack = nullptr;
  mDummyState = kDummySegMove;
  mDesiredSpeed = mTargetSpeed = SpeedLimit(n->id, mDummySegment);
  AimDummy(n);
}

void ActionDriveSection::CarUpdate() {
  AiNpcVariables* v = mpVars;
  const V_t at = mpVehicle->GetPosition();
  const V_t toLane = Normalised(Sub(mLanePoint, at));
  if (mpRoadQueue->count < 3) RoadQueueAdd();
  if (mResult != kActionRunning || Dot(mRoadForward, toLane) >= 0.0f) return;

  // The car has passed its lane point: the next one, on this element or the next.
  const RoadEntry* e = Entry(0);
  const RoadEntry* used = e;
  u32 segment = v->mSegment, index = 0;
  bool end = true;
  if (e->isSection) {
    const MapRoadSection* s = MapRoad_FindSection(e->id, nullptr);
    if (!s) {
      Fail();
      return;
    }
    Entry(0)->prevLane = e->lane;
    if (e->direction == 1 && segment > 0) {
      --segment;
      end = false;
    } else if (e->direction != 1 && segment + 2 < s->numPoints) {
      ++segment;
      end = false;
    }
    index = AheadIndex(segment, e->direction);
  }
  if (end) {
    // The last entry is not dropped, so Entry(0) stays valid for the rest of the update.
    if (mpRoadQueue->count <= 1) return;
    MapCellMgr::HashSectionRem(this, e->id);
    Queue_DeleteEntry(mpRoadQueue, 0);
    // The dummy index counts from the front of the queue, so it moves down along with the entries.
    if (mDummyIndex > 0) --mDummyIndex;
    const RoadEntry* h = Entry(0);
    if (h->isSection) {
      const MapRoadSection* s = MapRoad_FindSection(h->id, nullptr);
      if (!s) {
        Fail();
        return;
      }
      mFlags &= (u8)~kFlagInIntersection;
      segment = FirstSegment(s, h->direction);
      index = AheadIndex(segment, h->direction);
      used = h;
    } else {
      mFlags |= kFlagInIntersection;
      // On a crossing the car goes by the exit section: its lane point is the exit's first point
      // in driving order, and passing that point is what ends the crossing.
      used = Entry(1);
      const MapRoadSection* s = used ? MapRoad_FindSection(used->id, nullptr) : nullptr;
      if (!s) {
        Fail();
        return;
      }
      segment = FirstSegment(s, used->direction);
      index = used->direction == 1 ? s->numPoints - 1u : 0u;
    }
    // A crashed car stays out of the tables that CheckBraking took it from; SwitchTo adds it again
    // after recovery.
    if (!mCrashed) MapCellMgr::HashSectionAdd(this, h->id);
  }
  MapRoadData* road = nullptr;
  const MapRoadSection* s = MapRoad_FindSection(used->id, &road);
  if (!s) {
    Fail();
    return;
  }
  mLanePoint = LanePoint(road, s, index, used->lane);
  MapRoad_GetForward(&mRoadForward, used->id, segment, used->direction);
  MapRoad_GetUp(&mRoadUp, used->id, segment);
  v->mRoadSection = (s32)used->id;
  v->mSegment = (u8)segment;
  v->mPrevLane = used->prevLane;
  v->mLane = used->lane;
  v->mDirection = (u8)used->direction;
}

// Walks the queued entries as far as the stopping window reaches, sets the target speed to zero
// for a car or closed crossing in the way, and queues more road when the window runs past the end.
void ActionDriveSection::CheckRoad() {
  f32 w = mStoppingWindow;
  for (int i = 0; i < mpRoadQueue->count && w > 0.0f; ++i) {
    RoadEntry* e = Entry(i);
    // How far the car is along its section is measured from where it stands: summed from its
    // moves it falls short wherever the car cuts a bend of its lane, and a car behind another
    // standing just past a bend then sees too little of the lane ahead to stop for it.
    if (i == 0 && e->isSection) {
      const V_t at = mpVehicle->GetPosition();
      e->progress = MapRoad_GetDistanceInLane(e->id, mpVars->mSegment, e->lane, e->direction, &at);
    } else if (i == 0) {
      e->progress += mMoved;
    }
    e->window = w;
    // What is left beyond this entry's end: with progress 30, window 20 and length 40, the next
    // entry gets a window of 10. A result of zero or less ends the walk.
    w = e->progress + w - e->length;
    if (e->isSection) {
      if (HashTab* t = MapCellMgr::HashSectionGet(e->id)) HashTab_Call(t, HashTraversal, e);
      continue;
    }
    if (HashTab* t = MapCellMgr::HashSectionGet(e->id)) HashTab_Call(t, HashTraversal, e);
    const MapRoadData* road = MapCellMgr::GetCellRoad(e->id & ~kRoadIntersectionBit);
    if (e->window < kIntoIntersection && !MapRoad_GetIntersectionTrackState(road, e->id, (u8)e->direction)) {
      mTargetSpeed = 0.0f;
      mFlags &= (u8)~kFlagHardBraking;
      mBrakeTimer = kBrakeTime;
    }
  }
  while (w > 0.0f && mpRoadQueue->count < 3 && mResult == kActionRunning) w -= RoadQueueAdd();
}

// Called for each action in a section's table; entry is the asking car's own queue entry. The
// other car is judged by its front entry, since that is the one it is registered under.
void ActionDriveSection::HashTraversal(HashTab*, unsigned, void* action, void* entry) {
  const auto* other = static_cast<const ActionDriveSection*>(action);
  auto* e = static_cast<RoadEntry*>(entry);
  ActionDriveSection* me = e->owner;
  if (other == me) return;
  const RoadEntry* o = other->Entry(0);
  if (!o || (o->lane != e->lane && o->prevLane != e->lane)) return;
  const f32 h1 = me->mpVehicle->GetHalfLength();
  const f32 h2 = other->mpVehicle ? other->mpVehicle->GetHalfLength() : 0.0f;
  // The other car's extent must overlap the stretch from this car's tail to the window's end. With
  // progress 10, window 15 and half lengths of 2, a car at 26 (24 to 28) brakes this one, while
  // one at 28 starts at 26, beyond the end at 25.
  if (o->progress + h2 > e->progress - h1 && o->progress - h2 < e->progress + e->window) {
    me->mFlags &= (u8)~kFlagHardBraking;
    me->mTargetSpeed = 0.0f;
    me->mBrakeTimer = kBrakeTime;
  }
}

void ActionDriveSection::CheckBraking() {
  AiNpcVariables* v = mpVars;
  // Runs once per crash, as mCrashed blocks it until recovery is over. The car leaves the
  // section's table and asks for a simulation, and the new state keeps CarDrive, which is called
  // from StateNormal, from moving it.
  if (mAccident && !mCrashed) {
    if (const RoadEntry* e = Entry(0)) MapCellMgr::HashSectionRem(this, e->id);
    mFlags &= (u8)~kFlagInIntersection;
    mBrakeTimer = kBrakeTime;
    v->mFlags |= kAiVarCrashed;
    if (!mpCarSim) {
      mpCarSim = mpVehicle->AcquireSim();
      if (mpCarSim) ++mSimCount;
    }
    if (mpCarSim) {
      mpCarSim->SetHold(1);
      mpCarSim->SetThrottle(0.0f);
    }
    mCrashed = 1;
    mRecoveryTimer = 5.0f;
    mState = kStateRecoveryEnter;
  }
  if (v->mFlags & (kAiVarStopOnce | kAiVarForceStopVehicle)) {
    mFlags |= kFlagHardBraking;
    mTargetSpeed = 0.0f;
    mBrakeTimer = kBrakeTime;
    // The one-time request is used up here; kAiVarForceStopVehicle is not cleared, so the brake
    // timer is renewed for as long as it is set.
    v->mFlags &= (u16)~kAiVarStopOnce;
  }
  // Below zero the brake has run out and the desired speed comes back; zero means idle. With
  // frames of 0.2 s, 0.5 goes to 0.3, 0.1 and -0.1, and the update after that restores the speed.
  if (mBrakeTimer < 0.0f) {
    mBrakeTimer = 0.0f;
    mTargetSpeed = mDesiredSpeed;
  } else if (mBrakeTimer > 0.0f) {
    mBrakeTimer -= v->mFrameTime;
  }
}

// Finds the point kSteerLead along the lane from the car, following the lane points and track keys
// up to the dummy point. If the way is shorter than that, the dummy point itself is returned.
V_t ActionDriveSection::SteerPoint(const V_t& at) const {
  V_t from = at, to = mDummyPos;
  f32 left = kSteerLead;
  // On to p: false once the lead is used up on the way, `to` then the point that far along.
  auto along = [&](const V_t& p) {
    const f32 length = Length(Sub(p, from));
    if (length >= left) {
      to = Add(from, Scale(Sub(p, from), left / length));
      return false;
    }
    left -= length;
    from = p;
    return true;
  };
  for (int i = 0; i <= mDummyIndex && i < mpRoadQueue->count; ++i) {
    const RoadEntry* e = Entry(i);
    if (!e->isSection) {
      // A crossroads' track, by its keys: from the one past the car's place on it (its own
      // entry), to the last the dummy point has passed (none before it takes the track).
      if (i == mDummyIndex && mDummyState != kDummyIsecMove) break;
      const MapRoadData* road = MapCellMgr::GetCellRoad(e->id & ~kRoadIntersectionBit);
      const MapRoadIntersection* x = road ? MapRoad_FindIntersection(e->id) : nullptr;
      AnimTrack* track = nullptr;
      // A track with more keys than the local array holds is not followed; the rest of the way
      // then goes straight to the dummy point.
      if (!x || !MapRoad_ResolveIntersectionAnimTrack(road, e->id, &track, (u8)e->lane) || !track ||
          AnimTrack_NumKeys(track) > (u32)kSteerTrackKeys)
        break;
      Mtx_t m;
      for (int j = 0; j < 16; ++j) m.m[j] = x->mtx[j];
      V_t keys[kSteerTrackKeys];
      const u32 n = AnimTrack_NumKeys(track);
      u16 cursor = 0;
      u32 k = 0, last = n;
      for (u32 j = 0; j < n; ++j) {
        f32 time = AnimTrack_KeyTime(track, j), out[7] = {};
        // On the dummy point's own crossing, keys later than its track time lie ahead of it; the
        // first of them ends the walk.
        if (i == mDummyIndex && time - AnimTrack_KeyTime(track, 0) > mTrackTime) last = std::min(last, j);
        AnimTrack_Interp(track, &cursor, &time, out);
        const V_t local = {out[0], out[1], out[2]};
        Mtx_MulV(&m, &local, &keys[j]);
      }
      if (i == 0) {
        f32 nearest = 1e30f;
        for (u32 j = 0; j + 1 < n; ++j) {
          f32 t = 0.0f;
          const f32 d = Dist_PointSegment(&keys[j], &keys[j + 1], &at, &t);
          if (d < nearest) nearest = d, k = j + 1;
        }
      }
      for (; k < last; ++k)
        if (!along(keys[k])) return to;
      continue;
    }
    MapRoadData* road = nullptr;
    const MapRoadSection* s = MapRoad_FindSection(e->id, &road);
    if (!s || s->numPoints < 2) break;
    // The entry's lane points in the driving order: from the one ahead of the car (its own
    // entry) or the entry's first, to its last, or to the last the dummy point has passed.
    const int n = (int)s->numPoints, step = e->direction == 1 ? -1 : 1;
    int k = i == 0 ? (int)AheadIndex(mpVars->mSegment, e->direction) : (step < 0 ? n - 1 : 0);
    // The dummy point heads for one end of its segment, so the last point passed is the other: for
    // direction 0 and segment 3 that is point 3, for direction 1 it is point 4.
    const int last = i == mDummyIndex ? (step < 0 ? mDummySegment + 1 : mDummySegment) : (step < 0 ? 0 : n - 1);
    for (; k >= 0 && k < n && (k - last) * step <= 0; k += step)
      if (!along(LanePoint(road, s, (u32)k, e->lane))) return to;
  }
  along(mDummyPos);
  return to;
}

void ActionDriveSection::CarDrive() {
  const V_t at = mpVehicle->GetPosition();
  const f32 s = mCurrentSpeed;
  V_t vel = Scale(Sub(mDummyPos, at), std::clamp(0.3f * s, 0.5f, 5.0f));
  const f32 m = Length(vel);
  if (m <= std::clamp(0.3f * mTargetSpeed, 0.5f, 5.0f) || s <= 0.0f) {
    const V_t zero = {0.0f, 0.0f, 0.0f};
    mMoved = 0.0f;
    mpVehicle->SetVelocity(&zero);
    return;
  }
  // How fast the car goes follows how far the dummy point leads; which way, its lane: headed
  // straight for the dummy point it would cut every bend between them (by up to 2 round a
  // block's corner of two bends of 45 degrees, pulling away with the dummy point 4 ahead).
  const V_t up = (mFlags & kFlagInIntersection) ? V_t{0.0f, 1.0f, 0.0f} : mRoadUp;
  V_t d = Sub(SteerPoint(at), at);
  // With the steer point right above, below or at the car nothing is left to normalise once the up
  // part is removed, so the direction to the dummy point is used.
  if (Length(Sub(d, Scale(up, Dot(d, up)))) < 1e-4f) d = vel;
  d = Normalised(Sub(d, Scale(up, Dot(d, up))));
  vel = Scale(d, m);
  const Mtx_t* carMtx = mpVehicle->GetMtx();
  // The wheels turn five times the heading error, at most kMaxSteer, so an error of 0.1 shows as
  // 0.5. The min keeps rounding from giving acos more than 1.
  f32 angle = std::min(5.0f * std::acos(std::min(Dot(AxisOf(carMtx, 2), d), 1.0f)), kMaxSteer);
  if (Dot(AxisOf(carMtx, 0), d) > 0.0f) angle = -angle;
  mpVehicle->mSteerAngle = angle;
  const V_t right = Normalised(Cross(up, d));
  Mtx_t m3;
  Corvanth::Math::Identity(&m3);
  const V_t rows[3] = {right, up, d};
  for (int r = 0; r < 3; ++r) {
    m3.m[4 * r] = rows[r].x;
    m3.m[4 * r + 1] = rows[r].y;
    m3.m[4 * r + 2] = rows[r].z;
  }
  Q_t q;
  Q_Mtx(&q, &m3);
  mpVehicle->SetOri(&q);
  if (s > 0.0f && s < m) V_SetLength(&vel, &vel, s);
  // Measured after the cut to the current speed; CheckRoad adds it to the progress of a crossing
  // in the next update.
  mMoved = Length(vel) * mpVars->mFrameTime;
  mpVehicle->SetVelocity(&vel);
}

void ActionDriveSection::StateNormal() {
  if (mDummyState < 0 || mDummyState > kDummyIsecMove) {
    Fail();
    return;
  }
  const StateFn dummy = saDummyFuncTable[mDummyState];
  (this->*dummy)();
  if (mResult == kActionRunning) CarDrive();
}

// Waits for the crashed car to come to rest with at least three wheels down and the timer run out,
// then finds the road again and chooses between handing back the simulation and driving it
// straight.
void ActionDriveSection::StateRecoveryEnter() {
  mRecoveryTimer -= mpVars->mFrameTime;
  const int wheels = mpCarSim ? mpCarSim->GetWheelsOnGround() : 4;
  if (!(Length(*mpVehicle->GetVelocity()) < 0.2f && wheels > 2 && mRecoveryTimer < 0.0f)) return;
  mLeftRoad = 0;
  const V_t at = mpVehicle->GetPosition();
  const int where = LocateCar();
  if (where == 3) {
    mLeftRoad = 1;
    GiveSimBack();
    mState = kStateRecoveryExit;
    return;
  }
  // A different section makes the queued entries useless, so the queue is rebuilt before
  // mLanePoint is read below.
  if (where == 2) {
    EmptyQueue();
    RoadQueueFrist();
    if (mResult != kActionRunning) return;
    mCurrentSpeed = 0.0f;
  }
  const V_t toLane = Normalised(Sub(mLanePoint, at));
  if (Dot(AxisOf(mpVehicle->GetMtx(), 2), toLane) > 0.99f) {
    GiveSimBack();
    mState = kStateRecoveryExit;
  } else {
    mState = kStateRecovery;
  }
}

// Turns the simulated car toward its lane point, steering fully until within about 18 degrees
// (0.95) and in proportion after that, and gives the simulation back within about 2.6 degrees
// (0.999).
void ActionDriveSection::StateRecovery() {
  const Mtx_t* m = mpVehicle->GetMtx();
  const V_t forward = AxisOf(m, 2);
  const V_t toLane = Normalised(Sub(mLanePoint, mpVehicle->GetPosition()));
  const f32 s = Dot(AxisOf(m, 0), toLane), f = Dot(forward, toLane);
  const V_t vel = *mpVehicle->GetVelocity();
  const f32 vf = Dot(vel, forward), speed = Length(vel);
  CarSim* sim = mpCarSim;
  const int wheels = sim ? sim->GetWheelsOnGround() : 4;
  if (sim) {
    // CheckRoad and CheckBraking still set the target speed during recovery, so a zero here holds
    // the car; otherwise its speed is steered to between 2.8 and 3.2.
    if (mTargetSpeed > 0.0f) {
      if (speed < 2.8f) {
        sim->SetDrive(1);
        sim->SetHold(0);
        sim->SetThrottle(1.0f);
      } else if (speed > 3.2f && vf > 0.0f) {
        sim->SetHold(1);
        sim->SetThrottle(-1.0f);
      } else {
        sim->SetHold(0);
        sim->SetThrottle(0.0f);
      }
    } else {
      sim->SetHold(1);
      sim->SetThrottle(speed > 0.0f && vf > 0.0f ? -1.0f : 0.0f);
    }
  }
  if (f > 0.95f) {
    if (f > 0.999f && wheels > 2) {
      GiveSimBack();
      mState = kStateRecoveryExit;
    } else if (sim) {
      sim->SetSteering(std::clamp(10.0f * s, -1.0f, 1.0f));
    }
  } else if (sim) {
    sim->SetSteering(s > 0.0f ? 1.0f : -1.0f);
  }
}

void ActionDriveSection::StateRecoveryExit() {
  if (!mpVehicle->IsReady()) return;
  if (mLeftRoad) {
    Fail();
    return;
  }
  // The queue must be empty first, as SwitchTo appends to it. SwitchTo also sets the start speed,
  // the normal state and the table entry, so the speed is zeroed afterwards.
  EmptyQueue();
  SwitchTo(nullptr);
  mCrashed = 0;
  mCurrentSpeed = 0.0f;
}

// The order matters: CarUpdate brings the car's place up to date, CheckRoad measures from it and
// lowers the target speed, CheckBraking times the brake, and the state function then moves the car
// at the resulting speed. Once the result is no longer running it is returned unchanged.
int ActionDriveSection::Update() {
  if (!mpVehicle || !mpRoadQueue || !mpVars) return kActionFailedBar;
  mAccident = mpVehicle->HasAccident();
  if (mResult != kActionRunning) return mResult;
  // Nothing queued: the start never found the road.
  if (mpRoadQueue->count == 0) {
    Fail();
    return mResult;
  }
  CarUpdate();
  if (mResult == kActionRunning) CheckRoad();
  if (mResult == kActionRunning) CheckBraking();
  if (mResult == kActionRunning && mState <= kStateRecoveryExit) {
    const StateFn state = saFuncTable[mState];
    (this->*state)();
  }
  return mResult;
}
