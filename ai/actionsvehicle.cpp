/*
 * Walks a person to a free seat of a vehicle and puts them in it, gets one or all of a vehicle's
 * agents out, brings a car to rest and sounds a horn. Entering is a state machine: SwitchTo picks
 * the seat and stacks the waypoints, then each Update runs one handler, until the result is no
 * longer running. SwitchTo has to come first, since Update fails without the vehicle it takes.
 * Leaving and stopping give their orders in SwitchTo and only poll for the outcome in Update,
 * while the horn needs a single Update.
 */
#include "ai/actionsvehicle.h"

#include <cmath>
#include <numbers>

#include "ai/ainpc.h"
#include "ai/aiworlddb.h"
#include "person/personsim.h"
#include "player/vehicle.h"

using namespace Corvanth::Math;

static_assert(sizeof(MovEnterVehicle) <= ActionMemPool::kSlotSize && sizeof(MovExitVehicle) <= ActionMemPool::kSlotSize &&
                  sizeof(MovStopVehicle) <= ActionMemPool::kSlotSize && sizeof(CarHonkHorn) <= ActionMemPool::kSlotSize,
              "the vehicle actions fit a slot of the action pool");

namespace {

constexpr f32 kTwoPi = 2.0f * std::numbers::pi_v<f32>;

// The agent whose body the person is (null for a person no agent drives).
AiNpc* AgentOf(const PersonSim* p) { return p ? static_cast<AiNpc*>(p->mpAiNpc) : nullptr; }

// True from the start of getting in, before mVehicleSeated is set; a null person counts as not in
// a vehicle.
bool InVehicleState(const PersonSim* p) { return p && p->mState == PersonSim::kStateVehicle; }

}  // namespace

// ---- MovEnterVehicle ---------------------------------------------------------------------------

const u8 MovEnterVehicle::saaSeatOrder[2][4] = {{0, 2, 3, 1}, {0, 3, 1, 2}};

// Indexed by mState, so the handlers must stay in the order of the kState values.
const MovEnterVehicle::StateFn MovEnterVehicle::saFuncTable[4] = {
    &MovEnterVehicle::StateNextWaypoint, &MovEnterVehicle::StateMoveTo, &MovEnterVehicle::StateEnter,
    &MovEnterVehicle::StateEnterWaitDone};

MovEnterVehicle::MovEnterVehicle(AiNpcVariables* vars, AiWorldDbEntry* entry, int check, int driverAllowed, int fetch)
    // Kept as set or not: a script's raw value may be a number, whose low byte is 0.
    : ActionBase(vars), mpEntry(entry), mCheck(check != 0), mDriverAllowed(driverAllowed != 0), mFetch(fetch != 0) {
  // The entry stays locked until the destructor; the vehicle gets its own lock in SwitchTo.
  if (mpEntry) mpEntry->Lock();
  ActionUtilsInitMoveToVars(&mMoveVars, kSpeed);
  // Holds for the action's whole life, not just the walk: only the destructor clears it.
  if (mpVars) mpVars->mFlags |= kAiVarIgnoreAvoidance;
}

MovEnterVehicle::~MovEnterVehicle() {
  if (mpEntry) mpEntry->UnLock();
  if (mpVehicle) mpVehicle->Unlock();
  if (mpVars) mpVars->mFlags &= (u16)~kAiVarIgnoreAvoidance;
}

// The list is a stack: StateNextWaypoint takes the last point added first. A point beyond
// kMaxWaypoints is dropped.
void MovEnterVehicle::AddWaypoint(const V_t& p) {
  if (mnWaypoints < kMaxWaypoints) maWaypoints[mnWaypoints++] = p;
}

