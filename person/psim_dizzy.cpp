// Two helpless states: dizzy after the person's own spin (stars, a looping sound, a fall
// without steering that may land hard) and stunned after a stomp, a charge run or a dodge
// roll (the requested animation for the requested time, with the stun effect).
#include "ai/aivomanager.h"
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "person/psimsound.h"
#include "resources/rominstancestr.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

using namespace Corvanth::Math;

namespace {

// Two states run here as small numbered sub-state machines, driven once a frame by StateDizzy and
// StateStunned. An animation request passes a callback that adds one to the sub-state, so the
// machine waits on a number until its animation has begun. Dizzy may start in the air, where it
// first has to land, and then lasts as long as its ground animation; stunned lasts for mStunTime,
// whatever the animation's length. Both finish by requesting the idle state, and the exit methods
// undo what the enter methods set up.
constexpr int kMsgStart = (int)0x9F79558F;
constexpr int kMsgStop = (int)0xB95616B6;
constexpr int kMoveDizzy = 102, kMoveDizzyAir = 103, kMoveDizzyLand = 104, kMoveDizzyLandHard = 105;
constexpr float kHardRumbleLength = 0.2f, kHardRumbleForce = 0.75f;
constexpr int kLandVeryHard = 2;

Corvanth::Math::Vector3 At(const V_t& p) { return Corvanth::Math::Vector3(p.x, p.y, p.z); }

}  // namespace

// ---- Dizzy -------------------------------------------------------------------------------------

void PersonSim::EnterDizzy() {
  mDizzyTimer = 0.0f;
  mAirNearGroundTime = mAirStuckTime = 0.0f;  // the fall's safety checks start afresh
  mpDizzySound = Corvanth::Sound::SoundMgrSingleton::Instance()->CreateEmitter(
      Corvanth::Crc32(Is(PSF_ALTSOUNDS) ? "2dtorvo_spinatk_dizzy" : "torvo_spinatk_dizzy"), At(mPos));
  if (mpDizzySound) mpDizzySound->Start();
  if (const u32 tag = mpDesc->spinVotagdizzy)
    if (!Is(PSF_DONTPLAYVO))
      AiVoManager::Play(&mPos, mpVoOwner, mpVoTable, Corvanth::Crc32::FromValue(tag), nullptr, false);
  if (mPrevState == kStateAir || mPrevState == kStateJump) {
    mDizzySubState = 0;
  } else {
    // The sub-state is 100 before the request, so the callback's increment lands on 101. A refused
    // request goes to 101 by hand with the timer still 0, and the next StateDizzy asks for idle.
    mDizzySubState = 100;
    if (!PlayAnim(kMoveDizzy, 0.0f, DizzyAnimCB, this)) mDizzySubState = 101;
  }
  // The stars, when their data is here; not asked for again later.
  if (const u32 effect = mpDesc->specialeffectsDizzyeffect) {
    if (RomInstanceStr* rom = RomInstanceStr::Create(effect, 0, 0)) {
      mpDizzyContainer = ComponentContainerMgr::CreateContainer(&mMtx, rom, 1, 0, nullptr);
      if (mpDizzyContainer) {
        mpDizzyContainer->SetLocalMtx(&mMtx);
        mpDizzyContainer->SetFlags(ComponentContainer::kMovable);
      }
      // The instance serves to build the container and is given up whether or not that worked.
      rom->Delete(0);
    }
  }
}

