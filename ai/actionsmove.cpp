/*
 * Moves agents through the map's sectors and works out the points they go to. Position-setting
 * actions find a point and hand it over in SwitchFrom through AiPlanSharedData, which a later move
 * reads in SwitchTo. MovMoveTo turns the target into portal steps by polling route requests, then
 * walks or jumps them one at a time; its state handlers share maPath, mStep and mMoveVars and end
 * the move through mResult. The macros run a move beside another action and report the move's
 * result.
 */
#include "ai/actionsmove.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ai/actionscombat.h"
#include "ai/actionsgeneric.h"
#include "ai/aiclassdesc.h"
#include "ai/aiworlddb.h"
#include "ai/maparea.h"
#include "components/gameplay/interactcomponent.h"
#include "core/qornrand.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "platform/os/os.h"
#include "resources/citymgr.h"

using Corvanth::Math::Add;
using Corvanth::Math::Cross;
using Corvanth::Math::Dot;
using Corvanth::Math::Length;
using Corvanth::Math::LengthSq;
using Corvanth::Math::MtxRow;
using Corvanth::Math::Scale;
using Corvanth::Math::Sub;

namespace {

constexpr f32 kTwoPi = 2.0f * std::numbers::pi_v<f32>;
const V_t kZero = {0, 0, 0};

PersonSim* Person(const AiNpcVariables* vars) { return vars ? vars->mpPerson : nullptr; }

// The portal a sector's neighbour slot leads through, or null.
MapAreaPortalNew* SlotPortal(u32 sectorId, u32 slot, MapAreaSectorNew** sectorOut = nullptr) {
  MapAreaData* area = nullptr;
  MapAreaSectorNew* s = sectorId == kAiMapNone ? nullptr : MapArea_SectorOfId(sectorId, &area);
  // Written before the slot is checked, and null when the sector is not found. A portal is
  // returned only with a sector, so callers that test the portal can use the sector too.
  if (sectorOut) *sectorOut = s;
  if (!s || slot >= s->numNeighbours) return nullptr;
  return MapArea_Portal(area, (u16)s->portals.get()[slot]);
}

V_t Mid(const MapAreaPortalNew* portal) {
  return {(portal->p0[0] + portal->p1[0]) * 0.5f, (portal->p0[1] + portal->p1[1]) * 0.5f,
          (portal->p0[2] + portal->p1[2]) * 0.5f};
}

V_t Unit(V_t v) {
  const f32 len = Length(v);
  // A zero vector is returned unchanged, which avoids a division by zero.
  return len > 0.0f ? Scale(v, 1.0f / len) : v;
}

ComponentContainer* NamedContainer(u32 crc) { return ComponentContainerMgr::FindContainer((int)crc); }

InteractComponent* InteractOf(u32 containerCrc) {
  ComponentContainer* c = NamedContainer(containerCrc);
  return c ? static_cast<InteractComponent*>(c->GetComponentByType(InteractComponent::kType)) : nullptr;
}

// The agent lets go of a jump it steered: busy and turn owner cleared.
void EndJump(AiNpcVariables* vars, const ActionBase* owner) {
  // Only the action that owns the turning gets past this test, so calling it with no jump under
  // way changes nothing.
  if (!vars || vars->mpTurnOwner != owner) return;
  vars->mpTurnOwner = nullptr;
  vars->mFlags &= (u16)~kAiVarBusy;
}

}  // namespace

// ---- MovMoveTo -------------------------------------------------------------------------------

const MovMoveTo::StateFn MovMoveTo::saFuncTable[5] = {
    &MovMoveTo::StatePathWait,      &MovMoveTo::StateSetupNextPortal, &MovMoveTo::StateMoveToTarget,
    &MovMoveTo::StateMoveToPortal, &MovMoveTo::StateJumpToPortal,
};

MovMoveTo::MovMoveTo(AiNpcVariables* vars, float speed, float portalTolerance, float arrivalDistanceSquared)
    : ActionBase(vars), mPortalTolerance(portalTolerance), mArrivalDistSq(arrivalDistanceSquared) {
  ActionUtilsInitMoveToVars(&mMoveVars, speed);
}

// Also covers a move destroyed without SwitchFrom, which would otherwise leave behind its requests
// and the turning it owned.
MovMoveTo::~MovMoveTo() {
  MRAPath::Destroy(mpRequest);
  MRAWholePath::Destroy(mpWhole);
  ReleaseEntry();
  EndJump(mpVars, this);
}

void MovMoveTo::ReleaseEntry() { ActionUtilsReleaseEntry(&mpTargetEntry); }

// Copies the shared target and takes a lock of its own on the entry, so the entry stays held even
// after the action that supplied it lets go.
void MovMoveTo::SwitchTo(const AiPlanSharedData* shared) {
  if (mpVars) mpVars->mFlags &= (u16)~kAiVarStuck;
  if (!mpRequest) mpRequest = MRAPath::Create();
  ReleaseEntry();
  if (shared) {
    mpTargetEntry = shared->mpTargetEntry;
    if (mpTargetEntry) mpTargetEntry->Lock();
    mTarget = shared->mTarget;
  }
  if (mpVars) mpVars->mDestination = mTarget;
  // StartPathfinder does not clear the progress samples, so a new target clears them here. The
  // restart after a jump that fell short keeps them, and repeated attempts still count against the
  // move.
  ResetProgress();
  StartPathfinder();
}

