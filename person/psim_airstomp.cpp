// The air stomp: from the air the person hovers a moment, then dives straight down or
// diagonally at the descriptor's speed with an attack box round it. Touching a person it
// hurts bounces the stomper back with a knock-back; touching anything else lands it.
#include <cmath>

#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "person/psimsound.h"
#include "platform/physkit/hkworld.h"
#include "physics/havokphysics.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

using namespace Corvanth::Math;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kLayerDynamic = 5;
constexpr float kBoxTop = 1.5f, kDiveBoxTop = 1.0f, kDiveBoxBelow = 0.05f;
constexpr float kLookAhead = 0.02f;  // where the diving person is a fiftieth of a second later
// The moves of the straight dive and of the diagonal one.
constexpr int kMoveIn = 172, kMoveDown = 173, kMoveOut = 174;
constexpr int kMoveInDiag = 176, kMoveDownDiag = 177, kMoveOutDiag = 178;

V_t Row(const Mtx_t& m, int r) { return Vec(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]); }

hkAabb Box(const V_t& c, float r, float below, float top) {
  return hkAabb{hkVector4{c.x - r, c.y - below, c.z - r, 0}, hkVector4{c.x + r, c.y + top, c.z + r, 0}};
}

}  // namespace

int PersonSim::DoAirStomp(int mode) {
  if (mState == kStateAir) {
    mSubState = PSS_NONE;
    ReleaseAttackPhantom();
    const float r = mpDesc->airstompRadius;
    const V_t min = Vec(mPos.x - r, mPos.y, mPos.z - r), max = Vec(mPos.x + r, mPos.y + kBoxTop, mPos.z + r);
    CreateAttackPhantom(&min, &max, ATTACK_AIRSTOMP, kLayerDynamic);
  } else if (mState == kStateJump && mJumpDoubleRequest) {
    mSubState = PSS_NONE;
    ReleaseAttackPhantom();  // the dive makes the box
  } else {
    return 0;
  }
  // The side of a diagonal dive is taken against where the person wanted to go.
  const V_t wanted = Vec(mMoveVel.x, 0.0f, mMoveVel.z);
  const float l = Length(wanted);
  mDodgeDir = l > 0.0f ? Scale(wanted, 1.0f / l) : Vec(0, 0, 0);
  ExitState();
  mAirStompMode = mode;
  EnterState(kStateAirStomp);
  return 1;
}

void PersonSim::EnterAirStomp() {
  mAirStompSubState = 0;
  mAirStompTime = 0.0f;
  ReleaseMoveSoundEmitter();
  mpMoveSoundEmitter = Corvanth::Sound::SoundMgrSingleton::Instance()->CreateEmitter(Corvanth::Crc32("brumok_airstomp"));
}

void PersonSim::ReleaseMoveSoundEmitter() { psim::ReleaseEmitter(mpMoveSoundEmitter); }

