// The person's side of vehicles: getting in and asking to get out, the vehicle state that
// carries the person in through the door, seats it (driving or riding) and carries it out
// again, the driver, and the driving aids zones pass on.
#include <algorithm>
#include <cmath>

#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "person/personsim.h"
#include "person/psimangles.h"
#include "person/personsimdesc.h"
#include "physics/havokphysics.h"
#include "player/vehicle.h"

using namespace Corvanth::Math;

namespace {

constexpr u32 kLayerPlayer = 18, kLayerAi = 19;
constexpr int kMaxDoorHits = 2;
constexpr float kMaxLeaveSpeedSq = 1.0f;
constexpr float kMinUpright = 0.95f;
constexpr u32 kCauseSilent = 0x3BAC798C;  // dies without animation or scream
constexpr float kMaxDoorDistance = 2.0f;   // a computer-driven person gives up getting in beyond it
constexpr float kDoorPull = 10.0f, kDoorTurn = 5.0f;
constexpr float kStillSpeed = 0.2f;  // slower wanted movement closes the door behind

// Phases of the vehicle state; the waiting phases (one more) wait for the animation's start.
enum {
  kOpenOutside = 0,
  kToDoor = 2,
  kGetIn = 100,
  kRequestGetIn = 200,
  kGettingIn = 202,
  kCloseInside = 300,
  kClosingInside = 302,
  kSeat = 400,
  kChangingSeat = 402,
  kSeated = 1000,
  kOpenInside = 2000,
  kOpeningInside = 2002,
  kGetOut = 2100,
  kGettingOut = 2102,
  kCloseOutside = 2200,
  kClosingOutside = 2202,
  kGotOut = 2300,
};

// Doors and seats 0 and 2 use the left-hand move of a pair.
int Hand(int i) { return i == 0 || i == 2 ? 0 : 1; }
bool Has(const int pair[2]) { return pair[0] || pair[1]; }

}  // namespace

void PersonSim::VehicleAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mVehicleSubState;
  p->mVehicleAnimLength = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}

void PersonSim::EnterVehicle() {
  if (mpLocoMotion) {
    mpLocoMotion->SetPhysicalInternal(0);
    mpLocoMotion->ClearVelocity();
  }
  mVehicleSeated = 0;
  mLean = 0.0f;
  mVehicleAngle = 0.0f;
  mVehicleExit = 0;
  mVehicleSubState = mVehicleInside ? kSeated : kOpenOutside;
}

