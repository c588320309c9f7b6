// Lasers and homing fumes hurt the persons they touch every frame of contact: damage,
// rumble and a hit reaction, in the states that allow it (some are left for idle first).
// The laser-hit state is a whole-body reaction of its own.
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"

namespace {

// kFromIdle means the person is first put into idle, and only then hurt.
enum class Takes { kNot, kAsIs, kFromIdle };

// States not listed, such as kStateDead, kStateMelee and kStateConjure, fall to kNot, so a new
// state ignores lasers until it is added here.
Takes LaserTakes(int state) {
  switch (state) {
    case PersonSim::kStateIdle:
    case PersonSim::kStateRun:
    case PersonSim::kStateAir:
    case PersonSim::kStateCrouch:
      return Takes::kAsIs;
    case PersonSim::kStateJump:
    case PersonSim::kStateLand:
    case PersonSim::kStateUserAnim:
    case PersonSim::kStateGrappleTarget:
    case PersonSim::kStatePushBox:
    case PersonSim::kStateZipLine:
    case PersonSim::kStateLedge:
    case PersonSim::kStateSwing:
    case PersonSim::kStateWallJump:
    case PersonSim::kStateAirStomp:
      return Takes::kFromIdle;
    default:
      return Takes::kNot;
  }
}

// Unlike lasers, fumes also reach interact, charge run, conjure and melee, but not box pushing,
// zip lines or ledges.
Takes FumesTake(int state) {
  switch (state) {
    case PersonSim::kStateIdle:
    case PersonSim::kStateRun:
    case PersonSim::kStateAir:
    case PersonSim::kStateInteract:
    case PersonSim::kStateCrouch:
    case PersonSim::kStateChargeRun:
    case PersonSim::kStateConjure:
      return Takes::kAsIs;
    case PersonSim::kStateJump:
    case PersonSim::kStateLand:
    case PersonSim::kStateMelee:
    case PersonSim::kStateUserAnim:
    case PersonSim::kStateGrappleTarget:
    case PersonSim::kStateSwing:
    case PersonSim::kStateWallJump:
    case PersonSim::kStateAirStomp:
      return Takes::kFromIdle;
    default:
      return Takes::kNot;
  }
}

}  // namespace

// ---- The hits ------------------------------------------------------------------------------------

void PersonSim::HitByLaser(float damage) {
  // Comes before the state check, so contact rumbles even in a state that refuses the hit.
  Rumble(mpDesc->rumbleLength, mpDesc->rumbleForce);
  const Takes takes = LaserTakes(mState);
  if (takes == Takes::kNot) return;
  if (takes == Takes::kFromIdle) ChangeStateNow(kStateIdle);
  Damage(damage, (int)kCauseDamage);
  Rumble(mpDesc->rumbleLength, mpDesc->rumbleForce);
  HitReaction(kMoveHitLaser);
}

void PersonSim::HitByFumes(float damage) {
  // Persons whose description does not opt in feel nothing at all, not even the rumble.
  if (!mpDesc->healthHurtbyfumes) return;
  const Takes takes = FumesTake(mState);
  if (takes == Takes::kNot) return;
  if (takes == Takes::kFromIdle) ChangeStateNow(kStateIdle);
  // Queued only once the state has accepted the hit.
  CallLater(mpFumesHitCB, 0.0f, true);
  Damage(damage, (int)kCauseDamage);
  Rumble(mpDesc->rumbleLength, mpDesc->rumbleForce);
  // Fumes borrow the frontal melee flinch; the laser move stays with lasers.
  HitReaction(kMoveHitMelee);
}

// ---- The laser-hit state -------------------------------------------------------------------------

void PersonSim::EnterHitByLaser() {
  // Substate 0 waits for the animation and 1 runs its timer. Both fields are reset before
  // PlayAnim; if that refuses, substate 1 with a zero timer ends the reaction on the next update.
  mHitByLaserSubState = 0;
  mHitByLaserTimer = 0.0f;
  if (!PlayAnim(kMoveHitLaser, 0.0f, HitByLaserAnimCB, this)) mHitByLaserSubState = 1;
}

void PersonSim::StateHitByLaser() {
  if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  mHitByLaserTimer -= mDt;
  // The timer also falls during the wait, so the substate test keeps a negative value from ending
  // the state early.
  if (mHitByLaserSubState == 1 && mHitByLaserTimer <= 0.0f) mRequestedState = IsInAir() ? kStateAir : kStateIdle;
}

void PersonSim::ExitHitByLaser() {}

// Moves the wait on to the timed part: a duration of 9600 gives 9600 / 4800 = 2.0 for mDt to count
// down, and a null animation gives 0.
void PersonSim::HitByLaserAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mHitByLaserSubState;
  p->mHitByLaserTimer = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}
