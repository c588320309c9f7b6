// The animation control ("animationcontrol"): lets the hero drive an animated object by
// hand (a crank, a wheel, a valve, a sliding panel). While the hero interacts with it, the
// horizontal direction input moves the time of an animator (on the own object or on a
// named one) forwards or backwards. Without steps the animation runs only while the input
// is held, at the input's speed; with steps the track is cut into equal notches, each push
// plays at normal speed to the next notch, and after the input is released the animation
// runs on to that notch and stops there. With wrapping the track is circular. Visible to
// scripts as "animationcontrol" (method "getinteractingplayer").
//
// On a stationary gun's object the control is how the hero takes the gun: while the hero
// interacts, the gun aims by the hero's input and fires while the hero holds the trigger; the
// gun is let go (and stops firing) when the interaction ends.
//
// The animator belongs to the animation layer, above this one: that layer hands over
// what the control asks of it (AnimationControlComponent_SetAnimatorCalls) when its
// factory is created.
//
// Saved form (big-endian): control enabled, the steps value and the last push's
// direction, one word each.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "objects/component.h"
#include "objects/components.h"

class Player;
class StationaryGunComponent;

// What the control asks of an animator; times are fractions of the track (0 to 1).
struct AnimatorDriveCalls {
  float (*getTime)(Component* animator);
  void (*setTime)(Component* animator, float time);
  void (*setSpeed)(Component* animator, float speed);
  void (*playTo)(Component* animator, float time);
  void (*stop)(Component* animator);
  // Starts as configured; stops.
  void (*turnOn)(Component* animator);
  void (*turnOff)(Component* animator);
  // The configured start time (0 unless the animator is set to start from one).
  float (*startTime)(Component* animator);
};
// The calls, or null before the animation layer handed them over (then no animator moves).
void AnimationControlComponent_SetAnimatorCalls(const AnimatorDriveCalls* calls);
const AnimatorDriveCalls* AnimationControlComponent_AnimatorCalls();

class AnimationControlComponent : public Component {
 public:
  static constexpr int kType = 0x5979E1F9;     // "animationcontrol"
  static constexpr int kTypeCrc = 0x6EA03DAE;  // "animationcontrolcomponent"
  static constexpr int kAnimatorType = 0x60BF9208;  // "animator"
  static constexpr u32 kParamBytes = 40;
  static constexpr int kNumParams = 10;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 4;
  static constexpr u32 kKeyStopMsg = 0xF7BE9018, kAtStopMsg = 8;
  static constexpr u32 kKeyStopInteractionMsg = 0xB53A14BF, kAtStopInteractionMsg = 12;
  static constexpr u32 kKeyStartedMsg = 0xE3149266, kAtStartedMsg = 16;
  static constexpr u32 kKeyEndedMsg = 0x73221827, kAtEndedMsg = 20;
  static constexpr u32 kKeySteps = 0xE0720E7A, kAtSteps = 24;
  static constexpr u32 kKeyReserved = 0x3274FC7F, kAtReserved = 28;
  static constexpr u32 kKeyWrap = 0x4E98C63E, kAtWrap = 32;
  static constexpr u32 kKeyAnimatorObject = 0x33592587, kAtAnimatorObject = 36;
  // Input at or below this strength counts as none.
  static constexpr float kDeadZone = 0.1f;

  // params: a block of kParamBytes to copy, or null for zeros.
  AnimationControlComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Marks the trigger as usable; the step length; control enabled from "isactive".
  void Init() override;
  void Message(int msg) override;
  int PersistenceSize() override { return 12; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // The hero begins and ends driving the object; an end from another player is ignored.
  void StartInteraction(Player* player);
  void StopInteraction(Player* player);
  // One frame's direction input (x forwards, in -1 to 1). The first call only finds the
  // animator.
  void UpdateDirInput(float x, float y);
  // The stationary gun on the object, or null.
  StationaryGunComponent* Gun() const;
  // One frame of the hero at the gun: turn and tilt rates (-1 to 1) and the trigger held.
  void UpdateGunInput(float yaw, float pitch, int fire);
  void EnableControl() { mControlEnabled = 1; }
  // Ends a running interaction, then disables control.
  void DisableControl();

  int IsControlEnabled() const { return mControlEnabled; }
  int IsInteracting() const { return mInteracting; }
  Player* GetInteractingPlayer() const { return mpPlayer; }

  static void DGetInteractingPlayer(int nargs, int result);

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  s32 ParamS(u32 at) const { return be_load<s32>(mParams + at); }

  s16 mControlEnabled = 0;
  s16 mInteracting = 0;
  s32 mGunFiring = 0;  // the hero holds the gun's trigger
  s32 mDirection = 1;        // of the last push: +1 forwards, -1 backwards
  float mStepLength = 0.0f;  // 1 / steps (0 without steps)
  float mStopTarget = 0.0f;  // where a stepped animation stops after the input is released
  Player* mpPlayer = nullptr;
  Component* mpAnimator = nullptr;              // found on the first direction input
  ComponentContainer* mpAnimatorObject = nullptr;  // the object that holds it
  u8 mParams[kParamBytes];

 private:
  // The animator found before, when it is still there (a named object may have gone).
  Component* Animator();
  void StopAnimator();
  void EndInteraction();
  void Send(u32 msg);
  // The notch of a stepped push: at or below t (k = 0) or the one above it (k = 1).
  float Notch(float t, int k) const;
};
static_assert(AnimationControlComponent::kType == (int)CrcLower("animationcontrol"));
static_assert(AnimationControlComponent::kTypeCrc == (int)CrcLower("animationcontrolcomponent"));

class AnimationControlComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  AnimationControlComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aAnimationControlComponentStructDesc[AnimationControlComponent::kNumParams];
