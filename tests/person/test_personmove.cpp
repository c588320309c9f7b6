// Steering a person and its ground states at 60 Hz on a floor: the wanted speed and its
// steps, facing, jumps, bumps, user animations, interactions and freezing; idle, spawn
// and run with their animations and requests.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "anim/character.h"
#include "components/gameplay/usecomponents.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havoksplinelocomotion.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;

constexpr float kPi = 3.14159265358979f;
constexpr int kIdle = 1, kTurnLeft = 3, kTurnRight = 4, kWalkFwd = 5, kWalkBwd = 6, kWalkLeft = 7, kWalkRight = 8;
constexpr int kRunFwd = 9, kRunBwd = 10, kRunLeft = 11, kRunRight = 12;

class PersonMoveTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    // Every speed default ("max" 4, "walk" 1.5, thresholds 0.5, "bwdfactor" 0.5,
    // "strafefactor" 0.8, "strafeangle" 45) with stepped speeds.
    mStepped = *Desc("zoned");
    mStepped.speedAnalogmovespd = 0;
    mRailed = mStepped;
    mRailed.movementmodeMode = PersonSim::kModeSplineProxy;
    mBumpable = mStepped;
    mBumpable.healthBumpable = 1;
    AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});  // a floor 100 m wide whose top is at y = 0
  }
  // A person of the descriptor standing at the place, with the test body when asked.
  PersonSim* Person(const PersonSimDesc* desc, bool body = false, V_t at = {0, 0, 0}, float angle = 0.0f,
                    const char* table = "animtable_person") {
    PersonSim* p = &mPersons[mNext++];
    p->Create(&at, angle, desc, body ? Body() : nullptr, (int)Str_Crc32(table), 0, 0, nullptr, -1, 1, 0, 0, nullptr,
              nullptr, 0);
    if (body) p->Loaded();
    return p;
  }

  PersonSimDesc mStepped, mRailed, mBumpable;
  int mNext = 0;
};

// ---- Wanted movement ---------------------------------------------------------------------------

TEST_F(PersonMoveTest, SteppedSpeedsRunningClassAndSteerByInput) {
  struct Case {
    V_t dir;
    float speed;
    bool running;
    int dirClass;
    float steer;
  };
  // Facing +x: the side axis is -z.
  const Case cases[] = {
      {{0.05f, 0, 0}, 0.0f, false, 2, 0.0f},           // 0.2 m/s is below 0.3: standing
      {{0.25f, 0, 0}, 1.5f, false, 0, 0.0f},           // 1 m/s: walk, ratio 0.5 is not above 0.5
      {{0.6f, 0, 0}, 4.0f, true, 0, 0.0f},             // 2.4 m/s: the top speed
      {{-0.6f, 0, 0}, 1.5f, false, 1, 0.0f},           // backwards weighs half: 1.7 m/s walks
      {{0, 0, 0.6f}, 4.0f, true, 3, 0.0f},             // a strafe never steers
      {{0.6f, 0, 0.2f}, 4.0f, true, 0, 0.31622776f},  // forward and a little aside steers
  };
  PersonSim* p = Person(&mStepped);
  for (const Case& c : cases) {
    EXPECT_EQ(p->SetMoveDirection(&c.dir), 1);
    EXPECT_NEAR(Corvanth::Math::Length(p->mMoveVel), c.speed, 1e-4f) << c.dir.x << " " << c.dir.z;
    EXPECT_EQ(p->Is(PSF_RUNNING), c.running) << c.dir.x << " " << c.dir.z;
    EXPECT_EQ(p->mMoveDirClass, c.dirClass) << c.dir.x << " " << c.dir.z;
    EXPECT_NEAR(p->mSteer, c.steer, 1e-5f) << c.dir.x << " " << c.dir.z;
  }
  // In the push-box state the person never steers.
  p->mState = PersonSim::kStatePushBox;
  const V_t aside = {0.6f, 0, 0.2f};
  p->SetMoveDirection(&aside);
  EXPECT_EQ(p->mSteer, 0.0f);
}

TEST_F(PersonMoveTest, AnalogSpeedsFollowTheStick) {
  PersonSimDesc analog = mStepped;
  analog.speedAnalogmovespd = 1;
  PersonSim* p = Person(&analog);
  const V_t dir = {0.25f, 0, 0};
  p->SetMoveDirection(&dir);
  EXPECT_NEAR(p->mMoveVel.x, 1.0f, 1e-5f);
  EXPECT_FALSE(p->Is(PSF_RUNNING));  // ratio 0.25
}