void MovMoveTo::SwitchFrom(AiPlanSharedData*) {
  ActionUtilsZeroMove(mpVars);
  EndJump(mpVars, this);
  if (mpVars) mpVars->mDestination = kZero;
  // Both requests are given up here, so a move the plan has left holds none; SwitchTo creates the
  // first again.
  MRAPath::Destroy(mpRequest);
  mpRequest = nullptr;
  MRAWholePath::Destroy(mpWhole);
  mpWhole = nullptr;
  mWhole = kWholeNone;
}

// Asks for one piece of the route, at most kPathSteps entries, into maPath. Without a request, a
// person or the cell manager the move fails at once.
bool MovMoveTo::Request(u32 fromSector) {
  PersonSim* p = Person(mpVars);
  if (!mpRequest || !p || !MapCellMgr::spMapCellMgr) {
    if (!mpRequest) OSReport("MovMoveTo - no route request page is free, the move fails\n");
    mResult = kFailed;
    return false;
  }
  mpRequest->Setup(maPath, kPathSteps, fromSector, mTargetSector, &p->mPos, &mTarget);
  MapCellMgr::AddMapRequest(mpRequest);  // a full queue is asked again while waiting
  mState = kStatePathWait;
  return true;
}

// Asks for the route in full, from which TakePiece later fills maPath. False does not fail the
// move by itself: the caller decides whether to go on in pieces. kWholeOff keeps StatePathWait
// from asking again until ForgetWhole resets it.
bool MovMoveTo::AskWhole(u32 fromSector) {
  const PersonSim* p = Person(mpVars);
  if (!mpWhole) mpWhole = MRAWholePath::Create();
  if (!mpWhole || !p || !mpWhole->Setup(fromSector, mTargetSector, &p->mPos, &mTarget)) {
    if (!mpWhole) OSReport("MovMoveTo - no memory for a whole route, the route comes in pieces\n");
    mWhole = kWholeOff;
    return false;
  }
  MapCellMgr::AddMapRequest(mpWhole);  // a full queue is asked again while waiting
  mWhole = kWholeSearching;
  mState = kStatePathWait;
  return true;
}

void MovMoveTo::WaitWhole() {
  if (!mpWhole->IsResult()) {
    // A refused request fails the move only if the cell manager is gone as well; otherwise the
    // next update offers it again.
    if (!mpWhole->mQueued && !MapCellMgr::AddMapRequest(mpWhole) && !MapCellMgr::spMapCellMgr) mResult = kFailed;
    return;
  }
  mBestDist = kFarAway;
  if (!mpWhole->Found()) {  // no way at all
    mResult = kFailed;
    return;
  }
  mWhole = kWholeFound;
  TakePiece(mpWhole->StartSector());
}

// Fills maPath with the stretch of the whole route that begins at fromSector. Entries are used
// from the last index down to 0, so mStep starts at the last one. When there is no such stretch, a
// new route is asked for from this sector.
void MovMoveTo::TakePiece(u32 fromSector) {
  bool reaches = false;
  const int last = mpWhole ? mpWhole->Piece(fromSector, maPath, kPathSteps, &reaches) : -1;
  if (last < 0) {
    if (!AskWhole(fromSector)) Request(fromSector);  // no memory: the rest in pieces
    return;
  }
  mStep = (s8)last;
  mPieceComplete = reaches ? 1 : 0;
  mState = kStateSetupNextPortal;
}

// The request leaves the queue but is not destroyed, so AskWhole can set up the same object again.
void MovMoveTo::ForgetWhole() {
  if (mpWhole) MapCellMgr::RemoveMapRequest(mpWhole);
  mWhole = kWholeNone;
}

void MovMoveTo::StartPathfinder() {
  mStep = 0;
  mResult = kRunning;
  ForgetWhole();
  mPieceComplete = 0;
  // Update measures the entry's later movement from this position.
  if (const V_t* at = ActionUtilsEntryPos(mpTargetEntry)) mTarget = *at;
  PersonSim* p = Person(mpVars);
  if (!p) {
    mResult = kFailed;
    return;
  }
  u32 sector = kAiMapNone;
  MapAreaSectorNew* record = nullptr;
  MapAreaData* area = nullptr;
  mTargetCloseBy = MapArea_SectorCloseBy(&mTarget, &sector, &record, &area) ? 1 : 0;
  mTargetSector = sector;
  const u32 own = (u32)mpVars->mAreaSector;
  if (own == kAiMapNone || sector == kAiMapNone) {
    mResult = kFailed;
    return;
  }
  // With the target close by in the agent's own sector, the current movement goes on during the
  // search. Otherwise the agent stands still until a route comes.
  if (!(mTargetCloseBy && sector == own)) ActionUtilsZeroMove(mpVars);
  // Without this, Update would turn the agent toward the zeroed target below while it waits for a
  // route.
  mFlags &= (u8)~kFlagFace;
  mMoveVars.mTarget = kZero;
  mMoveVars.mLastDir = MtxRow(p->mMtx, 2);
  Request(own);
}

