#include "player/vehicle.h"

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