TEST_F(PersonMoveTest, MovementGroupsByState) {
  struct Case {
    int state;
    int result;
    V_t moveVel;
  };
  const V_t dir = {0.5f, 0, 0.25f};
  const Case cases[] = {
      {PersonSim::kStateSpawn, 0, {0, 0, 0}},         // ignored: cleared
      {38, 0, {0, 0, 0}},                             // the hammer throw ignores it too
      {PersonSim::kStateMelee, 1, {0.5f, 0, 0.25f}},  // raw
      {PersonSim::kStateAir, 1, {2.0f, 0, 1.0f}},     // scaled by "max"
      {PersonSim::kStateCrouch, 1, {2.0f, 0, 1.0f}},
      {57, 1, {3.5777088f, 0, 1.7888544f}},  // outside the table: the normal handling, top speed
  };
  PersonSim* p = Person(&mStepped);
  for (const Case& c : cases) {
    p->mState = c.state;
    p->mMoveVel = {9, 9, 9};
    p->mSteer = 0.5f;
    p->SetFlag(PSF_RUNNING);
    EXPECT_EQ(p->SetMoveDirection(&dir), c.result) << c.state;
    EXPECT_NEAR(p->mMoveVel.x, c.moveVel.x, 1e-4f) << c.state;
    EXPECT_NEAR(p->mMoveVel.z, c.moveVel.z, 1e-4f) << c.state;
    if (c.state != 57) {
      EXPECT_EQ(p->mSteer, 0.0f) << c.state;
      EXPECT_FALSE(p->Is(PSF_RUNNING)) << c.state;
    }
  }
  // Swinging hands the push to the rope and keeps the wanted velocity.
  p->mState = PersonSim::kStateSwing;
  p->mMoveVel = {1, 2, 3};
  EXPECT_EQ(p->SetMoveDirection(&dir), 1);
  EXPECT_EQ(p->mMoveVel.y, 2.0f);
  EXPECT_FLOAT_EQ(p->mSwingPush.x, 2.0f);
  EXPECT_FLOAT_EQ(p->mSwingPush.z, 1.0f);
  // While a launch freezes the steering nothing is taken.
  p->mState = PersonSim::kStateIdle;
  p->mMoveFreezeTime = 0.3f;
  EXPECT_EQ(p->SetMoveDirection(&dir), 0);
  EXPECT_EQ(p->mMoveVel.z, 3.0f);
}

TEST_F(PersonMoveTest, OnTheSplineTheInputFollowsItsWay) {
  PersonSim* p = Person(&mRailed);  // the spline runs along the facing, +x
  struct Case {
    V_t dir;
    float x;
  };
  const Case cases[] = {
      {{0.6f, 0, 0.1f}, 4.0f},    // mostly along: the whole input along the spline
      {{-0.5f, 0, 0.3f}, -1.5f},  // against it: backwards, weighed half
      {{0.1f, 0, 0.6f}, 0.0f},    // across: the along share 0.1 x 0.61 stands still
  };
  for (const Case& c : cases) {
    p->SetMoveDirection(&c.dir);
    EXPECT_NEAR(p->mMoveVel.x, c.x, 1e-4f) << c.dir.x;
    EXPECT_NEAR(p->mMoveVel.z, 0.0f, 1e-5f) << c.dir.x;
  }
}

TEST_F(PersonMoveTest, MovementDirectionAgainstTheFacing) {
  PersonSim* p = Person(&mStepped, false, {0, 0, 0}, kPi / 2);  // facing +z
  struct Case {
    V_t vel;
    int dirClass;
  };
  const Case cases[] = {
      {{0, 0, 0}, 2}, {{0, 0, 3}, 0}, {{0, 0, -3}, 1}, {{3, 0, 0}, 2}, {{-3, 0, 0}, 3}, {{1, 0, 2}, 0},
  };
  for (const Case& c : cases) {
    p->mMoveVel = c.vel;
    EXPECT_EQ(p->GetMovementDir(0.70710677f), c.dirClass) << c.vel.x << " " << c.vel.z;
  }
}

// ---- Facing -------------------------------------------------------------------------------------