int MovMoveTo::Update() {
  const V_t* entryAt = ActionUtilsEntryPos(mpTargetEntry);
  // A restart does not give back the busy flag or the turning, so it is held off during a jump.
  // The test stands before the return of mResult, so a move that has already ended starts again
  // when its entry moves far enough.
  if (mState != kStateJumpToPortal && entryAt && LengthSq(Sub(*entryAt, mTarget)) > kEntryMovedSq) {
    ResetProgress();  // a new target: its route starts over
    StartPathfinder();
  }
  if (mResult != kRunning) return mResult;
  PersonSim* p = Person(mpVars);
  if (!p || mState >= 5) {
    mResult = kFailed;
    return mResult;
  }
  if (!TrackProgress()) {
    OSReport("MovMoveTo - the way left along the route has fallen too little in %g s, the move fails\n",
             (double)kProgressWindow);
    mResult = kFailed;
    return mResult;
  }
  // The handler is taken into a local first: GCC 12 may index the table with an
  // uninitialised value when the pointer-to-member call reads it in place.
  const StateFn handler = saFuncTable[mState];
  (this->*handler)();
  // Done after the handler, so a target chosen in this update is faced at once. It gives way to
  // any turn owner, including this move during its own jump, which StateJumpToPortal steers.
  if (mFlags & kFlagFace) {
    const f32 yaw = ActionUtilsLookAt(&p->mPos, &mMoveVars.mTarget);
    if (!mpVars->mpTurnOwner) {
      mpVars->mTurnRate = kTwoPi;
      mpVars->mTargetYaw = yaw;
    }
  }
  return mResult;
}

// Polls whichever request is outstanding. A finished piece leads to the first portal, to a search
// for the whole route, straight to the target, or to failure.
void MovMoveTo::StatePathWait() {
  if (mWhole == kWholeSearching) {
    WaitWhole();
    return;
  }
  if (!mpRequest) {
    mResult = kFailed;
    return;
  }
  if (!mpRequest->IsResult()) {
    if (!mpRequest->mQueued && !MapCellMgr::AddMapRequest(mpRequest) && !MapCellMgr::spMapCellMgr) mResult = kFailed;
    return;
  }
  char step = 0;
  const bool ok = mpRequest->GetResult(&step);
  mBestDist = kFarAway;
  if (!ok) {
    // A search that dropped nodes from its full open list, or lost its way back, proves
    // nothing: the whole route decides.
    if (!(mpRequest->mInconclusive && mWhole == kWholeNone && AskWhole(mpRequest->mStart))) mResult = kFailed;
    return;
  }
  mStep = (s8)step;
  mPieceComplete = mpRequest->mComplete;
  // A route longer than a piece: the whole route, walked piece by piece.
  if (mStep > 0 && !mPieceComplete && mWhole == kWholeNone && AskWhole(mpRequest->mStart)) return;
  // Step 0 means there is no portal to cross. The agent then walks straight to the target,
  // provided a sector is close by it.
  if (mStep > 0) {
    mState = kStateSetupNextPortal;
  } else if (mTargetCloseBy) {
    mMoveVars.mTarget = mTarget;
    mFlags |= kFlagFace;
    mState = kStateMoveToTarget;
  } else {
    mResult = kFailed;
  }
}

// Sets up the walk or jump through the portal of maPath[mStep], or at step 0 ends or extends the
// route. The stuck check starts over, because distances to the new point cannot be compared with
// the best one to the last.
void MovMoveTo::StateSetupNextPortal() {
  PersonSim* p = Person(mpVars);
  mProgressTimer = kProgressPeriod;
  mBestDist = kFarAway;
  if (mStep < 0 || mStep >= kPathSteps) {
    mResult = kFailed;
    return;
  }
  const MRAPath::AStarPath& here = maPath[mStep];
  // The agent's sector and ground plane are taken from the route entry here, not from a search by
  // position.
  mpVars->mAreaSector = (s32)here.sector;
  MapArea_GetGndPlane(&mpVars->mGndPlane, here.sector);

  // The point that comes after this portal: the middle of the next portal, or the target behind
  // the last one. Steps count down, so with mStep at 3 it comes from entry 2, and with mStep at 1
  // it is the target.
  V_t look = mTarget;
  if (mStep > 1) {
    const MRAPath::AStarPath& next = maPath[mStep - 1];
    const MapAreaPortalNew* on = SlotPortal(next.sector, next.slot);
    if (!on) {
      mResult = kFailed;
      return;
    }
    look = Mid(on);
  }
  if (mStep > 0) {
    MapAreaSectorNew* sector = nullptr;
    const MapAreaPortalNew* portal = SlotPortal(here.sector, here.slot, &sector);
    if (!portal) {
      mResult = kFailed;
      return;
    }
    switch (sector->kind) {
      case kSectorWalk:
        // A walk passes the look point along, so the crossing can suit what follows; a jump aims
        // at the portal's middle.
        MapArea_SmoothPath(&mMoveVars.mTarget, portal, &p->mPos, &look);
        mState = kStateMoveToPortal;
        mFlags |= kFlagFace;
        break;
      case kSectorJump: {
        // Claimed before the jump begins, so turn requests from other actions are dropped until
        // EndJump gives both back.
        mpVars->mFlags |= kAiVarBusy;
        mpVars->mpTurnOwner = this;
        mMoveVars.mTarget = Mid(portal);
        mFlags |= kFlagFace;
        // Only a rise adds to the jump: 2 up gives kJumpHeight + 2, while 2 down gives kJumpHeight
        // alone.
        const f32 rise = mMoveVars.mTarget.y - p->mPos.y;
        p->DoJumpToDest(&mMoveVars.mTarget, 0, rise > 0.0f ? kJumpHeight + rise : kJumpHeight);
        mState = kStateJumpToPortal;
        break;
      }
      default:
        break;
    }
    return;
  }
  if (mPieceComplete) {
    if (mTargetCloseBy && MapCellMgr::GetCellArea(here.sector)) {
      mMoveVars.mTarget = mTarget;
      mFlags |= kFlagFace;
      mState = kStateMoveToTarget;
    } else {
      // With no sector close by the target, reaching the route's last sector counts as arrival. A
      // close target fails here when the cell's area is not to be had.
      mResult = mTargetCloseBy ? kFailed : kArrived;
    }
    return;
  }
  // Only part of the way: the rest from here.
  if (mWhole == kWholeFound)
    TakePiece(here.sector);
  else
    Request(here.sector);
}

