// The vehicle state. Until it is built it counts its runs.
#include "person/personsim.h"

void PersonSim::StateVehicle() { ++mStateVehicleRuns; }