TEST_F(PersonMoveTest, SetAngleTurnsKeepsOrIgnoresByState) {
  PersonSim* p = Person(&mStepped, false, {0, 0, 0}, 0.3f);
  p->SetAngle(1.0f, 0);  // idle: turns and remembers the old facing
  EXPECT_EQ(p->mAngle, 1.0f);
  EXPECT_EQ(p->mPrevAngle, 0.3f);
  p->mState = PersonSim::kStateStunned;
  p->SetAngle(2.0f, 0);
  EXPECT_EQ(p->mAngle, 1.0f);
  EXPECT_EQ(p->mRequestedAngle, 2.0f);
  p->mState = 38;  // hammer throw
  p->SetAngle(2.5f, 0);
  EXPECT_EQ(p->mAngle, 2.5f);
  EXPECT_EQ(p->mPrevAngle, 0.3f);
  p->SetFlag(PSF_ANGLELOCKED);
  p->SetAngle(0.1f, 0);
  EXPECT_EQ(p->mRequestedAngle, 2.0f + 0.5f);
  p->ClrFlag(PSF_ANGLELOCKED);
  p->mSubState = PSS_MAGIC;
  p->SetAngle(0.1f, 0);
  EXPECT_EQ(p->mAngle, 2.5f);
}

TEST_F(PersonMoveTest, SnappingToTheSplineTakesTheNearerWay) {
  PersonSim* p = Person(&mRailed);  // the spline's way: yaw 0
  p->mState = PersonSim::kStateRun;
  p->SetAngle(1.2f, 1);
  EXPECT_NEAR(p->mAngle, 0.0f, 1e-6f);
  EXPECT_EQ(p->mRequestedAngle, 1.2f);
  p->SetAngle(2.0f, 1);
  EXPECT_NEAR(std::fabs(p->mAngle), kPi, 1e-5f);
  p->SetAngle(2.0f, 0);  // no snap asked
  EXPECT_EQ(p->mAngle, 2.0f);
  // Other modes never snap.
  PersonSim* q = Person(&mStepped);
  q->SetAngle(2.0f, 1);
  EXPECT_EQ(q->mAngle, 2.0f);
}

// ---- Queries ------------------------------------------------------------------------------------

TEST_F(PersonMoveTest, GroundFromTheOwnerAndTheInAirTest) {
  PersonSim* p = Person(&mStepped, false, {0, 3, 0});
  const V_t tilted = {0, 0.8f, 0.6f};
  p->SetGroundNormal(&tilted, 1.0f);
  EXPECT_EQ(p->mGroundNormal.y, 1.0f);  // the person probes its own ground
  p->SetFlag(PSF_EXTERNALGROUND | PSF_SPECIALSURFACE);
  p->mGroundVel = {1, 0, 0};
  p->SetGroundNormal(&tilted, 1.0f);
  EXPECT_EQ(p->mGroundNormal.z, 0.6f);
  EXPECT_EQ(p->mGroundHeight, 1.0f);
  EXPECT_EQ(p->mPelvisGroundHeight, 1.0f);
  EXPECT_EQ(p->mGroundVel.x, 0.0f);
  EXPECT_FALSE(p->Is(PSF_SPECIALSURFACE));
  p->ClrFlag(PSF_EXTERNALGROUND);

  // Falling from 3 m: in the air after a while, unless stuck or riding.
  Frames(p, 30);
  EXPECT_EQ(p->IsInAir(), 1);
  EXPECT_EQ(p->mState, PersonSim::kStateAir);
  p->SetFlag(PSF_ATTACHED);
  EXPECT_EQ(p->IsInAir(), 0);
  p->ClrFlag(PSF_ATTACHED);
  p->SetFlag(PSF_STUCKINAIR);
  EXPECT_EQ(p->IsInAir(), 0);
}

TEST_F(PersonMoveTest, PelvisPositionOnlyInAUserAnimationWithABody) {
  PersonSim* p = Person(&mStepped, true);
  ASSERT_GE(p->mPelvisBone, 0);
  EXPECT_EQ(p->IsUsePelvisPosition(), 0);
  p->mState = PersonSim::kStateUserAnim;
  EXPECT_EQ(p->IsUsePelvisPosition(), 1);
  p->mPelvisBone = -1;
  EXPECT_EQ(p->IsUsePelvisPosition(), 0);
  PersonSim* q = Person(&mStepped);
  q->mState = PersonSim::kStateUserAnim;
  EXPECT_EQ(q->IsUsePelvisPosition(), 0);
  EXPECT_EQ(q->GetControlledDirection()->x, 1.0f);  // the way the person faces
}

// ---- Jumps and bumps ----------------------------------------------------------------------------