// With mSampleIn at 0, the next TrackProgress call takes a sample at once. The old samples need no
// clearing, as they are not judged until the count is full again.
void MovMoveTo::ResetProgress() {
  mRouteBest = kFarAway;
  mNearestCount = mNearestNext = 0;
  mSampleIn = 0.0f;
}

// Estimates the way left, without height: from the person to the current point, on through the
// middles of the portals ahead, then to the target. For a piece that stops short, the last part is
// a straight line.
f32 MovMoveTo::RemainingLength() const {
  const PersonSim* p = Person(mpVars);
  const auto flat = [](const V_t& a, const V_t& b) { return Length(V_t{b.x - a.x, 0.0f, b.z - a.z}); };
  if (mState == kStateMoveToTarget) return flat(p->mPos, mTarget);
  f32 length = flat(p->mPos, mMoveVars.mTarget);
  V_t at = mMoveVars.mTarget;
  // Entry mStep is already covered by the current point, and entry 0 has no portal to cross. With
  // mStep at 3, the middles of entries 2 and 1 are added.
  for (int k = mStep - 1; k >= 1; --k) {
    const MapAreaPortalNew* portal = SlotPortal(maPath[k].sector, maPath[k].slot);
    if (!portal) break;
    const V_t mid = Mid(portal);
    length += flat(at, mid);
    at = mid;
  }
  return length + flat(at, mTarget);
}

// Catches a move that keeps finding new pieces without getting nearer, which CheckProgress cannot
// see because it starts over at each portal. False means the move should fail.
bool MovMoveTo::TrackProgress() {
  const PersonSim* p = Person(mpVars);
  // Measured while the agent walks or jumps a piece of its route (not while it waits for one).
  if (mState == kStateMoveToTarget || mState == kStateMoveToPortal || mState == kStateJumpToPortal)
    mRouteBest = std::min(mRouteBest, RemainingLength());
  mSampleIn -= mpVars->mFrameTime;
  if (mSampleIn > 0.0f) return true;
  // Adding to the timer instead of setting it carries the overshoot along, so the samples keep
  // their average spacing.
  mSampleIn += kProgressWindow / (f32)kProgressSamples;
  // The slot about to be overwritten holds, once the ring is full, the sample from one whole
  // window ago.
  const f32 oldest = maNearest[mNearestNext];
  maNearest[mNearestNext] = mRouteBest;
  mNearestNext = (mNearestNext + 1) % kProgressSamples;
  if (mNearestCount < kProgressSamples) {
    ++mNearestCount;
    return true;
  }
  // Judged only while the route known does not reach the target.
  if (mPieceComplete || mWhole == kWholeSearching || mWhole == kWholeFound) return true;
  // The way left must shrink by a share of what this speed covers in the window. For example, a
  // share of 0.1, a speed of 4 and a window of 10 s would ask for at least 4.
  const f32 speed = mMoveVars.mSpeed * (f32)p->mpDesc->speedMax;
  return oldest - mRouteBest >= kProgressShare * speed * kProgressWindow;
}

// Once per kProgressPeriod the squared distance to the current point must have fallen by more than
// 0.01. From a best of 4, 3.995 is stuck, while 3.9 passes and becomes the new best. The timer
// stands still while the person jumps or is in a vehicle.
void MovMoveTo::CheckProgress() {
  PersonSim* p = Person(mpVars);
  if (p->mState == PersonSim::kStateJump || p->mState == PersonSim::kStateVehicle) return;
  mProgressTimer -= mpVars->mFrameTime;
  if (mProgressTimer > 0.0f) return;
  mProgressTimer = kProgressPeriod;
  const f32 d = LengthSq(Sub(mMoveVars.mTarget, p->mPos));
  // The negated comparison also makes a distance that is not a number count as stuck. The first
  // check after a portal is set up compares with kFarAway.
  if (!(d + 0.01f < mBestDist)) {
    mpVars->mFlags |= kAiVarStuck;
    mResult = kStuck;
  } else {
    mBestDist = d;
  }
}

void MovMoveTo::StateMoveToTarget() {
  ActionUtilsMoveTo(mpVars, &mMoveVars);
  if (mMoveVars.mDistSq < mArrivalDistSq) {
    mResult = kArrived;
    return;
  }
  CheckProgress();
}

