// Swinging on ropes. So far only the steering's entry: the push is kept for the rope.
#include "person/personsim.h"

void PersonSim::UpdateSwingVelocity(V_t* push) { mSwingPush = *push; }
