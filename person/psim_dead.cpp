// The dead state: the person stops being sensed, plays the death animation of its cause,
// screams and falls; the moments marked in the animation start the death object, hand the
// weapon its start and take the body out of the physics; at the end the pose freezes and
// the script's death callback is called once.
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/triggercomponent.h"
#include "player/vehicle.h"

namespace {

constexpr int kMsgStart = (int)0x9F79558F;
constexpr int kMoveDeathWater = 77, kMoveDeathTemptation = 78, kMoveDeathBack = 79;
constexpr u32 kCauseSilent = 0x3BAC798C;  // a lost struggle: no animation, no scream
// Note flags of the death animation.
constexpr int kNoteDeathObject = 0x2000, kNoteLeavePhysics = 0x4000, kNoteDeathNote = 0x8000;

// The death animation of the cause, 0 for none.
int DeathMove(u32 cause, bool fromBehind) {
  switch (cause) {
    case 0x260105EC:  // bottomless pit
      return kMoveDeathWater;
    case 0xEC789588:  // spin attack
    case 0xCB426EF9:  // air stomp
    case 0xCAD99652:  // melee
    case 0x1111150C:  // hammer throw
    case 0x75188880:  // magic attack
    case 0x794F22DA:  // charge run
    case PersonSim::kCauseDamage:
      return fromBehind ? kMoveDeathBack : kMoveDeathTemptation;
    default:
      return 0;
  }
}

}  // namespace

void PersonSim::EnterDead() {
  if (mpLocoMotion) mpLocoMotion->ClearVelocity();
  mDeadSubState = 0;
  mDeadTimer = 0.0f;
  // Nothing senses the dead any more.
  if (mpContainer)
    if (auto* t = static_cast<TriggerComponent*>(mpContainer->GetComponentByType(TriggerComponent::kType)))
      t->TurnOff();
  // A death without an animation, or one the body does not take, counts as an animation
  // of no length: the death still runs to its end.
  const int move = DeathMove(mDeathCause, Is(PSF_HITFROMBEHIND));
  if (!move || !PlayAnim(move, 0.0f, DeadAnimCB, this)) mDeadSubState = 1;
  if (const u32 effect = mpDesc->specialeffectsDeatheffect)
    ComponentContainerMgr::CreateContainer((int)effect, &mMtx, 0, nullptr, nullptr, 0, nullptr);
  if (mDeathCause != kCauseSilent) PlayScreamSound();
}

void PersonSim::StateDead() {
  if (mpLocoMotion) mpLocoMotion->ClearVelocity();
  ClrFlag(PSF_SMOOTHTURN);
  SetFlag(PSF_TURNTOREQUESTED);
  if (mpLocoMotion) {
    if (IsInAir())
      mpLocoMotion->CalcAirAcc(nullptr);
    else
      mpLocoMotion->CalcIdleAcc();
  }
  mDeadTimer -= mDt;
  if (mDeadSubState == 1) {
    const int notes = mpCharacter ? mpCharacter->GetNotesMainAnim() : 0;
    if ((notes & kNoteDeathObject) || mDeathCause == kCauseSilent) {
      if (ComponentContainer* c = mpDeathObjectContainer) {
        c->SetLocalMtx(&mDrawMtx);
        c->SetFlags(ComponentContainer::kMovable);
        c->Beam(&mDrawMtx);
        c->SendMsg(kMsgStart, 1);
      }
    }
    if (notes & kNoteDeathNote) {
      SetFlag(PSF_DEATHNOTE);  // for the AI agent, which takes it
      if (mpWeaponContainer) mpWeaponContainer->SendMsg(kMsgStart, 1);
    }
    if ((notes & kNoteLeavePhysics) && mpLocoMotion) mpLocoMotion->SetPhysicalInternal(0);
    if (mDeadTimer <= 0.0f) {
      if (mpCharacter) mpCharacter->ReleaseAllAnimsAndLockPose();
      if (mpHairCharacter) mpHairCharacter->ReleaseAllAnimsAndLockPose();
      CallLater(mpDeathCB);
      mDeadSubState = 2;
    }
  }
  mSteer = mLean;
}

void PersonSim::ExitDead() {
  if (!mpDeadVehicle) return;
  Vehicle* vehicle = mpDeadVehicle;
  mpDeadVehicle = nullptr;
  vehicle->Unlock();
}

void PersonSim::DeadAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mDeadSubState;
  p->mDeadTimer = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}
