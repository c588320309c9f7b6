// The states that carry a person off the ground and back: the jump (a launch with its
// planned flight, air steering and the double jump, or a ballistic jump onto a
// destination), the air state (falling, or flying on past the planned flight) and the
// landing, soft, hard or very hard by the lowest vertical speed of the fall.
#include <algorithm>
#include <cmath>

#include "ai/ainpc.h"
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "components/gameplay/physicalcomponents.h"
#include "components/gameplay/trampolinecomponent.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havoklocomotion.h"
#include "physics/havokphysics.h"
#include "physics/havoksplinelocomotion.h"
#include "sound/soundmgr.h"

using namespace Corvanth::Math;

namespace {

constexpr int kMoveTrampolineJump = 194;
constexpr int kMoveJumpDouble = 15, kMoveFall = 16, kMoveFallFar = 17, kMoveFallVeryFar = 18;
constexpr int kMoveLand = 20, kMoveLandWalk = 21, kMoveLandRun = 22, kMoveLandHard = 23, kMoveLandVeryHard = 24;
constexpr float kEarthGravity = 9.8f;
constexpr float kStandingJumpSpeed = 0.3f;  // slower horizontal launches are standing jumps
constexpr float kLaunchClearTime = 0.05f;   // off the take-off ground this long: free flight
constexpr float kDoubleJumpFrom = 0.3f, kDoubleJumpTo = 0.7f;  // share of the flight
constexpr float kStuckSpeed = 0.02f;
constexpr float kStuckPushAfter = 0.03f, kStuckPush = 5.0f, kStuckGiveUpAfter = 3.0f;
constexpr float kNearGround = 0.1f, kNearGroundLandAfter = 1.0f;
constexpr float kRecoveryAirTime = 0.2f;  // shorter falls recover at once
constexpr float kVeryHardRumbleLength = 0.2f, kVeryHardRumbleForce = 0.75f;
constexpr int kLandSoft = 0, kLandHard = 1, kLandVeryHard = 2;

V_t WithLength(const V_t& v, float length) {
  const float l = Length(v);
  return l > 0.0f ? Scale(v, length / l) : Vec(0, 0, 0);
}

void PlayAt(const V_t& at, Corvanth::Crc32 sound) {
  Corvanth::Sound::SoundMgrSingleton::Instance()->Play(sound, Corvanth::Math::Vector3(at.x, at.y, at.z));
}

// The trampoline of the container that owns the ground body, if it has one.
TrampolineComponent* TrampolineUnder(hkRigidBody* ground) {
  Component* owner = ground ? HavokPhysics::GetObjectComponent(ground) : nullptr;
  ComponentContainer* c = owner ? owner->mpContainer : nullptr;
  return c ? static_cast<TrampolineComponent*>(c->GetComponentByType(TrampolineComponent::kType)) : nullptr;
}

// The touchdown of the jump and air states: a bounce on a trampoline, else the landing.
void LandOrBounce(PersonSim* p) {
  if (TrampolineComponent* t = TrampolineUnder(p->mpGroundObject)) {
    p->mRequestedState = PersonSim::kStateIdle;
    p->SetFlag(PSF_TRAMPOLINEBOUNCE);
    p->mTrampolineVel = p->mVel;
    p->mpTrampoline = t;
    return;
  }
  p->mRequestedState = PersonSim::kStateLand;
}

// Whether the person, lifting off without its proxy, may go on its way horizontally this
// step: nothing of the world stands within its reach along the way, at the height of its
// proxy's lower and upper ends (nothing else would stop a person without its proxy).
bool LiftOffWayClear(const PersonSim* p, const V_t& way) {
  const V_t flat = Vec(way.x, 0.0f, way.z);
  const float speed = Length(flat);
  if (!(speed > 0.0f)) return false;
  const float radius = p->mpDesc->objectProxyradius, length = p->mpDesc->objectProxylength;
  const V_t reach = Scale(flat, (speed * p->mDt + radius) / speed);
  const u32 filter = HavokPhysics::GetCollisionFilter(
      p->Is(PSF_PLAYER) ? HavokLocoMotion::kLayerPlayer : HavokLocoMotion::kLayerAi, 0);
  for (float up : {radius, radius + std::max(length, 0.0f)}) {
    const V_t from = Add(p->mPos, Vec(0.0f, up, 0.0f)), to = Add(from, reach);
    float fraction;
    V_t normal;
    hkRigidBody* body = nullptr;
    if (HavokPhysics::DoRayCast(&from, &to, filter, &fraction, &normal, &body)) return false;
  }
  return true;
}

// A voice tag of 0 says nothing.
void PlayVoiceTag(PersonSim* p, u32 tag) {
  if (tag) p->PlayVO((int)tag);
}

}  // namespace