void PersonSim::StateVehicle() {
  Vehicle* v = mpVehicle;
  if (!v) {
    mRequestedState = kStateIdle;  // nothing to sit in
    return;
  }
  mVehicleTime += mDt;
  const Vehicle::AnimSet& set = *v->GetAnimSet();
  V_t doorPos, doorSeatPos, seatPos;
  v->GetDoorPos(mVehicleDoor, &doorPos);
  const int doorSeat = v->GetDoorSeat(mVehicleDoor);
  v->GetSeatPos(doorSeat, &doorSeatPos);
  v->GetSeatPos(mVehicleSeat, &seatPos);
  const float doorYaw = v->GetDoorYaw(mVehicleDoor), doorSeatYaw = v->GetSeatYaw(doorSeat);
  const int hand = Hand(mVehicleDoor);
  const bool doorThere = v->IsDoorPresent(mVehicleDoor) != 0;
  const bool doorOpen = doorThere && v->IsDoorOpen(mVehicleDoor);

  // A phase's move: taken when the body starts it (a key of 0 is no move).
  auto request = [this](int move) {
    if (!move || !PlayAnim(move, 0.0f, VehicleAnimCB, this)) return false;
    mVehicleTime = 0.0f;
    return true;
  };
  // From one point and yaw to another over the animation; true at its end.
  auto follow = [this](const V_t& from, const V_t& to, float fromYaw, float toYaw) {
    const float t = mVehicleAnimLength > 0.0f ? std::min(mVehicleTime / mVehicleAnimLength, 1.0f) : 1.0f;
    mPos = Add(from, Scale(Sub(to, from), t));
    mVehicleAngle = fromYaw + psim::AngleDiff(toYaw, fromYaw) * t;
    return mVehicleTime >= mVehicleAnimLength;
  };
  auto sit = [this](const V_t& at, float yaw) {
    mPos = at;
    mVehicleAngle = yaw;
  };
  auto doorEvent = [this]() {
    return mpCharacter && (mpCharacter->GetNotesMainAnim() | mpCharacter->GetNotesMaskAnim()) != 0;
  };
  // A computer-driven person whose door is too far from its seat gives up.
  auto tooFar = [&]() {
    if (!Is(PSF_PLAYER) && Length(Sub(mVehicleDoorPos, doorSeatPos)) > kMaxDoorDistance) mRequestedState = kStateIdle;
  };
  auto seatedOrOut = [this]() { mVehicleSubState = mVehicleExit ? kOpenInside : kSeated; };

  switch (mVehicleSubState) {
    case 1:
    case 101:
    case 201:
    case 301:
    case 401:
    case 2001:
    case 2101:
    case 2201:
      break;  // waiting for the animation to start
    case kToDoor:
      tooFar();
      mPos = Add(mPos, Scale(Sub(mVehicleDoorPos, mPos), kDoorPull * mDt));
      mVehicleAngle += psim::AngleDiff(doorYaw, mVehicleAngle) * kDoorTurn * mDt;
      if (doorEvent()) v->OpenDoor(mVehicleDoor);
      if (mVehicleTime >= mVehicleAnimLength) mVehicleSubState = kGetIn;
      break;
    case kGetIn:
      mVehicleSubState = kRequestGetIn;
      break;
    case kRequestGetIn:
      mVehicleSubState = request(set.getIn[hand]) ? kRequestGetIn + 1 : kCloseInside;
      break;
    case kGettingIn:
      tooFar();
      if (follow(doorPos, doorSeatPos, doorYaw, doorSeatYaw)) mVehicleSubState = kCloseInside;
      break;
    case kCloseInside:
      // A move the body does not take goes on as if there were none.
      mVehicleSubState = kSeat;
      if (Has(set.closeInside) && !Is(PSF_HOLDDOOR) && doorOpen && request(set.closeInside[hand]))
        mVehicleSubState = kCloseInside + 1;
      break;
    case kClosingInside:
      sit(doorSeatPos, doorSeatYaw);
      if (doorEvent()) v->CloseDoor(mVehicleDoor);
      if (mVehicleTime >= mVehicleAnimLength) mVehicleSubState = kSeat;
      break;
    case kSeat:
      if (mVehicleSeat == mVehicleDoor) {
        seatedOrOut();
      } else if (Has(set.changeSeat)) {
        if (request(set.changeSeat[Hand(mVehicleSeat)]))
          mVehicleSubState = kSeat + 1;
        else
          seatedOrOut();  // asked again on the next pass
      } else {
        mVehicleDoor = mVehicleSeat;
        seatedOrOut();
      }
      break;
    case kChangingSeat:
      if (follow(doorSeatPos, seatPos, doorSeatYaw, v->GetSeatYaw(mVehicleSeat))) {
        mVehicleDoor = mVehicleSeat;
        seatedOrOut();
      }
      break;
    case kSeated:
      sit(doorSeatPos, doorSeatYaw);
      mVehicleSeated = 1;
      if (v->GetDriverSeat() == mVehicleDoor) {
        const int steer = v->IsReversing() ? set.steerReverse : set.steer;
        if (steer) PlayAnim(steer, 0.0f, nullptr, nullptr);
        if (mpCharacter)
          mpCharacter->mfHoldTime = std::min(std::max(0.5f * v->GetSteering() + 0.5f, 0.0f), 0.999f);
      } else {
        if (set.idle[hand]) PlayAnim(set.idle[hand], 0.0f, nullptr, nullptr);
      }
      if (doorOpen && !Is(PSF_HOLDDOOR)) mVehicleSubState = kCloseInside;
      // Asked out of a vehicle that does not stand yet (an airplane at its rail's end above
      // the ground), the person stays seated while it comes down.
      if (mVehicleExit && !v->IsGrounded()) {
        v->AskToLand();
      } else if (mVehicleExit) {
        mVehicleSeated = 0;
        mVehicleSubState = kSeat;
      }
      break;
    case kOpenInside:
      mVehicleSubState = kGetOut;
      if (Has(set.openInside) && doorThere && request(set.openInside[hand])) mVehicleSubState = kOpenInside + 1;
      break;
    case kOpeningInside:
      sit(doorSeatPos, doorSeatYaw);
      if (doorEvent()) v->OpenDoor(mVehicleDoor);
      if (mVehicleTime >= mVehicleAnimLength) mVehicleSubState = kGetOut;
      break;
    case kGetOut:
      // Out to the door's exit point, the one the way out was checked to (for a car the door
      // point itself; an airplane is climbed into beside its cockpit and left beyond its wing).
      v->GetDoorExitPos(mVehicleDoor, &mVehicleDoorPos);
      if (request(set.getOut[hand])) {
        mVehicleSubState = kGetOut + 1;
      } else {
        // Nothing shows the way out: the person steps out at once.
        sit(mVehicleDoorPos, doorYaw);
        mVehicleSubState = kCloseOutside;
      }
      break;
    case kGettingOut:
      if (follow(doorSeatPos, mVehicleDoorPos, doorSeatYaw, doorYaw)) {
        if (!IsInAir())
          mVehicleSubState = kCloseOutside;
        else
          mRequestedState = kStateAir;
      }
      break;
    case kCloseOutside:
      mVehicleSubState = kGotOut;
      if (Has(set.closeOutside) && Length(mMoveVel) < kStillSpeed && doorThere && request(set.closeOutside[hand]))
        mVehicleSubState = kCloseOutside + 1;
      break;
    case kClosingOutside:
      sit(mVehicleDoorPos, doorYaw);
      if (doorEvent()) v->CloseDoor(mVehicleDoor);
      if (mVehicleTime >= mVehicleAnimLength) mVehicleSubState = kGotOut;
      break;
    case kGotOut:
      // Out at the door's exit point, at the height of the vehicle's frame: on its feet the
      // person is put down on the ground under it.
      if (IsInAir()) {
        mRequestedState = kStateAir;
      } else {
        SettleOnGround();
        mRequestedState = kStateIdle;
      }
      break;
    default:  // 0 and any phase not listed: to the door
      mVehicleDoorPos = doorPos;
      mVehicleSubState = kGetIn;
      if (Has(set.openOutside) && doorThere && !doorOpen && request(set.openOutside[hand])) mVehicleSubState = 1;
      break;
  }

  if (v->IsWrecked()) {
    mRequestedState = -1;
    mDeathCause = kCauseSilent;
  }
  mLean = 0.0f;
}

