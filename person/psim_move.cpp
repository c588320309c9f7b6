// How the player, the AI, components, cut-scene actors and scripts steer a person: the
// wanted movement and facing of the frame, jumps, bumps, animations asked for from
// outside, interactions and freezing.
#include <cmath>

#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "components/gameplay/splinepathcomponent.h"
#include "components/gameplay/usecomponents.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/psimangles.h"
#include "person/personsimdesc.h"
#include "physics/havoksplinelocomotion.h"
#include "platform/physkit/hkworld.h"

using namespace Corvanth::Math;

namespace {

// Turns outside requests into member fields of PersonSim that the person's states work from, and
// into state changes. SetMoveDirection and SetAngle sort the current state into a group first,
// since a state may take the input, scale it or ignore it. The Do, Play and Use requests check
// state and sub state, fill the fields of the new state and then call ChangeStateNow. Their int
// result is 1 for a request that was taken and 0 for a refused one. ResetMoveFields gives the
// fields of these and other states their starting values.
constexpr float kPi = 3.14159265358979f;
constexpr int kMoveIdle = 1, kMoveJump = 13, kMoveJumpFwd = 14, kMoveRandomIdle = 59;
constexpr float kMinSpeed = 0.3f;       // slower wanted speeds stand still
constexpr float kSplineSnap = 0.3f;     // share of the input along the spline that counts as a way
// Multiplies a backwards-and-sideways direction that is itself about 1.414 long, so a bump aims
// about 2 units away.
constexpr float kBumpDistance = 1.41421f;
// Compared with a squared length, so the impulse has to be longer than 2.
constexpr float kMinBumpImpulseSq = 4.0f;
constexpr float kRandomIdleBlend = 5.0f;

// v at the length; a zero v stays zero.
V_t WithLength(const V_t& v, float length) {
  const float l = Length(v);
  return l > 0.0f ? Scale(v, length / l) : Vec(0, 0, 0);
}

// In a person's mMtx row 0 is its side, row 1 its up and row 2 its forward axis.
V_t Row(const Mtx_t& m, int r) { return Vec(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]); }

// What SetMoveDirection does with the wanted direction: full weighting, a plain scale by the top
// speed, the vector taken as the velocity itself, a push on the swing, or nothing.
enum MoveGroup { kNormal, kScaled, kRaw, kSwing, kIgnored };

MoveGroup GroupOf(int state) {
  switch (state) {
    case 3:
    case 4:
    case 27:
    case 29:
    case 30:
      return kScaled;
    case 10:
    case 14:
    case 26:
    case 41:
      return kRaw;
    case 31:
      return kSwing;
    case 0:
    case 2:
    case 5:
    case 12:
    case 23:
    case 32:
      return kNormal;
    default:
      // A known state that is not listed above ignores movement; a number outside the state range
      // moves normally. A new state therefore stands still until it is given a case here.
      return state >= 0 && state < PersonSim::kNumStates ? kIgnored : kNormal;
  }
}

enum FacingHandling { kTurn, kTurnFromIdle, kKeep };

// What SetAngle does in a state: turn, turn and remember the angle before, or leave the facing
// alone.
FacingHandling FacingOf(int state) {
  switch (state) {
    case 0:
      return kTurnFromIdle;
    case 1:
    case 6:
    case 9:
    case 10:
    case 12:
    case 14:
    case 18:
    case 20:
    case 21:
    case 22:
    case 23:
    case 25:
    case 28:
    case 32:
    case 35:
      return kKeep;
    default:
      return kTurn;
  }
}

}  // namespace

// ---- Movement and facing ----------------------------------------------------------------------