void PersonSim::StateDizzy() {
  // Counts in all sub-states but is read in 101 alone; DizzyAnimCB overwrites whatever the fall
  // has left in it.
  mDizzyTimer -= mDt;
  switch (mDizzySubState) {
    case 0: {
      PlayAnim(kMoveDizzyAir, 0.0f, nullptr, nullptr);
      if (mpLocoMotion) mpLocoMotion->CalcAirAcc(nullptr);  // no steering
      DoAirSafetyChecks();
      // Keeps the fastest fall seen so far, since the speed in the landing frame may no longer
      // show it. With a limit of 20, speeds of -5, -22 and then 0 still make a very hard landing.
      if (mVel.y < mMinFallSpeed) mMinFallSpeed = mVel.y;
      if (!mpLocoMotion || !mpLocoMotion->IsHitGround()) break;
      mDizzySubState = 100;
      int move = kMoveDizzyLand;
      if (mMinFallSpeed <= -(float)mpDesc->landVeryhardspeed) {
        psim::ReleaseEmitter(mpDizzySound);
        Rumble(kHardRumbleLength, kHardRumbleForce);
        Damage(mpDesc->landVeryharddamage, 0);
        LandParticles(kLandVeryHard);
        // The surface probe leaves 0 here when the ground has no such sound.
        if (maSurfaceSounds[2] && mpDesc->groundFootstepsounds)
          Corvanth::Sound::SoundMgrSingleton::Instance()->Play(Corvanth::Crc32::FromValue(maSurfaceSounds[2]),
                                                               At(mPos));
        move = kMoveDizzyLandHard;
      }
      if (!PlayAnim(move, 0.0f, DizzyAnimCB, this)) mDizzySubState = 101;
      break;
    }
    case 100:
      if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
      break;
    case 101:
      if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
      if (mDizzyTimer <= 0.0f) mRequestedState = kStateIdle;
      break;
    default:
      break;
  }
  // The stars go with the person.
  if (mpDizzyContainer) {
    // The container keeps its own rotation; just the translation follows the person.
    Mtx_t m = *mpDizzyContainer->GetWorldMtx();
    m.m[12] = mPos.x, m.m[13] = mPos.y, m.m[14] = mPos.z, m.m[15] = 1.0f;
    mpDizzyContainer->SetWorldMtx(&m);
  }
  mSteer = 0.0f;
}

void PersonSim::ExitDizzy() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  psim::ReleaseEmitter(mpDizzySound);
  if (ComponentContainer* c = mpDizzyContainer) {
    // The member is cleared before the release, so it never points at a container already given
    // up.
    mpDizzyContainer = nullptr;
    c->Release();
  }
}

// Adds one to whatever the sub-state is, which is why 100 must be set before the request. Dividing
// by 4800 brings the length to the timer's unit, so 9600 becomes 2.0; without an animation the
// timer is 0 and the state ends at once.
void PersonSim::DizzyAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mDizzySubState;
  p->mDizzyTimer = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}

// ---- Stunned -----------------------------------------------------------------------------------

void PersonSim::EnterStunned() {
  SetFlag(PSF_ANGLELOCKED);
  mStunnedSubState = 100;
  // Placed here but not started: the start message goes out from StateStunned.
  if (ComponentContainer* c = mpStunnedContainer) {
    Mtx_t m = mDrawMtx;
    m.m[12] = mPos.x, m.m[13] = mPos.y + (float)mpDesc->specialeffectsStunoffsety, m.m[14] = mPos.z, m.m[15] = 1.0f;
    c->SetLocalMtx(&m);
    c->SetFlags(ComponentContainer::kMovable);
  }
}

void PersonSim::StateStunned() {
  switch (mStunnedSubState) {
    case 100:
      // Asked again, with the effect's start, every frame until the animation starts.
      if (mpCharacter) mpCharacter->PlayAnim(mStunAnim, 0, nullptr, 0.0f, StunnedAnimCB, this, mStunPlayTime, 0,
                                              nullptr, nullptr);
      if (mpStunnedContainer) mpStunnedContainer->SendMsg(kMsgStart, 1);
      break;
    case 101:
      mStunnedSubState = 102;
      break;
    case 102:
      // With mStunTime at 1.0 and frames of 0.25 the fourth frame reaches 0 and moves to 103, and
      // the frame after that requests idle.
      mStunTime -= mDt;
      if (mStunTime > 0.0f) {
        if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
      } else {
        mStunnedSubState = 103;
      }
      break;
    case 103:
      mRequestedState = kStateIdle;
      break;
    default:
      break;
  }
}

void PersonSim::ExitStunned() {
  ClrFlag(PSF_ANGLELOCKED);
  if (mpStunnedContainer) mpStunnedContainer->SendMsg(kMsgStop, 1);
  if (mpDesc->airstompAirstomphammerthrowable && mpThrowTriggerContainer)
    mpThrowTriggerContainer->SendMsg(kMsgStop, 0);
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

// Ignores the animation's length, because mStunTime decides when the stun ends.
void PersonSim::StunnedAnimCB(Character*, void* person, SkelAnim*) { ++static_cast<PersonSim*>(person)->mStunnedSubState; }
