// The vehicle state. Until it is built it counts its runs, and leaving it gives the seat
// and the lock on the vehicle back.
#include "person/personsim.h"
#include "player/vehicle.h"

void PersonSim::StateVehicle() { ++mStateVehicleRuns; }

void PersonSim::ExitVehicle() {
  if (!mpVehicle) return;
  mpVehicle->RemoveOccupant(this);
  mpVehicle->Unlock();
  mpVehicle = nullptr;
}