int PersonSim::SetMoveDirection(const V_t* direction) {
  // The frozen person keeps the mMoveVel it had; the call neither stops it nor updates it.
  if (mMoveFreezeTime > 0.0f) return 0;
  const float max = mpDesc->speedMax;
  const bool splineHeld = (u32)mpDesc->movementmodeMode == kModeSplineProxy;
  V_t dir = *direction;
  // Onto the spline, forwards or backwards; a sideways push keeps its share.
  auto project = [&] {
    const V_t* d = mpLocoMotion ? mpLocoMotion->GetDirection() : nullptr;
    if (!d) return;
    // The dot product decides the way, the input's length the speed. With an input of length 1, s
    // = 0.5 gives the full length 1 along the spline, s = -0.5 the full length backwards, and s =
    // 0.2 only 0.2.
    const float s = Dot(dir, *d);
    const float sign = s > kSplineSnap ? 1.0f : s < -kSplineSnap ? -1.0f : s;
    dir = Scale(*d, sign * Length(dir));
  };

  switch (GroupOf(mState)) {
    case kIgnored:
      // Everything the normal path would set for moving is cleared, so no run or steering from an
      // earlier state lingers.
      mMoveVel = Vec(0, 0, 0);
      mSteer = 0.0f;
      ClrFlag(PSF_RUNNING);
      return 0;
    case kRaw:
      // Not multiplied by the top speed: in these states the caller hands over a velocity, not a
      // share of one.
      mMoveVel = dir;
      mSteer = 0.0f;
      ClrFlag(PSF_RUNNING);
      return 1;
    case kScaled:
      mMoveVel = Scale(dir, max);
      mSteer = 0.0f;
      ClrFlag(PSF_RUNNING);
      return 1;
    case kSwing: {
      // The push goes to UpdateSwingVelocity alone; mMoveVel, mSteer and the running flag are left
      // as they were.
      if (splineHeld) project();
      V_t push = Scale(dir, max);
      UpdateSwingVelocity(&push);
      return 1;
    }
    case kNormal:
      break;
  }

  // With a spline width above zero the person may leave the line sideways, so its input is not
  // projected.
  if (splineHeld && !(mpDesc->movementmodeSplineWidth > 0.0f)) project();

  // The weighted length: backwards and sideways count less.
  const V_t side = Row(mMtx, 0), up = Row(mMtx, 1), forward = Row(mMtx, 2);
  const float f = Dot(dir, forward), r = Dot(dir, side), u = Dot(dir, up);
  // The factors sit under the square root, so they act on the speed by their root: a backwards
  // factor of 0.25 with a straight backwards input of 1 gives m = 0.5, half the top speed.
  const float k = f < 0.0f ? (float)mpDesc->speedBwdfactor : 1.0f;
  const float m = std::sqrt(k * f * f + (float)mpDesc->speedStrafefactor * r * r + u * u);
  mMoveVel = WithLength(dir, m * max);

  // With analog movement the speed stays m times the maximum. Without it there are three speeds:
  // standing, walking and the maximum.
  float ratio = m;
  if (!mpDesc->speedAnalogmovespd) {
    const float speed = Length(mMoveVel);
    const float runThreshold = mpDesc->speedRunfwdthreshold;
    if (speed < kMinSpeed) {
      mMoveVel = Vec(0, 0, 0);
    } else if (speed < runThreshold * max) {
      mMoveVel = WithLength(mMoveVel, mpDesc->speedWalk);
      // Exactly the forward threshold, and the running test further down is a strict comparison,
      // so a forward walk does not count as running.
      ratio = runThreshold;
    } else {
      mMoveVel = WithLength(mMoveVel, max);
      ratio = 1.0f;
    }
  }

  // GetMovementDir reads mMoveVel, so this has to come after the velocity has its final value.
  mMoveDirClass = Is(PSF_DIRECTIONALMOVE) ? GetMovementDir(mpDesc->speedStrafeangle) : 0;
  const bool sideways = mMoveDirClass == 2 || mMoveDirClass == 3;
  // Sideways is tested before backwards: a step back that is mostly sideways uses the strafe
  // threshold.
  const float threshold = sideways  ? (float)mpDesc->speedRunstrafethreshold
                          : f < 0.0f ? (float)mpDesc->speedRunbwdthreshold
                                     : (float)mpDesc->speedRunfwdthreshold;
  Set(PSF_RUNNING, ratio > threshold);

  // A strafing person or one at a box keeps its facing, so it gets no steering.
  if (sideways || mState == kStatePushBox) {
    mSteer = 0.0f;
  } else {
    // The sideways part of the unit velocity, from -1 to 1 whatever the speed. The sign changes
    // with f, so that going backwards steers the opposite way.
    const float s = Dot(WithLength(mMoveVel, 1.0f), side);
    mSteer = f >= 0.0f ? -s : s;
  }
  return 1;
}

// Returns 0 for along the facing, 1 for against it, 2 and 3 for the two sides. The threshold is a
// cosine, not an angle. With mAngle 0 the facing is +x: a move along -z gives 2, along +z gives 3.
// A zero velocity has along = 0 and, with a threshold above zero, ends as 2.
int PersonSim::GetMovementDir(float threshold) const {
  const V_t u = WithLength(mMoveVel, 1.0f);
  const float c = std::cos(mAngle), s = std::sin(mAngle);
  const float along = Dot(Vec(c, 0, s), u);
  if (along >= threshold) return 0;
  if (along <= -threshold) return 1;
  return Dot(Vec(-s, 0, c), u) <= 0.0f ? 2 : 3;
}

