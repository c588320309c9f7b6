// The zip line state: the person hangs from a zip line and slides along it to its end,
// then drops into the air. Its place on the line is a time on the line's track that grows
// at the line's speed; every frame the hands are pulled toward the track point of that
// time and the person turns to face along the ride.
#include <cmath>

#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "components/gameplay/usecomponents.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "person/psimangles.h"

using namespace Corvanth::Math;

namespace {

constexpr int kMoveZipLineIn = 137, kMoveZipLine = 138;
constexpr float kPullGain = 10.0f;  // the hands close on the line with a time constant of 0.1 s
constexpr float kTurnGain = 5.0f;

enum { kStart = 0, kHookOn = 100, kHookingOn = 102, kRide = 200, kRiding = 202 };

// What a zip line keeps in its riders.
const ZipLineRiderCalls kRiderCalls = {
    [](PersonSim* p) { return &p->mpZipLine; },
    [](PersonSim* p) { return &p->mpNextZipLineRider; },
    [](const PersonSim* p) { return p->mZipLineDist; },
    [](const PersonSim* p) { return p->GetBallRadius(); },
};
[[maybe_unused]] const bool kRiderCallsHanded = (ZipLineComponent::spRiderCalls = &kRiderCalls, true);

}  // namespace

void PersonSim::ZipLineAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mZipLinePhase;
  p->mZipLineAnimLeft = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}

float PersonSim::ZipLineHandsHeight() const {
  // The top of the standing body: the hands reach up that far.
  return mpDesc ? (float)mpDesc->objectProxylength + 2.0f * (float)mpDesc->objectProxyradius : 0.0f;
}

int PersonSim::DoZipLine(ZipLineComponent* line, float time) {
  if (!line || line == mpLastZipLine) return 0;
  if (mState != kStateAir && mState != kStateJump) return 0;
  if (line->RangeCheck(time) != 0) return 0;
  line->AddPerson(this);
  mZipLineDist = time;
  if (line->IsBlocked(this)) {
    line->RemovePerson(this);
    return 0;
  }
  mZipLineHangOffset = ZipLineHandsHeight();
  ChangeStateNow(kStateZipLine);
  return 1;
}

void PersonSim::EnterZipLine() {
  if (mpLocoMotion) mpLocoMotion->SetPhysicalInternal(1);
  mZipLinePhase = kStart;
}

void PersonSim::StateZipLine() {
  ZipLineComponent* line = mpZipLine;
  if (!line) {
    mRequestedState = kStateAir;  // nothing to hang from
    return;
  }
  const V_t hands = Add(mPos, Vec(0, mZipLineHangOffset, 0));
  mZipLineAnimLeft -= mDt;
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  mZipLineDist += line->GetSpeed() * mDt;

  // The pull of the hands to the line and the turn along the ride.
  auto pullAndTurn = [&]() {
    V_t on;
    line->GetPosVec(&on, mZipLineDist, 0);
    V_t pull = Scale(Sub(on, hands), kPullGain);
    if (mpLocoMotion) mpLocoMotion->SetVelocity(&pull);
    const V_t ride = Scale(line->mDirection, -1.0f);
    mAngle += kTurnGain * psim::AngleDiff(std::atan2(ride.z, ride.x), mAngle) * mDt;
  };

  if (mZipLinePhase == kStart) mZipLinePhase = kHookOn;
  switch (mZipLinePhase) {
    case kHookOn:
      mZipLinePhase = kHookOn + 1;
      if (!PlayAnim(kMoveZipLineIn, 0.0f, ZipLineAnimCB, this)) mZipLinePhase = kHookingOn;
      break;
    case kHookingOn:
      pullAndTurn();
      if (mZipLineAnimLeft <= 0.0f) mZipLinePhase = kRide;
      break;
    case kRide:
      mZipLinePhase = kRide + 1;
      if (!PlayAnim(kMoveZipLine, 0.0f, ZipLineAnimCB, this)) mZipLinePhase = kRiding;
      break;
    case kRiding:
      pullAndTurn();
      if (mZipLineDist >= line->GetStop()) ChangeStateNow(kStateAir);
      break;
    default:  // 101, 201: waiting for the animation to start
      break;
  }
}

void PersonSim::ExitZipLine() {
  mpLastZipLine = mpZipLine;  // not caught again before the ground
  if (mpZipLine) mpZipLine->RemovePerson(this);
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}