void MovMoveTo::StateMoveToPortal() {
  PersonSim* p = Person(mpVars);
  ActionUtilsMoveTo(mpVars, &mMoveVars);
  // Measured to the final target and not the portal, so a target that lies near the way ends the
  // move early.
  if (LengthSq(Sub(mTarget, p->mPos)) < mArrivalDistSq) {
    mResult = kArrived;
    return;
  }
  // Being near the point is not enough: the person must also have come up to the portal's line,
  // which the dot product below decides.
  if (mMoveVars.mDistSq < mPortalTolerance) {
    MapAreaSectorNew* sector = nullptr;
    const MapAreaPortalNew* portal = SlotPortal(maPath[mStep].sector, maPath[mStep].slot, &sector);
    if (!portal) {
      mResult = kFailed;
      return;
    }
    const V_t inside = {sector->sphere[0], sector->sphere[1], sector->sphere[2]};
    V_t n;
    MapArea_GetPortalVector(&n, portal, &inside);
    // Made flat and of unit length, so the dot product depends on direction and not on distance.
    // The limit lets the person through slightly before the line: -0.05 passes, while -0.5 keeps
    // the agent walking.
    const V_t u = Unit({p->mPos.x - portal->p0[0], 0.0f, p->mPos.z - portal->p0[2]});
    if (Dot(u, n) > -0.1f) {
      --mStep;
      mState = kStateSetupNextPortal;
      return;
    }
  }
  CheckProgress();
}

void MovMoveTo::StateJumpToPortal() {
  PersonSim* p = Person(mpVars);
  if (p->mState != PersonSim::kStateAir && p->mState != PersonSim::kStateJump) {
    EndJump(mpVars, this);  // the jump ended short of the portal, or never began
    StartPathfinder();
    return;
  }
  MapAreaSectorNew* sector = MapArea_SectorOfId(maPath[mStep].sector, nullptr);
  if (!sector) {
    EndJump(mpVars, this);
    mResult = kFailed;
    return;
  }
  // A jump sector's bounds are read as a list of big-endian sector ids, the places to land. The
  // first one that contains the person supplies the agent's ground plane.
  if (sector->kind == kSectorJump) {
    const be_u32* lands = reinterpret_cast<const be_u32*>(sector->bounds.get());
    for (u32 i = 0; lands && i < sector->numBounds; ++i) {
      const MapAreaSectorNew* landing = MapArea_SectorOfId(lands[i], nullptr);
      if (landing && MapArea_IsIsec(landing, &p->mPos)) {
        MapArea_GetGndPlane(&mpVars->mGndPlane, landing);
        break;
      }
    }
  }
  // Update leaves the facing alone while the turning is owned, so the jump steers toward the
  // portal itself.
  if (mpVars->mpTurnOwner == this) {
    mpVars->mTurnRate = kTwoPi;
    mpVars->mTargetYaw = ActionUtilsLookAt(&p->mPos, &mMoveVars.mTarget);
  }
  // The tolerance is compared with a squared distance, so 4 means 2 units. The step can pass while
  // the person is still in the air.
  if (LengthSq(Sub(mMoveVars.mTarget, p->mPos)) < mPortalTolerance) {
    --mStep;
    EndJump(mpVars, this);
    mState = kStateSetupNextPortal;
  }
}

// ---- The rest of the moves ---------------------------------------------------------------------

void MovMoveToFlexible::SwitchTo(const AiPlanSharedData* shared) {
  MovMoveTo::SwitchTo(shared);
  const PersonSim* p = Person(mpVars);
  // Halves the speed for a near target but stops at 0.25: 0.8 becomes 0.4, and 0.3 becomes 0.25.
  // The base SwitchTo sets mTarget, so it has to run first.
  if (p && LengthSq(Sub(mTarget, p->mPos)) < kNearSq) mMoveVars.mSpeed = std::max(0.25f, 0.5f * mMoveVars.mSpeed);
}

// The 0.5 given to the base is only a start value; Update replaces it whenever there is a person.
MovRunAwayTo::MovRunAwayTo(AiNpcVariables* vars, float speedMin, float nearDist, float farDist, float portalTolerance,
                           float arrivalDistanceSquared)
    : MovMoveTo(vars, 0.5f, portalTolerance, arrivalDistanceSquared),
      mSpeedMin(speedMin),
      mNear(nearDist),
      mFar(farDist) {}

// Full speed up to mNear, mSpeedMin from mFar on, and a straight line between. With 2, 10 and a
// minimum of 0.4, a distance of 6 gives 0.4 + 0.6 * 0.5 = 0.7. If mNear equals mFar, the early
// returns keep the division by zero from being reached.
f32 MovRunAwayTo::SpeedAt(f32 d) const {
  if (d <= mNear) return 1.0f;
  if (d >= mFar) return mSpeedMin;
  return mSpeedMin + (1.0f - mSpeedMin) * (1.0f - (d - mNear) / (mFar - mNear));
}

int MovRunAwayTo::Update() {
  if (const PersonSim* p = Person(mpVars)) {
    const V_t* at = ActionUtilsEntryPos(mpTargetEntry);
    // Set before the base update, so it applies to this update's movement. The entry's live
    // position is preferred, because mTarget follows only once the entry has moved far enough.
    mMoveVars.mSpeed = SpeedAt(Length(Sub(at ? *at : mTarget, p->mPos)));
  }
  return MovMoveTo::Update();
}