void PersonSim::SetAngle(float angle, int snapToSpline) {
  // The push box state sets PSF_ANGLELOCKED in EnterPushBox and turns the person itself, so
  // requests must not interfere until ExitPushBox clears it.
  if (mSubState == PSS_MAGIC || Is(PSF_ANGLELOCKED)) return;
  // Stores the angle as it was asked for, before the snap and even in states that keep their
  // facing.
  mRequestedAngle = angle;
  if (snapToSpline && (u32)mpDesc->movementmodeMode == kModeSplineProxy && mpLocoMotion) {
    if (const V_t* d = mpLocoMotion->GetDirection()) {
      const float a = std::atan2(d->z, d->x);
      // Takes the end of the spline nearer to the wanted angle. With the spline at 0, a wanted 1.0
      // becomes 0, while 2.5 is more than a quarter turn off and becomes the opposite direction.
      angle = std::fabs(psim::FoldAngle(a - angle)) < kPi / 2.0f ? a : psim::FoldAngle(a - kPi);
    }
  }
  switch (FacingOf(mState)) {
    case kTurnFromIdle:
      // Only this case saves the old facing, and it must do so before mAngle is overwritten.
      mPrevAngle = mAngle;
      mAngle = angle;
      break;
    case kTurn:
      mAngle = angle;
      break;
    case kKeep:
      break;
  }
}

// Null without a locomotion, and possibly with one, so the caller has to test the result.
const V_t* PersonSim::GetControlledDirection() { return mpLocoMotion ? mpLocoMotion->GetDirection() : nullptr; }

void PersonSim::SetGroundNormal(const V_t* normal, float height) {
  // Ground from outside counts only while the flag hands the ground over to the caller; otherwise
  // the call changes nothing.
  if (!Is(PSF_EXTERNALGROUND)) return;
  mGroundNormal = *normal;
  mGroundHeight = mPelvisGroundHeight = height;
  mGroundVel = Vec(0, 0, 0);
  ClrFlag(PSF_SPECIALSURFACE);
}

int PersonSim::IsInAir() {
  // A person stuck in the air or attached to something counts as not in the air, as does one
  // without a locomotion. DoPushBox relies on this answer to refuse a box in mid-air.
  if (Is(PSF_STUCKINAIR | PSF_ATTACHED) || !mpLocoMotion) return 0;
  return mpLocoMotion->IsInAir(0.2f, 0.25f);
}

// ---- Jumps and bumps --------------------------------------------------------------------------

int PersonSim::DoJump() {
  if (mSubState == PSS_MELEE) return 0;
  float speed;
  switch (mState) {
    case kStateIdle:
    case kStateRun:
    case kStateUserAnim:
    case kStateClimb:
      speed = mpDesc->airJumpspeed;
      break;
    case kStateJump:
      // Only notes the wish for a second jump and reports success; the running jump's speed and
      // direction stay untouched here.
      mJumpDoubleRequest = 1;
      return 1;
    case kStateLedge:
      // On a ledge the jump is open in phase 200 alone, and it uses the ledge's own speed.
      if (mLedgePhase != 200) return 0;
      speed = mpDesc->ledgeJumpvelocity;
      break;
    default:
      return 0;
  }
  // Clears the destination a former DoJumpToDest may have left, so this jump is not taken for one
  // with a target.
  mJumpToDest = 0;
  mJumpVertSpeed = speed;
  mJumpStandAnim = kMoveJump;
  mJumpMoveAnim = kMoveJumpFwd;
  // The jump carries the person on the way it moves: the velocity of its run is the launch's.
  SetJumpAlong(mVel);
  ChangeStateNow(kStateJump);
  return 1;
}

