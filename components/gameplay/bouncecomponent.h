// Two components that move their own object by writing the translation of its world
// matrix every update; both mark the object movable.
//
// The bounce component ("bounce") throws the object on a ballistic arc (gravity 9.8) to a
// landing point given relative to where it starts, and announces the landing once. It
// keeps the object at the landing point until stopped; a stop leaves the object where it
// is. Whether it bounces is saved (one big-endian word); a loaded bounce starts again
// from where the object stands.
//
// The attract component ("attract") keeps a trigger listener around the object; when a
// trigger offering "attract" comes within its radius, the object flies to it on an eased
// path (one second for a still target; a fast target pushes it along faster) and stays
// there. Until its first flight the object follows whatever moves it; a target that
// leaves the sphere leaves the object where its flight took it. Whether the listener is on
// is saved (one big-endian word).
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"

class TriggerComponent;
struct TriggerListener;

class BounceComponent : public Component {
 public:
  static constexpr int kType = (int)0x823CF459;
  static constexpr u32 kParamBytes = 32;
  static constexpr int kNumParams = 6;
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 4;
  static constexpr u32 kKeyStopMsg = 0xF7BE9018, kAtStopMsg = 8;
  static constexpr u32 kKeyLandMsg = 0x4F526E60, kAtLandMsg = 12;
  static constexpr u32 kKeyTargetPos = 0xF31628FA, kAtTargetPos = 16;
  static constexpr u32 kKeyArcHeight = 0xBDB50570, kAtArcHeight = 28;
  static constexpr float kGravity = 9.8f;

  // params: a block of kParamBytes to copy, or null for zeros.
  BounceComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // A new arc from where the object stands. Data whose arc cannot reach the landing
  // height (a negative archeight, a targetpos above it, no flight time) gets a console
  // line and 0: the object does not bounce.
  int Start();

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }
  V_t TargetPos() const { return V_t{ParamF(kAtTargetPos), ParamF(kAtTargetPos + 4), ParamF(kAtTargetPos + 8)}; }

  u8 mParams[kParamBytes];
  s32 mBouncing = 0;
  s32 mLanded = 0;
  f32 mUpSpeed = 0.0f;
  f32 mDuration = 0.0f;
  f32 mElapsed = 0.0f;
  V_t mVelocity = {0.0f, 0.0f, 0.0f};
  V_t mStartPos = {0.0f, 0.0f, 0.0f};

 private:
  // Bounces from a fresh start when isactive is set.
  void FreshStart();
};
static_assert(BounceComponent::kType == (int)CrcLower("bounce"));

class BounceComponentFactory : public ComponentFactory {
 public:
  BounceComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  int GetPriority() override { return 20; }
};

class AttractComponent : public Component {
 public:
  static constexpr int kType = (int)0xBDD7D5B6;
  static constexpr u32 kParamBytes = 24;
  static constexpr int kNumParams = 6;
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 4;
  static constexpr u32 kKeyStopMsg = 0xF7BE9018, kAtStopMsg = 8;
  static constexpr u32 kKeyAttractMsg = 0x9E7F5994, kAtAttractMsg = 12;
  static constexpr u32 kKeyRadius = 0x3B7C6E5A, kAtRadius = 16;
  static constexpr u32 kKeyHeightOffset = 0x92190171, kAtHeightOffset = 20;
  // The listener's mask: the trip kind "attract" and the five groups.
  static constexpr u32 kListenerMask = 0xF8000100;
  // The flight's length for a still target (seconds), and the divisor of the target's
  // squared step per second that speeds the flight up.
  static constexpr float kFlightTime = 1.0f;
  static constexpr float kSpeedUpDivisor = 5.0f;

  // params: a block of kParamBytes to copy, or null for zeros.
  AttractComponent(int name, ComponentContainer* container, const void* params);
  // Lets the listener go.
  ~AttractComponent() override;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Makes the listener (a console line and none without the trigger manager).
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // The listener into (out of) the trigger broadphase.
  void TurnOn();
  void TurnOff();
  // A trigger entered the sphere: it becomes the target, the flight starts from here.
  static void ListenerCBEnter(TriggerComponent* trigger, void* self);
  // The target left it: the flight ends where the object is.
  static void ListenerCBExit(TriggerComponent* trigger, void* self);

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }

  u8 mParams[kParamBytes];
  TriggerListener* mpListener = nullptr;
  TriggerComponent* mpTarget = nullptr;
  V_t mStartPos = {0.0f, 0.0f, 0.0f};
  V_t mCurrentPos = {0.0f, 0.0f, 0.0f};
  V_t mLastTargetPos = {0.0f, 0.0f, 0.0f};
  f32 mFlightTime = 0.0f;
  u16 mOn = 0;
  u16 mStarted = 0;

 private:
  void SetOn(int on);
};
static_assert(AttractComponent::kType == (int)CrcLower("attract"));

class AttractComponentFactory : public ComponentFactory {
 public:
  AttractComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  int GetPriority() override { return 19; }
};

extern ComponentStructDescEntry aBounceComponentStructDesc[BounceComponent::kNumParams];
extern ComponentStructDescEntry aAttractComponentStructDesc[AttractComponent::kNumParams];
