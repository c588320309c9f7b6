// The interaction and user-animation states: authored animations, named by their CRC,
// played in three phases (in, loop, out). The interaction holds the person at the object's
// animation position, turns it to the object's angle and reports each phase's end and the
// loop's notes to the object; the user animation loops as often as asked, or until it is
// cancelled or the person is told to move.
//
// Sub-states of both: 0 start the in-animation, 1 asked for, 2 playing; 100-102 the loop;
// 200-202 the out-animation. A request raises the sub-state by one, the animation's start
// one more (setting the time left). A request the body does not take counts as an
// animation of no length, so the phases still move on and the object gets its messages.
#include <cmath>

#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "components/gameplay/usecomponents.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"

using namespace Corvanth::Math;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kInteractBlend = 5.0f;
constexpr float kInteractPull = 5.0f;  // per second, towards the animation position
constexpr float kInteractTurn = 5.0f;  // per second, towards the object's angle
constexpr u32 kLoopNotes = 0x0F000000;
constexpr float kMoveEndsLoop = 0.25f;  // the wanted move's squared length that ends a loop

float Seconds(SkelAnim* anim) { return anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f; }

}  // namespace

u32 PersonSim::HairAnimFor(u32 anim) const {
  if (!mpHairDesc) return kNoHairAnim;
  const PersonSimHairDesc& h = *mpHairDesc;
  const int count = (int)h.animationXrefsCount;
  for (int i = 0; i < count && i < 16; ++i)
    if ((u32)h.animationXrefs[i].characterAnim == anim) return h.animationXrefs[i].hairAnim;
  return kNoHairAnim;
}

int PersonSim::PlayAnimByCrc(u32 anim, float blendRate, void (*cb)(Character*, void*, SkelAnim*)) {
  if (!mpCharacter) return 0;
  const int taken = mpCharacter->PlayAnim(anim, 0, nullptr, 0.0f, cb, this, blendRate, 0, nullptr, nullptr);
  // Without a paired animation the hair keeps its own.
  const u32 hair = HairAnimFor(anim);
  if (mpHairCharacter && hair != kNoHairAnim)
    mpHairCharacter->PlayAnim(hair, 0, nullptr, 0.0f, nullptr, nullptr, blendRate, 0, nullptr, nullptr);
  return taken;
}

namespace {

// Asks for the animation of the phase whose sub-state is given (0, 100 or 200).
void RequestPhase(PersonSim* p, int& subState, float& timer, int phase, u32 anim, float blendRate,
                  void (*cb)(Character*, void*, SkelAnim*)) {
  subState = phase + 1;
  if (p->PlayAnimByCrc(anim, blendRate, cb)) return;
  subState = phase + 2;
  timer = 0.0f;
}

}  // namespace

// ---- Interaction --------------------------------------------------------------------------------

void PersonSim::EnterInteract() {
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  mInteractSubState = 0;
  mInteractTimer = 0.0f;
  mSteer = 0.0f;
}

void PersonSim::StateInteract() {
  InteractComponent* object = mpInteractComponent;
  if (object && mpLocoMotion) {
    V_t at, facing;
    object->GetAnimPos(&at, &facing);
    V_t pull = Scale(Sub(at, mPos), kInteractPull);
    mpLocoMotion->SetVelocity(&pull);
  }
  float d = mInteractAngle - mAngle;
  if (std::fabs(d) > kPi) d = (d > 0.0f ? 1.0f : -1.0f) * (std::fabs(d) - 2.0f * kPi);
  mAngle += kInteractTurn * d * mDt;
  mInteractTimer -= mDt;

  switch (mInteractSubState) {
    case 1:
    case 101:
    case 201:
      break;  // waiting for the animation
    case 2:
      if (mInteractTimer > 0.0f) break;
      if (object) object->SendInAnimationDoneMessage();
      mInteractSubState = 100;
      break;
    case 100:
      if (mpCharacter)
        RequestPhase(this, mInteractSubState, mInteractTimer, 100, mInteractLoopAnim, kInteractBlend, InteractAnimCB);
      else
        mInteractSubState = 200;
      break;
    case 102:
      if (object && mpCharacter && ((u32)mpCharacter->GetNotesMainAnim() & kLoopNotes)) object->SendNoteMessage();
      if (mInteractTimer > 0.0f) break;
      if (--mInteractLoopCount > 0) {
        mInteractSubState = 100;
      } else {
        mInteractSubState = 200;
        if (object) object->SendLoopAnimationDoneMessage();
      }
      break;
    case 200:
      if (mpCharacter && mInteractOutAnim)
        RequestPhase(this, mInteractSubState, mInteractTimer, 200, mInteractOutAnim, kInteractBlend, InteractAnimCB);
      else
        mRequestedState = kStateIdle;
      break;
    case 202:
      if (mInteractTimer > 0.0f) break;
      if (object) object->SendOutAnimationDoneMessage();
      mRequestedState = kStateIdle;
      break;
    default:
      if (mpCharacter && mInteractInAnim)
        RequestPhase(this, mInteractSubState, mInteractTimer, 0, mInteractInAnim, kInteractBlend, InteractAnimCB);
      else
        mInteractSubState = 100;
      break;
  }
}

void PersonSim::ExitInteract() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

void PersonSim::InteractAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mInteractSubState;
  p->mInteractTimer = Seconds(anim);
}

// ---- User animation -----------------------------------------------------------------------------

void PersonSim::EnterUserAnim() {
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  mUserAnimSubState = mUserAnimIn ? 0 : 100;
  mUserAnimCancel = 0;
}

void PersonSim::StateUserAnim() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  mUserAnimTimer -= mDt;
  if (IsInAir()) mRequestedState = kStateAir;  // the phases still run this frame

  // The out-animation when there is one, else the end.
  auto out = [this] {
    if (mpCharacter && mUserAnimOut)
      RequestPhase(this, mUserAnimSubState, mUserAnimTimer, 200, mUserAnimOut, mUserAnimBlendRate, UserAnimCB);
    else
      mRequestedState = kStateIdle;
  };
  switch (mUserAnimSubState) {
    case 1:
    case 101:
    case 201:
      break;  // waiting for the animation
    case 2:
      if (mUserAnimTimer <= 0.0f) mUserAnimSubState = 100;
      break;
    case 100:
      if (mpCharacter)
        RequestPhase(this, mUserAnimSubState, mUserAnimTimer, 100, mUserAnimLoop, mUserAnimBlendRate, UserAnimCB);
      else
        mUserAnimSubState = 200;
      break;
    case 102: {
      if (mUserAnimCancel || LengthSq(mMoveVel) > kMoveEndsLoop) {
        out();
        break;
      }
      if (mUserAnimTimer > 0.0f) break;
      // A count of 0 or less loops until the animation is stopped.
      bool over = false;
      if (mUserAnimLoopCount > 0) over = --mUserAnimLoopCount == 0;
      if (over)
        out();
      else
        mUserAnimSubState = 100;
      break;
    }
    case 200:
      out();
      break;
    case 202:
      if (mUserAnimTimer <= 0.0f) mRequestedState = kStateIdle;
      break;
    default:
      if (mpCharacter && mUserAnimIn)
        RequestPhase(this, mUserAnimSubState, mUserAnimTimer, 0, mUserAnimIn, mUserAnimBlendRate, UserAnimCB);
      else
        mUserAnimSubState = 100;
      break;
  }
  mSteer = 0.0f;
}

void PersonSim::ExitUserAnim() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

void PersonSim::UserAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mUserAnimSubState;
  p->mUserAnimTimer = Seconds(anim);
}