float PersonSim::JumpGravity() const { return kEarthGravity - (float)mpDesc->airExtragravity; }

void PersonSim::SetJumpAlong(const V_t& velocity) {
  const V_t flat = Vec(velocity.x, 0.0f, velocity.z);
  mJumpHorizSpeed = Length(flat);
  mJumpDir = mJumpHorizSpeed > 0.0f ? Scale(flat, 1.0f / mJumpHorizSpeed) : Vec(0, 0, 0);
}

// ---- Jump -----------------------------------------------------------------------------------

void PersonSim::EnterJump() {
  const float g = JumpGravity();
  if (mJumpToDest) {
    if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(0);
    const V_t d = Sub(mJumpDest, mPos);
    // An apex below the start rises by nothing rather than by the root of a negative.
    const float u = std::sqrt(2.0f * g * std::max(mJumpDestHeight, 0.0f));
    const float D = u * u - 2.0f * g * d.y;
    mJumpDuration = (u + std::sqrt(std::fabs(D))) / g;
    // A flight of no time has no horizontal speed to plan: the last frame carries the
    // person onto the destination.
    V_t v = mJumpDuration > 0.0f ? Scale(Vec(d.x, 0.0f, d.z), 1.0f / mJumpDuration) : Vec(0, 0, 0);
    v.y = u;
    if (mpLocoMotion) mpLocoMotion->SetVelocity(&v);
  } else {
    if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
    mJumpVel = Scale(mJumpDir, mJumpHorizSpeed);
    const V_t* current = mpLocoMotion ? mpLocoMotion->GetVelocity() : nullptr;
    mJumpVel.y = mJumpVertSpeed - (current ? current->y : 0.0f) + mGroundVel.y;
    mJumpDuration = 2.0f * mJumpVertSpeed / g;
    if (mpLocoMotion) {
      // The launch's horizontal velocity takes the place of the one the person had (a run's
      // is in the launch already); the vertical one is added to.
      V_t change = mJumpVel;
      if (current) change.x -= current->x, change.z -= current->z;
      mpLocoMotion->IncrVelChange(&change);
    }
  }

  const float playTime = std::max(0.0f, mJumpDuration);
  if (!WantsToMove() && mJumpHorizSpeed < kStandingJumpSpeed) {
    SetFlag(PSF_STANDINGJUMP);
    PlayAnim(mJumpStandAnim, playTime, nullptr, nullptr);
  } else {
    PlayAnim(mJumpMoveAnim, playTime, nullptr, nullptr);
  }
  PlayAt(mPos, Corvanth::Crc32("brumok_jump"));
  PlayVoiceTag(this, mpDesc->airVotagjump);

  if (Is(PSF_STUCKINAIR)) {
    ClrFlag(PSF_STUCKINAIR);
    mAirSafetyTimer = 0.0f;
  }
  mAirTime = 0.0f;
  mMinFallSpeed = 0.0f;
  mJumpTimer = 0.0f;
  mJumpDoubleDone = 0;
  mJumpDoubleRequest = 0;
  mJumpLaunching = 1;
}

