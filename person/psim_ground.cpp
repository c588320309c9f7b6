// The ground under the person, the containers that ride on it and its drawing. So far the
// ground is the height of the feet and the containers stay where they were made.
#include "person/personsim.h"

hkRigidBody* PersonSim::DoRayCast(int) {
  mGroundHeight = mPos.y;
  return nullptr;
}

void PersonSim::MakeFootprint(int) {}

void PersonSim::UpdateContainers(const Mtx_t*) {}
