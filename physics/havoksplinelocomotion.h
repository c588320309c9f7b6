// The character proxy held to a spline. Until it is built a person of this mode moves
// with the plain character-proxy locomotion.
#pragma once

class LocoMotion;
class PersonSim;

LocoMotion* CreateHavokSplineLocoMotion(PersonSim* person, int splineId);
