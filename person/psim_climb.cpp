// The climb state moves a person over a climbable surface with the two climb inputs fed
// every frame, holding it half a metre in front of the surface, stopping it at the top,
// the bottom and the edges it may jump off, and easing it back from such an edge when the
// inputs rest. The climb jump state is the jump away from the surface.
#include <cmath>

#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "components/gameplay/climbablecomponent.h"
#include "person/personsim.h"
#include "person/psimangles.h"
#include "person/personsimdesc.h"

using namespace Corvanth::Math;

namespace {

constexpr int kMoveJump = 13, kMoveClimbIdle = 140, kMoveClimbIn = 143;
constexpr float kNoInput = 0.1f;        // inputs adding up to no more than this rest
constexpr float kHoldOut = 0.5f;        // the person is held this far in front of the surface
constexpr float kPushOutBelow = 0.49f;  // closer than this it is pushed out
constexpr float kAtEdge = 0.01f;        // a step ending this close to a jump edge stops at it
constexpr float kEaseBack = 0.19f;      // resting this close to a jump edge eases back from it
constexpr float kGroundGrace = 0.1f;    // ground contact early in a climb jump does not end it

enum { kStart = 100, kClimbing = 101 };
enum { kJumpStart = 100, kJumping = 101, kJumpOver = 102 };

V_t Unit(const V_t& v) {
  const float l = Length(v);
  return l > 0.0f ? Scale(v, 1.0f / l) : Vec(0, 0, 0);
}

}  // namespace

// ---- Climb --------------------------------------------------------------------------------

int PersonSim::DoClimb(ClimbableComponent* surface) {
  if (!surface || surface == mpLastClimbable || mState == kStateClimb) return 0;
  if (mState != kStateAir && mState != kStateJump) return 0;
  mpClimbable = surface;
  ChangeStateNow(kStateClimb);
  return 1;
}

int PersonSim::DoClimbJump() {
  ClimbableComponent* surface = mpClimbable;
  if (mState != kStateClimb || mClimbPhase != kClimbing || !surface) return 0;
  // Away from the surface at the walking speed, up at the jump's; facing away.
  const V_t away = Unit(Vec(surface->mNormal.x, 0.0f, surface->mNormal.z));
  mClimbJumpMove = kMoveJump;
  mClimbJumpAngle = psim::FoldAngle(std::atan2(away.z, away.x));
  mClimbJumpVel = Add(Scale(away, (float)mpDesc->speedWalk), Vec(0.0f, (float)mpDesc->airJumpspeed, 0.0f));
  mpLastClimbable = surface;
  ChangeStateNow(kStateClimbJump);
  return 1;
}

void PersonSim::ClimbSurfaceCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mClimbPhase;
  p->mClimbAnimLeft = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}

void PersonSim::EnterClimb() {
  if (mpClimbable) {
    // Facing the surface.
    const V_t n = Unit(Vec(mpClimbable->mNormal.x, 0.0f, mpClimbable->mNormal.z));
    mAngle = psim::FoldAngle(std::atan2(-n.z, -n.x));
  }
  mClimbAngle = mAngle;
  mClimbPhase = kStart;
  mClimbAnimLeft = 0.0f;
  mClimbVel = mClimbEdgeVel = Vec(0, 0, 0);
}

