// Swinging on ropes: the person grabs a rope, climbs it while it hangs still, pumps it into
// a swing with the steering, and jumps off with a speed that depends on where in the arc
// it lets go. The rope owns the arc and moves the person to its hold point every frame;
// while it swings the body's swing animation is held at the rope's phase and the proxy
// turned to the body's pose.
#include <algorithm>
#include <cmath>

#include "anim/animmtx.h"
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "components/gameplay/usecomponents.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "person/psimsound.h"
#include "physics/havokphysics.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

using namespace Corvanth::Math;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kMoveJump = 13, kMoveJumpFwd = 14;
constexpr int kMoveSwing = 165, kMoveSwingIn = 166, kMoveSwingDown = 167, kMoveSwingIdle = 168, kMoveSwingUp = 171;
constexpr float kDampFactor = 0.95f;    // a weak push damps the swing
constexpr float kClimbDeadZone = 0.1f;  // stick values within it hang still
constexpr float kMaxHoldPhase = 0.99f;  // the swing animation's hold time never reaches its end
constexpr float kJumpOffFreeze = 0.1f;
// The hold point from the "spine1" bone: back along its third axis, up its second.
constexpr float kHoldBack = 0.515f, kHoldUp = 0.3f;

V_t Row(const Mtx_t& m, int r) { return Vec(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]); }
V_t Unit(const V_t& v) {
  const float l = Length(v);
  return l > 0.0f ? Scale(v, 1.0f / l) : Vec(0, 0, 0);
}

int RopeSwinging(const SwingRopeComponent* rope) { return rope->mSwinging; }

// What a rope asks of the person holding it.
const V_t* RopeControlledDirection(PersonSim* p) { return p->GetControlledDirection(); }
void RopeAxes(PersonSim* p, V_t* up, V_t* forward) {
  *up = Row(p->mMtx, 1);
  *forward = Row(p->mMtx, 2);
}
void RopeSwingPos(PersonSim* p, V_t* out) { p->GetSwingPos(out); }
void RopeHoldPosition(PersonSim* p, V_t* velocity) { p->UpdateRopeHoldPosition(velocity); }
const SwingRopePersonCalls kRopeCalls = {RopeControlledDirection, RopeAxes, RopeSwingPos, RopeHoldPosition};
[[maybe_unused]] const bool kRopeCallsHanded = (SwingRopeComponent::spPersonCalls = &kRopeCalls, true);

Corvanth::Sound::SoundEmitter* NewEmitter(const char* name) {
  return Corvanth::Sound::SoundMgrSingleton::Instance()->CreateEmitter(Corvanth::Crc32(name));
}

hkRotation Rotation(const V_t& side, const V_t& up, const V_t& forward) {
  hkRotation r;
  r.col[0] = hkVector4{side.x, side.y, side.z, 0};
  r.col[1] = hkVector4{up.x, up.y, up.z, 0};
  r.col[2] = hkVector4{forward.x, forward.y, forward.z, 0};
  return r;
}

}  // namespace

// ---- The player's calls -------------------------------------------------------------------------

int PersonSim::DoSwing(SwingRopeComponent* rope, const V_t* grabPoint) {
  if (!rope || rope == mpLastSwingRope) return 0;
  sRopeSwinging = RopeSwinging;
  SwingRopeComponent::spPersonCalls = &kRopeCalls;
  mpSwingRope = rope;
  V_t flat = Vec(mVel.x, 0.0f, mVel.z);
  if (!rope->StartSwinging(this, grabPoint, &flat)) return 0;
  ChangeStateNow(kStateSwing);
  return 1;
}

void PersonSim::MoveOnRope(float input) {
  SwingRopeComponent* rope = HeldRope();
  if (!rope || mSubState == PSS_HIT) return;
  if (rope->mSwinging) {
    psim::ReleaseEmitter(mpRopeClimbSound);
    return;
  }
  if (!mpRopeClimbSound) {
    mpRopeClimbSound = NewEmitter("brumok_climb");
    if (mpRopeClimbSound) mpRopeClimbSound->Prepare();
  }
  auto climb = [&](float speed, s16 subState) {
    if (!rope->SetClimbVel(speed)) return false;
    mSwingSubState = subState;
    if (mpRopeClimbSound && !mpRopeClimbSound->IsPlaying()) mpRopeClimbSound->Start();
    return true;
  };
  if (input < -kClimbDeadZone && climb(mRopeClimbSpeed, 100)) return;
  if (input > kClimbDeadZone && climb(-mRopeClimbSpeed, 200)) return;
  mSwingSubState = 300;
}

void PersonSim::CeaseSwing() {
  if (SwingRopeComponent* rope = HeldRope()) rope->CeaseSwing(mpDesc->swingCeasingfactor);
}

void PersonSim::JumpFromRope() {
  if (mState == kStateSwing) mSwingSubState = 700;
}

void PersonSim::UpdateSwingVelocity(V_t* push) {
  mSwingPush = *push;
  SwingRopeComponent* rope = HeldRope();
  if (!rope) return;
  V_t hold;
  rope->GetSwingVel(&hold);
  if ((hold.x != 0.0f || hold.y != 0.0f || hold.z != 0.0f) && !mpSwingSound) {
    mpSwingSound = NewEmitter("brumok_vine_swing");
    if (mpSwingSound) {
      mpSwingSound->Prepare();
      mpSwingSound->Start();
    }
  }
  const float s = Length(*push), max = mpDesc->speedMax;
  if (s > (float)mpDesc->speedWalk) {
    rope->SetSwingVel(push, max > 0.0f ? (float)mpDesc->swingImpulse * s / max : 0.0f);
  } else if (rope->mSwinging) {
    rope->CeaseSwing(kDampFactor);
  } else {
    psim::ReleaseEmitter(mpSwingSound);
  }
}