int PersonSim::DoJumpToDest(const V_t* dest, int splineId, float height) {
  // The only state that refuses: unlike DoJump, this also interrupts states such as interacting or
  // being bumped.
  if (mState == kStateDead) return 0;  // the dead stay where they fall
  mJumpToDest = 1;
  mJumpDest = *dest;
  mJumpDestHeight = height;
  mJumpDoubleAnytime = 0;
  mJumpVertSpeed = mpDesc->airJumpspeed;
  mJumpStandAnim = kMoveJump;
  mJumpMoveAnim = kMoveJumpFwd;
  // The way is given by the destination, so direction and speed of an earlier jump must not carry
  // over.
  mJumpHorizSpeed = 0.0f;
  mJumpDir = Vec(0, 0, 0);
  if (splineId) {
    ComponentContainer* c = ComponentContainerMgr::FindContainer(splineId);
    auto* spline =
        c ? static_cast<SplinePathComponent*>(c->GetComponentByType(SplinePathComponent::kType)) : nullptr;
    // The cast below is unchecked and holds only because spline proxy mode goes with the spline
    // locomotion; keep the mode test in front of it. If the container or its spline is not found,
    // the jump still takes place.
    if (spline && (u32)mpDesc->movementmodeMode == kModeSplineProxy && mpLocoMotion) {
      auto* loco = static_cast<HavokSplineLocoMotion*>(mpLocoMotion);
      loco->mFollowSpline = 0;
      loco->SetLedgeSpline(spline);
    }
  }
  ChangeStateNow(kStateJump);
  return 1;
}

bool PersonSim::TakesABump() const {
  switch (mState) {
    case kStateIdle:
    case kStateRun:
    case kStateUserAnim:
    case kStateCrouch:
    case kStateDodgeRoll:
      // The callback is part of the condition because DoBumped and DoBumpedAside call it without
      // another test.
      return mpDesc->healthBumpable && mpConstraintCB;
    default:
      return false;
  }
}

int PersonSim::DoBumped(const V_t* impulse, const V_t* point) {
  // Written as a negated greater-than, so an impulse that is not a number is refused too.
  if (!TakesABump() || !(LengthSq(*impulse) > kMinBumpImpulseSq)) return 0;
  const V_t side = Row(mMtx, 0);
  V_t dir = Scale(Row(mMtx, 2), -1.0f);
  // The person goes back and away from the side that was hit: a point on the positive side gives 2
  // and a move to the negative side.
  if (Dot(Sub(*point, mPos), side) > 0.0f) {
    mBumpedSide = 2;
    dir = Sub(dir, side);
  } else {
    mBumpedSide = 3;
    dir = Add(dir, side);
  }
  const V_t dest = Add(mPos, Scale(dir, kBumpDistance));
  mBumpedVel = dir;
  // The callback's result scales the speed: 0.5 gives about 0.707, and 0 leaves the person in
  // place though the bump still starts.
  mBumpedSpeed = kBumpDistance * mpConstraintCB(this, &dest);
  mBumpedAside = false;
  mBumpedAsideLeft = 0.0f;
  ChangeStateNow(kStateBumped);
  return 1;
}

int PersonSim::DoBumpedAside(const V_t* away, float distance, float speed) {
  // TakesABump refuses a person already bumped, but stepping aside may redirect a running bump, so
  // that state is let in here under the same two conditions.
  const bool bumped = mState == kStateBumped && mpDesc->healthBumpable && mpConstraintCB;
  if (!(TakesABump() || bumped) || !away || !(distance > 0.0f) || !(speed > 0.0f)) return 0;
  // The height is dropped before normalising, otherwise a steep vector would shorten the step: (3,
  // 5, 4) becomes (0.6, 0, 0.8). A purely vertical vector leaves nothing and is refused.
  const V_t dir = {away->x, 0.0f, away->z};
  if (!(LengthSq(dir) > 0.0f)) return 0;
  const V_t unit = Scale(dir, 1.0f / std::sqrt(LengthSq(dir)));
  // As far as the walkable ground lets it go.
  const V_t dest = Add(mPos, Scale(unit, distance));
  // A distance of 2 with a callback result of 0.5 gives a way of 1.
  const float way = distance * mpConstraintCB(this, &dest);
  if (!(way > 0.0f)) return 0;
  // Already stepping out of a car's way that way, no farther: it goes on.
  if (mState == kStateBumped && mBumpedAside && Dot(mBumpedVel, unit) > 0.0f && mBumpedAsideLeft >= way) return 1;
  // The same meaning as in DoBumped: 3 is a move to the positive side, 2 to the negative.
  mBumpedSide = Dot(unit, Row(mMtx, 0)) > 0.0f ? 3 : 2;
  mBumpedVel = Scale(unit, speed);
  mBumpedSpeed = speed;
  mBumpedAside = true;
  mBumpedAsideLeft = way;
  if (mState == kStateBumped) {
    // A new way out while stepping out of one: the bump goes on from here.
    mBumpedTime = 0.0f;
    return 1;
  }
  ChangeStateNow(kStateBumped);
  return 1;
}