ActionDirectMoveTo::ActionDirectMoveTo(AiNpcVariables* vars, float speed, float tolerance, float arrivalDistanceSquared)
    : ActionBase(vars), mTolerance(tolerance), mArrivalDistSq(arrivalDistanceSquared) {
  ActionUtilsInitMoveToVars(&mMoveVars, speed);
}

void ActionDirectMoveTo::SwitchTo(const AiPlanSharedData* shared) {
  const PersonSim* p = Person(mpVars);
  // Without shared data the target is where the person stands, so the agent does not set off.
  mMoveVars.mTarget = shared ? shared->mTarget : (p ? p->mPos : kZero);
  if (p) mMoveVars.mLastDir = MtxRow(p->mMtx, 2);
}

void ActionDirectMoveTo::SwitchFrom(AiPlanSharedData*) { ActionUtilsZeroMove(mpVars); }

// Goes straight for the point with no route and no stuck check, so it runs until it arrives or the
// person is missing.
int ActionDirectMoveTo::Update() {
  if (!Person(mpVars)) return kActionFailedBar;
  ActionUtilsMoveTo(mpVars, &mMoveVars);
  return mMoveVars.mDistSq < mArrivalDistSq ? kActionDone : kActionRunning;
}

// ---- Position-setting actions -------------------------------------------------------------------

MovSetPos::MovSetPos(AiNpcVariables* vars, AiWorldDbEntry* entry) : ActionBase(vars), mpEntry(entry) {
  if (mpEntry) mpEntry->Lock();
}

MovSetPos::MovSetPos(AiNpcVariables* vars, const V_t* position) : ActionBase(vars), mPos(position ? *position : kZero) {}

MovSetPos::~MovSetPos() { ActionUtilsReleaseEntry(&mpEntry); }

int MovSetPos::Update() { return (mpEntry && !ActionUtilsEntryPos(mpEntry)) ? kActionFailed : kActionDone; }

// The entry goes along with its position, so that a following MovMoveTo can track it if it moves.
void MovSetPos::SwitchFrom(AiPlanSharedData* shared) {
  if (!shared) return;
  const V_t* at = ActionUtilsEntryPos(mpEntry);
  shared->mSet = 1;
  shared->mTarget = at ? *at : mPos;
  shared->mpTargetEntry = at ? mpEntry : nullptr;
}

MovSetPosBackOff::MovSetPosBackOff(AiNpcVariables* vars, AiWorldDbEntry* entry, float distance)
    : ActionBase(vars), mpEntry(entry), mDistance(distance) {
  if (mpEntry) mpEntry->Lock();
}

MovSetPosBackOff::~MovSetPosBackOff() { ActionUtilsReleaseEntry(&mpEntry); }

// Tries points around the person at the distance still missing, scores each by its sector and
// picks at random among the best, so agents do not always back off the same way.
int MovSetPosBackOff::Update() {
  const V_t* e = ActionUtilsEntryPos(mpEntry);
  const PersonSim* p = Person(mpVars);
  if (!e || !p) return kActionFailedBar;
  const V_t entry = *e;
  const u32 entrySector = MapArea_SectorFind(&entry, nullptr, nullptr, 0);
  V_t a = Sub(p->mPos, entry);
  // The distance still missing: with mDistance at 10 and the entry 4 away, it is 6. Anything under
  // 2 is not worth a move.
  const f32 r = mDistance - Length(a);
  if (r < 2.0f) return kActionFailedBar;  // already far enough
  a = Unit(a);
  // At right angles to up and to the way from the entry. The candidates below swing from this side
  // through straight away to the opposite side.
  const V_t side = Cross({0, 1, 0}, a);
  const V_t dirs[kCandidates] = {side, Unit(Add(a, side)), a, Unit(Sub(a, side)), Scale(side, -1.0f)};
  // Starting at 1 shuts out candidates that score 0 or less, such as points outside the known
  // sectors.
  s32 best = 1;
  int picks[kCandidates];
  int numPicks = 0;
  for (int i = 0; i < kCandidates; ++i) {
    V_t c = Add(p->mPos, Scale(dirs[i], r));
    s32 score = 0;
    MapAreaSectorNew* sector = nullptr;
    MapAreaData* area = nullptr;
    const u32 id = MapArea_SectorFind(&c, &sector, &area, 0);
    if (id != kAiMapNone && sector) {
      Plane ground;
      // The point is brought to the sector's ground plane before the portal tests use it.
      if (MapArea_GetGndPlane(&ground, sector)) MapArea_AdjustPoint2GndPlane(&c, &ground);
      if ((s32)id == mpVars->mAreaSector) {
        score += 8;
      } else if (entrySector != kAiMapNone && id != entrySector) {
        // Tells whether the line between the two points passes through one of the portals of the
        // given sector.
        const auto towards = [](u32 from, const V_t& at, const V_t& to) {
          MapAreaData* fromArea = nullptr;
          const MapAreaSectorNew* s = MapArea_SectorOfId(from, &fromArea);
          for (u32 k = 0; s && k < s->numNeighbours; ++k) {
            const MapAreaPortalNew* portal = MapArea_Portal(fromArea, (u16)s->portals.get()[k]);
            if (portal && MapArea_PortalTestPoint(portal, &at, &to)) return true;
          }
          return false;
        };
        // A point in a third sector has to meet a portal from both ends. It then scores 2 + 4 = 6,
        // between the 8 of the agent's own sector and the 4 of the entry's; with one portal met it
        // falls to -95 and drops out.
        const bool there = towards(id, c, entry), back = towards(entrySector, entry, c);
        score += (there ? 1 : 0) + (back ? 1 : 0);
        if (!(there && back)) score -= 100;
        score += 4;
      } else {
        score += 4;
      }
    }
    maCandidates[i] = c;
    maScores[i] = score;
    // A better score empties the list, and the equality test below then adds this candidate as its
    // first. Scores of 4, 6, 8, 8 and 0 leave candidates 2 and 3.
    if (score > best) {
      best = score;
      numPicks = 0;
    }
    if (score == best) picks[numPicks++] = i;
  }
  if (numPicks == 0) return kActionFailedBar;
  mPoint = maCandidates[picks[(u32)QornRand_Rand() % (u32)numPicks]];
  return kActionDone;
}