TEST_F(PersonMoveTest, JumpsByStateAndSubState) {
  struct Case {
    int state;
    int ledgePhase;
    int accepted;
    float speed;  // the vertical launch speed asked for
  };
  const PersonSimDesc* d = &mStepped;
  const Case cases[] = {
      {PersonSim::kStateIdle, 0, 1, d->airJumpspeed},
      {PersonSim::kStateRun, 0, 1, d->airJumpspeed},
      {PersonSim::kStateUserAnim, 0, 1, d->airJumpspeed},
      {PersonSim::kStateClimb, 0, 1, d->airJumpspeed},
      {PersonSim::kStateLedge, 200, 1, d->ledgeJumpvelocity},
      {PersonSim::kStateLedge, 101, 0, 0},
      {PersonSim::kStateClimbJump, 0, 0, 0},
      {PersonSim::kStateThrow, 0, 0, 0},
      {PersonSim::kStateAir, 0, 0, 0},
      {PersonSim::kStateSpawn, 0, 0, 0},
  };
  PersonSim* p = Person(&mStepped);
  for (const Case& c : cases) {
    p->mState = c.state;
    p->mLedgePhase = c.ledgePhase;
    p->mJumpToDest = 1;
    p->mJumpVertSpeed = -1.0f;
    EXPECT_EQ(p->DoJump(), c.accepted) << c.state;
    if (c.accepted) {
      EXPECT_EQ(p->mState, PersonSim::kStateJump);
      EXPECT_EQ(p->mPrevState, c.state);
      EXPECT_EQ(p->mJumpVertSpeed, c.speed);
      EXPECT_EQ(p->mJumpToDest, 0);
      EXPECT_EQ(p->mJumpStandAnim, 13);
      EXPECT_EQ(p->mJumpMoveAnim, 14);
    } else {
      EXPECT_EQ(p->mState, c.state);
      EXPECT_EQ(p->mJumpVertSpeed, -1.0f);
    }
  }
  // A jump while jumping asks for the double jump; a melee strike refuses.
  p->mState = PersonSim::kStateJump;
  p->mJumpDoubleRequest = 0;
  EXPECT_EQ(p->DoJump(), 1);
  EXPECT_EQ(p->mJumpDoubleRequest, 1);
  p->mState = PersonSim::kStateIdle;
  p->mSubState = PSS_MELEE;
  EXPECT_EQ(p->DoJump(), 0);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
}

TEST_F(PersonMoveTest, AJumpToADestinationGoesFromAnyLivingState) {
  PersonSim* p = Person(&mRailed);
  p->mState = PersonSim::kStateHit;  // a state that refuses a plain jump
  p->mJumpDoubleAnytime = 1;
  const V_t dest = {3, 1, 2};
  EXPECT_EQ(p->DoJumpToDest(&dest, (int)Str_Crc32("no_such_spline"), 1.5f), 1);
  EXPECT_EQ(p->mState, PersonSim::kStateJump);
  EXPECT_EQ(p->mJumpToDest, 1);
  EXPECT_EQ(p->mJumpDest.z, 2.0f);
  EXPECT_EQ(p->mJumpDestHeight, 1.5f);
  EXPECT_EQ(p->mJumpDoubleAnytime, 0);
  // A spline that is not there binds nothing.
  auto* loco = static_cast<HavokSplineLocoMotion*>(p->mpLocoMotion);
  EXPECT_EQ(loco->GetSpline(), nullptr);
  EXPECT_EQ(loco->mFollowSpline, 1);
}

struct Constraint {
  static float Half(PersonSim*, const V_t* wanted) {
    seen.push_back(*wanted);
    return 0.5f;
  }
  static std::vector<V_t> seen;
};
std::vector<V_t> Constraint::seen;