void PersonSim::StateJump() {
  mJumpTimer += mDt;
  if (mMoveFreezeTime > 0.0f) mMoveFreezeTime -= mDt;
  mMinFallSpeed = std::min(mMinFallSpeed, mVel.y);
  const float g = JumpGravity();

  if (mJumpToDest) {
    const bool over = mJumpTimer >= mJumpDuration;
    // The flight ends on the destination, also when it was planned shorter than this
    // first frame (nothing has moved the person yet then).
    if (over) mPos = mJumpDest;
    if (mJumpTimer < mJumpDuration - mDt) {
      if (mpLocoMotion) mpLocoMotion->CalcAirAcc(nullptr);
    } else if (mDt > 0.0f) {
      // The last frame: straight onto the destination. The person keeps the vertical
      // speed of its planned arc; the rest of the way down (or up, past an apex it could
      // not reach) is made by a velocity change of this frame alone.
      const V_t onto = Scale(Sub(mJumpDest, mPos), 1.0f / mDt);
      mVel = onto;
      mVel.y = mJumpTimer > mJumpDuration ? 0.0f : -g * (mJumpDuration - mJumpTimer) / mDt;
      if (mpLocoMotion) {
        mpLocoMotion->SetVelocity(&mVel);
        const V_t rest = Vec(0.0f, onto.y - mVel.y, 0.0f);
        mpLocoMotion->IncrVelChange(&rest);
      }
    }
    if (over) {
      if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
      mRequestedState = IsInAir() ? kStateAir : kStateLand;
    }
    return;
  }

  // Air steering.
  if (mMoveFreezeTime > 0.0f) {
    const V_t launch = WithLength(mJumpVel, mpDesc->speedMax);
    if (mpLocoMotion) mpLocoMotion->CalcAirAcc(&launch);
  } else {
    ClrFlag(PSF_ANGLELOCKED);
    if (mpLocoMotion) mpLocoMotion->CalcAirAcc(&mMoveVel);
  }
  mSteer = 0.0f;

  // The double jump, within the middle of the flight unless the launch allows it always.
  if (mJumpDoubleRequest && !mJumpDoubleDone && !(mMoveFreezeTime > 0.0f)) {
    const float share = mJumpDuration > 0.0f ? mJumpTimer / mJumpDuration : 0.0f;
    if ((share > kDoubleJumpFrom && share < kDoubleJumpTo) || mJumpDoubleAnytime) {
      const float speed = mpDesc->airDoublejumpspeed, jumpSpeed = mpDesc->airJumpspeed;
      const V_t change = Vec(0.0f, speed - mVel.y + mGroundVel.y, 0.0f);
      if (mpLocoMotion) mpLocoMotion->IncrVelChange(&change);
      mJumpDuration = 2.0f * speed / g + std::sqrt(jumpSpeed * jumpSpeed / (2.0f * g * g));
      mJumpDoubleDone = 1;
      mJumpTimer = 0.0f;
      PlayAnim(kMoveJumpDouble, mJumpDuration, nullptr, nullptr);
      PlayAt(mPos, Corvanth::Crc32("brumok_jump"));
      PlayVoiceTag(this, mpDesc->airVotagdoublejump);
    }
  }

  // Ground contact. A jump lifts off its take-off ground without the proxy, on its run's way
  // where nothing stands in it (else straight up), and leaves at its launch velocity. A
  // trampoline's throw from its pad leaves the pad with its proxy along the arc it was
  // thrown on, so the whole bounce rises what the trampoline throws.
  const bool touching = mpLocoMotion && mpLocoMotion->IsHitGround();
  if (mpLocoMotion && mJumpBounce && mJumpLaunching) {
    V_t arc = mJumpVel;
    arc.y -= g * (mJumpTimer - 0.5f * mDt);  // the arc's velocity in the middle of this step
    V_t none = Vec(0, 0, 0);
    mpLocoMotion->SetVelocity(&arc);
    mpLocoMotion->SetVelChange(&none);
    if (!touching && mJumpTimer > kLaunchClearTime) mJumpLaunching = 0;
  } else if (mpLocoMotion) {
    if (touching) {
      if (mJumpLaunching) {
        mpLocoMotion->SetPhysicalInternal(0);
        V_t lift = Vec(0.0f, mJumpVel.y, 0.0f);
        if (LiftOffWayClear(this, mJumpVel)) lift.x = mJumpVel.x, lift.z = mJumpVel.z;
        mpLocoMotion->SetVelocity(&lift);
      } else {
        LandOrBounce(this);  // a trampoline touched throws the person again
      }
    } else if (mJumpLaunching && mJumpTimer > kLaunchClearTime) {
      mpLocoMotion->SetPhysicalInternal(1);
      mpLocoMotion->ClearVelocity();
      mpLocoMotion->SetVelChange(&mJumpVel);
      mJumpLaunching = 0;
    }
  }

  // The end of the planned flight replaces a landing asked for above. Near a trampoline the
  // flight goes on until the person touches it: the bounce starts on the pad.
  if (mJumpTimer >= mJumpDuration) {
    if (IsInAir())
      mRequestedState = kStateAir;
    else if (touching || !TrampolineUnder(mpGroundObject))
      LandOrBounce(this);
  }
}

