// The grapple-target state: the hero's second plunger flies to a grapple point, then the
// person is pulled there, or, when the object hit holds on, grabs and retracts standing.
// Scripts hear of the hit and of the end through the person's two grapple callbacks.
#include <cmath>

#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "components/gameplay/usecomponents.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "person/psimsound.h"
#include "player/plunger.h"
#include "sound/soundmgr.h"

using namespace Corvanth::Math;

namespace {

// Takes the person to a grapple point, or lets it stand and reel its plunger back in.
// DoGrappleTarget stores the aim and the target, EnterGrappleTarget derives the goal from them,
// and StateGrappleTarget works through numbered sub-states. The pull goes 0, 1, 100 and ends in
// the air; a target that hangs goes 0, 1, 200, 201, 202, 203 and ends in idle. One timer serves
// all the phases, counting up in 100 and 200 and down in 202.
constexpr float kPi = 3.14159265358979f;
constexpr int kMoveIdle = 1, kMovePulledLoop = 73, kMoveRetract = 74;
constexpr float kPointDrop = 2.0f;     // the person hangs this far below the point
constexpr float kAimDrop = 0.26f;      // the plunger aims this far below the point
constexpr float kPlungerSpeed = 30.0f;
constexpr float kPullSpeed = 10.0f;
constexpr float kReachedDistance = 0.5f;
constexpr float kPullGrace = 0.5f;     // s beyond the expected pull
constexpr u32 kNoteRetract = 0x00400000;

Corvanth::Math::Vector3 At(const V_t& v) { return Corvanth::Math::Vector3(v.x, v.y, v.z); }

GrappleTargetComponent* TargetOf(ComponentContainer* c) {
  return c ? static_cast<GrappleTargetComponent*>(c->GetComponentByType(GrappleTargetComponent::kType)) : nullptr;
}

}  // namespace

// Returns 0 with nothing changed when the target has no enabled grapple component or the person is
// neither idle nor running.
int PersonSim::DoGrappleTarget(ComponentContainer* target) {
  GrappleTargetComponent* t = TargetOf(target);
  if (!t || !t->mEnabled) return 0;
  if (mState != kStateIdle && mState != kStateRun) return 0;
  // The aim has to be stored before the state changes, because EnterGrappleTarget computes the
  // goal from it.
  t->GetGrappleMtx(&mGrappleAimMtx);
  mpGrappleTargetContainer = target;
  ChangeStateNow(kStateGrappleTarget);
  return 1;
}

void PersonSim::EnterGrappleTarget() {
  // For a point at height 10 the goal is 8, while the plunger is later aimed at 9.74.
  mGrappleTargetPos = Vec(mGrappleAimMtx.m[12], mGrappleAimMtx.m[13] - kPointDrop, mGrappleAimMtx.m[14]);
  mGrappleTargetSubState = 0;
  mGrappleTargetTimer = 0.0f;
  mpGrapplePullSound = nullptr;
  // Facing the point: the yaw of the horizontal way to it.
  const V_t d = Sub(mGrappleTargetPos, mPos);
  float a = std::atan2(d.z, d.x);
  if (a > kPi) a -= 2.0f * kPi;
  if (a < -kPi) a += 2.0f * kPi;
  mAngle = a;
}

