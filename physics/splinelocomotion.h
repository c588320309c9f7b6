// The non-physical mover that carries a person along a spline. Until it is built a
// person of this mode moves with the plain character-proxy locomotion.
#pragma once

class LocoMotion;
class PersonSim;

LocoMotion* CreateSplineLocoMotion(PersonSim* person, int spline);
