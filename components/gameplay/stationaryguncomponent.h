// A stationary gun ("stationarygun"): a turret of three objects. Its own object has an
// animator whose animation turns the gun left and right (yaw); the first child with an
// animator is the barrel, whose animation tilts it up and down (pitch); the barrel's first
// child with a weapon mount carries the weapon. The gun turns the two animations, as times
// from 0 to 1, towards aim targets: by an operator's aiming input, towards a target point, or
// scanning back and forth; and it starts and stops the weapon by messages to the barrel.
//
// Yaw time 0 is the rest direction and wraps at 1; pitch time 0.5 is level, and a pitch
// angle a is the time 0.5 + 0.5 a / (pi / 4).
//
// The animators belong to the animation layer (AnimationControlComponent_AnimatorCalls), and
// the cut-scene player says when weapons are disabled (StationaryGunComponent_pWeaponsDisabled).
// A gun missing an animator or the weapon's object does nothing. It keeps no saved state.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class Weapon;

// The game flow's answer whether a running in-game cut-scene disables weapons (null: never).
extern int (*StationaryGunComponent_pWeaponsDisabled)();

class StationaryGunComponent : public Component {
 public:
  static constexpr int kType = (int)0x802BAE06;
  static constexpr int kAnimatorType = 0x60BF9208;
  static constexpr u32 kParamBytes = 72;
  static constexpr int kNumParams = 10;
  enum Mode { kIdle = 0, kAiming = 1, kTargeting = 2, kScanning = 3 };
  enum : u32 {
    kAtOperator = 0,  // position x, y, z then quaternion x, y, z, w
    kAtEnter = 28,    // three floats
    kAtYawLimit = 40,
    kAtPitchLow = 44,
    kAtPitchHigh = 48,
    kAtYawSpeed = 52,
    kAtPitchSpeed = 56,
    kAtFollowRate = 60,
    kAtStartFiringMsg = 64,
    kAtStopFiringMsg = 68,
  };

  // params: a block of kParamBytes to copy, or null for zeros.
  StationaryGunComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Update(float dt) override;

  // An operator takes the gun: 1 when it was idle (aiming by input from now on).
  int StartInteract();
  void StopInteract() { mMode = kIdle; }
  // Where the operator stands and where one enters, in the world.
  void GetInteractPos(V_t* out) const;
  void GetInteractEnterPos(V_t* out) const;
  // The operator's facing in the world, atan2(z, x) of the forward axis.
  float GetInteractAngle() const;
  void SetAiming(float yawInput, float pitchInput);
  void SetTarget(const V_t* point);
  // Scans over range (radians) at rate (a yaw input), unless already scanning.
  void SetScan(float range, float rate);
  void Reset();
  void StartFiring();
  void StopFiring();
  void Lock();
  void Unlock();

  u32 W(u32 at) const;
  float F(u32 at) const;

  u8 mParams[kParamBytes];
  Component* mpYawAnimator = nullptr;
  ComponentContainer* mpBarrel = nullptr;
  Component* mpPitchAnimator = nullptr;
  ComponentContainer* mpWeaponContainer = nullptr;
  Weapon* mpWeapon = nullptr;
  int mLockCount = 0;
  int mMode = kIdle;
  float mYaw = 0.0f;
  float mPitch = 0.5f;
  float mTargetYaw = 0.0f;
  float mTargetPitch = 0.5f;
  float mYawInput = 0.0f;
  float mPitchInput = 0.0f;
  V_t mTargetPoint = {0, 0, 0};
  float mScanLimit = 0.0f;
  float mScanRate = 0.0f;

 private:
  // Finds the animators and the weapon's object: 1 when all are there.
  int FindParts();
  void InputsTowardsTarget();
  void Steer(float dt);
  void Follow(float dt);
};

class StationaryGunComponentFactory : public ComponentFactory {
 public:
  StationaryGunComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
