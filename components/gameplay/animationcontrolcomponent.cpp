/*
 * Turns a player's directional input into motion of an animator, and aims and fires a stationary
 * gun if the same container holds one. StartInteraction records the player, the update methods act
 * on the input, and EndInteraction undoes it all. The animator is reached only through a call
 * table that must be set beforehand. Times run from 0 to 1, either freely or in equal steps that
 * the motion settles on after release.
 */
#include "components/gameplay/animationcontrolcomponent.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "components/gameplay/physicalcomponents.h"
#include "components/gameplay/stationaryguncomponent.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/namecensus.h"
#include "player/player.h"

ComponentStructDescEntry aAnimationControlComponentStructDesc[AnimationControlComponent::kNumParams] = {
    {AnimationControlComponent::kKeyIsActive, kParamInt, AnimationControlComponent::kAtIsActive, 0, nullptr, 0},
    {AnimationControlComponent::kKeyStartMsg, kParamInt, AnimationControlComponent::kAtStartMsg, 0, nullptr, 0},
    {AnimationControlComponent::kKeyStopMsg, kParamInt, AnimationControlComponent::kAtStopMsg, 0, nullptr, 0},
    {AnimationControlComponent::kKeyStopInteractionMsg, kParamInt, AnimationControlComponent::kAtStopInteractionMsg, 0,
     nullptr, 0},
    {AnimationControlComponent::kKeyStartedMsg, kParamInt, AnimationControlComponent::kAtStartedMsg, 0, nullptr, 0},
    {AnimationControlComponent::kKeyEndedMsg, kParamInt, AnimationControlComponent::kAtEndedMsg, 0, nullptr, 0},
    {AnimationControlComponent::kKeySteps, kParamInt, AnimationControlComponent::kAtSteps, 0, nullptr, 0},
    {AnimationControlComponent::kKeyReserved, kParamInt, AnimationControlComponent::kAtReserved, 0, nullptr, 0},
    {AnimationControlComponent::kKeyWrap, kParamInt, AnimationControlComponent::kAtWrap, 0, nullptr, 0},
    {AnimationControlComponent::kKeyAnimatorObject, kParamInt, AnimationControlComponent::kAtAnimatorObject, 0,
     nullptr, 0},
};

namespace {

AnimationControlComponentFactory gAnimationControlCompFact;
NomvexClassTable gAnimationControlClass;
// Null until set. StopAnimator and UpdateDirInput test it and leave the animator alone without it.
const AnimatorDriveCalls* sAnimatorCalls = nullptr;

constexpr u32 kInteractBit = 0x80;

}  // namespace

void AnimationControlComponent_SetAnimatorCalls(const AnimatorDriveCalls* calls) { sAnimatorCalls = calls; }
const AnimatorDriveCalls* AnimationControlComponent_AnimatorCalls() { return sAnimatorCalls; }

AnimationControlComponent::AnimationControlComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

int AnimationControlComponent::IsNomvexType(int typeCrc) {
  return typeCrc == kTypeCrc || Component::IsNomvexType(typeCrc);
}

VM::VMObject* AnimationControlComponent::GetNomvexClass() {
  return gAnimationControlClass.Get([](VM::VMObject* table) {
    DScriptMgr::AddClassFunction(table, "getinteractingplayer", "animationcontrol_getinteractingplayer", 1,
                                 &DGetInteractingPlayer, nullptr);
  });
}

// Gives the script the table of the interacting player, or nil when `this` is not of this type, no
// player is interacting or the player has no table.
void AnimationControlComponent::DGetInteractingPlayer(int, int result) {
  auto* a = static_cast<AnimationControlComponent*>(NomvexObject::GetThis(kTypeCrc));
  VM::VMObject* table = a && a->mpPlayer ? a->mpPlayer->GetNomvexTable() : nullptr;
  if (!table) {
    VM::ReturnNil(result);
    return;
  }
  VM::VarType v;
  VM::SetObject(&v, table);
  VM::ReturnValue(result, v);
}

void AnimationControlComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aAnimationControlComponentStructDesc);
}

void AnimationControlComponent::Init() {
  Component_CheckSends(this, "AnimationControlComponent", mParams);
  GameplayPhysics_MarkTrigger(this, "AnimationControlComponent", kInteractBit);
  // The test avoids a division by zero. Four steps give a step length of 0.25.
  if (const s32 steps = ParamS(kAtSteps)) mStepLength = 1.0f / (float)steps;
  mControlEnabled = Param(kAtIsActive) ? 1 : 0;
}