void MovSetPosBackOff::SwitchFrom(AiPlanSharedData* shared) {
  if (!shared) return;
  *shared = {1, mPoint, nullptr};
}

MovSetPosClosest::MovSetPosClosest(AiNpcVariables* vars, AiWorldDbEntry* entry, int sideMode)
    : ActionBase(vars), mpEntry(entry), mSideMode(sideMode) {
  if (mpEntry) mpEntry->Lock();
}

MovSetPosClosest::MovSetPosClosest(AiNpcVariables* vars, const V_t* position, int sideMode)
    : ActionBase(vars), mPos(position ? *position : kZero), mSideMode(sideMode) {}

MovSetPosClosest::~MovSetPosClosest() { ActionUtilsReleaseEntry(&mpEntry); }

// In side mode the point is where the way to the source crosses the side of the agent's sector.
// Otherwise it is sought from the source back toward the person.
int MovSetPosClosest::Update() {
  const PersonSim* p = Person(mpVars);
  if (!p) return kActionFailedBar;
  V_t source = mPos;
  if (mpEntry) {
    const V_t* at = ActionUtilsEntryPos(mpEntry);
    if (!at) return kActionFailedBar;
    source = *at;
  }
  if (mSideMode) {
    const V_t f = {source.x - p->mPos.x, 0.0f, source.z - p->mPos.z};
    // A share of the flat way to the source: 0.25 of a way 4 long puts the point 1 from the
    // person, at the person's height.
    const f32 t = MapArea_PositionOnSectorSide((u32)mpVars->mAreaSector, &p->mPos, &source);
    // No side crossing on the way: the agent stays where it stands.
    mPoint = (t > 0.0f && t <= 1.0f) ? Add(p->mPos, Scale(f, t)) : p->mPos;
    return kActionDone;
  }
  const V_t toPerson = Sub(p->mPos, source);
  const f32 length = Length(toPerson);
  // The person stands exactly on the source, so there is no direction for a ray. The source itself
  // will do if a sector is close by.
  if (length <= 0.0f) {
    u32 id = kAiMapNone;
    MapAreaSectorNew* s = nullptr;
    if (!MapArea_SectorCloseBy(&source, &id, &s, nullptr)) return kActionFailedBar;
    mPoint = source;
    return kActionDone;
  }
  const Ray ray = {source, Scale(toPerson, 1.0f / length), length};
  u32 id = kAiMapNone;
  f32 distance = 0.0f;
  switch (MapArea_SectorCloseBy(&ray, &id, &distance)) {
    case 2:  // the ray meets a sector's bound: the distance is in units along the ray
      mPoint = Add(source, Scale(ray.dir, distance));
      // The point is no longer the entry's own position. Handing the entry on would make MovMoveTo
      // replace this point with that position.
      ActionUtilsReleaseEntry(&mpEntry);
      return kActionDone;
    case 1:
      mPoint = source;
      return kActionDone;
    default:
      return kActionFailedBar;
  }
}

void MovSetPosClosest::SwitchFrom(AiPlanSharedData* shared) {
  if (!shared) return;
  *shared = {1, mPoint, ActionUtilsEntryPos(mpEntry) ? mpEntry : nullptr};
}

int MovSetPosInteract::Update() {
  if (!CityMgrPub_GetCityMgr()) return kActionFailedBar;
  InteractComponent* c = InteractOf(mContainer);
  if (!c) return kActionFailedBar;
  V_t dir;
  // The call also fills a direction, which is not passed on; the following move gets the point
  // alone.
  c->GetAnimPos(&mPoint, &dir);
  return kActionDone;
}

void MovSetPosInteract::SwitchFrom(AiPlanSharedData* shared) {
  if (shared) *shared = {1, mPoint, nullptr};
}

void ActionSetPosHome::SwitchFrom(AiPlanSharedData* shared) {
  if (shared && mpVars) *shared = {1, mpVars->mHome, nullptr};
}

// ---- Jumping and interacting ---------------------------------------------------------------------

MovJumpTo::MovJumpTo(AiNpcVariables* vars, AiWorldDbEntry* entry, u32 landingCrc, float height, float recoverTime)
    : ActionBase(vars), mpEntry(entry), mLanding(landingCrc), mHeight(height), mRecoverTime(recoverTime) {
  if (mpEntry) mpEntry->Lock();
}