void PersonSim::StateGrappleTarget() {
  Plunger* plunger = mpPlungers[1];
  auto reached = [this] { CallLater(mpGrappleTargetReachedCB, 0.0f, true); };
  switch (mGrappleTargetSubState) {
    case 0:
      PlayAnim(kMoveIdle, 0.0f, nullptr, nullptr);
      // The expected length of the pull, used as its time limit: 20 units away gives 2 s, so
      // sub-state 100 gives up after 2.5 s.
      mGrapplePullTime = Length(Sub(mGrappleTargetPos, mPos)) / kPullSpeed;
      if (plunger) {
        // Lowers the stored matrix itself, which is right once per grapple; sub-state 0 is left in
        // the same frame, and the goal was taken from the matrix beforehand.
        mGrappleAimMtx.m[13] -= kAimDrop;
        plunger->Fire(&mGrappleAimMtx, kPlungerSpeed, (int)Str_Crc32("torvo_grapple_grab"));
        mGrappleTargetSubState = 1;
      } else {
        // This way skips sub-state 1, and with it the hit callback, the pull sound and the voice.
        mGrappleTargetSubState = 100;  // pulled at once
      }
      break;
    case 1:
      PlayAnim(kMoveIdle, 0.0f, nullptr, nullptr);
      if (plunger && !plunger->HasArrived()) break;
      // The hit is reported before the two ways part, so scripts hear of it for a pull and for a
      // hanging target alike. A target without the component is treated as one to be pulled to.
      CallGrappleTargetHit();
      if (GrappleTargetComponent* t = TargetOf(mpGrappleTargetContainer); t && t->Hangs()) {
        mGrappleTargetSubState = 200;
        break;
      }
      mGrappleTargetSubState = 100;
      psim::ReleaseEmitter(mpGrapplePullSound);
      mpGrapplePullSound =
          Corvanth::Sound::SoundMgrSingleton::Instance()->CreateEmitter(Corvanth::Crc32("torvo_grapple_pull"), At(mPos));
      if (mpGrapplePullSound) mpGrapplePullSound->Start();
      if (const u32 vo = mpDesc->meleegrappleGrapplepulledvo) PlayVO((int)vo);
      break;
    case 100: {
      mGrappleTargetTimer += mDt;
      PlayAnim(kMovePulledLoop, 0.0f, nullptr, nullptr);
      if (mpGrapplePullSound) mpGrapplePullSound->SetPosition(At(mPos));
      const V_t d = Sub(mGrappleTargetPos, mPos);
      const float l = Length(d);
      // Dividing by the distance keeps the speed constant: an offset of (0, 3, 4) is 5 long and
      // gives (0, 6, 8). At distance 0 the velocity is zero, which avoids the division.
      V_t vel = l > 0.0f ? Scale(d, kPullSpeed / l) : Vec(0, 0, 0);
      if (mpLocoMotion) mpLocoMotion->SetVelocity(&vel);
      // The time limit ends a pull that something blocks, and it too is reported as reached. At 30
      // frames a second a step is about 0.33, less than the 0.5 reach, so the person does not leap
      // over the goal.
      if (l < kReachedDistance || mGrappleTargetTimer > kPullGrace + mGrapplePullTime) {
        reached();
        if (plunger) plunger->Retract(kPlungerSpeed, 0);
        psim::ReleaseEmitter(mpGrapplePullSound);
        if (mpLocoMotion) mpLocoMotion->ClearVelocity();
        mRequestedState = kStateAir;
      }
      break;
    }
    case 200: {
      if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
      mGrappleTargetTimer += mDt;
      const GrappleTargetComponent* t = TargetOf(mpGrappleTargetContainer);
      // If the target no longer has its component the hang time is 0, and the retract starts
      // straight away.
      if (mGrappleTargetTimer > (t ? t->HangTime() : 0.0f)) {
        // Set ahead of the request, so the callback's increment leads to 202.
        mGrappleTargetSubState = 201;
        // A body without the retract goes straight on to pulling the plunger back.
        if (!PlayAnim(kMoveRetract, 0.0f, GrappleTargetAnimCB, this)) {
          mGrappleTargetSubState = 202;
          mGrappleTargetTimer = 0.0f;
        }
      }
      break;
    }
    case 202: {
      if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
      mGrappleTargetTimer -= mDt;
      const u32 notes = mpCharacter ? (u32)mpCharacter->GetNotesMainAnim() : 0u;
      // The plunger goes back at the moment marked in the animation, or at its end if no mark was
      // seen.
      if (mGrappleTargetTimer <= 0.0f || (notes & kNoteRetract)) {
        if (plunger) plunger->Retract(kPlungerSpeed, 0);
        mGrappleTargetSubState = 203;
      }
      break;
    }
    case 203:
      if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
      // The end is reported once the plunger is back in; without a plunger there is nothing to
      // wait for.
      if (plunger && plunger->IsOut()) break;
      reached();
      mRequestedState = kStateIdle;
      break;
    default:  // 201: waiting for the retract animation
      if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
      break;
  }
}

void PersonSim::ExitGrappleTarget() {
  psim::ReleaseEmitter(mpGrapplePullSound);
  // Covers a state that is left early, while the plunger is still out.
  if (Plunger* plunger = mpPlungers[1]; plunger && plunger->IsOut()) plunger->Retract(kPlungerSpeed, 0);
}

// Moves 201 on to 202 and loads the timer with the animation's length, which 202 then counts down.
void PersonSim::GrappleTargetAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mGrappleTargetSubState;
  p->mGrappleTargetTimer = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}

// The hit callback with the person's script table and the target object's (nil without one).
void PersonSim::CallGrappleTargetHit() {
  if (!mpGrappleTargetHitCB || !VM::IsCreated()) return;
  const int base = VM::mnSafeStackIndex;
  // Both arguments are written from the safe stack index upwards, so the call is dropped when two
  // slots would not fit.
  if (VM::mvBase + base + 2 > VM::kStackSize) return;
  VM::VMObject* self = GetNomvexTable();
  // Without the person's own table there is no call at all, whereas a missing target table is
  // passed as nil.
  if (!self) return;
  VM::SetObject(&VM::mpStack[base], self);
  VM::VMObject* target = mpGrappleTargetContainer ? mpGrappleTargetContainer->GetNomvexTable() : nullptr;
  if (target)
    VM::SetObject(&VM::mpStack[base + 1], target);
  else
    VM::SetNil(&VM::mpStack[base + 1]);
  DScriptMgr::DelayedCall(mpGrappleTargetHitCB, 2, base);
}
