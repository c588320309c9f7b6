// Crouching and the dodge roll. The crouch lowers the person onto the short proxy until it
// stands up where there is room; the roll moves it along its way at the dodge speed on the
// crouched proxy with an attack box that stuns whoever it rolls into, puffing the ground's
// dust, and ends crouched (or in the air when it rolled off an edge).
#include <cmath>

#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "platform/physkit/hkworld.h"
#include "physics/havokphysics.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

using namespace Corvanth::Math;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kMoveDodgeRoll = 153, kMoveCrouchIdle = 192;
constexpr int kLayerDynamic = 5;
constexpr int kDustInterval = 20;  // frames between two puffs, less one

V_t Row(const Mtx_t& m, int r) { return Vec(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]); }

// The roll's box round the feet: the proxy's radius about them, its length high.
hkAabb RollBox(const PersonSim* p) {
  const float r = p->mpDesc->objectProxyradius, h = p->mpDesc->objectProxylength;
  const V_t& at = p->mPos;
  return hkAabb{hkVector4{at.x - r, at.y, at.z - r, 0}, hkVector4{at.x + r, at.y + h, at.z + r, 0}};
}

}  // namespace

// ---- The player's calls -------------------------------------------------------------------------

int PersonSim::DoCrouch() {
  if (mSubState == PSS_MELEE || mSubState == PSS_HIT) return 0;
  switch (mState) {
    case kStateAir:
    case kStateJump:
    case kStateHit:
    case kStateDead:
    case kStatePushed:
    case kStateKnockBack:
    case kStateCrouch:
    case kStateDodgeRoll:
    case kStateChargeRun:
    case kStateAirStomp:
      return 0;
    default:
      break;
  }
  ChangeStateNow(kStateCrouch);
  return 1;
}

// Stands the proxy up; false when there is no room and the person stays crouched.
static bool StandUp(PersonSim* p) {
  if (!p->Is(PSF_CROUCHED)) return true;
  if (!p->mpLocoMotion || !p->mpLocoMotion->SetCrouch(0)) return false;
  p->ClrFlag(PSF_CROUCHED);
  return true;
}

static void CrouchDown(PersonSim* p) {
  if (!p->Is(PSF_CROUCHED) && p->mpLocoMotion && p->mpLocoMotion->SetCrouch(1)) p->SetFlag(PSF_CROUCHED);
}

void PersonSim::UnCrouch() {
  if (StandUp(this) && (mCrouchSubState == 100 || mCrouchSubState == 101)) mCrouchSubState = 200;
}

int PersonSim::DoDodgeRoll(int side) {
  if (mDodgeCooldown > 0.0f || mSubState == PSS_MELEE) return 0;
  if (mState != kStateIdle && mState != kStateRun && mState != kStateCrouch) return 0;
  mSubState = PSS_NONE;
  ReleaseAttackPhantom();
  // The side is taken against the way the person wanted to go as the roll began.
  const V_t wanted = Vec(mMoveVel.x, 0.0f, mMoveVel.z);
  const float l = Length(wanted);
  mDodgeDir = l > 0.0f ? Scale(wanted, 1.0f / l) : Vec(0, 0, 0);
  ExitState();
  mPrevState = -1;
  mDodgeRollSide = side;
  EnterState(kStateDodgeRoll);
  return 1;
}

// ---- Crouch --------------------------------------------------------------------------------------

void PersonSim::EnterCrouch() {
  // Back from a push while crouched: no second crouch sound.
  mCrouchPlaySound = mCrouchSubState == 101 ? 0 : 1;
  mCrouchSubState = 100;
  CrouchDown(this);
}

void PersonSim::StateCrouch() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  switch (mCrouchSubState) {
    case 100:
      if (PlayAnim(kMoveCrouchIdle, 0.0f, nullptr, nullptr)) {
        if (mCrouchPlaySound) Corvanth::Sound::SoundMgrSingleton::Instance()->Play(Corvanth::Crc32("brumok_crouch"));
        mCrouchSubState = 101;
      } else {
        mCrouchSubState = 200;
      }
      break;
    case 101:
      if (IsInAir()) mCrouchSubState = 200;
      break;
    case 200:
      mRequestedState = IsInAir() ? kStateAir : kStateIdle;
      break;
    default:
      break;
  }
}

