// The person's side of vehicles: getting in and asking to get out, the driver, and the
// driving aids zones pass on. The vehicle state itself only counts its runs until it is
// built, and leaving it gives the seat and the lock on the vehicle back.
#include <cmath>

#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havokphysics.h"
#include "player/vehicle.h"

using namespace Corvanth::Math;

namespace {

constexpr u32 kLayerPlayer = 18, kLayerAi = 19;
constexpr int kMaxDoorHits = 2;
constexpr float kMaxLeaveSpeedSq = 1.0f;
constexpr float kMinUpright = 0.95f;

}  // namespace

void PersonSim::StateVehicle() { ++mStateVehicleRuns; }

void PersonSim::ExitVehicle() {
  if (!mpVehicle) return;
  mpVehicle->RemoveOccupant(this);
  mpVehicle->Unlock();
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