TEST_F(PersonMoveTest, BumpsNeedAnAgentABumpableDescriptorAndAStrongImpulse) {
  Constraint::seen.clear();
  PersonSim* p = Person(&mBumpable, false, {1, 0, 2});  // facing +x, side axis -z
  const V_t two = {2, 0, 0}, more = {0, 0, -2.001f};
  const V_t onSide = {1, 0, 1.5f};  // the hit comes from the side axis
  EXPECT_EQ(p->DoBumped(&more, &onSide), 0);  // no agent owns the person
  p->mpConstraintCB = Constraint::Half;
  EXPECT_EQ(p->DoBumped(&two, &onSide), 0);   // |impulse| = 2 is not enough
  p->mState = PersonSim::kStateAir;
  EXPECT_EQ(p->DoBumped(&more, &onSide), 0);
  p->mState = PersonSim::kStateIdle;
  EXPECT_TRUE(Constraint::seen.empty());
  ASSERT_EQ(p->DoBumped(&more, &onSide), 1);
  EXPECT_EQ(p->mState, PersonSim::kStateBumped);
  EXPECT_EQ(p->mBumpedSide, 2);
  // Away from the facing and from the hit; the bumped state made it the step's velocity,
  // 30 x (speed / 1.41421) / 40 of it (0.375 here).
  EXPECT_NEAR(p->mBumpedVel.x, -0.375f, 1e-5f);
  EXPECT_NEAR(p->mBumpedVel.z, 0.375f, 1e-5f);
  EXPECT_NEAR(p->mBumpedSpeed, 0.707105f, 1e-5f);
  ASSERT_EQ(Constraint::seen.size(), 1u);
  EXPECT_NEAR(Constraint::seen[0].x, 1.0f - 1.41421f, 1e-5f);
  EXPECT_NEAR(Constraint::seen[0].z, 2.0f + 1.41421f, 1e-5f);
  // From the other side, and never with a descriptor that is not bumpable.
  p->mState = PersonSim::kStateRun;
  const V_t otherSide = {1, 0, 2.5f};
  ASSERT_EQ(p->DoBumped(&more, &otherSide), 1);
  EXPECT_EQ(p->mBumpedSide, 3);
  EXPECT_NEAR(p->mBumpedVel.z, -0.375f, 1e-5f);
  PersonSim* q = Person(&mStepped);
  q->mpConstraintCB = Constraint::Half;
  EXPECT_EQ(q->DoBumped(&more, &onSide), 0);
}

// ---- Animations asked for from outside ------------------------------------------------------------

TEST_F(PersonMoveTest, UserAnimationsRandomIdlesAndCancelling) {
  PersonSim* p = Person(&mStepped, true);
  const u32 loop = Str_Crc32("body_hit"), in = Str_Crc32("body_aim");
  p->mState = PersonSim::kStateAir;
  EXPECT_EQ(p->PlayUserAnim((int)loop, (int)in, 0, 2, 0, 1, 4.0f), 0);
  p->mState = PersonSim::kStateRun;
  p->mSubState = PSS_SPINATTACK;
  ASSERT_EQ(p->PlayUserAnim((int)loop, (int)in, 0, 2, 0, 0, 4.0f), 1);
  EXPECT_EQ(p->mState, PersonSim::kStateUserAnim);
  EXPECT_EQ(p->mSubState, PSS_NONE);  // the spin is cancelled
  EXPECT_EQ(p->mUserAnimLoop, loop);
  EXPECT_EQ(p->mUserAnimIn, in);
  EXPECT_EQ(p->mUserAnimLoopCount, 2);
  EXPECT_EQ(p->mUserAnimBlendRate, 4.0f);
  // A running user animation is replaced only by force; a random idle never replaces it.
  EXPECT_EQ(p->PlayUserAnim((int)in, 0, 0, 1, 0, 0, 1.0f), 0);
  p->PlayRandomIdleAnim();
  EXPECT_EQ(p->mUserAnimLoop, loop);
  EXPECT_EQ(p->PlayUserAnim((int)in, 0, 0, 1, 0, 1, 1.0f), 1);
  EXPECT_EQ(p->mUserAnimLoop, in);
  EXPECT_EQ(p->CancelUserAnim(), 1);
  EXPECT_EQ(p->mUserAnimCancel, 1);

  p->DoIdle();
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_EQ(p->CancelUserAnim(), 0);
  p->PlayRandomIdleAnim();
  EXPECT_EQ(p->mState, PersonSim::kStateUserAnim);
  EXPECT_EQ(p->mUserAnimLoop, Str_Crc32("body_alert"));
  EXPECT_EQ(p->mUserAnimIn, 0u);
  EXPECT_EQ(p->mUserAnimLoopCount, 1);
  EXPECT_EQ(p->mUserAnimBlendRate, 5.0f);
  EXPECT_EQ(p->GetIdleAnim(), Str_Crc32("body_idle"));

  // Without a random idle in its table, or without a body, the person stays as it is.
  PersonSim* q = Person(&mStepped, true, {3, 0, 0}, 0.0f, "animtable_still");
  q->PlayRandomIdleAnim();
  EXPECT_EQ(q->mState, PersonSim::kStateIdle);
  PersonSim* r = Person(&mStepped);
  r->PlayRandomIdleAnim();
  EXPECT_EQ(r->mState, PersonSim::kStateIdle);
  EXPECT_EQ(r->GetIdleAnim(), 0u);
}