// Returns the cached animator, which only UpdateDirInput looks up. A named object can go away
// between calls, so its name is looked up afresh each time. The container comparison must come
// first: mpAnimatorObject is dereferenced only once it is known to be the container now found
// under that name.
Component* AnimationControlComponent::Animator() {
  if (!mpAnimator) return nullptr;
  const u32 name = Param(kAtAnimatorObject);
  if (name && (ComponentContainerMgr::FindContainer((int)name) != mpAnimatorObject ||
               mpAnimatorObject->GetComponentByType(kAnimatorType) != mpAnimator)) {
    mpAnimator = nullptr;  // the named object went away: look it up again
    mpAnimatorObject = nullptr;
  }
  return mpAnimator;
}

void AnimationControlComponent::StopAnimator() {
  if (Component* a = Animator(); a && sAnimatorCalls) sAnimatorCalls->stop(a);
}

void AnimationControlComponent::Send(u32 msg) {
  if (msg && mpContainer) mpContainer->SendMsg((int)msg, 0);
}

// The gun is released only if an interaction was under way, and firing stops before the gun's
// interaction does. The rest runs regardless, so the ended message goes out even when nothing was
// in progress. mpPlayer is already null when it is sent.
void AnimationControlComponent::EndInteraction() {
  if (StationaryGunComponent* gun = Gun(); gun && mInteracting) {
    if (mGunFiring) gun->StopFiring();
    gun->StopInteract();
  }
  mGunFiring = 0;
  mpPlayer = nullptr;
  StopAnimator();
  Send(Param(kAtEndedMsg));
  mInteracting = 0;
}

void AnimationControlComponent::StartInteraction(Player* player) {
  // Set before the started message goes out, so that the player can already be asked for by then.
  mpPlayer = player;
  Send(Param(kAtStartedMsg));
  mInteracting = 1;
  if (StationaryGunComponent* gun = Gun()) gun->StartInteract();
}

StationaryGunComponent* AnimationControlComponent::Gun() const {
  return mpContainer ? static_cast<StationaryGunComponent*>(mpContainer->GetComponentByType(StationaryGunComponent::kType))
                     : nullptr;
}

void AnimationControlComponent::UpdateGunInput(float yaw, float pitch, int fire) {
  StationaryGunComponent* gun = Gun();
  if (!gun || !mInteracting) return;
  auto live = [](float v) { return std::fabs(v) > kDeadZone ? std::clamp(v, -1.0f, 1.0f) : 0.0f; };
  gun->SetAiming(live(yaw), live(pitch));
  // Only a change of the trigger reaches the gun: fire held over three calls makes one
  // StartFiring, and the first call without it makes one StopFiring.
  if (fire && !mGunFiring)
    gun->StartFiring();
  else if (!fire && mGunFiring)
    gun->StopFiring();
  mGunFiring = fire ? 1 : 0;
}

void AnimationControlComponent::StopInteraction(Player* player) {
  // A null player ends the interaction whoever holds it; a player other than the holder is
  // ignored.
  if (player && player != mpPlayer) return;
  EndInteraction();
}

void AnimationControlComponent::DisableControl() {
  EndInteraction();
  mControlEnabled = 0;
}

// Finds the step boundary at or below t, moved on by k steps. With a step length of 0.25 and t =
// 0.6, trunc(2.4) is 2, so k = 1 gives 0.75 and k = 0 gives 0.5.
float AnimationControlComponent::Notch(float t, int k) const {
  if (mStepLength == 0.0f) return t;  // steps saved as 0: stops where released
  return mStepLength * (std::trunc(t / mStepLength) + (float)k);
}

