// Any bytes as collision data of that size: the shape built from them (or null) sits in
// the world as a fixed body, rays are cast onto it and a box falls on it for a few steps;
// the blob is read only within its size.
#include <cstdint>
#include <cstring>
#include <vector>

#include "physics/havokphysics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool created = (HavokPhysics::Create(), true);
  (void)created;
  // The bytes in a buffer of exactly their size, so a read past it is caught.
  std::vector<uint8_t> blob(data, data + size);
  hkVector4 centre;
  hkMatrix3 inertia;
  hkShape* shape = HavokPhysics::CreateShapeFromStream(blob.empty() ? nullptr : blob.data(), &centre, &inertia,
                                                       (u32)blob.size());
  if (!shape) return 0;
  hkWorld* world = HavokPhysics::GetWorld();
  const V_t origin = {0, 0, 0};
  hkRigidBody* ground = HavokPhysics::CreateRigidBody(shape, &origin, nullptr, HavokPhysics::GetCollisionFilter(1, 0),
                                                      hkMotion::MOTION_FIXED, 0, 0.5f, 0, 0, 0, nullptr, nullptr);
  shape->removeReference();
  world->addEntity(ground);
  hkSphereShape* ball = new hkSphereShape(0.5f);
  const V_t top = {0, 3, 0};
  hkRigidBody* falling = HavokPhysics::CreateRigidBody(ball, &top, nullptr, HavokPhysics::GetCollisionFilter(5, 0),
                                                       hkMotion::MOTION_DYNAMIC, 1, 0.5f, 0, 0, 0, nullptr, nullptr);
  ball->removeReference();
  world->addEntity(falling);
  const V_t rays[][2] = {{{0, 10, 0}, {0, -10, 0}}, {{-10, 0.5f, 0}, {10, 0.5f, 0}}};
  for (const auto& r : rays) {
    float fraction;
    HavokPhysics::DoRayCast(&r[0], &r[1], 0, &fraction, nullptr, nullptr);
    HavokPhysics::RayCastHitObject hits[4];
    HavokPhysics::DoRayCastList(&r[0], &r[1], 0, hits, 4);
  }
  for (int i = 0; i < 3; ++i) HavokPhysics::Update(1.0f / 60.0f);
  world->removeEntity(falling);
  falling->removeReference();
  world->removeEntity(ground);
  ground->removeReference();
  return 0;
}