// ---- Animations -------------------------------------------------------------------------------

int PersonSim::PlayAnim(int move, float playTime, void (*cb)(Character*, void*, SkelAnim*), void* data) {
  // Recorded even when there is no character to play it; the callback is then not called from
  // here.
  mMove = move;
  if (!mpCharacter) return 0;
  // The hair follows with the same move and time but without the callback, which would otherwise
  // be asked for twice for one request.
  if (mpHairCharacter) mpHairCharacter->PlayAnim(move, 0, 0, mMood, playTime, nullptr, nullptr, nullptr, nullptr);
  return mpCharacter->PlayAnim(move, 0, 0, mMood, playTime, cb, data, nullptr, nullptr);
}

int PersonSim::PlayUserAnim(int anim, int inAnim, int outAnim, int loops, int /*showWeapons*/, int force,
                            float blendRate) {
  switch (mState) {
    case kStateSpawn:
    case kStateAir:
    case kStateInteract:
    case kStateBumped:
    case kStateDead:
    case kStateVehicle:
      return 0;
    case kStateUserAnim:
      // A running user animation is replaced only when forced.
      if (!force) return 0;
      break;
    default:
      break;
  }
  CancelSpinAttack();
  // The request is stored before the state changes, so that the state starts with these animations
  // and not with the former ones.
  mUserAnimLoop = (u32)anim;
  mUserAnimIn = (u32)inAnim;
  mUserAnimOut = (u32)outAnim;
  mUserAnimLoopCount = loops;
  mUserAnimBlendRate = blendRate;
  ChangeStateNow(kStateUserAnim);
  return 1;
}

void PersonSim::PlayRandomIdleAnim() {
  if (!mpCharacter) return;
  const u32 anim = mpCharacter->GetAnimFromTable(kMoveRandomIdle, 0, 0, mMood);
  switch (mState) {
    case kStateSpawn:
    case kStateAir:
    case kStateInteract:
    case kStateBumped:
    case kStateUserAnim:
    case kStateDead:
    case kStateVehicle:
      return;
    default:
      break;
  }
  // A table without a random idle has nothing to show: the person is not taken out of
  // its state for an animation that never starts.
  if (!anim) return;
  CancelSpinAttack();
  mUserAnimLoop = anim;
  // No lead-in or lead-out: the idle is played once as the loop part.
  mUserAnimIn = mUserAnimOut = 0;
  mUserAnimLoopCount = 1;
  mUserAnimBlendRate = kRandomIdleBlend;
  ChangeStateNow(kStateUserAnim);
}

int PersonSim::CancelUserAnim() {
  if (mState != kStateUserAnim) return 0;
  // Just a request; the state is not left in this call.
  mUserAnimCancel = 1;
  return 1;
}

u32 PersonSim::GetIdleAnim() const { return mpCharacter ? mpCharacter->GetAnimFromTable(kMoveIdle, 0, 0, mMood) : 0; }

void PersonSim::DoIdle() {
  // An idle person is not put into idle again, which would start the state over.
  if (mState != kStateIdle) ChangeStateNow(kStateIdle);
}

// ---- Interaction ------------------------------------------------------------------------------

int PersonSim::UseInteractComponent(InteractComponent* component, int mode) {
  if (mSubState == PSS_RANGEDATTACK || mSubState == PSS_MAGIC || !component) return 0;
  if (mState != kStateIdle && mState != kStateRun && mState != kStateUserAnim) return 0;
  // Activation comes after the refusals, since it may already have an effect on the component.
  if (!component->Activate(mode, this)) return 0;
  // Counts as success, but the person stays in its state and mpInteractComponent is not set.
  if (!component->Anim()) return 1;  // used by activation alone
  mInteractInAnim = component->InAnim();
  mInteractLoopAnim = component->Anim();
  mInteractOutAnim = component->OutAnim();
  mInteractLoopCount = component->AnimLoops();
  V_t pos, dir;
  component->GetAnimPos(&pos, &dir);
  // Same convention as mAngle: 0 looks along +x and a quarter turn along +z. Of the position and
  // direction fetched, only the direction is used.
  mInteractAngle = std::atan2(dir.z, dir.x);
  mpInteractComponent = component;
  ChangeStateNow(kStateInteract);
  return 1;
}

// ---- Freezing ---------------------------------------------------------------------------------