void PersonSim::ExitJump() {
  mJumpToDest = 0;
  mJumpBounce = 0;
  mAirTime = 0.0f;
  if (!Is(PSF_PLAYER) && mpAiNpc) static_cast<AiNpc*>(mpAiNpc)->CheckMapSector(&mPos);
  if (mMoveFreezeTime > 0.0f) {
    mMoveFreezeTime = 0.0f;
    ClrFlag(PSF_ANGLELOCKED);
  }
  if ((u32)mpDesc->movementmodeMode == kModeSplineProxy)
    if (auto* spline = dynamic_cast<HavokSplineLocoMotion*>(mpLocoMotion)) spline->mFollowSpline = 1;
}

// ---- Trampolines ----------------------------------------------------------------------------

void PersonSim::TrampolineBoost(const V_t& velocity) {
  if (mJumpToDest) return;  // a jump onto a destination goes on
  ExitState();
  mJumpStandAnim = mJumpMoveAnim = kMoveTrampolineJump;
  mJumpVertSpeed = velocity.y;
  SetJumpAlong(velocity);  // on the way the bounce throws
  // Thrown from a pad, the person leaves it along the throw's arc; a throw given anywhere
  // else lifts off as a jump does.
  mJumpBounce = TrampolineUnder(mpGroundObject) ? 1 : 0;
  mMoveFreezeTime = 0.0f;
  mJumpDoubleAnytime = 0;
  if (mpLocoMotion) mpLocoMotion->ClearVelocity();
  mVel = velocity;
  ReleaseMoveEffects();
  ReleaseAttackPhantom();
  EnterState(kStateJump);
}

// ---- Air ------------------------------------------------------------------------------------

void PersonSim::EnterAir() {
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  PlayAnim(kMoveFall, 0.0f, nullptr, nullptr);
  mAirNearGroundTime = 0.0f;
  mAirStuckTime = 0.0f;
  mAirFallVoiceDone = 0;
  mAirTime = 0.0f;
}

void PersonSim::StateAir() {
  mAirTime += mDt;
  if (mVel.y < -(float)mpDesc->airFallveryfarspeed) {
    PlayAnim(kMoveFallVeryFar, 0.0f, nullptr, nullptr);
    if (!mAirFallVoiceDone) {
      mAirFallVoiceDone = 1;
      PlayVoiceTag(this, mpDesc->airVotagfall);
    }
  } else if (mVel.y < -(float)mpDesc->airFallfarspeed) {
    PlayAnim(kMoveFallFar, 0.0f, nullptr, nullptr);
  } else {
    PlayAnim(kMoveFall, 0.0f, nullptr, nullptr);
  }
  mMinFallSpeed = std::min(mMinFallSpeed, mVel.y);
  DoAirSafetyChecks();
  if (mpLocoMotion) mpLocoMotion->CalcAirAcc(&mMoveVel);
  mSteer = 0.0f;
  if (mpLocoMotion && mpLocoMotion->IsHitGround()) LandOrBounce(this);
}

