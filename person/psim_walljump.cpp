// The wall jump: a jump that touches a new wall turns the person to it, it clings and
// stalls there, then jumps off away from the wall when the player presses jump, or slides
// off and falls.
#include <cmath>

#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "sound/soundmgr.h"

using namespace Corvanth::Math;

namespace {

constexpr int kMoveIn = 182, kMoveStall = 183, kMoveJump = 184, kMoveFall = 185;

}  // namespace

int PersonSim::DoWallJump(const V_t& wallNormal) {
  if (mState != kStateJump) return 0;
  if (Length(Vec(mVel.x, 0.0f, mVel.z)) < (float)mpDesc->walljumpWalljumpleavingspeedlimit) return 0;
  // Not the same wall twice in one chain of jumps.
  if (wallNormal.x == mWallJumpNormal.x && wallNormal.y == mWallJumpNormal.y && wallNormal.z == mWallJumpNormal.z)
    return 0;
  ExitState();
  mWallJumpNormal = wallNormal;
  EnterState(kStateWallJump);
  return 1;
}

// Faces the way along the locomotion's direction that points toward (or away from) the wall.
static void FaceWall(PersonSim* p, bool away) {
  const V_t* dir = p->mpLocoMotion ? p->mpLocoMotion->GetDirection() : nullptr;
  if (!dir) return;
  V_t d = *dir;
  const bool alongNormal = Dot(d, p->mWallJumpNormal) > 0.0f;
  if (alongNormal != away) d = Scale(d, -1.0f);
  p->mAngle = std::atan2(d.z, d.x);
}

void PersonSim::EnterWallJump() {
  mpLastSwingRope = nullptr;  // the last rope may be grabbed again
  mWallJumpSubState = 100;
  mWallJumpTimer = 0.0f;
  FaceWall(this, false);
  mWallJumpRequest = 0;
  Corvanth::Sound::SoundMgrSingleton::Instance()->Play(Corvanth::Crc32("brumok_wallcling"));
}

void PersonSim::StateWallJump() {
  const PersonSimDesc& d = *mpDesc;
  mWallJumpTimer -= mDt;
  auto still = [this] {
    if (mpLocoMotion) mpLocoMotion->ClearVelocity();
  };
  auto play = [this](int move) { PlayAnim(move, 0.0f, WallJumpAnimCB, this); };
  switch (mWallJumpSubState) {
    case 100:
      still();
      play(kMoveIn);
      mWallJumpSubState = 200;
      break;
    case 200:
      still();
      if (mWallJumpTimer < 0.0f) mWallJumpSubState = 210;
      break;
    case 210:
      still();
      if (mWallJumpRequest) {
        FaceWall(this, true);
        mWallJumpSubState = 400;
      } else {
        play(kMoveStall);
        mWallJumpStallTime = 0.0f;
        mWallJumpSubState = 300;
      }
      break;
    case 300:
      mWallJumpStallTime += mDt;
      still();
      if (mWallJumpRequest) {
        FaceWall(this, true);
        mWallJumpSubState = 400;
      } else if (mWallJumpStallTime >= (float)d.walljumpWalljumpstalltime) {
        play(kMoveFall);
        SetFlag(PSF_ANGLELOCKED);
        if (mpLocoMotion) mpLocoMotion->IncrVelChange(&mWallJumpNormal);
        mWallJumpSubState = 500;
      }
      break;
    case 400:
      // Off the wall along its normal: the jump state takes over.
      mVel = Vec(0, 0, 0);
      SetFlag(PSF_ANGLELOCKED);
      ExitState();
      mJumpStandAnim = mJumpMoveAnim = kMoveJump;
      mJumpHorizSpeed = d.walljumpWalljumphorizontalspeed;
      mJumpVertSpeed = d.walljumpWalljumpverticalspeed;
      mJumpDir = mWallJumpNormal;
      mMoveFreezeTime = d.walljumpWalljumpfreezetime;
      mJumpDoubleAnytime = 0;
      EnterState(kStateJump);
      break;
    case 500:
      if (mpLocoMotion) mpLocoMotion->CalcAirAcc(&mVel);
      if (mWallJumpTimer < 0.0f) {
        ClrFlag(PSF_ANGLELOCKED);
        ChangeStateNow(kStateAir);
      }
      break;
    default:
      break;
  }
}

void PersonSim::ExitWallJump() {
  if (mpLocoMotion) mpLocoMotion->ClearVelocity();
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
}

void PersonSim::WallJumpAnimCB(Character*, void* person, SkelAnim* anim) {
  static_cast<PersonSim*>(person)->mWallJumpTimer = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}