TEST_F(PersonMoveTest, DoIdleSwitchesOnlyFromElsewhere) {
  PersonSim* p = Person(&mStepped);
  p->mState = PersonSim::kStateRun;
  p->DoIdle();
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_EQ(p->mPrevState, PersonSim::kStateRun);
  p->DoIdle();
  EXPECT_EQ(p->mPrevState, PersonSim::kStateRun);  // no new switch
}

TEST_F(PersonMoveTest, InteractionsByStateModeAndAnimations) {
  PersonSim* p = Person(&mStepped);
  InteractComponent lever(0, nullptr, nullptr);
  lever.SetParam(InteractComponent::kAtInteractMode, 0x218568E4);
  lever.SetParamF(InteractComponent::kAtAnimPos + 16, 1.0f);  // half a turn about y: facing -z
  EXPECT_EQ(p->UseInteractComponent(nullptr, 0x218568E4), 0);
  EXPECT_EQ(p->UseInteractComponent(&lever, 0x1234), 0);   // another mode
  EXPECT_EQ(p->UseInteractComponent(&lever, 0x218568E4), 1);  // no loop animation: used at once
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  lever.SetParam(InteractComponent::kAtInAnim, 1);
  lever.SetParam(InteractComponent::kAtAnim, 2);
  lever.SetParam(InteractComponent::kAtOutAnim, 3);
  lever.SetParam(InteractComponent::kAtAnimLoops, 4);
  p->mSubState = PSS_MAGIC;
  EXPECT_EQ(p->UseInteractComponent(&lever, 0x218568E4), 0);
  p->mSubState = PSS_NONE;
  p->mState = PersonSim::kStateAir;
  EXPECT_EQ(p->UseInteractComponent(&lever, 0x218568E4), 0);
  p->mState = PersonSim::kStateRun;
  ASSERT_EQ(p->UseInteractComponent(&lever, 0x218568E4), 1);
  EXPECT_EQ(p->mState, PersonSim::kStateInteract);
  EXPECT_EQ(p->mpInteractComponent, &lever);
  EXPECT_EQ(p->mInteractInAnim, 1u);
  EXPECT_EQ(p->mInteractLoopAnim, 2u);
  EXPECT_EQ(p->mInteractOutAnim, 3u);
  EXPECT_EQ(p->mInteractLoopCount, 4);
  EXPECT_NEAR(p->mInteractAngle, -kPi / 2, 1e-6f);
}

TEST_F(PersonMoveTest, AScriptFreezeOutlastsUnfreeze) {
  PersonSim* p = Person(&mStepped, true);
  p->Freeze();
  EXPECT_TRUE(p->Is(PSF_FROZEN));
  p->mpCharacter->mbHoldPose = 1;
  p->Unfreeze();
  EXPECT_FALSE(p->Is(PSF_FROZEN));
  EXPECT_EQ(p->mpCharacter->mbHoldPose, 0);
  p->SetFlag(PSF_SCRIPTFROZEN | PSF_FROZEN);
  p->Unfreeze();
  EXPECT_TRUE(p->Is(PSF_FROZEN));
  p->mFreezePosePhase = 0.25f;
  PersonSim::FreezeAnimCB(p->mpCharacter, p, nullptr);
  EXPECT_EQ(p->mUserAnimSubState, 102);
  EXPECT_EQ(p->mUserAnimTimer, 0.0f);
}

// ---- Idle and run ---------------------------------------------------------------------------------

TEST_F(PersonMoveTest, WantingToMoveStartsAtAWantedSpeedOfExactlyThreeTenths) {
  PersonSim* p = Person(&mStepped);
  Frames(p, 2);
  ASSERT_EQ(p->mState, PersonSim::kStateIdle);
  p->mMoveVel = {0.29f, 0, 0};
  Frames(p, 3);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_EQ(p->mMove, kIdle);
  p->mMoveVel = {0, 0, 0.3f};
  Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateRun);
  p->mMoveVel = {0, 0, 0.2f};
  Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
}

TEST_F(PersonMoveTest, ARunnerAgainstAWallStaysInRunButStands) {
  AddFixedBox({2.0f, 3, 0}, {0.5f, 3, 10});  // a wall across +x, 1.5 m ahead
  PersonSim* p = Person(&mStepped);
  const V_t ahead = {1, 0, 0};
  bool ran = false;
  for (int i = 0; i < 120; ++i) {
    p->SetMoveDirection(&ahead);
    HavokPhysics::Update(kStep);
    p->Update(kStep);
    if (p->mMove == kRunFwd) ran = true;
  }
  EXPECT_TRUE(ran);
  EXPECT_LT(p->mPos.x, 1.6f);
  EXPECT_EQ(p->mState, PersonSim::kStateRun);
  EXPECT_EQ(p->mMove, kIdle);
  EXPECT_EQ(p->mSteer, 0.0f);
}