void PersonSim::DoAirSafetyChecks() {
  if (std::fabs(mVel.y) < kStuckSpeed) {
    mAirStuckTime += mDt;
    if (mAirStuckTime > kStuckPushAfter) mVel.y -= kStuckPush;
    if (mAirStuckTime > kStuckGiveUpAfter) {
      mRequestedState = kStateIdle;
      SetFlag(PSF_STUCKINAIR);
      mAirSafetyTimer = 0.0f;
    }
  }
  if (mPos.y - mGroundHeight > kNearGround) {
    mAirNearGroundTime = 0.0f;
  } else {
    mAirNearGroundTime += mDt;
    if (mAirNearGroundTime > kNearGroundLandAfter) mRequestedState = kStateLand;
  }
}

void PersonSim::ExitAir() {}

// ---- Land -----------------------------------------------------------------------------------

void PersonSim::EnterLand() {
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  const PersonSimDesc* d = mpDesc;
  const float v = mMinFallSpeed;
  const int kind = v <= -(float)d->landVeryhardspeed ? kLandVeryHard
                   : v <= -(float)d->landHardspeed   ? kLandHard
                                                     : kLandSoft;
  mLandRecovery = 0.0f;
  if (kind == kLandVeryHard) {
    mLandRecovery = d->landVeryhardtime;
    PlayAnim(kMoveLandVeryHard, d->landVeryhardtime, nullptr, nullptr);
  } else if (WantsToMove()) {
    // No start callback: the person runs on at once.
    const bool running = Length(mMoveVel) > (float)d->speedRunfwdthreshold * (float)d->speedMax;
    PlayAnim(running ? kMoveLandRun : kMoveLandWalk, 0.0f, nullptr, nullptr);
  } else {
    PlayAnim(kind == kLandHard ? kMoveLandHard : kMoveLand, 0.0f, LandAnimCB, this);
  }

  if (kind == kLandVeryHard) {
    Rumble(kVeryHardRumbleLength, kVeryHardRumbleForce);
    Damage(d->landVeryharddamage, 0);
    CancelSpinAttack();
    PlayVoiceTag(this, d->landVotagveryhard);
  }

  if (maSurfaceSounds[kind] && d->groundFootstepsounds)
    PlayAt(mPos, Corvanth::Crc32::FromValue(maSurfaceSounds[kind]));
  LandParticles(kind);
  mMinFallSpeed = 0.0f;

  const V_t& n = mGroundNormal;
  V_t along = Sub(mVel, Scale(n, Dot(mVel, n)));
  if (mpLocoMotion) mpLocoMotion->SetVelocity(&along);
}

void PersonSim::LandAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  const float length = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
  p->mLandRecovery = p->mAirTime > kRecoveryAirTime ? length : 0.0f;
  p->mAirTime = 0.0f;
}

void PersonSim::LandParticles(int kind) {
  const u32 archetype = maSurfaceEffects[kind == kLandSoft ? 0 : kind == kLandVeryHard ? 2 : 1];
  if (!archetype) return;
  if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(&mMtx, (int)archetype, 1, 0, 0, nullptr))
    c->Release();
}

void PersonSim::StateLand() {
  mLandRecovery -= mDt;
  if (mLandRecovery > 0.0f && mpLocoMotion) {
    const V_t still = {0, 0, 0};
    mpLocoMotion->CalcMoveAcc(&still);
  }
  mSteer = 0.0f;
  if (WantsToMove())
    mRequestedState = kStateRun;
  else if (mLandRecovery <= 0.0f)
    mRequestedState = kStateIdle;
}

void PersonSim::ExitLand() {}
