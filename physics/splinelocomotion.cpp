#include "physics/splinelocomotion.h"

#include "physics/havoklocomotion.h"

LocoMotion* CreateSplineLocoMotion(PersonSim* person, int) { return CreateHavokLocoMotion(person); }