TEST_F(PersonMoveTest, RunAnimationsFollowTheVelocityOverTheGround) {
  struct Case {
    V_t vel, groundVel;
    int dirClass;
    bool running;
    int move;
    bool keepsSteer;
  };
  const Case cases[] = {
      {{4, 0, 0}, {0, 0, 0}, 0, true, kRunFwd, true},
      {{1, 0, 0}, {0, 0, 0}, 0, false, kWalkFwd, true},
      {{4, 0, 0}, {0, 0, 0}, 1, true, kRunBwd, true},
      {{1, 0, 0}, {0, 0, 0}, 1, false, kWalkBwd, true},
      {{4, 0, 0}, {0, 0, 0}, 2, true, kRunLeft, false},
      {{1, 0, 0}, {0, 0, 0}, 2, false, kWalkLeft, false},
      {{4, 0, 0}, {0, 0, 0}, 3, true, kRunRight, false},
      {{1, 0, 0}, {0, 0, 0}, 3, false, kWalkRight, false},
      {{4, 0, 0}, {0, 0, 0}, 7, true, kRunFwd, true},
      {{3, 2, 0}, {3, 2, 0}, 0, true, kIdle, false},  // standing still on a moving lift
      {{0, 0, 4}, {0, 0, 0}, 0, true, kIdle, false},  // moving across the wanted way
  };
  PersonSim* p = Person(&mStepped);
  p->mState = PersonSim::kStateRun;
  for (const Case& c : cases) {
    p->mVel = c.vel;
    p->mGroundVel = c.groundVel;
    p->mMoveVel = {4, 0, 0};
    p->mMoveDirClass = c.dirClass;
    p->Set(PSF_RUNNING, c.running);
    p->mSteer = 0.4f;
    StateStep(p);
    EXPECT_EQ(p->mMove, c.move) << c.vel.x << " class " << c.dirClass;
    EXPECT_EQ(p->mSteer, c.keepsSteer ? 0.4f : 0.0f) << c.vel.x << " class " << c.dirClass;
    EXPECT_EQ(p->mRequestedState, -1);
  }
}

TEST_F(PersonMoveTest, TurningInPlaceComparesWrappedFacings) {
  const float limit = kPi / 4 * kStep;
  struct Case {
    float from, to;
    bool allowed;
    int move;
  };
  const Case cases[] = {
      {1.0f, 1.0f + 1.5f * limit, true, kTurnRight},
      {1.0f, 1.0f - 1.5f * limit, true, kTurnLeft},
      {1.0f, 1.0f + 0.5f * limit, true, kIdle},
      {1.0f, 2.0f, false, kIdle},
      {-0.001f, 0.001f, true, kTurnRight},  // across the seam: 2pi apart once wrapped
      {0.001f, -0.001f, true, kTurnLeft},
  };
  for (const Case& c : cases) {
    PersonSim* p = Person(&mStepped, false, {0, 0, 0}, c.from);
    p->Set(PSF_ALLOWTURNINGANIMS, c.allowed);
    p->SetAngle(c.to, 0);
    StateStep(p);
    EXPECT_EQ(p->mMove, c.move) << c.from << " to " << c.to;
    p->Destroy();
    --mNext;
  }
}