void MovEnterVehicle::SwitchTo(const AiPlanSharedData*) {
  Vehicle* v = mpEntry ? mpEntry->GetVehicle() : nullptr;
  PersonSim* p = mpVars ? mpVars->mpPerson : nullptr;
  if (!v || !p) {
    mResult = kActionFailed;
    return;
  }
  // Locked once only, so the destructor's single Unlock balances it; a second SwitchTo keeps the
  // first vehicle.
  if (!mpVehicle) {
    mpVehicle = v;
    v->Lock();
  }
  v = mpVehicle;
  const Mtx_t& m = *v->GetMtx();
  const V_t at = v->GetPosition();
  const V_t forward = MtxRow(m, 2);
  // The side of seats 0 and 2 counts as the positive one: the side axis turned toward their
  // doors, wherever the vehicle puts them.
  V_t side = MtxRow(m, 0), door0;
  v->GetSeatDoorPos(0, &door0);
  if (Dot(Sub(door0, at), side) < 0.0f) side = Scale(side, -1.0f);
  const V_t rel = Sub(p->mPos, at);
  // Row 0 is a person on the side of seats 0 and 2, row 1 one on the other side.
  const int row = Dot(rel, side) > kSideRowBeyond ? 0 : 1;

  int seat = -1;
  // Both rows begin with seat 0, so starting at 1 leaves out just that seat. In row 0 without it
  // the order is 2, 3, 1: with 2 taken and 3 free, seat 3 is chosen.
  for (int i = mDriverAllowed ? 0 : 1; i < 4 && seat < 0; ++i)
    if (!v->GetOccupant(saaSeatOrder[row][i])) seat = saaSeatOrder[row][i];
  if (seat < 0) {
    mResult = kActionFailedBar;
    return;
  }
  mSeat = (u8)seat;
  mnWaypoints = 0;
  V_t door;
  v->GetSeatDoorPos(seat, &door);
  AddWaypoint(door);

  // A door across the car: round the front or the back, the person's own corner last
  // added, so walked first.
  const bool across = row == 0 ? (seat == 1 || seat == 3) : (seat == 0 || seat == 2);
  if (across) {
    // The rear extent is a signed place along the forward axis, so taking the margin off moves the
    // corner further behind the car.
    const f32 along = Dot(rel, forward) > kFrontBeyond ? v->GetFrontExtent() + kCornerMargin
                                                       : v->GetRearExtent() - kCornerMargin;
    const f32 out = 0.5f * v->GetWidth() + kCornerMargin;
    const V_t end = Add(at, Scale(forward, along));
    const V_t negative = Add(end, Scale(side, -out)), positive = Add(end, Scale(side, out));
    // From row 1 to seat 0 the stack is door, positive, negative: the person walks to the negative
    // corner, round to the positive one, then to the door.
    AddWaypoint(row == 0 ? negative : positive);
    AddWaypoint(row == 0 ? positive : negative);
  }
  mState = kStateNextWaypoint;
}

int MovEnterVehicle::Update() {
  if (mResult == kActionRunning) {
    if (!mpVehicle || !mpVars || !mpVars->mpPerson || mState > kStateEnterWaitDone) {
      mResult = kActionFailed;
      return mResult;
    }
    // Taken into a local first: GCC 12 may index the table with an uninitialised value
    // when the pointer-to-member call reads it in place.
    const StateFn handler = saFuncTable[mState];
    (this->*handler)();
  }
  return mResult;
}

void MovEnterVehicle::StateNextWaypoint() {
  if (mnWaypoints == 0) {
    mState = kStateEnter;
    return;
  }
  mMoveVars.mTarget = maWaypoints[--mnWaypoints];
  const f32 yaw = ActionUtilsLookAt(&mpVars->mpPerson->mPos, &mMoveVars.mTarget);
  // Another owner of the turning keeps its yaw; the walk to the target goes on regardless.
  if (!mpVars->mpTurnOwner || mpVars->mpTurnOwner == this) {
    mpVars->mTargetYaw = yaw;
    mpVars->mTurnRate = kTwoPi;
  }
  mState = kStateMoveTo;
}

