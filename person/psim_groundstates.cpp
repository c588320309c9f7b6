// The states in which a person stands or moves on the ground: idle, spawn (coming into
// the world with a fade-in) and run. They read the wanted velocity and facing that the
// owner sets every frame and turn them into locomotion calls, animations and requests
// for the next state; they read no controls.
#include <cmath>

#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"

using namespace Corvanth::Math;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr int kMoveIdle = 1, kMoveSpawn = 2, kMoveTurnLeft = 3, kMoveTurnRight = 4;
constexpr int kMoveWalkFwd = 5, kMoveWalkBwd = 6, kMoveWalkLeft = 7, kMoveWalkRight = 8;
constexpr int kMoveRunFwd = 9, kMoveRunBwd = 10, kMoveRunLeft = 11, kMoveRunRight = 12;
// Real movement along the wanted direction above this counts as moving.
constexpr float kMovingDot = 0.2f;

// The angle in [0, 2pi).
float Wrap2Pi(float a) {
  a = std::fmod(a, kTwoPi);
  if (a < 0.0f) a += kTwoPi;
  return a >= kTwoPi ? 0.0f : a;
}

// The shortest signed difference a - b, in (-pi, pi].
float SignedDiff(float a, float b) {
  float d = std::fmod(a - b, kTwoPi);
  if (d > kPi) d -= kTwoPi;
  if (d <= -kPi) d += kTwoPi;
  return d;
}

// Unit length; a zero vector stays zero.
V_t Unit(const V_t& v) {
  const float l = Length(v);
  return l > 0.0f ? Scale(v, 1.0f / l) : v;
}

// "turnleft" or "turnright" when a turned away from b by more than the limit (both
// compared in [0, 2pi)), else "idle".
int TurnMove(float a, float b, float limit, bool compare) {
  if (compare && !(std::fabs(Wrap2Pi(a) - Wrap2Pi(b)) > limit)) return kMoveIdle;
  return SignedDiff(a, b) < 0.0f ? kMoveTurnLeft : kMoveTurnRight;
}

}  // namespace

// ---- Idle ---------------------------------------------------------------------------------

void PersonSim::EnterIdle() {
  mpLastSwingRope = nullptr;
  mpLastZipLine = nullptr;
  mpLastClimbable = nullptr;
  if (mpLocoMotion) {
    mpLocoMotion->SetPhysicalInternal(1);
    mpLocoMotion->CalcIdleAcc();
  }
}

void PersonSim::StateIdle() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  mSteer = 0.0f;
  mMinFallSpeed = 0.0f;

  int move = kMoveIdle;
  if ((u32)mpDesc->movementmodeMode == kModeSplineProxy) {
    if (Is(PSF_ALLOWTURNINGANIMS)) {
      const bool requested = Is(PSF_TURNTOREQUESTED);
      const float reference = requested ? mRequestedAngle : mAngle;
      // A person other than the player turning to its request always shows the turn.
      const bool compare = Is(PSF_PLAYER) || !requested;
      move = TurnMove(reference, mTargetAngle, (float)mpDesc->speedTurnSpeed * mDt, compare);
    }
  } else if (Is(PSF_ALLOWTURNINGANIMS)) {
    move = TurnMove(mAngle, mPrevAngle, kPi / 4.0f * mDt, true);
  }
  PlayAnim(move, 0.0f, nullptr, nullptr);

  if (IsInAir())
    mRequestedState = kStateAir;
  else if (WantsToMove())
    mRequestedState = kStateRun;
  ClrFlag(PSF_STANDINGJUMP);
}

// ---- Spawn --------------------------------------------------------------------------------

void PersonSim::EnterSpawn() {
  SetFlag(PSF_INVULNERABLE);
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  mPrevAngle = SignedDiff(mAngle, 0.0f);
  mSpawnPhase = 100;
  mSpawnTimeLeft = mSpawnInvDuration = 0.0f;
  if (!PlayAnim(kMoveSpawn, 0.0f, SpawnAnimCB, this) && mpCharacter) {
    // The body has no spawn animation to play: the person appears at once rather than
    // waiting, unseen and unhurt, for a start that never comes.
    mSpawnPhase = 200;
  }

  if (const u32 effect = mpDesc->specialeffectsSpawneffect) {
    Mtx_t at;
    Identity(&at);
    for (int i = 0; i < 3; ++i) {
      at.m[i] = mMtx.m[i];
      at.m[4 + i] = -mMtx.m[8 + i];
      at.m[8 + i] = i == 1 ? 1.0f : 0.0f;
      at.m[12 + i] = mMtx.m[12 + i];
    }
    if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, (int)effect, 1, 0, 0, nullptr))
      c->Release();
  }

  SetAlpha(0.0f);
}

void PersonSim::SpawnAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  const float length = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
  p->mSpawnPhase = 200;
  p->mSpawnTimeLeft = length;
  // A spawn animation of no length shows the person whole at once.
  p->mSpawnInvDuration = length > 0.0f ? 1.0f / length : 0.0f;
}

void PersonSim::StateSpawn() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  mSpawnTimeLeft -= mDt;
  mSteer = 0.0f;
  mMinFallSpeed = 0.0f;
  if (mSpawnPhase != 200) return;
  float alpha = 1.0f - mSpawnTimeLeft * mSpawnInvDuration;
  alpha = alpha < 0.0f ? 0.0f : alpha > 1.0f ? 1.0f : alpha;
  SetAlpha(alpha);
  if (mSpawnTimeLeft <= 0.0f) mRequestedState = kStateIdle;
}

void PersonSim::ExitSpawn() {
  ClrFlag(PSF_INVULNERABLE);
  if (mpCharacter) SetAlpha(1.0f);
}

// ---- Run ----------------------------------------------------------------------------------

void PersonSim::EnterRun() {
  mpLastSwingRope = nullptr;
  mpLastZipLine = nullptr;
  mpLastClimbable = nullptr;
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
}

void PersonSim::StateRun() {
  if (mpLocoMotion) mpLocoMotion->CalcMoveAcc(&mMoveVel);

  // Moving the way it wants, relative to the ground it stands on?
  const float along = Dot(Unit(Sub(mVel, mGroundVel)), Unit(mMoveVel));
  int move = kMoveIdle;
  if (along > kMovingDot) {
    const bool running = Is(PSF_RUNNING);
    switch (mMoveDirClass) {
      case 1:
        move = running ? kMoveRunBwd : kMoveWalkBwd;
        break;
      case 2:
        move = running ? kMoveRunLeft : kMoveWalkLeft;
        mSteer = 0.0f;
        break;
      case 3:
        move = running ? kMoveRunRight : kMoveWalkRight;
        mSteer = 0.0f;
        break;
      default:
        move = running ? kMoveRunFwd : kMoveWalkFwd;
        break;
    }
  } else {
    mSteer = 0.0f;
  }
  PlayAnim(move, 0.0f, nullptr, nullptr);
  mMinFallSpeed = 0.0f;

  if (IsInAir())
    mRequestedState = kStateAir;
  else if (!WantsToMove())
    mRequestedState = kStateIdle;
  ClrFlag(PSF_STANDINGJUMP);
}

void PersonSim::ExitRun() {}
