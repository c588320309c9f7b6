// The push box state: the person holds a box at one of its four sides and pushes or
// pulls it with the wanted movement. It steps onto the side's interaction point, turns
// to face the box, plays the push animation of the push's direction against the box and
// is held at the box by a spring while the box moves itself by the push it is handed.
#include <cmath>

#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "components/gameplay/pushboxcomponent.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"

using namespace Corvanth::Math;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kMovePushIn = 130, kMovePushForward = 131, kMovePushRight = 132, kMovePushBackward = 133;
constexpr int kMovePushLeft = 134, kMovePushIdle = 135, kMovePushOut = 136;
constexpr int kPushNone = 4;
constexpr float kMinPushSq = 0.01f;  // slower wanted speeds are no push
constexpr float kTurnRate = 5.0f;    // per second, of the angle left
constexpr float kStepInGain = 4.0f;  // the slide onto the interaction point
constexpr float kSpringStill = 30.0f, kSpringPushing = 20.0f;

V_t Translation(const Mtx_t& m) { return Vec(m.m[12], m.m[13], m.m[14]); }

V_t Unit(const V_t& v) {
  const float l = Length(v);
  return l > 0.0f ? Scale(v, 1.0f / l) : v;
}

// The angle in [-pi, pi].
float Fold(float a) {
  a = std::fmod(a, 2.0f * kPi);
  if (a > kPi) a -= 2.0f * kPi;
  if (a < -kPi) a += 2.0f * kPi;
  return a;
}

// The shortest signed difference a - b, in (-pi, pi].
float SignedDiff(float a, float b) {
  float d = std::fmod(a - b, 2.0f * kPi);
  if (d > kPi) d -= 2.0f * kPi;
  if (d <= -kPi) d += 2.0f * kPi;
  return d;
}

}  // namespace

int PersonSim::DoPushBox(PushBoxComponent* box) {
  if (!box || IsInAir() || mSubState == PSS_RANGEDATTACK || mSubState == PSS_MAGIC) return 0;
  // The state left first, so that a box already held is let go of properly.
  ExitState();
  mpPushBox = box;
  EnterState(kStatePushBox);
  return 1;
}

void PersonSim::StopPushingBox() { mPushBoxPhase = 300; }

void PersonSim::EnterPushBox() {
  mPushBoxPhase = 100;
  const int moves[5] = {kMovePushForward, kMovePushRight, kMovePushBackward, kMovePushLeft, kMovePushIdle};
  for (int i = 0; i < 5; ++i) maPushBoxMoves[i] = moves[i];
  mPushBoxMove = kMovePushForward;
  if (!mpPushBox) return;
  const Mtx_t* frame = mpPushBox->GetNearestInteract(&mPos);
  mPushBoxAngle = Fold(std::atan2(frame->m[10], frame->m[8]));
  mpPushBox->SetInUse(this);
  SetFlag(PSF_ANGLELOCKED);
}

void PersonSim::ExitPushBox() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  ClrFlag(PSF_ANGLELOCKED);
  SetFlag(PSF_WANTPHYSICAL);
  if (mpLocoMotion) mpLocoMotion->ProcessPhysicalStateChange();
  if (mpPushBox) {
    mpPushBox->StopPushing();
    mpPushBox->SetPushing(0);
    mpPushBox->SetInUse(nullptr);
  }
  mpPushBox = nullptr;
}

void PersonSim::PushBoxAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  p->mPushBoxPhase += 1;
  p->mPushBoxAnimLeft = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}

int PersonSim::CalculateOverallBoxDirection() {
  if (!mpPushBox) return kPushNone;
  if (LengthSq(mMoveVel) < kMinPushSq) {
    const V_t none = {0, 0, 0};
    mpPushBox->SetPushDirection(&mPos, &none);
    return kPushNone;
  }
  const V_t flat = {mMoveVel.x, 0.0f, mMoveVel.z};
  mpPushBox->SetPushDirection(&mPos, &flat);
  const Mtx_t* frame = mpPushBox->GetNearestInteract(&mPos);
  const V_t point = Translation(*frame);
  const V_t centre =
      mpPushBox->mpContainer ? Translation(*mpPushBox->mpContainer->GetWorldMtx()) : Add(point, Vec(frame->m[8], 0, frame->m[10]));
  const V_t d = Unit(Sub(centre, point)), s = Unit(Cross(Vec(0, 1, 0), d));
  const V_t& p = mpPushBox->mPushDirection;
  const float f = Dot(d, p), g = Dot(s, p);
  if (std::fabs(f) > std::fabs(g)) return f > 0.0f ? 0 : 2;
  return g < 0.0f ? 1 : 3;
}

void PersonSim::StatePushBox() {
  if (!mpPushBox || !mpLocoMotion) {
    ChangeStateNow(kStateIdle);
    return;
  }
  // 1.
  const int code = CalculateOverallBoxDirection();
  mpLocoMotion->CalcIdleAcc();
  mPushBoxAnimLeft -= mDt;
  mpPushBox->SetPushDirection(&mPos, &mMoveVel);
  const V_t point = Translation(*mpPushBox->GetNearestInteract(&mPos));
  // 2. Toward the box, by the angle left.
  mAngle += kTurnRate * SignedDiff(mPushBoxAngle, mAngle) * mDt;
  // 3. Another direction starts its own push animation.
  if (mPushBoxPhase == 201 && maPushBoxMoves[code] != mPushBoxMove) {
    mPushBoxMove = maPushBoxMoves[code];
    mPushBoxPhase = 200;
  }
  // 4.
  auto push = [&] {
    const V_t wanted = Scale(Sub(point, mPos), code == kPushNone ? kSpringStill : kSpringPushing);
    mpLocoMotion->CalcMoveAcc(&wanted);
    mpPushBox->ApplyPushForce();
    if (!mpPushBox->IsOnGround()) mPushBoxPhase = 300;  // lost its footing
  };
  switch (mPushBoxPhase) {
    case 101: {
      V_t v = Scale(Sub(point, mPos), kStepInGain);
      mpLocoMotion->SetVelocity(&v);
      if (mPushBoxAnimLeft <= 0.0f) mPushBoxPhase = 200;
      mpPushBox->SendEnterMessage();
      break;
    }
    case 200:
      mpPushBox->SetPushing(1);
      ClrFlag(PSF_WANTPHYSICAL);
      mpLocoMotion->ProcessPhysicalStateChange();
      PlayAnim(mPushBoxMove, 0.0f, PushBoxAnimCB, this);
      push();
      break;
    case 201:
      push();
      break;
    case 300:
      SetFlag(PSF_WANTPHYSICAL);
      mpLocoMotion->ProcessPhysicalStateChange();
      PlayAnim(kMovePushOut, 0.0f, PushBoxAnimCB, this);
      break;
    case 301:
      if (mPushBoxAnimLeft <= 0.0f) {
        mpPushBox->SendExitMessage();
        ChangeStateNow(kStateIdle);
      }
      break;
    default:
      PlayAnim(kMovePushIn, 0.0f, PushBoxAnimCB, this);
      break;
  }
}