// ---- The rope's calls ---------------------------------------------------------------------------

void PersonSim::UpdateRopeHoldPosition(V_t* velocity) {
  if (!mpLocoMotion) return;
  const SwingRopeComponent* rope = HeldRope();
  if ((rope && rope->mSwinging) || mSwingSubState == 500)
    mpLocoMotion->SetVelocity(velocity);
  else
    mpLocoMotion->SetProxyVelocity(velocity);
}

void PersonSim::GetSwingPos(V_t* out) { *out = Add(mPos, Vec(0.0f, mpDesc->swingUpOffset, 0.0f)); }

// ---- The state ------------------------------------------------------------------------------------

void PersonSim::EnterSwing() {
  if (mpLocoMotion) mpLocoMotion->ClearVelocity();
  mSwingSubState = 0;
}

void PersonSim::StateSwing() {
  const PersonSimDesc& d = *mpDesc;
  SwingRopeComponent* rope = HeldRope();
  mSwingTimer -= mDt;
  auto holdPose = [this](int on) {
    if (mpCharacter) mpCharacter->mbHoldPose = on;
  };
  switch (mSwingSubState) {
    case 1:
      if (mSwingTimer <= 0.0f) mSwingSubState = 300;
      break;
    case 100:
    case 200:
    case 300:
      holdPose(0);
      PlayAnim(mSwingSubState == 100 ? kMoveSwingUp : mSwingSubState == 200 ? kMoveSwingDown : kMoveSwingIdle, 0.0f,
               nullptr, nullptr);
      mSwingSubState = 500;
      break;
    case 500: {
      PlayAnim(kMoveSwing, 0.0f, nullptr, nullptr);
      if (!mpCharacter) break;
      mpCharacter->mbHoldPose = 1;
      mpCharacter->mfHoldTime = rope ? std::clamp(rope->GetSwingingPosition(), 0.0f, kMaxHoldPhase) : 0.0f;
      // The proxy follows the body's pose: turned to the "spine1" bone, held at its hands.
      const Character::Level& L = mpCharacter->GetLevel(mpCharacter->GetLod());
      if (!mpLocoMotion || !L.boneMtx || !L.skeleton || mSpine1Bone < 0 ||
          (u32)mSpine1Bone >= BoneArray_NumBones(L.skeleton))
        break;
      Mtx_t spine;
      Anim_MtxMul(&spine, &L.boneMtx[mSpine1Bone], &mMtx);
      const V_t origin = Vec(spine.m[12], spine.m[13], spine.m[14]);
      const V_t hold = Add(Sub(origin, Scale(Row(spine, 2), kHoldBack)), Scale(Row(spine, 1), kHoldUp));
      const V_t forward = Unit(Row(spine, 1));
      const V_t side = Unit(Cross(Vec(0, 1, 0), forward));
      const V_t up = Unit(Cross(forward, side));
      mpLocoMotion->RotatePhantomShape(Rotation(side, up, forward), ToHk(hold));
      break;
    }
    case 700: {
      // Let go: the further out in the arc, the faster the jump off.
      holdPose(0);
      const float p = rope ? rope->GetSwingingPosition() : 0.5f;
      const float f = 2.0f * std::fabs(0.5f - p);
      V_t v = {0, 0, 0};
      if (rope) {
        rope->GetSwingVel(&v);
        rope->EndSwinging();
      }
      ExitState();
      mJumpDir = Unit(Vec(v.x, 0.0f, v.z));
      if (LengthSq(mJumpDir) > 0.0f && mpLocoMotion) {
        if (const V_t* way = mpLocoMotion->GetDirection()) {
          mAngle = std::atan2(way->z, way->x);
          if (!(Dot(*way, v) > 0.0f)) mAngle += kPi;
        }
      }
      mJumpToDest = 0;
      mJumpHorizSpeed = f * (float)d.swingJumpoffhorizspeed + Length(v);
      mJumpVertSpeed = (float)d.swingJumpoffvertspeed + std::max(0.0f, v.y);
      mJumpStandAnim = kMoveJump;
      mJumpMoveAnim = kMoveJumpFwd;
      mJumpDoubleAnytime = 1;
      mMoveFreezeTime = kJumpOffFreeze;
      SetFlag(PSF_ANGLELOCKED);
      EnterState(kStateJump);
      break;
    }
    default:  // 0: the in-animation, asked for until it starts
      holdPose(0);
      PlayAnim(kMoveSwingIn, 0.0f, SwingAnimCB, this);
      break;
  }
}

void PersonSim::ExitSwing() {
  // Upright again, at the proxy's origin above the feet.
  if (mpLocoMotion)
    mpLocoMotion->RotatePhantomShape(Rotation(Row(mMtx, 0), Row(mMtx, 1), Row(mMtx, 2)),
                                     ToHk(Add(Row(mMtx, 3), Vec(0.0f, mpDesc->objectProxyradius, 0.0f))));
  psim::ReleaseEmitter(mpSwingSound);
  psim::ReleaseEmitter(mpRopeClimbSound);
  if (mpSwingRope) {
    mpSwingRope->EndSwinging();
    mpLastSwingRope = mpSwingRope;
    mpSwingRope = nullptr;
  }
  if (mpLastSwingRope) mpLastSwingRope->AutoCeaseSwing();
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

void PersonSim::SwingAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  ++p->mSwingSubState;
  p->mSwingTimer = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}
