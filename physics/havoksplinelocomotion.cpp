#include "physics/havoksplinelocomotion.h"

LocoMotion* CreateHavokSplineLocoMotion(PersonSim* person, int) { return new HavokSplineLocoMotion(person); }
