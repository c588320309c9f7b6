#include "player/vehicle.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Left-hand doors and seats stand on the side axis' negative side.
bool LeftHand(int i) { return i == 0 || i == 2; }

}  // namespace

Vehicle::Vehicle() { Corvanth::Math::Identity(&mMtx); }

int Vehicle::GetAvailableSeat() {
  for (int i = 0; i < kMaxSeats; ++i)
    if (!mapOccupants[i]) return i;
  return -1;
}

int Vehicle::GetOppositeDoor(int door) {
  switch (door) {
    case 0:
      return 1;
    case 1:
      return 0;
    case 2:
      return 3;
    case 3:
      return 2;
    default:
      return 1;
  }
}

int Vehicle::IsSeatTaken(int seat) const { return seat >= 0 && seat < kMaxSeats && mapOccupants[seat] ? 1 : 0; }

int Vehicle::SeatPerson(PersonSim* person, int seat) {
  if (seat < 0 || seat >= kMaxSeats || mapOccupants[seat]) return 0;
  mapOccupants[seat] = person;
  return 1;
}

void Vehicle::RemoveOccupant(PersonSim* person) {
  for (PersonSim*& p : mapOccupants)
    if (p == person) p = nullptr;
}

void Vehicle::OpenDoor(int door) {
  if (door >= 0 && door < kMaxSeats) maDoorOpen[door] = 1;
}

void Vehicle::CloseDoor(int door) {
  if (door >= 0 && door < kMaxSeats) maDoorOpen[door] = 0;
}

void Vehicle::GetDoorExitPos(int door, V_t* out) const {
  const float side = door == 0 || door == 2 ? -1.5f : 1.5f;
  out->x = mMtx.m[12] + side * mMtx.m[0];
  out->y = mMtx.m[13] + side * mMtx.m[1];
  out->z = mMtx.m[14] + side * mMtx.m[2];
}

const Vehicle::AnimSet* Vehicle::GetAnimSet() const {
  // "caridleleft" and on, "carsteer", "carsteerreverse", "caropenenterleft" and on.
  static const AnimSet car = {{50, 51}, 52, 53, {36, 37}, {40, 41}, {44, 45}, {38, 39}, {42, 43}, {46, 47}, {48, 49}};
  return &car;
}

float Vehicle::GetDoorYaw(int door) const { return LeftHand(door) ? 0.0f : kPi; }

void Vehicle::GetSeatPos(int seat, V_t* out) const {
  const float side = LeftHand(seat) ? -0.4f : 0.4f;
  const float ahead = seat < 2 ? 0.2f : -0.7f;
  for (int i = 0; i < 3; ++i) (&out->x)[i] = mMtx.m[12 + i] + side * mMtx.m[i] + ahead * mMtx.m[8 + i];
}

float Vehicle::GetSeatYaw(int) const { return kPi / 2.0f; }