void PersonSim::ExitCrouch() {
  StandUp(this);
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

// ---- Dodge roll ----------------------------------------------------------------------------------

void PersonSim::EnterDodgeRoll() {
  mDodgeRollTimeLeft = mDodgeRollTime = 0.0f;
  mDodgeRollSubState = 100;
  mDodgeRollDustInterval = kDustInterval;
  mDodgeRollDustCount = 0;
  CrouchDown(this);
}

void PersonSim::StateDodgeRoll() {
  const PersonSimDesc& d = *mpDesc;
  switch (mDodgeRollSubState) {
    case 100:
      if (!PlayAnim(kMoveDodgeRoll, 0.0f, DodgeRollCB, this)) {
        mDodgeRollSubState = 103;
        break;
      }
      {
        const hkAabb box = RollBox(this);
        const V_t min = ToV(box.m_min), max = ToV(box.m_max);
        CreateAttackPhantom(&min, &max, ATTACK_DODGEROLL, kLayerDynamic);
      }
      ReleaseMoveSoundEmitter();
      mpMoveSoundEmitter =
          Corvanth::Sound::SoundMgrSingleton::Instance()->CreateEmitter(Corvanth::Crc32("brumok_crouch_roll"));
      if (mpMoveSoundEmitter) mpMoveSoundEmitter->Start();
      mDodgeRollSubState = 101;
      break;
    case 102: {
      mDodgeRollTimeLeft -= mDt;
      mDodgeRollTime += mDt;
      if (mDodgeRollTimeLeft <= 0.0f) {
        if (mpMoveSoundEmitter) mpMoveSoundEmitter->Pause();
        if (mpLocoMotion) mpLocoMotion->ClearVelocity();
        mDodgeRollSubState = 103;
        break;
      }
      // Facing: the side of the way wanted that the roll asks for; without a way the
      // person rolls on as it faces.
      const float a = mAngle;
      const float along = Dot(Row(mMtx, 2), mDodgeDir);
      const bool keep = LengthSq(mDodgeDir) == 0.0f || (along > 0.0f && mDodgeRollSide == 2) ||
                        (along < 0.0f && mDodgeRollSide == 1);
      if (!keep) {
        mAngle += kPi;
        mTargetAngle = mRequestedAngle = mAngle;
      }
      // Speed: along the locomotion's way, by how far the heading agrees with it.
      const V_t heading = Vec(std::cos(a), 0.0f, std::sin(a));
      const V_t* way = mpLocoMotion ? mpLocoMotion->GetDirection() : nullptr;
      V_t m = {0, 0, 0};
      if (way) {
        const float l = Length(*way);
        if (l > 0.0f) m = Scale(*way, (float)d.speedDodgemax * Dot(heading, *way) / l);
      }
      SetMoveDirection(&m);
      SetAngle(mAngle, 1);
      if (mpAttackPhantom) mpAttackPhantom->setAabb(RollBox(this));
      if (mpLocoMotion) {
        if (!mpLocoMotion->IsHitGround())
          mpLocoMotion->CalcAirAcc(&m);
        else
          mpLocoMotion->CalcMoveAcc(&m);
      }
      // A puff of the ground's dust every 21st frame.
      if (mDodgeRollDustCount < mDodgeRollDustInterval) {
        ++mDodgeRollDustCount;
      } else {
        mDodgeRollDustCount = 0;
        if (const u32 dust = maSurfaceEffects[0])
          if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(&mMtx, (int)dust, 0, 0, 0, nullptr))
            c->Release();
      }
      break;
    }
    default:  // 101: waiting for the roll's animation to start
      break;
  }
  if (mDodgeRollSubState == 103) {
    ExitState();
    EnterState(IsInAir() ? kStateAir : kStateCrouch);
  }
}

void PersonSim::ExitDodgeRoll() {
  ReleaseMoveSoundEmitter();
  ReleaseAttackPhantom();
  mDodgeCooldown = mpDesc->dodgerollTimeout;
  StandUp(this);
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

void PersonSim::DodgeRollCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mDodgeRollSubState;
  p->mDodgeRollTimeLeft = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}
