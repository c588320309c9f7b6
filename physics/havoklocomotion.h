// The character-proxy locomotion: a person is a character proxy on a shape phantom (a
// capsule standing on the feet, or a sphere), or in rigid-body mode a floating body
// moved only by its velocity. Persons other than the player's integrate their proxies
// once every fourth physics step with the sum of the velocities asked for, and follow
// the proxy with a smoothed position so they still move every frame.
#pragma once
#include "physics/locomotion.h"
#include "platform/physkit/hkcharacter.h"

class PersonCollisionListener;
class PersonProxyInteractionListener;
class PersonSim;

// After each step: integrates the proxy every (period + 1)th step with the sum of the
// steps' velocities and smooths the position the person reads. The velocity the person
// reads back is the one it asked for in the last step, less a step's share of what the
// proxy's surroundings took from the sum at its last move (in between, only as much as
// goes into the surface that took it).
class PersonProxyPostCollideListener : public hkWorldPostCollideListener {
 public:
  PersonProxyPostCollideListener(hkCharacterProxy* proxy, int period);
  void postCollideCallback(hkWorld* world, const hkStepInfo& stepInfo) override;

  hkCharacterProxy* mpProxy;
  int mCounter;
  int mPeriod;
  V_t mSmoothedPos;
  V_t mAccumVel = {0, 0, 0};
  int mAccumSteps = 0;  // the steps summed in mAccumVel
  V_t mTaken = {0, 0, 0};  // a step's share of what the last move's surroundings took
  V_t mWantedVel = {0, 0, 0};  // written by CalcNewPosition
  V_t mOutputVel = {0, 0, 0};
};

class HavokLocoMotion : public LocoMotion {
 public:
  static constexpr u32 kPhysicalAllowed = 1;  // flags bit 0
  static constexpr u32 kLayerPlayer = 18, kLayerAi = 19;
  static constexpr int kPlayerPeriod = 0, kPeriod = 3;
  static constexpr float kKeepDistance = 0.01f;  // the proxy stays this far off what it touches

  explicit HavokLocoMotion(PersonSim* person);
  ~HavokLocoMotion() override;

  int GetMotionType() override { return 0; }
  void InitPhysical(int physical) override;
  void SetPhysicalInternal(int on) override;
  void ProcessPhysicalStateChange() override;
  hkRigidBody* GetRigidBody() override { return mpBody; }
  hkShapePhantom* GetPhantomShape() override { return mpPhantom; }
  int SetCrouch(int crouch) override;
  V_t* GetDirection() override;
  void SetPosition(V_t* position) override;
  V_t* GetVelocity() override { return &mVel; }
  void SetVelocity(V_t* v) override { mVel = *v; }
  void SetVelChange(V_t* v) override { mVelChange = *v; }
  void ClearVelocity() override { mVel = {0, 0, 0}; }
  void IncrVelocity(const V_t* v) override;
  void IncrVelChange(const V_t* v) override;
  void CalcIdleAcc() override;
  void CalcClimbIdleAcc() override;
  void CalcMoveAcc(const V_t* wanted) override;
  void CalcAirAcc(const V_t* wanted) override;
  void UpdateMotion(float dt) override;
  void CalcNewPosition(float dt) override;
  int IsInAir(float minTime, float minHeight) override;
  int IsHitGround() override;
  void CheckSupport(float dt) override;
  void Beam(V_t* position) override;
  void Freeze() override;
  int SwapPhantomShape(hkShape* shape, const hkVector4& position) override;
  void RotatePhantomShape(const hkRotation& rotation, const hkVector4& position) override;

  PersonSim* mpPerson;
  u32 mFlags = 0;
  V_t mVel = {0, 0, 0};
  V_t mVelChange = {0, 0, 0};
  int mPeriod;
  float mUnsupportedTime = 0.0f;
  hkRigidBody* mpBody = nullptr;
  PersonCollisionListener* mpCollisionListener = nullptr;
  hkCachingShapePhantom* mpPhantom = nullptr;
  hkCharacterProxy* mpProxy = nullptr;
  PersonProxyPostCollideListener* mpPostCollide = nullptr;
  PersonProxyInteractionListener* mpInteraction = nullptr;

 protected:
  // Hands the velocity to the body or the proxy while physical (and not swinging), else
  // moves the person by it.
  void HandOn(const V_t& v, float dt);
  // The shape InitPhysical stands the person in: MakeShape(false) here.
  virtual hkShape* MakeStandingShape() const;
  bool RigidBodyMode() const;
  // The shape's origin: the lower sphere rests on the feet.
  hkVector4 Origin() const;
  // The standing capsule (or the sphere without a length); one reference for the caller.
  hkShape* MakeShape(bool crouched) const;
  void MakeProxy();
  void DropProxy();
  void Release();
  bool Supported();
  void SetLightMoving(int moving);
};

LocoMotion* CreateHavokLocoMotion(PersonSim* person);
