// Sheathe and unsheathe: two short full-body states put the objects in the hands away
// (the weapon in the right hand, the tool in the left) and take them out again, made
// afresh from the rom instances they were made from.
#include "anim/animmtx.h"
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "components/presentation/meshcomponent.h"
#include "components/presentation/trailcomponent.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"

namespace {

constexpr int kMoveSheathe = 97;
constexpr int kMoveUnsheathe = 98;
constexpr int kMarkerToolHand = 0x61;
constexpr int kMarkerWeaponHand = 0x62;

float Seconds(SkelAnim* anim) { return anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f; }

// The trail of the weapon, in its container or down its chain of first children.
TrailComponent* FindTrail(ComponentContainer* c) {
  for (int depth = 0; c && depth <= ComponentContainer::kMaxDepth; c = c->GetFirstChild(), ++depth)
    if (Component* t = c->GetComponentByType(TrailComponent::kType)) return static_cast<TrailComponent*>(t);
  return nullptr;
}

// A held object put away: its name kept for the next unsheathe, the object let go of.
void PutAway(ComponentContainer*& held, u32& id) {
  if (!held) return;
  id = held->GetName();
  PersonSim::ReleaseContainer(held);
}

}  // namespace

void PersonSim::HoldWeapon(ComponentContainer* c) {
  mpWeaponContainer = c;
  mpWeaponMesh = c ? static_cast<MeshComponent*>(c->GetComponentByType(MeshComponent::kType)) : nullptr;
  mpWeaponTrail = FindTrail(c);
  if (mpWeaponTrail && mpDesc) mpWeaponTrail->mMultiplier = mpDesc->trailNonattackmultiplier;
}

ComponentContainer* PersonSim::MakeInHand(u32 name, int marker, bool anywhere) {
  const Mtx_t* m = GetMarkerMtx(marker);
  if (!name || (!m && !anywhere)) return nullptr;
  Mtx_t at = mMtx;
  if (m) Anim_MtxMul(&at, m, &mMtx);
  ComponentContainer* c = FromRomInstance(name, &at);
  if (c) {
    c->SetLocalMtx(&at);
    c->UpdateCompMtx();
  }
  return c;
}

// ---- Sheathe ------------------------------------------------------------------------------------

void PersonSim::EnterSheatheWeapon() {
  mSheatheSubState = 100;
  mSheatheTime = 0.0f;
}

void PersonSim::StateSheatheWeapon() {
  mSheatheTime -= mDt;
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  switch (mSheatheSubState) {
    case 100:
      if (PlayAnim(kMoveSheathe, 0.0f, SheatheWeaponCB, this))
        mSheatheSubState = 101;
      else
        mRequestedState = kStateIdle;
      break;
    case 102:
      if (mSheatheTime > 0.0f) break;
      PutAway(mpWeaponContainer, mWeaponId);
      HoldWeapon(nullptr);  // its mesh and trail went with it
      PutAway(mpToolContainer, mToolId);
      mRequestedState = kStateIdle;
      break;
    default:
      break;  // waiting for the animation
  }
}

void PersonSim::ExitSheatheWeapon() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

void PersonSim::SheatheWeaponCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mSheatheSubState;
  p->mSheatheTime = Seconds(anim);
}

// ---- Unsheathe ----------------------------------------------------------------------------------

void PersonSim::EnterUnsheatheWeapon() {
  mUnsheatheSubState = 100;
  mUnsheatheTime = 0.0f;
}

void PersonSim::StateUnsheatheWeapon() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  mUnsheatheTime -= mDt;
  switch (mUnsheatheSubState) {
    case 100:
      if (!PlayAnim(kMoveUnsheathe, 0.0f, UnsheatheWeaponCB, this)) {
        mRequestedState = kStateIdle;
        break;
      }
      // Objects still held are replaced by fresh ones of the same names. A hand without
      // its marker gets the object at the person's place; one that cannot be made stays
      // empty, its name kept for the next time.
      PutAway(mpWeaponContainer, mWeaponId);
      HoldWeapon(MakeInHand(mWeaponId, kMarkerWeaponHand, true));
      PutAway(mpToolContainer, mToolId);
      mpToolContainer = MakeInHand(mToolId, kMarkerToolHand, true);
      mUnsheatheSubState = 101;
      break;
    case 102:
      if (mUnsheatheTime < 0.0f) mRequestedState = kStateIdle;
      break;
    default:
      break;  // waiting for the animation
  }
}

void PersonSim::ExitUnsheatheWeapon() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

void PersonSim::UnsheatheWeaponCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mUnsheatheSubState;
  p->mUnsheatheTime = Seconds(anim);
}
