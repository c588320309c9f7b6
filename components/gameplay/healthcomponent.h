// Hit points of a game object ("health"): bullets, explosions, water and scripts take them
// away, a rate brings them back, and the update after the killing damage tells the object
// it died (once). Visible to scripts as "health" (methods "set" and "get").
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "objects/component.h"
#include "objects/components.h"

class ExplosionComponent;

class HealthComponent : public Component {
 public:
  static constexpr int kType = (int)0xCEDA2313;  // "health"
  static constexpr u32 kParamBytes = 68;
  static constexpr int kNumParams = 15;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyOffset = 0x462CE4F5, kAtOffset = 0;
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 12;
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 16;
  static constexpr u32 kKeyStopMsg = 0xF7BE9018, kAtStopMsg = 20;
  static constexpr u32 kKeyResetMsg = 0x9A666965, kAtResetMsg = 24;
  static constexpr u32 kKeyDamageFactor = 0xF1804584, kAtDamageFactor = 28;
  static constexpr u32 kKeyBullet = 0xBA133075, kAtBullet = 32;
  static constexpr u32 kKeyExplosion = 0x7197611C, kAtExplosion = 36;
  static constexpr u32 kKeyWater = 0xFB3314DA, kAtWater = 40;
  static constexpr u32 kKeyUnused1 = 0x6FF52890, kAtUnused1 = 44;
  static constexpr u32 kKeyUnused2 = 0x0C5936E7, kAtUnused2 = 48;
  static constexpr u32 kKeyShowBar = 0xC07FB5FE, kAtShowBar = 52;
  static constexpr u32 kKeyDeadMsg = 0x882C4FC5, kAtDeadMsg = 56;
  static constexpr u32 kKeyDirectionOffset = 0xAB9D8D21, kAtDirectionOffset = 60;
  static constexpr u32 kKeyRegenRate = 0x71702D17, kAtRegenRate = 64;
  // The render bin of the display callback.
  static constexpr u32 kBin = 11;

  // params: a block of kParamBytes to copy, or null for zeros.
  HealthComponent(int name, ComponentContainer* container, const void* params);
  // Gives up the bullet event.
  ~HealthComponent() override;

  int GetType() override { return kType; }
  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Takes the bullet event of the object's name when bullets count.
  void Init() override;
  // Regeneration, then the death message once health is gone.
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  int PersistenceSize() override { return 8; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Damage (times the damage factor) while active and alive.
  void SubHealth(float amount);
  void HitByWater(float amount);
  // The explosion's damage at this object's distance from it, when explosions count.
  void HitByExplosion(ExplosionComponent* explosion);
  // The bullet event's callback: the bullet's damage.
  static void BulletEvent(void* self, void* event);
  // Works out the display point (mDisplayPoint).
  static void RenderCallBack(HealthComponent* h);

  // The script class ("set", "get"), made on first use; let go when the game ends.
  static void DestroyNomvexClass();
  static void DSet(int nargs, int result);
  static void DGet(int nargs, int result);

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }

  s32 mActive = 0;
  f32 mHealth = 1.0f;
  V_t mPosition = {0, 0, 0};  // where explosions measure from
  u8 mParams[kParamBytes];
  V_t mDisplayPoint = {0, 0, 0};  // the last one the display callback worked out

 private:
  void Damage(float amount);
};
static_assert(HealthComponent::kType == (int)CrcLower("health"));

class HealthComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  HealthComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aHealthComponentStructDesc[HealthComponent::kNumParams];