void PersonSim::ExitVehicle() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  mVehicleSubState = 0;
  if (!mpVehicle) return;
  mpVehicle->Unlock();
  mpVehicle->RemoveOccupant(this);
  mpVehicle = nullptr;
}

int PersonSim::GetIntoVehicle(Vehicle* vehicle, int door, int seat) {
  if (!vehicle || door < 0 || seat < 0 || seat >= Vehicle::kMaxSeats) return 0;
  // Front seats through the front doors, rear seats through the rear doors.
  const bool front = seat < 2;
  if (front && (door == 2 || door == 3)) return 0;
  if (!front && (door == 0 || door == 1)) return 0;
  if (mState == kStateVehicle || mState == kStateDead) return 0;
  if (vehicle->IsDoorTaken(door) || vehicle->IsSeatTaken(seat)) return 0;
  ExitState();
  vehicle->Lock();
  vehicle->SeatPerson(this, seat);
  mpVehicle = vehicle;
  mVehicleDoor = door;
  mVehicleSeat = seat;
  mVehicleSeated = 0;
  mVehicleExit = 0;
  mVehicleInside = 0;
  EnterState(kStateVehicle);
  return 1;
}

int PersonSim::LeaveVehicle(int door) {
  if (mState != kStateVehicle || !mVehicleSeated || !mpVehicle) return 0;
  if (LengthSq(*mpVehicle->GetVelocity()) >= kMaxLeaveSpeedSq) return 0;
  if (!(std::fabs(mpVehicle->GetMatrix()->m[5]) > kMinUpright)) return 0;  // the up axis' height
  if (door == -1) door = mVehicleDoor;
  // The way from the seat to the door's exit point, raised to the middle of the proxy,
  // must be clear of everything but the vehicle itself.
  const float raise = mpDesc->objectProxyradius;
  const V_t from = Add(mPos, Vec(0, raise, 0));
  const u32 filter = HavokPhysics::GetCollisionFilter(Is(PSF_PLAYER) ? kLayerPlayer : kLayerAi, 0);
  auto free = [&](int d) {
    V_t to;
    mpVehicle->GetDoorExitPos(d, &to);
    to.y += raise;
    HavokPhysics::RayCastHitObject hits[kMaxDoorHits];
    const int n = HavokPhysics::DoRayCastList(&from, &to, filter, hits, kMaxDoorHits);
    for (int i = 0; i < n; ++i)
      if (hits[i].mpBody != mpVehicle->GetRigidBody()) return false;
    return true;
  };
  for (int d : {door, Vehicle::GetOppositeDoor(door)}) {
    if (!free(d)) continue;
    mVehicleSeat = d;  // each door has its seat behind it: the person moves there first
    mVehicleExit = 1;
    return 1;
  }
  return 0;
}

void PersonSim::SetCarStabilizer(float a, float b) {
  if (mState == kStateVehicle && mpVehicle) mpVehicle->SetStabilizer(a, b);
}

void PersonSim::SetCarMaxSpeed(float speed) {
  if (mState == kStateVehicle && mpVehicle) mpVehicle->SetMaxSpeed(speed);
}
