/*
 * Runs the object's side of a struggle: the parameters sit in a byte block, Init derives the
 * switch, the lose flag and the hero's place from it, and callers then start the event, drive the
 * animation time and change the phase. StartStruggleEvent sends a message and gives a verdict but
 * leaves mStatus alone; SetStatus is what moves the phase. Animators are reached through a table
 * of calls that may be null, in which case the animation work is skipped while messages and status
 * changes still go through. Listed components are looked up at each use, so no pointer to them is
 * held between calls.
 */
#include "components/gameplay/strugglecomponent.h"

#include <new>

#include "components/gameplay/animationcontrolcomponent.h"
#include "components/gameplay/physicalcomponents.h"
#include "components/gameplay/struggleanimationcomponent.h"
#include "core/guest.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/namecensus.h"

using namespace Corvanth::Math;

// Each row ties a key to a type and a byte offset in the block. The four animation words lie at
// 40, 44, 48 and 52, in the order GetAnim indexes them: GetAnim(3) reads 40 + 12 = 52, the losing
// one. The table is handed over with kNumParams as its length, so a new row needs that count
// raised too.
ComponentStructDescEntry aStruggleComponentStructDesc[StruggleComponent::kNumParams] = {
    {StruggleComponent::kKeyOnAtReset, kParamInt, StruggleComponent::kAtOnAtReset, 0, nullptr, 0},
    {StruggleComponent::kKeyOnMsg, kParamInt, StruggleComponent::kAtOnMsg, 0, nullptr, 0},
    {StruggleComponent::kKeyOffMsg, kParamInt, StruggleComponent::kAtOffMsg, 0, nullptr, 0},
    {StruggleComponent::kKeyWonMsg, kParamInt, StruggleComponent::kAtWonMsg, 0, nullptr, 0},
    {StruggleComponent::kKeyLostMsg, kParamInt, StruggleComponent::kAtLostMsg, 0, nullptr, 0},
    {StruggleComponent::kKeyAutomatic, kParamInt, StruggleComponent::kAtAutomatic, 0, nullptr, 0},
    {StruggleComponent::kKeyDamage, kParamFloat, StruggleComponent::kAtDamage, 0, nullptr, 0},
    {StruggleComponent::kKeyDamagePerSec, kParamFloat, StruggleComponent::kAtDamagePerSec, 0, nullptr, 0},
    {StruggleComponent::kKeyDecay, kParamFloat, StruggleComponent::kAtDecay, 0, nullptr, 0},
    {StruggleComponent::kKeyGrowth, kParamFloat, StruggleComponent::kAtGrowth, 0, nullptr, 0},
    {StruggleComponent::kKeyAnimStarting, kParamInt, StruggleComponent::kAtAnims, 0, nullptr, 0},
    {StruggleComponent::kKeyAnimStruggling, kParamInt, StruggleComponent::kAtAnims + 4, 0, nullptr, 0},
    {StruggleComponent::kKeyAnimWon, kParamInt, StruggleComponent::kAtAnims + 8, 0, nullptr, 0},
    {StruggleComponent::kKeyAnimLost, kParamInt, StruggleComponent::kAtAnims + 12, 0, nullptr, 0},
    {StruggleComponent::kKeyStand, kParamMarker, StruggleComponent::kAtStand, 0, nullptr, 0},
    {StruggleComponent::kKeyPrompt, kParamInt, StruggleComponent::kAtPrompt, 0, nullptr, 0},
    {StruggleComponent::kKeySecondPrompt, kParamInt, StruggleComponent::kAtSecondPrompt, 0, nullptr, 0},
    {StruggleComponent::kKeyStartMsg, kParamInt, StruggleComponent::kAtStartMsg, 0, nullptr, 0},
    {StruggleComponent::kKeyRefusedMsg, kParamInt, StruggleComponent::kAtRefusedMsg, 0, nullptr, 0},
    {StruggleComponent::kKeyForcedOnly, kParamInt, StruggleComponent::kAtForcedOnly, 0, nullptr, 0},
    {StruggleComponent::kKeyAnimList, kParamList, StruggleComponent::kAtAnimList, 0, nullptr, 4},
};