void PersonSim::Freeze() {
  SetFlag(PSF_FROZEN);
  if (mpLocoMotion) mpLocoMotion->Freeze();
  if (mpZoneBody) {
    mpZoneBody->activate();
    mpZoneBody->setLinearVelocity(hkVector4{0.0f, 0.0f, 0.0f, 0.0f});
  }
}

void PersonSim::Unfreeze() {
  // A freeze by script outlasts this call: neither the flag nor the held pose is released while it
  // is set.
  if (Is(PSF_SCRIPTFROZEN)) return;
  ClrFlag(PSF_FROZEN);
  if (mpCharacter) mpCharacter->mbHoldPose = 0;
}

void PersonSim::FreezeAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  // Durations are divided by 4800 to get seconds, as in PushBoxAnimCB; no animation counts as
  // length 0.
  const float length = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
  p->mUserAnimSubState = 102;
  // The time left from the pose's phase on: a duration of 9600 is 2 seconds, and a phase of 0.25
  // leaves 1.5.
  p->mUserAnimTimer = length * (1.0f - p->mFreezePosePhase);
}

// ---- The set-up of the fields above -----------------------------------------------------------

void PersonSim::ResetMoveFields() {
  // mAngle must have its value before this is called.
  mPrevAngle = mAngle;
  mMinFallSpeed = 0.0f;
  mMove = 0;
  mpLastSwingRope = nullptr;
  mMoveFreezeTime = 0.0f;
  mSwingPush = Vec(0, 0, 0);
  mSpawnPhase = 0;
  mSpawnTimeLeft = mSpawnInvDuration = 0.0f;
  mJumpToDest = mJumpStandAnim = mJumpMoveAnim = mJumpDoubleRequest = mJumpDoubleAnytime = mJumpBounce = 0;
  mJumpDest = mJumpDir = Vec(0, 0, 0);
  mJumpDestHeight = mJumpHorizSpeed = mJumpVertSpeed = 0.0f;
  mJumpTimer = mJumpDuration = 0.0f;
  mJumpVel = Vec(0, 0, 0);
  mJumpLaunching = mJumpDoubleDone = 0;
  mAirTime = mAirNearGroundTime = mAirStuckTime = mLandRecovery = 0.0f;
  mAirFallVoiceDone = 0;
  mBumpedSide = 0;
  mBumpedVel = Vec(0, 0, 0);
  mBumpedSpeed = 0.0f;
  mVehicleInside = mVehicleSubState = 0;
  mVehicleTime = mVehicleAnimLength = 0.0f;
  mVehicleDoorPos = Vec(0, 0, 0);
  mpZipLine = nullptr;
  mpNextZipLineRider = nullptr;
  mZipLinePhase = 0;
  mZipLineAnimLeft = mZipLineDist = mZipLineHangOffset = 0.0f;
  mpClimbable = nullptr;
  maClimbInput[0] = maClimbInput[1] = 0.0f;
  mClimbPhase = mClimbJumpPhase = mClimbJumpMove = 0;
  mClimbAnimLeft = mClimbAngle = mClimbJumpAngle = mClimbJumpAnimLeft = mClimbJumpTime = 0.0f;
  mClimbVel = mClimbEdgeVel = mClimbJumpVel = Vec(0, 0, 0);
  mpInteractComponent = nullptr;
  mInteractInAnim = mInteractLoopAnim = mInteractOutAnim = 0;
  mInteractLoopCount = 0;
  mInteractAngle = 0.0f;
  mInteractSubState = 0;
  mInteractTimer = 0.0f;
  mSheatheSubState = mUnsheatheSubState = 0;
  mSheatheTime = mUnsheatheTime = 0.0f;
  mUserAnimLoop = mUserAnimIn = mUserAnimOut = 0;
  mUserAnimLoopCount = mUserAnimCancel = mUserAnimSubState = 0;
  mUserAnimBlendRate = mUserAnimTimer = mFreezePosePhase = 0.0f;
  mLedgePhase = 0;
  mpLedgeSpline = nullptr;
  mLedgeAnimLeft = mLedgeAnimDuration = mLedgeAngle = 0.0f;
  mLedgePoint = mLedgeTopPoint = mLedgeClimbOffset = Vec(0, 0, 0);
  // The pointer is merely dropped. Letting go of a held box, with SetInUse(nullptr) and the
  // cleared angle lock, is the work of ExitPushBox.
  mpPushBox = nullptr;
  mPushBoxPhase = mPushBoxMove = 0;
  mPushBoxAnimLeft = mPushBoxAngle = 0.0f;
  for (int& m : maPushBoxMoves) m = 0;
}