MovJumpTo::MovJumpTo(AiNpcVariables* vars, const V_t* position, u32 landingCrc, float height, float recoverTime)
    : ActionBase(vars),
      mPos(position ? *position : kZero),
      mLanding(landingCrc),
      mHeight(height),
      mRecoverTime(recoverTime) {}

MovJumpTo::~MovJumpTo() {
  ActionUtilsReleaseEntry(&mpEntry);
  // mBusy tells that this action set the flag, so a jump that never began does not clear one set
  // elsewhere.
  if (mBusy && mpVars) mpVars->mFlags &= (u16)~kAiVarBusy;
}

void MovJumpTo::SwitchTo(const AiPlanSharedData*) {
  PersonSim* p = Person(mpVars);
  V_t target = mPos;
  if (mpEntry) {
    const V_t* at = ActionUtilsEntryPos(mpEntry);
    if (!at) return;  // the result stays 2
    target = *at;
  }
  if (!p) return;
  const f32 rise = target.y - p->mPos.y;
  // As with jumps along a route, only a higher target adds to the height.
  const f32 height = rise > 0.0f ? mHeight + rise : mHeight;
  // The result changes to running only if the jump begins; otherwise Update returns the one the
  // action was made with.
  if (p->DoJumpToDest(&target, (int)mLanding, height)) {
    mpVars->mFlags |= kAiVarBusy;
    mBusy = 1;
    mTimer = mRecoverTime;
    mResult = kActionRunning;
  }
}

int MovJumpTo::Update() {
  const PersonSim* p = Person(mpVars);
  // The recovery time runs only once the person is out of the jump state, so the length of the
  // jump does not use it up.
  if (mResult == kActionRunning && p && p->mState != PersonSim::kStateJump) {
    mTimer -= mpVars->mFrameTime;
    if (mTimer < 0.0f) mResult = kActionDone;
  }
  return mResult;
}

void MovInteract::SwitchTo(const AiPlanSharedData*) {
  PersonSim* p = Person(mpVars);
  InteractComponent* c = InteractOf(mContainer);
  if (p && c) p->UseInteractComponent(c, c->InteractMode());
}

int MovInteract::Update() {
  const PersonSim* p = Person(mpVars);
  // An interaction that did not start, because the component was missing for instance, looks the
  // same as a finished one and ends as done.
  return (!p || p->mState != PersonSim::kStateInteract) ? kActionDone : kActionRunning;
}

// ---- Macros --------------------------------------------------------------------------------------

MacroMoveToFace::MacroMoveToFace(AiNpcVariables* vars, MovMoveTo* move, GenFace* face)
    : MacroMoveToFace(vars, move, static_cast<ActionBase*>(face), 0) {}

MacroMoveToFace::MacroMoveToFace(AiNpcVariables* vars, MovMoveTo* move, ActionBase* other, int repeatOther)
    : ActionBase(vars), mpMove(move), mpOther(other), mRepeatOther((u8)(repeatOther ? 1 : 0)) {}

// The macro owns both actions and hands them back to ActionMemPool, so nothing else may delete
// them.
MacroMoveToFace::~MacroMoveToFace() {
  ActionMemPool::DeleteAction(mpMove);
  ActionMemPool::DeleteAction(mpOther);
}

void MacroMoveToFace::SwitchTo(const AiPlanSharedData* shared) {
  if (mpMove) mpMove->SwitchTo(shared);
  if (mpOther) mpOther->SwitchTo(shared);
}

void MacroMoveToFace::SwitchFrom(AiPlanSharedData* shared) {
  if (mpMove) mpMove->SwitchFrom(shared);
  if (mpOther) mpOther->SwitchFrom(shared);
}

void MacroMoveToFace::Undo() {
  if (mpMove) mpMove->Undo();
  if (mpOther) mpOther->Undo();
}

// Updates both actions side by side, each until it finishes. The move's result is kept and
// returned, so the macro ends with the move even if the other action still runs, and the other's
// result code is not passed on.
int MacroMoveToFace::Update() {
  if (!mpMove) return kActionFailedBar;
  if (mMoveActive) {
    const int r = mpMove->Update();
    if (r != kActionRunning) {
      mMoveActive = 0;
      mMoveResult = (u8)r;
    }
  }
  if (mOtherActive && mpOther && mpOther->Update() != kActionRunning) {
    // The cast below is unchecked, so the repeat flag may be set only when the other action is an
    // ActionSpinAttack, as MacroMoveToSpin does.
    if (mRepeatOther)
      static_cast<ActionSpinAttack*>(mpOther)->Repeat();
    else
      mOtherActive = 0;
  }
  return mMoveResult;
}

MacroMoveToSpin::MacroMoveToSpin(AiNpcVariables* vars, MovMoveTo* move, ActionSpinAttack* spin)
    : MacroMoveToFace(vars, move, static_cast<ActionBase*>(spin), 1) {
  // Turning stays smooth for the whole life of the macro, not just while the plan runs it.
  if (mpVars) mpVars->mFlags |= kAiVarSmoothTurn;
}

MacroMoveToSpin::~MacroMoveToSpin() {
  if (mpVars) mpVars->mFlags &= (u16)~kAiVarSmoothTurn;
}