namespace {

// Constructing this global is what pre-registers the factory, during static initialization.
StruggleComponentFactory gStruggleCompFact;

// Fetched anew for each use and possibly null, so callers test it first.
const AnimatorDriveCalls* Animators() { return AnimationControlComponent_AnimatorCalls(); }

// The struggle-animation component of the name among the container's own.
StruggleAnimationComponent* OwnAnimComp(ComponentContainer* c, u32 name) {
  Component* found = c->GetComponentByName((int)name);
  // The type test guards the cast: a component of another type under the same name gives null.
  return found && found->GetType() == StruggleAnimationComponent::kType ? static_cast<StruggleAnimationComponent*>(found)
                                                                         : nullptr;
}

}  // namespace

StruggleComponent::StruggleComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  // The copy stays big-endian; Param and ParamF convert at each read, so the block must not be
  // read through a plain struct or pointer cast.
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void StruggleComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aStruggleComponentStructDesc);
}

void StruggleComponent::Init() {
  Component_CheckSends(this, "StruggleComponent", mParams);
  mOn = Param(kAtOnAtReset) ? 1 : 0;
  GameplayPhysics_MarkTrigger(this, "StruggleComponent", kInteractBit);
  // Slot 3 is the hero's losing animation; a zero there means the struggle cannot be lost.
  mCanLose = GetAnim(3) ? 1 : 0;
  Gameplay_PlacementInWorld(this, mParams + kAtStand, 2, &mStandPoint, &mFacing);
}

void StruggleComponent::Message(int msg) {
  // An unset message parameter is 0, so a message of 0 would otherwise match it and flip the
  // switch.
  if (msg == 0) return;
  if ((u32)msg == Param(kAtOnMsg)) mOn = 1;
  if ((u32)msg == Param(kAtOffMsg)) mOn = 0;
}

void* StruggleComponent::PersistenceLoad(void* p) {
  const u8* b = static_cast<const u8*>(p);
  mOn = b[0];
  mFacing = {be_load<f32>(b + 4), be_load<f32>(b + 8), be_load<f32>(b + 12)};
  mStandPoint = {be_load<f32>(b + 16), be_load<f32>(b + 20), be_load<f32>(b + 24)};
  // Set directly, not through SetStatus, so loading stops no animations and sends no messages.
  mStatus = kStruggleEnded;
  return static_cast<u8*>(p) + kSaveBytes;
}

void* StruggleComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  b[0] = mOn;
  b[1] = b[2] = b[3] = 0;
  const f32 words[6] = {mFacing.x, mFacing.y, mFacing.z, mStandPoint.x, mStandPoint.y, mStandPoint.z};
  // Must mirror the offsets in PersistenceLoad: word 3, the stand point's x, goes to 4 + 4 * 3 =
  // 16.
  for (int i = 0; i < 6; ++i) be_store<f32>(b + 4 + 4 * i, words[i]);
  return b + kSaveBytes;
}

// Restores the switch alone; the status, the facing and the stand point keep their values.
void StruggleComponent::PersistenceReset() { mOn = Param(kAtOnAtReset) ? 1 : 0; }

void StruggleComponent::Send(u32 at, int withChildren) {
  const u32 msg = Param(at);
  if (msg && mpContainer) mpContainer->SendMsg((int)msg, withChildren);
}

int StruggleComponent::StartStruggleEvent(int force) {
  if (!force && Param(kAtForcedOnly)) {
    Send(kAtRefusedMsg, 0);
    return 0;
  }
  Send(kAtStartMsg, 0);
  return 1;
}

StruggleAnimationComponent* StruggleComponent::FindStruggleAnimComp(u32 name) {
  // A zero name is an empty entry and finds nothing.
  if (!mpContainer || !name) return nullptr;
  if (StruggleAnimationComponent* own = OwnAnimComp(mpContainer, name)) return own;
  for (ComponentContainer* child = mpContainer->GetFirstChild(); child; child = child->GetNextSibling())
    if (StruggleAnimationComponent* found = OwnAnimComp(child, name)) return found;
  return nullptr;
}

