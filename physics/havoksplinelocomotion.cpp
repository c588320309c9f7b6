#include "physics/havoksplinelocomotion.h"

#include "physics/havoklocomotion.h"

LocoMotion* CreateHavokSplineLocoMotion(PersonSim* person, int) { return CreateHavokLocoMotion(person); }