TEST_F(PersonMoveTest, SplineHeldIdleTurnsTowardsItsReference) {
  const float limit = 9.43f * kStep;
  struct Case {
    bool player, toRequested, allowed;
    float angle, requested, target;
    int move;
  };
  const Case cases[] = {
      {false, false, false, 0.0f, 3.0f, 1.0f, kIdle},
      {false, false, true, 1.0f + 2 * limit, 0, 1.0f, kTurnRight},
      {false, false, true, 1.0f - 2 * limit, 0, 1.0f, kTurnLeft},
      {false, false, true, 1.0f + 0.5f * limit, 0, 1.0f, kIdle},
      {true, true, true, 0.0f, 1.0f + 0.5f * limit, 1.0f, kIdle},  // the player compares
      {true, true, true, 0.0f, 1.0f - 2 * limit, 1.0f, kTurnLeft},
      {false, true, true, 0.0f, 1.0f, 1.0f, kTurnRight},  // others turn to the request always
      {false, true, true, 0.0f, 1.0f - 0.1f * limit, 1.0f, kTurnLeft},
  };
  for (const Case& c : cases) {
    PersonSim* p = Person(&mRailed);
    p->Set(PSF_PLAYER, c.player);
    p->Set(PSF_TURNTOREQUESTED, c.toRequested);
    p->Set(PSF_ALLOWTURNINGANIMS, c.allowed);
    p->mAngle = c.angle;
    p->mRequestedAngle = c.requested;
    p->mTargetAngle = c.target;
    StateStep(p);
    EXPECT_EQ(p->mMove, c.move) << c.player << c.toRequested << c.allowed << " " << c.angle << " " << c.requested;
    p->Destroy();
    --mNext;
  }
}

TEST_F(PersonMoveTest, FallingLeavesIdleAndRunForTheAir) {
  for (int state : {PersonSim::kStateIdle, PersonSim::kStateRun}) {
    PersonSim* p = Person(&mStepped, false, {0, 4, 0});
    p->ChangeStateNow(state);
    if (state == PersonSim::kStateRun) p->mMoveVel = {2, 0, 0};
    p->SetFlag(PSF_STANDINGJUMP);
    Frames(p, 30);
    EXPECT_EQ(p->mState, PersonSim::kStateAir) << state;
    EXPECT_EQ(p->mPrevState, state);
    EXPECT_FALSE(p->Is(PSF_STANDINGJUMP));
    p->Destroy();
    --mNext;
  }
}

// ---- Spawn ----------------------------------------------------------------------------------------

TEST_F(PersonMoveTest, ASpawningPersonFadesInUnhurtAndTurnsIdle) {
  PersonSim* p = Person(Desc("spawner"), true, {0, 0, 0}, 4.0f);
  ASSERT_EQ(p->mState, PersonSim::kStateSpawn);
  EXPECT_TRUE(p->Is(PSF_INVULNERABLE));
  EXPECT_EQ(p->mpCharacter->GetAlpha(), 0.0f);
  EXPECT_NEAR(p->mPrevAngle, 4.0f - 2 * kPi, 1e-5f);
  float last = 0.0f;
  int frames = 0;
  while (p->mState == PersonSim::kStateSpawn && frames < 120) {
    Frames(p, 1);
    ++frames;
    if (p->mState != PersonSim::kStateSpawn) break;
    EXPECT_TRUE(p->Is(PSF_INVULNERABLE));
    EXPECT_GE(p->mpCharacter->GetAlpha(), last);
    last = p->mpCharacter->GetAlpha();
  }
  EXPECT_EQ(p->mSpawnPhase, 200);
  EXPECT_GT(last, 0.5f);  // it faded in over the animation's half second
  EXPECT_GT(frames, 20);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_FALSE(p->Is(PSF_INVULNERABLE));
  EXPECT_EQ(p->mpCharacter->GetAlpha(), 1.0f);
}

TEST_F(PersonMoveTest, LeavingSpawnByAnyRoadShowsThePersonWhole) {
  // Cut short by a jump half-way.
  PersonSim* p = Person(Desc("spawner"), true);
  Frames(p, 10);
  ASSERT_EQ(p->mState, PersonSim::kStateSpawn);
  ASSERT_LT(p->mpCharacter->GetAlpha(), 1.0f);
  p->ChangeStateNow(PersonSim::kStateHit);
  EXPECT_FALSE(p->Is(PSF_INVULNERABLE));
  EXPECT_EQ(p->mpCharacter->GetAlpha(), 1.0f);
  // A body whose table has no spawn animation shows the person at once.
  PersonSim* q = Person(Desc("spawner"), true, {3, 0, 0}, 0.0f, "animtable_still");
  ASSERT_EQ(q->mState, PersonSim::kStateSpawn);
  Frames(q, 1);
  EXPECT_EQ(q->mState, PersonSim::kStateIdle);
  EXPECT_FALSE(q->Is(PSF_INVULNERABLE));
  EXPECT_EQ(q->mpCharacter->GetAlpha(), 1.0f);
  // Without a body the person waits in spawn.
  PersonSim* r = Person(Desc("spawner"), false, {-3, 0, 0});
  Frames(r, 30);
  EXPECT_EQ(r->mState, PersonSim::kStateSpawn);
  EXPECT_EQ(r->mMove, 2);
}

}  // namespace
