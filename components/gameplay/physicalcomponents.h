// Physical game objects: the common base of the components that own a rigid body, the
// dynamic physical component (so far what the other components and persons ask of it),
// and the physics services the gameplay components reach through the physics layer.
//
// The physics layer lies above the object model and these components: it hands its
// services over (GameplayPhysics_SetCalls) when it starts, and they stay valid for the
// program's life. Each of them copes with there being no physics world.
//
// Main thread only.
#pragma once
#include <cmath>

#include "core/qornmath.h"
#include "objects/component.h"
#include "platform/physkit/hkworld.h"

class SurfacePropertiesComponent;
class PhysicalBaseComponent;

struct GameplayPhysicsCalls {
  hkWorld* (*getWorld)();
  // The layer whose name has this name key (0 when none has), and the name key of a layer.
  u32 (*crc32ToCollisionLayer)(u32 crc);
  u32 (*collisionLayerToCrc32)(u32 layer);
  // A body with one reference, not in the world; rotation in the engine's convention.
  hkRigidBody* (*createRigidBody)(hkShape* shape, const V_t* position, const Q_t* rotation, u32 filterInfo,
                                  hkMotion::MotionType motion, float mass, float friction, float restitution,
                                  float linearDamping, float angularDamping, const V_t* inertiaDiagonal,
                                  const V_t* centreOfMass);
  // The engine's tags on kit objects.
  void (*setObjectName)(hkWorldObject* object, int nameCrc);
  int (*getObjectName)(const hkWorldObject* object);
  void (*setObjectComponent)(hkWorldObject* object, const PhysicalBaseComponent* component);
  PhysicalBaseComponent* (*getObjectComponent)(const hkWorldObject* object);
  void (*setObjectSurfaceComponent)(hkWorldObject* object, const SurfacePropertiesComponent* surface);
  SurfacePropertiesComponent* (*getObjectSurfaceComponent)(const hkWorldObject* object);
  // The closest hit of the ray on a rigid body: 1 with the outputs given, else 0.
  int (*rayCast)(const V_t* from, const V_t* to, u32 filterInfo, float* fraction, V_t* normal, hkRigidBody** body);
  // Bullet events of an object name or layer name key.
  void* (*registerBulletEvent)(int id, void (*callback)(void* user, void* data), void* user);
  void (*unregisterBulletEvent)(int id, void (*callback)(void* user, void* data));
  // The damage a bullet event's record carries.
  float (*bulletEventDamage)(const void* data);
  // A trigger component's sphere: on, off, its radius, and bits ORed into its mask (and
  // brought into the broadphase's copy).
  void (*triggerTurnOn)(Component* trigger);
  void (*triggerTurnOff)(Component* trigger);
  float (*triggerRadius)(const Component* trigger);
  void (*triggerAddMask)(Component* trigger, u32 bits);
};

// The services, or null before the physics layer handed them over.
const GameplayPhysicsCalls* GameplayPhysics();
void GameplayPhysics_SetCalls(const GameplayPhysicsCalls* calls);

// The type key of the trigger component ("trigger").
constexpr int kGameplayTriggerType = 0x1A6B0F5D;
// Marks every trigger of the container with the capability bits of what a component offers
// (ORed into each mask and brought into the broadphase's copy) and answers the first;
// null, with a console line naming the component and the object, when the container has
// no trigger.
Component* GameplayPhysics_MarkTrigger(Component* offering, const char* what, u32 bits);

// The engine's vectors and the kit's (w 0).
inline V_t ToV(const hkVector4& v) { return V_t{v.x, v.y, v.z}; }
inline hkVector4 ToHk(const V_t& v) { return hkVector4{v.x, v.y, v.z, 0.0f}; }
// The kit's rotation of an engine quaternion: the conjugate of the normalised quaternion
// (the kit turns the other way); a zero quaternion gives the identity.
inline hkQuaternion ToHkRotation(const Q_t& q) {
  const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(len > 0.0f)) return hkQuaternion::identity();
  return hkQuaternion{-q.x / len, -q.y / len, -q.z / len, q.w / len};
}
// The engine's quaternion of a kit rotation (x, y and z negated back).
inline Q_t FromHkRotation(const hkQuaternion& q) { return Q_t{-q.x, -q.y, -q.z, q.w}; }

class PhysicalBaseComponent : public Component {
 public:
  // The body, null until it exists.
  virtual hkRigidBody* GetRigidBody() const { return nullptr; }
};

// The dynamic physical component: so far its body (which its owner sets) and a record of
// the last switch to or from dynamic motion.
class PhysicalDynamicComponent : public PhysicalBaseComponent {
 public:
  static constexpr int kType = 0x0B6C8F2B;
  int GetType() override { return kType; }
  hkRigidBody* GetRigidBody() const override { return mpBody; }
  // Records the request (the motion type does not change yet).
  void SetDynamic(int on) {
    mDynamic = on;
    mDynamicAsked = 1;
  }

  hkRigidBody* mpBody = nullptr;
  s32 mDynamic = 0;       // the last value asked for
  s32 mDynamicAsked = 0;  // SetDynamic was called
};