void MovEnterVehicle::StateMoveTo() {
  // When both tests hold, the second result stands. The move below still runs, but Update calls no
  // handler after this one.
  if (LengthSq(*mpVehicle->GetVelocity()) > kDrivingOffSq) mResult = kActionFailed;
  if (mCheck && mpVehicle->GetNumSeats() != 1) mResult = kActionFailedBar;
  ActionUtilsMoveTo(mpVars, &mMoveVars);
  if (mMoveVars.mDistSq < kArrivedSq) mState = mnWaypoints ? kStateNextWaypoint : kStateEnter;
}

void MovEnterVehicle::StateEnter() {
  if (mpVars->mpPerson->GetIntoVehicle(mpVehicle, mSeat, mSeat)) {
    // Busy from here until StateEnterWaitDone clears it, on success or failure.
    mpVars->mFlags |= kAiVarBusy;
    mState = kStateEnterWaitDone;
  } else {
    mResult = kActionFailedBar;
  }
}

void MovEnterVehicle::StateEnterWaitDone() {
  PersonSim* p = mpVars->mpPerson;
  // The person dropped out of the vehicle state before being seated, so the entry was broken off.
  if (!InVehicleState(p)) {
    mpVars->mFlags &= (u16)~kAiVarBusy;
    mResult = kActionFailed;
  } else if (p->mVehicleSeated) {
    if (AiNpc* agent = AgentOf(p)) agent->VehicleUse(mpVehicle, mFetch, 0);
    mpVars->mFlags &= (u16)~kAiVarBusy;
    mResult = kActionDone;
  }
}

// ---- MovExitVehicle ----------------------------------------------------------------------------

MovExitVehicle::MovExitVehicle(AiNpc* agent, int all)
    : ActionBase(agent ? &agent->mVars : nullptr), mpAgent(agent), mAll(all) {}

// Without mAll only the agent's own person is told to leave, by the seat it holds now.
void MovExitVehicle::SwitchTo(const AiPlanSharedData*) {
  if (!mpAgent) return;
  PersonSim* self = mpAgent->mVars.mpPerson;
  if (!mAll) {
    if (self) mpAgent->VehicleLeave((char)self->mVehicleSeat);
    return;
  }
  Vehicle* v = mpAgent->mVars.mpVehicle;
  if (!v) return;
  // Every seated agent but the player's person; empty seats and persons no agent drives
  // are passed over.
  const int seats = v->GetNumSeats();
  for (int seat = 0; seat < seats; ++seat) {
    PersonSim* p = v->GetOccupant(seat);
    if (!InVehicleState(p) || p->Is(PSF_PLAYER)) continue;
    if (AiNpc* agent = AgentOf(p)) agent->VehicleLeave((char)seat);
  }
}

int MovExitVehicle::Update() {
  PersonSim* p = mpAgent ? mpAgent->mVars.mpPerson : nullptr;
  // Waits for the agent's own person alone; others told to leave may still be getting out when
  // this is done.
  return InVehicleState(p) ? kActionRunning : kActionDone;
}

// ---- MovStopVehicle ----------------------------------------------------------------------------

void MovStopVehicle::SwitchTo(const AiPlanSharedData*) {
  if (CarSim* sim = mpVars ? mpVars->mpCarSim : nullptr) {
    sim->SetThrottle(-1.0f);
    sim->SetHold(1);
  }
}

int MovStopVehicle::Update() {
  CarSim* sim = mpVars ? mpVars->mpCarSim : nullptr;
  if (!sim) return kActionDone;
  // The absolute value makes a car rolling backwards count as moving too. Only the throttle is
  // reset afterwards; the hold from SwitchTo stays on.
  if (!(std::fabs(sim->GetSpeed()) < kStillSpeed)) return kActionRunning;
  sim->SetThrottle(0.0f);
  return kActionDone;
}

// ---- CarHonkHorn -------------------------------------------------------------------------------

CarHonkHorn::CarHonkHorn(AiNpc* agent) : ActionBase(agent ? &agent->mVars : nullptr), mpAgent(agent) {}

// Done at once, even when there is no agent or vehicle to honk.
int CarHonkHorn::Update() {
  if (Vehicle* v = mpAgent ? mpAgent->mVars.mpVehicle : nullptr) v->Horn();
  return kActionDone;
}