void PersonSim::StateAirStomp() {
  const PersonSimDesc& d = *mpDesc;
  const bool straight = mAirStompMode == 1;
  const float speed = d.airstompSpeed, r = d.airstompRadius;
  mAirStompTime -= mDt;
  auto playDown = [&] { PlayAnim(straight ? kMoveDown : kMoveDownDiag, 0.0f, nullptr, nullptr); };
  auto createBox = [&](const V_t& at) {
    const V_t min = Vec(at.x - r, at.y, at.z - r), max = Vec(at.x + r, at.y + kBoxTop, at.z + r);
    CreateAttackPhantom(&min, &max, ATTACK_AIRSTOMP, kLayerDynamic);
  };
  switch (mAirStompSubState) {
    case 1: {
      const V_t still = {0, 0, 0};
      if (mpLocoMotion) mpLocoMotion->SetVelocity(const_cast<V_t*>(&still));
      if (mAirStompTime > 0.0f) break;
      if (const u32 dive = d.specialeffectsAirdive) {
        ReleaseMoveEffects();
        for (ComponentContainer*& c : mapMoveEffects) c = FromRomInstance(dive, &mMtx, 0);
      }
      mAirStompSubState = straight ? 100 : 200;
      if (mpMoveSoundEmitter) mpMoveSoundEmitter->Start();
      break;
    }
    case 100: {
      playDown();
      V_t v = Vec(0.0f, -speed, 0.0f);
      if (mpLocoMotion) mpLocoMotion->SetVelocity(&v);
      if (mpAttackPhantom)
        mpAttackPhantom->setAabb(Box(mPos, r, kDiveBoxBelow, kDiveBoxTop));
      else
        createBox(mPos);
      break;
    }
    case 200: {
      playDown();
      const V_t f = Row(mMtx, 2);
      const float side = Dot(f, mDodgeDir);
      V_t v;
      // Without a way the person wanted to go it dives ahead; otherwise the mode picks
      // the side against that way, turning round once when it faces the other.
      if (LengthSq(mDodgeDir) == 0.0f || (side > 0.0f && mAirStompMode == 3) || (side < 0.0f && mAirStompMode == 2)) {
        v = Vec(speed * f.x, -speed, speed * f.z);
      } else {
        mAngle += kPi;
        mTargetAngle = mRequestedAngle = mAngle;
        v = Vec(-speed * f.x, -speed, -speed * f.z);
      }
      SetAngle(mAngle, 1);
      if (mpLocoMotion) mpLocoMotion->SetVelocity(&v);
      const V_t ahead = Add(mPos, Scale(v, kLookAhead));
      if (mpAttackPhantom)
        mpAttackPhantom->setAabb(Box(ahead, r, 0.0f, kDiveBoxTop));
      else
        createBox(ahead);
      break;
    }
    case 400: {
      // Bounced off a person: thrown back and out of the state by the update.
      if (mpMoveSoundEmitter) mpMoveSoundEmitter->Pause();
      ReleaseMoveEffects();
      if (mpLocoMotion) mpLocoMotion->ClearVelocity();
      const V_t dir = Scale(Add(Vec(0, 1, 0), Row(mMtx, 2)), -1.0f);
      const float l = Length(mVel), radius = d.objectProxyradius;
      const V_t extra = Add(mPos, l > 0.0f ? Scale(mVel, radius / l) : Vec(radius, 0, 0));
      DoKnockBack(&dir, &extra);
      ReleaseAttackPhantom();
      break;
    }
    case 500:
      if (mpMoveSoundEmitter) mpMoveSoundEmitter->Pause();
      ReleaseMoveEffects();
      PlayAnim(straight ? kMoveOut : kMoveOutDiag, 0.0f, AirStompAnimCB, this);
      if (mpLocoMotion) mpLocoMotion->ClearVelocity();
      ReleaseAttackPhantom();
      break;
    case 501: {
      const bool inAir = IsInAir() != 0;
      if (inAir && mpLocoMotion) mpLocoMotion->CalcAirAcc(nullptr);
      if (mAirStompTime <= 0.0f) ChangeStateNow(inAir ? kStateAir : kStateIdle);
      break;
    }
    default:  // 0: the hover's animation, asked again until it starts
      PlayAnim(straight ? kMoveIn : kMoveInDiag, 0.0f, AirStompAnimCB, this);
      break;
  }
}

void PersonSim::ExitAirStomp() {
  ReleaseMoveSoundEmitter();
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  ReleaseMoveEffects();
  ReleaseAttackPhantom();
}

void PersonSim::AirStompAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mAirStompSubState;
  p->mAirStompTime = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}

void PersonSim::SetAirStompCollision(int hitEnemy) {
  if (mState != kStateAirStomp || mAirStompSubState >= 500) return;
  if (const u32 ray = mpDesc->rangedattackFinalray) ReplaceAttackEffect(ray, mMtx);
  mAirStompSubState = hitEnemy ? 400 : 500;
}
