// Fixed bodies for tests that build level geometry in the engine's physics world.
#pragma once
#include "physics/havokphysics.h"
#include "platform/physkit/hkshape.h"

// Adds a fixed body of the shape at the place (ground layer, friction 0.5) to the engine's
// world, which holds it; the caller's reference on the shape is dropped.
inline hkRigidBody* AddFixedBody(hkShape* shape, V_t at) {
  hkRigidBody* body = HavokPhysics::CreateRigidBody(shape, &at, nullptr, HavokPhysics::GetCollisionFilter(1, 0),
                                                    hkMotion::MOTION_FIXED, 0, 0.5f, 0, 0, 0, nullptr, nullptr);
  shape->removeReference();
  HavokPhysics::GetWorld()->addEntity(body);
  body->removeReference();
  return body;
}
