// A weapon mount ("weapon"): puts a descriptor-driven firearm on a game object. The weapon is
// held at a mount offset from the container and aims 100 units along its forward axis, or at
// player 1 when so set; it fires while started by message, and after each update in which it
// fired the mount sends its fired message to its own container. Without the named "weapon"
// descriptor the mount has no weapon and does nothing.
//
// The weapon belongs to the player layer, above this one: that layer hands over what the
// mount asks of it (WeaponComponent_pWeaponCalls) when it registers the "weapon" descriptor
// type, and the player manager where player 1 stands (WeaponComponent_pPlayerPos).
//
// Saved form: the weapon's firing state, one big-endian word.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class Weapon;

struct WeaponMountCalls {
  // A weapon of the "weapon" record (owner tag 0); deleted with destroy.
  Weapon* (*create)(const void* desc);
  void (*destroy)(Weapon* weapon);
  void (*setVisualMtx)(Weapon* weapon, const Mtx_t* m);
  void (*setAimPos)(Weapon* weapon, const V_t* aim);
  int (*startFiring)(Weapon* weapon);
  void (*stopFiring)(Weapon* weapon);
  void (*update)(Weapon* weapon, float dt);
  // It fired in its last update.
  int (*shot)(const Weapon* weapon);
  // Its trigger is held.
  int (*firing)(const Weapon* weapon);
  void (*renderExtras)(Weapon* weapon);
};
// The calls, or null before the player layer handed them over (then no mount has a weapon).
extern const WeaponMountCalls* WeaponComponent_pWeaponCalls;
// Where a player stands, or null (no such player, or before the player manager exists).
extern V_t* (*WeaponComponent_pPlayerPos)(int player);

class WeaponComponent : public Component {
 public:
  static constexpr int kType = 0x6933A7E6;
  static constexpr int kWeaponDescType = 0x6933A7E6;  // the "weapon" descriptors
  static constexpr u32 kParamBytes = 52;
  static constexpr int kNumParams = 7;
  static constexpr u32 kBin = 9;
  static constexpr float kAimDistance = 100.0f;
  static constexpr float kPlayerAimHeight = 1.0f;
  enum : u32 {
    kAtMount = 0,  // position x, y, z then quaternion x, y, z, w
    kAtFiringAtReset = 28,
    kAtAimAtPlayer = 32,
    kAtStartMsg = 36,
    kAtStopMsg = 40,
    kAtWeapon = 44,  // name of the "weapon" descriptor
    kAtFiredMsg = 48,
  };

  // params: a block of kParamBytes to copy, or null for zeros.
  WeaponComponent(int name, ComponentContainer* container, const void* params);
  // Deletes the weapon.
  ~WeaponComponent() override;
  WeaponComponent(const WeaponComponent&) = delete;
  WeaponComponent& operator=(const WeaponComponent&) = delete;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Message(int msg) override;
  void Update(float dt) override;
  // Pass 0 draws the weapon's extras at once, else they are queued in bin 9; 2.
  int Render(int pass) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  static void RenderCallBack(WeaponComponent* c);
  Weapon* GetWeapon() const { return mpWeapon; }

  u32 W(u32 at) const;
  float F(u32 at) const;

  Weapon* mpWeapon = nullptr;  // owned; null without the descriptor
  Mtx_t mMountMtx;             // relative to the container
  u8 mParams[kParamBytes];

 private:
  // The weapon's matrix from the container's and the point 100 units ahead of it.
  void Place(Mtx_t* weaponMtx, V_t* ahead) const;
  // Player 1's position raised to aim at, when the mount aims at the player and one exists.
  bool PlayerAim(V_t* out) const;
};

class WeaponComponentFactory : public ComponentFactory {
 public:
  WeaponComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