template <class Fn>
void StruggleComponent::ForEachAnimComp(Fn fn) {
  s32 count = 0;
  const ComponentListHeader* list = Component_List(Param(kAtAnimList), &count);
  // With a count of 0 the list pointer is not touched. A name listed twice gets fn called twice.
  for (s32 i = 0; i < count; ++i)
    if (StruggleAnimationComponent* c = FindStruggleAnimComp(list->Items()[i])) fn(c);
}

float StruggleComponent::GetStruggleStartPos() {
  const AnimatorDriveCalls* calls = Animators();
  s32 count = 0;
  const ComponentListHeader* list = Component_List(Param(kAtAnimList), &count);
  // Only entry 0 is tried; when it is not found, later entries are not used in its place.
  StruggleAnimationComponent* first = count > 0 ? FindStruggleAnimComp(list->Items()[0]) : nullptr;
  Component* animator = first ? first->Animator(kStruggling) : nullptr;
  return animator && calls && calls->startTime ? calls->startTime(animator) : 0.0f;
}

void StruggleComponent::SetAnimPos(float t) {
  const AnimatorDriveCalls* calls = Animators();
  if (!calls) return;
  ForEachAnimComp([&](StruggleAnimationComponent* c) {
    if (Component* a = c->Animator(kStruggling)) calls->setTime(a, t);
  });
}

void StruggleComponent::TurnOnAnimations(int status) {
  const AnimatorDriveCalls* calls = Animators();
  // The table can be present without this entry, so both are tested.
  if (!calls || !calls->turnOn) return;
  ForEachAnimComp([&](StruggleAnimationComponent* c) {
    Component* a = c->Animator(status);
    if (!a) return;
    calls->turnOn(a);
    // Its time is driven by the progress.
    if (status == kStruggling) calls->setSpeed(a, 0.0f);
  });
}

void StruggleComponent::TurnOffAnimations(int status) {
  const AnimatorDriveCalls* calls = Animators();
  if (!calls || !calls->turnOff) return;
  ForEachAnimComp([&](StruggleAnimationComponent* c) {
    if (Component* a = c->Animator(status)) calls->turnOff(a);
  });
}

void StruggleComponent::SetStatus(StruggleStatus status) {
  // Repeating the current phase does nothing, so the won or lost message goes out once per entry
  // into that phase.
  if (status == mStatus) return;
  switch (status) {
    case kStruggleEnded: {
      TurnOffAnimations(mStatus);
      // The struggling animations play back to their start.
      const AnimatorDriveCalls* calls = Animators();
      if (calls && calls->startTime)
        ForEachAnimComp([&](StruggleAnimationComponent* c) {
          Component* a = c->Animator(kStruggling);
          if (!a) return;
          // Speed 1 replaces the 0 that TurnOnAnimations gave these animators while the progress
          // drove them.
          calls->playTo(a, calls->startTime(a));
          calls->setSpeed(a, 1.0f);
        });
      break;
    }
    case kStruggleIntro:
      TurnOnAnimations(kStruggleIntro);
      break;
    case kStruggling:
    case kStruggleWon:
    case kStruggleLost:
      // mStatus still names the phase being left. Going from struggling to won turns off the
      // animators of phase 2, turns on those of phase 3, then sends the won message to the object
      // and its children.
      TurnOffAnimations(mStatus);
      TurnOnAnimations(status);
      if (status == kStruggleWon) Send(kAtWonMsg, 1);
      if (status == kStruggleLost) Send(kAtLostMsg, 1);
      break;
    default:
      break;
  }
  // Stored last because the turn-offs above need the old phase; while the won or lost message is
  // being sent, mStatus is therefore still the previous one.
  mStatus = status;
}

StruggleComponentFactory::StruggleComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void StruggleComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(StruggleComponent::kType, this);
  // The archetypes get the block size and the parameter table, which must both agree with what the
  // constructor copies.
  ArchetypeMgr::RegisterComponent(StruggleComponent::kType, (int)StruggleComponent::kParamBytes,
                                  aStruggleComponentStructDesc, StruggleComponent::kNumParams);
}

Component* StruggleComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // Gives null when memory runs out, instead of throwing.
  return new (std::nothrow) StruggleComponent(name, container, params);
}