void PersonSim::StateClimb() {
  mClimbAnimLeft -= mDt;
  if (mClimbPhase == kStart) {
    // A body that cannot show the climb-in (none, or no such move in its table) would
    // never start it: the person climbs at once.
    if (mpCharacter && mpCharacter->GetAnimFromTable(kMoveClimbIn, 0, 0, mMood) != 0)
      PlayAnim(kMoveClimbIn, 0.0f, ClimbSurfaceCB, this);
    else
      mClimbPhase = kClimbing;
    return;
  }
  if (mClimbPhase != kClimbing) return;

  ClimbableComponent* surface = mpClimbable;
  V_t p;
  float dist = 0.0f;
  if (!surface || !surface->TestPoint(&mPos, &p, &dist)) {
    // The surface is gone, or the person has left it.
    ClrFlag(PSF_CLIMBATEDGE);
    mpClimbable = nullptr;
    mRequestedState = kStateAir;
    maClimbInput[0] = maClimbInput[1] = 0.0f;
    return;
  }
  const float climb = (float)mpDesc->speedClimb;
  int edge = 0;
  V_t velocity = {0, 0, 0};
  if (std::fabs(maClimbInput[0]) + std::fabs(maClimbInput[1]) > kNoInput) {
    surface->CalcMoveVel(maClimbInput[1], maClimbInput[0], mClimbVel);
    mClimbVel = Scale(mClimbVel, climb);
    if (dist < kPushOutBelow) mClimbVel = Add(mClimbVel, Scale(surface->mNormal, kHoldOut - dist));
    if (surface->NearJumpEdge(p, edge) && surface->DotPerpToEdge(edge, mClimbVel) > 0.0f) {
      // Climbing out through an edge one may jump off.
      if (edge == ClimbableComponent::kEdgeLeft || edge == ClimbableComponent::kEdgeRight) {
        const V_t next = Add(mPos, Scale(mClimbVel, mDt * climb));
        if (surface->DistanceFrom(edge, next) < kAtEdge) {
          mClimbEdgeVel = Unit(Scale(mClimbVel, -1.0f));
          SetFlag(PSF_CLIMBATEDGE);
          mClimbVel = Vec(0, 0, 0);
        } else {
          PlayAnim(ClimbableComponent::EdgeAnim(edge), 0.0f, nullptr, nullptr);
        }
      } else {
        ClrFlag(PSF_CLIMBATEDGE);
        PlayAnim(surface->MajorClimbAnim(&mClimbVel), 0.0f, nullptr, nullptr);
      }
    } else if (surface->NearTopOrBottom(p, edge) && surface->DotPerpToEdge(edge, mClimbVel) > 0.0f) {
      ClrFlag(PSF_CLIMBATEDGE);
      mClimbVel = Vec(0, 0, 0);
      PlayAnim(kMoveClimbIdle, 0.0f, nullptr, nullptr);
    } else {
      ClrFlag(PSF_CLIMBATEDGE);
      PlayAnim(surface->MajorClimbAnim(&mClimbVel), 0.0f, nullptr, nullptr);
    }
    velocity = mClimbVel;
  } else {
    // Resting: eased back from a jump edge close by.
    if (surface->NearJumpEdge(p, edge) && surface->DistanceFrom(edge, mPos) < kEaseBack) {
      velocity = mClimbEdgeVel;
    } else {
      mClimbVel = Vec(0, 0, 0);
    }
    PlayAnim(kMoveClimbIdle, 0.0f, nullptr, nullptr);
    ClrFlag(PSF_CLIMBATEDGE);
  }
  if (mpLocoMotion) mpLocoMotion->SetVelocity(&velocity);
  maClimbInput[0] = maClimbInput[1] = 0.0f;
}

void PersonSim::ExitClimb() {
  mRequestedState = kStateAir;
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  mpClimbable = nullptr;
}

// ---- Climb jump ---------------------------------------------------------------------------

void PersonSim::ClimbJumpCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mClimbJumpPhase;
  p->mClimbJumpAnimLeft = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}

void PersonSim::EnterClimbJump() {
  mpLastSwingRope = nullptr;
  mClimbJumpPhase = kJumpStart;
  mClimbJumpAnimLeft = 0.0f;
  mClimbJumpTime = 0.0f;
  mAngle = mClimbJumpAngle;
}

void PersonSim::StateClimbJump() {
  switch (mClimbJumpPhase) {
    case kJumpStart:
      if (PlayAnim(mClimbJumpMove, 0.0f, ClimbJumpCB, this)) {
        if (mpLocoMotion) mpLocoMotion->IncrVelChange(&mClimbJumpVel);
      } else {
        mClimbJumpPhase = kJumpOver;
      }
      break;
    case kJumping:
      mClimbJumpAnimLeft -= mDt;
      mClimbJumpTime += mDt;
      mAngle = mClimbJumpAngle;
      if (mClimbJumpAnimLeft < 0.0f) {
        mClimbJumpPhase = kJumpOver;
        break;
      }
      mMinFallSpeed = std::fmin(mMinFallSpeed, mVel.y);
      if (mpLocoMotion) {
        mpLocoMotion->CalcAirAcc(nullptr);
        if (mClimbJumpTime > kGroundGrace && mpLocoMotion->IsHitGround()) {
          mRequestedState = kStateLand;
          mClimbJumpPhase = kJumpOver;
        }
      }
      break;
    case kJumpOver:
      mRequestedState = kStateAir;
      break;
    default:
      break;
  }
}

void PersonSim::ExitClimbJump() {
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  mClimbJumpVel = Vec(0, 0, 0);
}
