// Explosions ("explosion"): on its message the object blows up. For a fifth of a second the
// object's trigger sphere carries the explosion bit, so persons inside take damage by their
// distance; at the blast every physical object in the sphere with a health component is
// hurt, dynamic bodies are pushed away (less the farther they are) and a scorch decal is
// left on the ground below. The damage at a distance is one formula (CalcExplosionDamage),
// which persons and health components use too.
//
// The object needs a trigger component (its sphere is the blast's outer radius); without
// one the explosion says so at Init and never goes off.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "objects/component.h"
#include "objects/components.h"
#include "platform/physkit/hkcharacter.h"

class ExplosionComponent;

// Hands every body the blast's sphere touches to the explosion, each body once.
class DynamicPusherCollector : public hkCdPointCollector {
 public:
  static constexpr int kMaxBodies = 64;
  explicit DynamicPusherCollector(ExplosionComponent* explosion) : mpExplosion(explosion) {}
  void addCdPoint(const hkRootCdPoint& point) override;

  ExplosionComponent* mpExplosion;
  const hkRigidBody* mapSeen[kMaxBodies];
  int mNumSeen = 0;
};

class ExplosionComponent : public Component {
 public:
  static constexpr int kType = 0x7197611C;  // "explosion"
  static constexpr u32 kParamBytes = 24;
  static constexpr int kNumParams = 6;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyPushObjects = 0xACDFFEF5, kAtPushObjects = 4;
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 8;
  static constexpr u32 kKeyDamage = 0x11C8546C, kAtDamage = 12;
  static constexpr u32 kKeyFullDamageRadius = 0x7406D208, kAtFullDamageRadius = 16;
  static constexpr u32 kKeyDecalTexture = 0x9884E60E, kAtDecalTexture = 20;

  // The trigger's explosion bit, how long the trigger stays on, the push at the centre
  // (its length and its upward part), the scorch ray's length and the decal's size.
  static constexpr u32 kTriggerBit = 0x2;
  static constexpr float kDuration = 0.2f;
  static constexpr float kPush = 5.0f, kPushUp = 2.0f;
  static constexpr float kDecalRay = 2.0f, kDecalSize = 1.5f;
  // Collision filter words of the blast's sphere ("layer_debris") and the scorch ray
  // ("layer_explosion"), and the properties of bodies the blast never pushes.
  static constexpr u32 kSphereFilter = 9, kRayFilter = 46;
  static constexpr u32 kPropNoPush = 0x6AE0E3B1, kPropFumes = 0x836D8BD9;

  ExplosionComponent() { ComponentFactory::CopyParams(mParams, nullptr, kParamBytes); }
  // params: a block of kParamBytes to copy, or null for zeros.
  ExplosionComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Finds the trigger and marks it with the explosion bit.
  void Init() override;
  // Counts the time down; the trigger goes off when it is up.
  void Update(float dt) override;
  void Message(int msg) override;
  // Goes off when isactive is set.
  void PersistenceReset() override;

  // The blast: trigger on, bodies hurt and pushed, scorch decal.
  void SetOff();
  // The damage at a squared distance from the centre: damage up to fulldamageradius, none
  // from the trigger's radius on, linear in the squared distance between; 0.0 while the
  // explosion is not going on.
  float CalcExplosionDamage(float squaredDistance) const;
  // The trigger sphere's radius (0 without a trigger).
  float GetTriggerRadius() const;
  // The damage at the centre.
  float GetDamage() const { return ParamF(kAtDamage); }
  // What the blast does to one body in the sphere.
  void HitBody(hkRigidBody* body);

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }

  u8 mParams[kParamBytes];
  Component* mpTrigger = nullptr;  // the object's trigger component (not owned)
  s32 mActive = 0;
  f32 mTimeLeft = 0.0f;
};
static_assert(ExplosionComponent::kType == (int)CrcLower("explosion"));

class ExplosionComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  ExplosionComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aExplosionComponentStructDesc[ExplosionComponent::kNumParams];
