// The ledge state: the hero catches a ledge falling past it or steps down onto it from
// above, hangs from it, and climbs up onto the top or lets go. Ledges are spline paths
// that answer where their nearest ledge point is and which way the ledge faces there;
// the person asks again every frame, so a ledge that moves carries it along. While in
// this state the person is placed by the state, not by physics.
#include <cmath>

#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "components/gameplay/splinepathcomponent.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havoksplinelocomotion.h"

using namespace Corvanth::Math;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kMoveFall = 16, kMoveLedgeIdle = 154, kMoveLedgeIn = 155, kMoveLedgePullUp = 163;
constexpr int kMoveLedgeDownGrab = 164;
constexpr float kCatchGain = 10.0f;  // the pull onto the hang point while catching

V_t Forward(const Mtx_t& m) { return Vec(m.m[8], m.m[9], m.m[10]); }

// The angle in [-pi, pi].
float Fold(float a) {
  a = std::fmod(a, 2.0f * kPi);
  if (a > kPi) a -= 2.0f * kPi;
  if (a < -kPi) a += 2.0f * kPi;
  return a;
}

}  // namespace

SplinePathComponent* PersonSim::TestLedgeGrab(V_t& pos, V_t& dir, float radius, int fromAir) {
  if ((u32)mpDesc->movementmodeMode != kModeSplineProxy) return nullptr;
  auto* loco = dynamic_cast<HavokSplineLocoMotion*>(mpLocoMotion);
  SplinePathComponent* spline = loco ? loco->GetSpline() : nullptr;
  if (!spline) return nullptr;
  V_t probe = mPos;
  if (fromAir)
    probe = Add(Add(probe, Scale(Forward(mMtx), mpDesc->ledgeAniminfwdoffset)),
                Vec(0, mpDesc->ledgeAnimupoffset, 0));
  return spline->TestLedgeGrab(probe, pos, dir, radius, fromAir);
}

int PersonSim::GrabLedge(SplinePathComponent* ledge, const V_t* pos, const V_t* dir, int fromAir) {
  if (mSubState == PSS_RANGEDATTACK || mSubState == PSS_MAGIC) return 0;
  if (mState == kStateLedge || mState == kStateDead || mState == kStateAirStomp) return 0;
  if (!ledge || !pos || !dir) return 0;
  const float up = mpDesc->ledgeAnimupoffset, in = mpDesc->ledgeAniminfwdoffset;
  ExitState();
  mpLedgeSpline = ledge;
  mLedgePoint = Add(Sub(*pos, Vec(0, up, 0)), Scale(*dir, in));
  mLedgeTopPoint = Add(*pos, Scale(*dir, in - (float)mpDesc->ledgeAnimoutfwdoffset));
  mLedgeAngle = Fold(std::atan2(-dir->z, -dir->x));
  mLedgePhase = fromAir ? 100 : 400;
  EnterState(kStateLedge);
  return 1;
}

void PersonSim::EnterLedge() {
  mpLastSwingRope = nullptr;
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(0);
}

void PersonSim::ExitLedge() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
}

void PersonSim::LedgeAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  p->mLedgePhase += 1;
  p->mLedgeAnimLeft = p->mLedgeAnimDuration = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}

