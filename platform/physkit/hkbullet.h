// Conversions between the kit's types and the simulation's, and what the kit's files
// share about the simulation's objects. Only the kit's own files include this.
#pragma once
#include <btBulletDynamicsCommon.h>

#include "platform/os/consolemem.h"
#include "platform/physkit/hkworld.h"

namespace hkbt {

inline btVector3 V(const hkVector4& v) { return btVector3(v.x, v.y, v.z); }
inline hkVector4 V(const btVector3& v) { return hkVector4{v.x(), v.y(), v.z(), 0.0f}; }
// The kit's quaternion and the simulation's store the same rotation the same way.
inline btQuaternion Q(const hkQuaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline hkQuaternion Q(const btQuaternion& q) { return hkQuaternion{q.x(), q.y(), q.z(), q.w()}; }
inline hkMatrix3 M(const btMatrix3x3& m) {
  hkMatrix3 r;
  for (int c = 0; c < 3; ++c) r.col[c] = hkVector4{m[0][c], m[1][c], m[2][c], 0.0f};
  return r;
}
// A normalised quaternion; the identity for a zero one.
inline btQuaternion Unit(const hkQuaternion& q) {
  btQuaternion b = Q(q);
  const btScalar len = b.length();
  return len > 0 ? b / len : btQuaternion::getIdentity();
}

// What a simulation object stands for (its user index).
enum ObjectKind { kEntity = 1, kAabbPhantom = 2, kSensor = 3, kShapePhantom = 4 };

inline hkCollidable* Collidable(const btCollisionObject* o) { return static_cast<hkCollidable*>(o->getUserPointer()); }
inline int Kind(const btCollisionObject* o) { return o->getUserIndex(); }
inline bool IsPhantomKind(int kind) { return kind == kAabbPhantom || kind == kShapePhantom; }

// Whether the object is in a simulation (has a broadphase entry).
inline bool InSimulation(const btCollisionObject* o) { return o && o->getBroadphaseHandle() != nullptr; }

// The world's simulation.
btCollisionWorld* Simulation(const hkWorld* world);

// Calls into the simulation allocate outside the game's heaps.
typedef ConsoleMem::HostAllocScope HostScope;

}  // namespace hkbt
