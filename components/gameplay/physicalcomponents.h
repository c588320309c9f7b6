// Physical game objects: the common base of the components that own a rigid body, the
// dynamic physical component, and the physics services the gameplay components reach through the physics layer.
//
// The physics layer lies above the object model and these components: it hands its
// services over (GameplayPhysics_SetCalls) when it starts, and they stay valid for the
// program's life. Each of them copes with there being no physics world.
//
// Main thread only.
#pragma once
#include <cmath>

#include "core/bigendian.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"
#include "platform/physkit/hkworld.h"

class IcsStr;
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

// The unit rotation of a world matrix (engine convention), its rows' scale taken out first.
Q_t GameplayPhysics_RotationOf(const Mtx_t& m);
// A placement parameter (seven big-endian words: a position, then a rotation quaternion) in
// the frame of the component's container, brought into the world (as it is without a
// container): the position, and the row of the rotation's matrix turned by the container's.
// Either output may be null.
void Gameplay_PlacementInWorld(const Component* c, const u8* placement, int row, V_t* pos, V_t* dir);
// Whether the body stands at the matrix's pose: within `limit` on each axis and each
// rotation component (q and -q being one rotation). The pose goes to the outputs.
bool GameplayPhysics_BodyAtPose(const hkRigidBody* body, const Mtx_t& m, float limit, V_t* position, Q_t* rotation);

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

// The dynamic physical component ("physicaldynamic"): a rigid body made from the object's
// collision shape once the shape is resident, in the world while wanted, either key-framed
// (the object drives the body: a door, a box being pushed) or dynamic (the body falls and
// collides, and the object follows it). Other components switch the mode (SetDynamic), and
// so do its messages, persistence and reset. A body that becomes key-framed leaves the world
// and comes back at the object's pose at the next update.
//
// A dynamic body's pose is also written into the object's own placement, so that the
// object stays where its body took it when the body stops driving it.
class PhysicalDynamicComponent : public PhysicalBaseComponent {
 public:
  static constexpr int kType = 0x0B6C8F2B;
  static constexpr u32 kParamBytes = 56;
  static constexpr int kNumParams = 14;
  static constexpr int kSaveBytes = 32;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyIsDynamic = 0xE2D160E8, kAtIsDynamic = 4;
  static constexpr u32 kKeyAsleep = 0xD400088D, kAtAsleep = 8;
  static constexpr u32 kKeyCreateMsg = 0x750F694A, kAtCreateMsg = 12;
  static constexpr u32 kKeyDestroyMsg = 0xA3911CA7, kAtDestroyMsg = 16;
  static constexpr u32 kKeyDynamicMsg = 0x88FE0911, kAtDynamicMsg = 20;
  static constexpr u32 kKeyKeyFramedMsg = 0xBA8D99D8, kAtKeyFramedMsg = 24;
  static constexpr u32 kKeyShapeName = 0x40BA79C2, kAtShapeName = 28;
  static constexpr u32 kKeyCollisionLayer = 0x39931633, kAtCollisionLayer = 32;
  static constexpr u32 kKeyMass = 0x6C035B66, kAtMass = 36;
  static constexpr u32 kKeyFriction = 0x120C180B, kAtFriction = 40;
  static constexpr u32 kKeyRestitution = 0x4FA8209D, kAtRestitution = 44;
  static constexpr u32 kKeyLinearDamping = 0x67A5E7AA, kAtLinearDamping = 48;
  static constexpr u32 kKeyAngularDamping = 0x5017B8A0, kAtAngularDamping = 52;

  // Flags.
  static constexpr u32 kDynamic = 0x1;
  static constexpr u32 kInWorld = 0x2;
  static constexpr u32 kWanted = 0x4;
  static constexpr u32 kReplace = 0x8;      // take the object's pose before the next insertion
  static constexpr u32 kMoved = 0x10;       // the key-framed body was driven last update
  static constexpr u32 kSavedPose = 0x20;   // the object stands at a loaded pose until the body exists
  static constexpr u32 kActionAdded = 0x40;

  // A key-framed body this close to its object (per axis and per quaternion component) is
  // at rest; key-frame steps are at least kMinKeyFrameStep seconds.
  static constexpr float kRestLimit = 0.01f;
  static constexpr float kMinKeyFrameStep = 0.02f;

  // params: a block of kParamBytes to copy, or null for zeros.
  explicit PhysicalDynamicComponent(int name = 0, ComponentContainer* container = nullptr,
                                    const void* params = nullptr);
  // Occlusion back on; the action, the body and the shape let go.
  ~PhysicalDynamicComponent() override;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Asks for the collision shape (the rom instance's when the parameter is 0).
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  // The body at the object's world pose at once.
  void Beam(const Mtx_t* m) override;
  int PersistenceSize() override { return kSaveBytes; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  hkRigidBody* GetRigidBody() const override { return mpBody; }

  // Nothing when the mode stays; else the mode, the object's occlusion and the body's
  // motion type follow. A body in the world that becomes key-framed leaves it.
  void SetDynamic(int dynamic);
  // The body should be in (out of) the world; the next update does it.
  void CreatePhysical() { mFlags |= kWanted; }
  void DestroyPhysical() { mFlags &= ~kWanted; }
  // Holds the action (one reference, the caller's) and puts it in the world; nothing when
  // one is held already. RemoveAction takes it out and lets it go.
  void AddAction(hkAction* action);
  void RemoveAction();

  bool Is(u32 flag) const { return (mFlags & flag) != 0; }
  bool IsDynamic() const { return Is(kDynamic); }
  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }

  u8 mParams[kParamBytes];
  hkRigidBody* mpBody = nullptr;
  hkAction* mpAction = nullptr;
  IcsStr* mpShape = nullptr;
  u32 mFlags = 0;

 private:
  void CreateBody();
  // Into the world: the action (when held and not added), then the body.
  void Insert(hkWorld* world);
  // Out of the world: the action, then the body.
  void TakeOut();
  // The body at the object's world pose.
  void PlaceBody();
  // Both velocities zero, the body woken.
  void StopBody();
};

class PhysicalDynamicComponentFactory : public ComponentFactory {
 public:
  PhysicalDynamicComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  int GetPriority() override { return 10; }
};

extern ComponentStructDescEntry aPhysicalDynamicComponentStructDesc[PhysicalDynamicComponent::kNumParams];