void PersonSim::StateLedge() {
  // Entered without a ledge to hold: nothing to hang from.
  if (!mpLedgeSpline || !mpLocoMotion) {
    ChangeStateNow(kStateAir);
    return;
  }
  const float up = mpDesc->ledgeAnimupoffset, in = mpDesc->ledgeAniminfwdoffset;
  const float out = mpDesc->ledgeAnimoutfwdoffset, radius = mpDesc->ledgeGrabradius;
  V_t zero = {0, 0, 0};
  mLedgeAnimLeft -= mDt;
  mpLocoMotion->CalcIdleAcc();

  // The ledge where the hands hold it.
  V_t pos, dir;
  auto askAtHands = [&] {
    const V_t probe = Add(Add(mPos, Scale(Forward(mMtx), in)), Vec(0, up, 0));
    mpLedgeSpline->GetLedgePosition(probe, pos, dir, radius);
  };
  // Moves with the ledge, and by the share of the climb that this frame plays.
  auto followLedge = [&] {
    V_t p, d;
    mpLedgeSpline->GetLedgePosition(mPos, p, d, radius);
    mPos = Add(mPos, Sub(p, mLedgePoint));
    mLedgePoint = p;
    if (mLedgeAnimDuration > 0.0f) mPos = Add(mPos, Scale(mLedgeClimbOffset, mDt / mLedgeAnimDuration));
  };
  // Whether the body can show the move at all: without one, or without the move in its
  // table, no animation ever starts and the state goes on at once.
  auto shown = [&](int move) { return mpCharacter && mpCharacter->GetAnimFromTable(move, 0, 0, mMood) != 0; };
  // Plays the move that ends in hanging, or hangs at once when nothing can play it.
  auto playOrHang = [&](int move) {
    if (shown(move))
      PlayAnim(move, 0.0f, LedgeAnimCB, this);
    else
      mLedgePhase = 200;
  };

  switch (mLedgePhase) {
    case 100:
      mAngle = mLedgeAngle;
      playOrHang(kMoveLedgeIn);
      break;
    case 101: {
      askAtHands();
      mLedgePoint = Add(Sub(pos, Vec(0, up, 0)), Scale(dir, in));
      V_t v = Scale(Sub(mLedgePoint, mPos), kCatchGain);
      mpLocoMotion->SetVelocity(&v);
      if (mLedgeAnimLeft <= 0.0f) mLedgePhase = 200;
      break;
    }
    case 200:
      askAtHands();
      mPos = Add(Sub(pos, Vec(0, up, 0)), Scale(dir, in));
      PlayAnim(kMoveLedgeIdle, 0.0f, nullptr, nullptr);
      mpLocoMotion->SetVelocity(&zero);
      if (Is(PSF_LEDGECLIMBUP)) {
        mLedgePhase = 300;
      } else if (Is(PSF_LEDGEDROP)) {
        mLedgePhase = 250;
        PlayAnim(kMoveFall, 0.0f, nullptr, nullptr);
      }
      break;
    case 250:
      mpLocoMotion->CalcAirAcc(&mMoveVel);
      // The hands are clear below the ledge: falling on in the air.
      if (mLedgeTopPoint.y - 2.0f * radius > mPos.y + up) ChangeStateNow(kStateAir);
      if (mpLocoMotion->IsHitGround()) {
        // Held by no proxy while it hangs, the falling person meets the ground once within
        // 0.15 of it, and would land there and sink onto it only slowly: its feet go down on it.
        SettleOnGround();
        ChangeStateNow(kStateLand);
      }
      break;
    case 300:
      askAtHands();
      mLedgePoint = pos;
      mLedgeClimbOffset = Sub(Vec(0, up, 0), Scale(dir, out));
      if (!shown(kMoveLedgePullUp)) {
        // Nothing to play: up on top at once.
        mPos = Add(pos, Scale(dir, in - out));
        if (auto* loco = dynamic_cast<HavokSplineLocoMotion*>(mpLocoMotion)) loco->SetLedgeSpline(mpLedgeSpline);
        ChangeStateNow(kStateIdle);
        break;
      }
      PlayAnim(kMoveLedgePullUp, 0.0f, LedgeAnimCB, this);
      mpLocoMotion->SetVelocity(&zero);
      followLedge();
      break;
    case 301:
      mpLocoMotion->SetVelocity(&zero);
      followLedge();
      if (mLedgeAnimLeft < mDt) {
        if (auto* loco = dynamic_cast<HavokSplineLocoMotion*>(mpLocoMotion)) loco->SetLedgeSpline(mpLedgeSpline);
        ChangeStateNow(kStateIdle);
      }
      break;
    case 400:
      mpLedgeSpline->GetLedgePosition(mPos, mLedgePoint, dir, radius);
      mLedgeClimbOffset = Add(Vec(0, -up, 0), Scale(dir, in));
      mAngle = mLedgeAngle;
      playOrHang(kMoveLedgeDownGrab);
      break;
    case 401:
      mpLocoMotion->SetVelocity(&zero);
      followLedge();
      if (mLedgeAnimLeft <= 0.0f) mLedgePhase = 200;
      break;
    default:
      break;
  }
}