void AnimationControlComponent::UpdateDirInput(float x, float y) {
  Component* animator = Animator();
  // The call that looks the animator up does not move it; motion begins with the next call.
  if (!animator) {
    const u32 name = Param(kAtAnimatorObject);
    mpAnimatorObject = name ? ComponentContainerMgr::FindContainer((int)name) : mpContainer;
    mpAnimator = mpAnimatorObject ? mpAnimatorObject->GetComponentByType(kAnimatorType) : nullptr;
    return;
  }
  const AnimatorDriveCalls* calls = sAnimatorCalls;
  if (!calls) return;
  const bool stepped = ParamS(kAtSteps) != 0;
  const bool wrap = Param(kAtWrap) != 0;
  const float m = std::sqrt(x * x + y * y);
  // Written as a negation so that a NaN input also counts as no input.
  if (!(m > kDeadZone)) {
    if (!stepped) {
      calls->stop(animator);
      return;
    }
    // After release a stepped animator runs on to its target. With four steps, let go at 0.6 it
    // stops once it reaches 0.75 going forward, or 0.5 going back.
    const float t = calls->getTime(animator);
    if ((mDirection > 0 && t >= mStopTarget) || (mDirection <= 0 && t <= mStopTarget)) calls->stop(animator);
    return;
  }
  if (x > kDeadZone) {
    mDirection = 1;
    const float t = calls->getTime(animator);
    calls->setSpeed(animator, x);
    if (stepped) {
      // Stepped motion runs at speed 1 however far the input is pushed.
      calls->setSpeed(animator, 1.0f);
      // At the end with wrap on, the time jumps to 0 and the target becomes the first step, 0.25
      // for four steps.
      if (wrap && t >= 1.0f) {
        calls->setTime(animator, 0.0f);
        mStopTarget = mStepLength;
      } else {
        mStopTarget = Notch(t, 1);
      }
    } else if (wrap && t >= 1.0f) {
      calls->setTime(animator, 0.0f);
      mStopTarget = 1.0f;
    }
    // Play always heads for the very end while input is held; stopping at mStopTarget is left to
    // the release branch above.
    calls->playTo(animator, 1.0f);
  } else if (x < -kDeadZone) {
    mDirection = -1;
    const float t = calls->getTime(animator);
    // The speed stays positive, as the direction comes from playing to 0.
    calls->setSpeed(animator, -x);
    if (stepped) {
      calls->setSpeed(animator, 1.0f);
      if (wrap && t <= 0.0f) {
        calls->setTime(animator, 1.0f);
        // The mirror of the forward wrap: from 1 the first step back ends at 0.75 with four steps.
        mStopTarget = 1.0f - mStepLength;
      } else {
        mStopTarget = Notch(t, 0);
      }
    } else if (wrap && t <= 0.0f) {
      calls->setTime(animator, 1.0f);
      mStopTarget = 0.0f;
    }
    calls->playTo(animator, 0.0f);
  }
  // Input along y only changes nothing.
}

// If parameters share a message, the first match wins. The start message only enables control and
// stops the animator; it begins no interaction. The stop message ends one only if it is under way,
// whereas the last case calls EndInteraction regardless.
void AnimationControlComponent::Message(int msg) {
  if ((u32)msg == Param(kAtStartMsg)) {
    mControlEnabled = 1;
    StopAnimator();
  } else if ((u32)msg == Param(kAtStopMsg)) {
    if (mInteracting) EndInteraction();
    mControlEnabled = 0;
  } else if ((u32)msg == Param(kAtStopInteractionMsg)) {
    EndInteraction();
  }
}

void* AnimationControlComponent::PersistenceLoad(void* p) {
  u8* b = static_cast<u8*>(p);
  mControlEnabled = be_load<s32>(b) != 0 ? 1 : 0;
  const s32 steps = be_load<s32>(b + 4);
  // The step length is rebuilt from the saved count, not from the parameter. UpdateDirInput still
  // takes stepped mode from the parameter, so a saved 0 can meet stepped mode, which is the case
  // Notch handles by returning t.
  mStepLength = steps ? 1.0f / (float)steps : 0.0f;
  mDirection = be_load<s32>(b + 8);
  return b + 12;
}

// Writes three big-endian words in the order PersistenceLoad reads them: control enabled, step
// count, direction. The interaction, its player and the stop target are not saved.
void* AnimationControlComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  be_store<s32>(b, (s32)mControlEnabled);
  be_store<s32>(b + 4, ParamS(kAtSteps));
  be_store<s32>(b + 8, mDirection);
  return b + 12;
}

void AnimationControlComponent::PersistenceReset() { mControlEnabled = Param(kAtIsActive) ? 1 : 0; }

// The static factory above runs this before main, so it only announces itself here; the type and
// its parameter table are registered later, in Create.
AnimationControlComponentFactory::AnimationControlComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void AnimationControlComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(AnimationControlComponent::kType, this);
  ArchetypeMgr::RegisterComponent(AnimationControlComponent::kType, (int)AnimationControlComponent::kParamBytes,
                                  aAnimationControlComponentStructDesc, AnimationControlComponent::kNumParams);
}

Component* AnimationControlComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // A failed allocation gives null instead of throwing, so the caller must be ready for it.
  return new (std::nothrow) AnimationControlComponent(name, container, params);
}
