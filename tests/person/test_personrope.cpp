// Swinging on a test rope, crouching and the dodge roll at 60 Hz on a flat floor: the grab,
// climbing, steering, the swing pose and the jump off the rope; the crouch under a low
// ceiling; the roll's refusals, speed, facing, dust, attack box and its ends.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "anim/animmtx.h"
#include "anim/animtable.h"
#include "anim/animtreeskelanim.h"
#include "anim/character.h"
#include "components/gameplay/swingropecomponent.h"
#include "core/bigendian.h"
#include "objects/surfacepropertiescomponent.h"
#include "person/attackphantomlistener.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havoklocomotion.h"
#include "physics/havokphysics.h"
#include "platform/physkit/hkworld.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;
using containertest::Name;
using namespace Corvanth::Math;

constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = kPi / 2;
constexpr int kMoveJump = 13, kMoveJumpFwd = 14, kMoveHitSwing = 84;
constexpr int kMoveSwing = 165, kMoveSwingIn = 166, kMoveSwingIdle = 168, kMoveSwingUp = 171;
constexpr int kMoveDodgeRoll = 153, kMoveCrouchIdle = 192;

// Half-second moves (body_hit, body_walk) and one-second ones (body_run), the crouch apart
// from the idle (a looping animation asked for again is not taken); a table whose roll
// is a second long, and one without the roll and the crouch.
const char kTables[] = R"(<descriptors>
  <animtable name="animtable_rope">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="fall" anim="body_run"/>
    <set move="jump" anim="body_hit"/>
    <set move="jumpfwd" anim="body_walk"/>
    <set move="hitswing" anim="body_hit"/>
    <set move="swing_in" anim="body_hit"/>
    <set move="swing_idle" anim="body_idle"/>
    <set move="swing_up" anim="body_walk"/>
    <set move="swing_down" anim="body_walk"/>
    <set move="swing_swing" anim="body_run"/>
    <set move="crouch_idle" anim="body_alert"/>
    <set move="dodge_roll_fwd" anim="body_hit"/>
  </animtable>
  <animtable name="animtable_longroll">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="fall" anim="body_run"/>
    <set move="crouch_idle" anim="body_alert"/>
    <set move="dodge_roll_fwd" anim="body_run"/>
  </animtable>
  <animtable name="animtable_noroll">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="fall" anim="body_run"/>
  </animtable>
</descriptors>)";

// A surface whose first person effect is the archetype.
struct DustySurface {
  explicit DustySurface(u32 dust) : block{}, component(block) {
    be_store<u32>(block + SurfacePropertiesComponent::kAtPersonEffects[0], dust);
  }
  u8 block[SurfacePropertiesComponent::kParamBytes];
  SurfacePropertiesComponent component;
};

V_t Row(const Mtx_t& m, int r) { return {m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }
V_t Col(const hkRotation& r, int c) { return {r.col[c].x, r.col[c].y, r.col[c].z}; }
void ExpectNear(const V_t& a, const V_t& b, float tol, const char* what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

// A rope of length 4 hanging from the origin (no object: the world frame), its hold
// point 2 below the top, on and testable, climbing up to 0.5 below the top, at most
// 90 degrees a second. Grabs above its end (y = -4) are accepted.
struct TestRope : SwingRopeComponent {
  static const u8* Params() {
    static u8 block[kParamBytes] = {};
    be_store<u32>(block + kAtOnAtReset, 1);
    be_store<f32>(block + kAtRadius, 0.1f);
    be_store<f32>(block + kAtLength, 4.0f);
    be_store<f32>(block + kAtTopGap, 0.5f);
    be_store<f32>(block + kAtPieceLength, 1.0f);
    be_store<f32>(block + kAtMaxSpeed, 90.0f);
    return block;
  }
  TestRope() : SwingRopeComponent(0, nullptr, Params()) {
    Init();
    PersistenceReset();
    HoldAt(2.0f);
  }
  // The hold point that far below the top.
  void HoldAt(float below) {
    maLocal[1] = maWorld[1] = {0, -below, 0};
  }
  // The swing animation's phase: the angle out from the bottom and the way it turns.
  void SetPhase(float phase) {
    mMaxSpeed = 1.0f;
    mPositiveStart = 1;
    mAngAccel = phase <= 0.5f ? 0.0f : -1.0f;
    mAngle = kHalfPi + 2.0f * std::fabs(0.5f - phase);
  }
};
const V_t kLowGrab = {0, -5, 0};  // below every test rope's end

class PersonRopeTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kTables, (int)sizeof kTables - 1, 5);
    DescMgr::Fixup();
    mDesc = *Desc("zoned");  // "jumpoffvertspeed" 5, "jumpoffhorizspeed" 6, "UpOffset" 1.9, "dodgemax" 7.5
    mDesc.objectProxylength = 1.0f;  // standing a capsule, crouched a ball (radius 0.4)
    mFloor = AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});  // its top at y = 0
  }
  // A player's person standing at the place facing +z, with the "lodperson" body (which
  // has a "spine1" bone) or none.
  PersonSim* Person(V_t at, bool body = true, const char* table = "animtable_rope") {
    PersonSim* p = &mPersons[mNext++ % kPersons];
    if (p->mActive) p->Destroy();
    const auto* lod = static_cast<const CharacterDesc*>(DescMgr::FindName("lodperson", (int)kCharacterDescType));
    p->Create(&at, kHalfPi, &mDesc, body ? lod : nullptr, (int)Str_Crc32(table), 0, 0, nullptr, -1, 1, 0, 1, nullptr,
              nullptr, 0);
    if (body) p->Loaded();
    Frames(p, 3);
    return p;
  }
  static HavokLocoMotion* Loco(PersonSim* p) { return static_cast<HavokLocoMotion*>(p->mpLocoMotion); }
  static hkTransform ProxyTransform(PersonSim* p) { return p->mpLocoMotion->GetPhantomShape()->getTransform(); }
  // Grabs the rope and hangs still, the stick untouched, as the player
  // does; false when the person did not reach the hanging sub-states.
  static bool Hang(PersonSim* p, TestRope& rope) {
    const V_t grab = {0, -2, 0};
    if (p->DoSwing(&rope, &grab) != 1) return false;
    rope.mSwinging = 0;  // a grab without speed: the rope hangs still
    for (int i = 0; i < 60 && p->mSwingSubState < 300; ++i) {
      p->MoveOnRope(0.0f);
      Frames(p, 1);
    }
    return p->mState == PersonSim::kStateSwing && p->mSwingSubState >= 300;
  }

  PersonSimDesc mDesc;
  hkRigidBody* mFloor = nullptr;
  int mNext = 0;
  TestRope mRopes[6];  // outlive the persons, which let go as they go
};

// ---- Swinging ----------------------------------------------------------------------------------

TEST_F(PersonRopeTest, TheJumpOffSpeedDependsOnWhereInTheArcThePersonLetsGo) {
  struct Case {
    float phase;
    V_t v;       // the hold point's velocity
    float horiz, vert;
    bool turned;  // faces away from its way (+z): the rope moves against it
  };
  const Case cases[] = {
      {0.5f, {0, 0, 3}, 3.0f, 5.0f, false},          // the bottom: |v| only
      {0.0f, {0, 0, 3}, 6.0f + 3.0f, 5.0f, false},   // an end: the full "jumpoffhorizspeed"
      {1.0f, {0, 0, -3}, 6.0f + 3.0f, 5.0f, true},   // the other end, swinging back
      {0.75f, {0, 2, 4}, 3.0f + std::sqrt(20.0f), 7.0f, false},  // rising: |v| whole, v.y on top
      {0.25f, {0, -2, 4}, 3.0f + std::sqrt(20.0f), 5.0f, false},  // falling: nothing below
      {0.0f, {0, 0, 0}, 6.0f, 5.0f, false},          // a still rope: no way, facing kept
  };
  static_assert(std::size(cases) <= 6);  // the fixture's ropes
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.phase << " " << c.v.y << " " << c.v.z);
    PersonSim* p = Person({3.0f * (float)(&c - cases), 0, 0}, false);
    TestRope& rope = mRopes[&c - cases];
    ASSERT_TRUE(Hang(p, rope));
    rope.SetPhase(c.phase);
    rope.mHoldVel = c.v;
    p->JumpFromRope();
    EXPECT_EQ(p->mSwingSubState, 700);
    StateStep(p);
    ASSERT_EQ(p->mState, PersonSim::kStateJump);
    EXPECT_NEAR(p->mJumpHorizSpeed, c.horiz, 1e-4f);
    EXPECT_NEAR(p->mJumpVertSpeed, c.vert, 1e-4f);
    const float l = std::sqrt(c.v.x * c.v.x + c.v.z * c.v.z);
    ExpectNear(p->mJumpDir, l > 0.0f ? V_t{c.v.x / l, 0, c.v.z / l} : V_t{0, 0, 0}, 1e-5f, "direction");
    EXPECT_NEAR(std::remainder(p->mAngle - (c.turned ? -kHalfPi : kHalfPi), 2 * kPi), 0.0f, 1e-4f);
    EXPECT_EQ(p->mJumpStandAnim, kMoveJump);
    EXPECT_EQ(p->mJumpMoveAnim, kMoveJumpFwd);
    EXPECT_EQ(p->mJumpDoubleAnytime, 1);
    EXPECT_FLOAT_EQ(p->mMoveFreezeTime, 0.1f);
    EXPECT_TRUE(p->Is(PSF_ANGLELOCKED));
    // Let go of the rope, which dies down by itself.
    EXPECT_EQ(p->mpSwingRope, nullptr);
    EXPECT_EQ(p->mpLastSwingRope, &rope);
    EXPECT_EQ(rope.mpPerson, nullptr);
    EXPECT_EQ(rope.mAutoCease, 1);
    p->Destroy();
  }
}

TEST_F(PersonRopeTest, GrabbingAcceptedRefusedAndTheRopeJustLeft) {
  PersonSim* p = Person({0, 0, 0}, false);
  TestRope &rope = mRopes[0], &other = mRopes[1];
  const V_t grab = {0, -2, 0};
  // Refused by the rope (a grab below its end): the state stays, the rope is kept, and a
  // refused rope's swing is not the person's.
  rope.mSwinging = 1;
  p->mVel = {1, 2, 3};
  EXPECT_EQ(p->DoSwing(&rope, &kLowGrab), 0);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_EQ(p->mpSwingRope, &rope);
  EXPECT_EQ(p->IsSwinging(), 0);
  // JumpFromRope outside the swing state does nothing.
  p->mSwingSubState = 5;
  p->JumpFromRope();
  EXPECT_EQ(p->mSwingSubState, 5);
  // Accepted: the swing state at once, swinging with the rope from the horizontal velocity
  // (over the 2 m to the top).
  rope.mSwinging = 0;
  p->mVel = {0.5f, 2, 1};
  EXPECT_EQ(p->DoSwing(&rope, &grab), 1);
  EXPECT_NEAR(std::fabs(rope.mAngVel), std::sqrt(1.25f) / 2.0f, 1e-5f);
  EXPECT_EQ(p->mState, PersonSim::kStateSwing);
  EXPECT_EQ(p->mSwingSubState, 0);
  EXPECT_EQ(p->IsSwinging(), 1);
  rope.mSwinging = 0;
  EXPECT_EQ(p->IsSwinging(), 0);
  V_t hands;
  p->GetSwingPos(&hands);
  ExpectNear(hands, {p->mPos.x, p->mPos.y + 1.9f, p->mPos.z}, 1e-5f, "hands");
  // Jumped off: that rope is refused until the person enters one of five states; another
  // rope is taken at once.
  p->JumpFromRope();
  Frames(p, 1);
  ASSERT_EQ(p->mState, PersonSim::kStateJump);
  EXPECT_EQ(p->DoSwing(&rope, &grab), 0);
  EXPECT_EQ(p->DoSwing(&other, &grab), 1);
  p->ChangeStateNow(PersonSim::kStateAir);
  EXPECT_EQ(p->mpLastSwingRope, &other);
  const int states[] = {PersonSim::kStateIdle,     PersonSim::kStateRun, PersonSim::kStateLedge, PersonSim::kStateClimbJump,
                        PersonSim::kStateWallJump, PersonSim::kStateAir, PersonSim::kStateLand};
  for (const int state : states) {
    p->mpLastSwingRope = &rope;
    p->mState = state;  // as EnterState, which runs the row
    (p->*PersonSim::maFuncTable[state].enter)();
    const bool clears = state != PersonSim::kStateAir && state != PersonSim::kStateLand;
    EXPECT_EQ(p->mpLastSwingRope, clears ? nullptr : &rope) << state;
  }
  p->mState = PersonSim::kStateIdle;
  p->mpLastSwingRope = nullptr;
}

TEST_F(PersonRopeTest, SteeringPumpsOrDampsTheRopeAndTheStickClimbs) {
  PersonSim* p = Person({0, 0, 0}, false);
  TestRope& rope = mRopes[0];
  ASSERT_TRUE(Hang(p, rope));
  const float walk = mDesc.speedWalk, max = mDesc.speedMax, impulse = mDesc.swingImpulse;
  ASSERT_GT(max, walk);
  // The push arrives through the steering: the input times "max".
  struct Push {
    float input;  // along +x
    int swinging;
    bool pumps, damps;
  };
  const Push pushes[] = {
      {1.0f, 0, true, false},                // strong: pumps even a still rope
      {0.6f, 1, true, false},
      {walk / max, 1, false, true},          // no stronger than walking: damped by 0.95
      {0.1f, 1, false, true},
      {0.1f, 0, false, false},               // weak on a still rope: nothing
  };
  for (const Push& c : pushes) {
    // Swinging along +x (the way the swing started), undamped, nothing pending.
    rope.mSwinging = c.swinging;
    rope.mStartDir = {1, 0, 0};
    rope.mAngVel = 0.0f;
    rope.mPush = 0.0f;
    rope.mDamping = 0;
    rope.mDampFactor = 0.0f;
    const V_t dir = {c.input, 0, 0};
    EXPECT_EQ(p->SetMoveDirection(&dir), 1);
    if (c.pumps) {
      EXPECT_EQ(rope.mSwinging, 1) << c.input;
      EXPECT_NEAR(rope.mPush, impulse * c.input, 1e-5f) << c.input;  // "impulse" x |push| / "max"
    } else {
      EXPECT_EQ(rope.mPush, 0.0f) << c.input;
      EXPECT_EQ(rope.mSwinging, c.swinging) << c.input;
    }
    EXPECT_EQ(rope.mDamping, c.damps ? 1 : 0) << c.input;
    if (c.damps) {
      EXPECT_FLOAT_EQ(rope.mDampFactor, 0.95f);
    }
  }
  rope.mDamping = 0;
  p->CeaseSwing();
  EXPECT_EQ(rope.mDamping, 1);
  EXPECT_FLOAT_EQ(rope.mDampFactor, mDesc.swingCeasingfactor);

  // The stick: up below -0.1, down above 0.1, else (or refused at an end) hanging.
  struct Climb {
    float input;
    int top, bottom, swinging, hit;
    int subState;  // after (500: untouched)
    float speed;   // taken by the rope
  };
  const Climb climbs[] = {
      {-0.5f, 0, 0, 0, 0, 100, 2.0f},  {0.5f, 0, 0, 0, 0, 200, -2.0f}, {-0.1f, 0, 0, 0, 0, 300, 0.0f},
      {0.1f, 0, 0, 0, 0, 300, 0.0f},   {-0.5f, 1, 0, 0, 0, 300, 0.0f}, {0.5f, 0, 1, 0, 0, 300, 0.0f},
      {-0.5f, 0, 1, 0, 0, 100, 2.0f},  {-0.5f, 0, 0, 1, 0, 500, 0.0f}, {0.5f, 0, 0, 0, 1, 500, 0.0f},
  };
  for (const Climb& c : climbs) {
    // At the top: 0.5 below it; at the bottom: less than 1 above the end.
    rope.HoldAt(c.top ? 0.5f : c.bottom ? 3.5f : 2.0f);
    rope.mSwinging = c.swinging;
    rope.mClimbSpeed = 0.0f;
    p->mSubState = c.hit ? PSS_HIT : PSS_NONE;
    p->mSwingSubState = 500;
    p->MoveOnRope(c.input);
    EXPECT_EQ(p->mSwingSubState, c.subState) << c.input << " " << (&c - climbs);
    EXPECT_EQ(rope.mClimbSpeed, c.speed) << c.input << " " << (&c - climbs);
  }
  p->mSubState = PSS_NONE;

  // The rope's hold velocity moves the person while it swings (or in 500), else only the proxy.
  rope.mSwinging = 0;
  p->mSwingSubState = 300;
  V_t v = {1, 2, 3};
  Loco(p)->ClearVelocity();
  p->UpdateRopeHoldPosition(&v);
  ExpectNear(*Loco(p)->GetVelocity(), {0, 0, 0}, 0.0f, "proxy only");
  p->mSwingSubState = 500;
  p->UpdateRopeHoldPosition(&v);
  ExpectNear(*Loco(p)->GetVelocity(), v, 0.0f, "in 500");
  Loco(p)->ClearVelocity();
  p->mSwingSubState = 300;
  rope.mSwinging = 1;
  p->UpdateRopeHoldPosition(&v);
  ExpectNear(*Loco(p)->GetVelocity(), v, 0.0f, "swinging");
  rope.mSwinging = 0;
}

TEST_F(PersonRopeTest, TheSwingPoseFollowsTheRopesPhaseAndTurnsTheProxyToTheSpine) {
  PersonSim* p = Person({0, 0, 0});
  ASSERT_GE(p->mSpine1Bone, 0);
  TestRope& rope = mRopes[0];
  const V_t grab = {0, -2, 0};
  ASSERT_EQ(p->DoSwing(&rope, &grab), 1);
  rope.mSwinging = 0;  // hanging still
  // The in-animation (half a second), then hanging and the swing.
  Frames(p, 1);
  EXPECT_EQ(p->mMove, kMoveSwingIn);
  int frames = 1;
  for (; frames < 90 && p->mSwingSubState < 300; ++frames) Frames(p, 1);
  EXPECT_NEAR(frames * kStep, 0.5f, 3 * kStep);
  EXPECT_EQ(p->mSwingSubState, 300);
  Frames(p, 1);
  EXPECT_EQ(p->mMove, kMoveSwingIdle);
  EXPECT_EQ(p->mSwingSubState, 500);
  p->MoveOnRope(-1.0f);  // climbing up
  Frames(p, 1);
  EXPECT_EQ(p->mMove, kMoveSwingUp);
  EXPECT_EQ(p->mpCharacter->mbHoldPose, 0);

  // Swinging: the pose held at the rope's phase, kept below its end.
  rope.mSwinging = 1;
  for (float phase : {0.3f, 0.0f, 0.99f, 1.4f, -0.2f}) {
    rope.SetPhase(phase);
    Frames(p, 1);
    EXPECT_EQ(p->mMove, kMoveSwing);
    EXPECT_EQ(p->mpCharacter->mbHoldPose, 1);
    EXPECT_FLOAT_EQ(p->mpCharacter->mfHoldTime, std::min(std::max(phase, 0.0f), 0.99f)) << phase;
  }
  // The proxy: forward along the spine's second axis, level side, at the hands.
  rope.SetPhase(0.5f);
  StateStep(p);
  const Character::Level& L = p->mpCharacter->GetLevel(p->mpCharacter->GetLod());
  Mtx_t spine;
  Anim_MtxMul(&spine, &L.boneMtx[p->mSpine1Bone], &p->mMtx);
  const V_t y = Row(spine, 1), z = Row(spine, 2), o = Row(spine, 3);
  const float ly = Length(y);
  ASSERT_GT(ly, 0.0f);
  const hkTransform t = ProxyTransform(p);
  const V_t forward = Scale(y, 1.0f / ly);
  ExpectNear(Col(t.m_rotation, 2), forward, 1e-4f, "forward");
  EXPECT_NEAR(Col(t.m_rotation, 0).y, 0.0f, 1e-5f);
  EXPECT_NEAR(Dot(Col(t.m_rotation, 0), forward), 0.0f, 1e-4f);
  EXPECT_NEAR(Dot(Col(t.m_rotation, 1), forward), 0.0f, 1e-4f);
  ExpectNear(ToV(t.m_translation), Add(Sub(o, Scale(z, 0.515f)), Scale(y, 0.3f)), 1e-4f, "hold point");

  // A hit while swinging stays in the upper body with the swing's mask and "hitswing".
  p->SetFlag(PSF_PENDINGHIT);
  Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateSwing);
  EXPECT_EQ(p->mSubState, PSS_HIT);
  const auto* mask = static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindID(0xB71B6C44, (int)kCharacterBlendMaskType));
  ASSERT_NE(mask, nullptr);
  Frames(p, 2);
  EXPECT_EQ(p->mSubStateAnimPending, 0);  // "hitswing" started
  EXPECT_NEAR(p->mSubStateTimer, 0.5f, 4 * kStep);  // counting down since it began
  EXPECT_EQ(p->mpCharacter->GetMasker()->mpMask, mask);
  EXPECT_EQ(p->mpCharacter->GetAnimFromTable(kMoveHitSwing, 0, 0, 0), p->mpCharacter->GetAnimFromTable(13, 0, 0, 0));

  // Leaving: upright again at the feet's proxy origin, the rope dying down.
  p->ChangeStateNow(PersonSim::kStateAir);
  const hkTransform back = ProxyTransform(p);
  for (int i = 0; i < 3; ++i) ExpectNear(Col(back.m_rotation, i), Row(p->mMtx, i), 1e-5f, "axis");
  ExpectNear(ToV(back.m_translation), Add(p->mPos, {0, mDesc.objectProxyradius, 0}), 1e-5f, "origin");
  EXPECT_EQ(rope.mAutoCease, 1);
  EXPECT_EQ(p->mpLastSwingRope, &rope);
  EXPECT_EQ(p->IsSwinging(), 0);
}

// ---- Crouch --------------------------------------------------------------------------------------

TEST_F(PersonRopeTest, CrouchingIsRefusedInItsStatesAndStandsUpWhereThereIsRoom) {
  PersonSim* p = Person({0, 0, 0});
  for (int state : {3, 4, 9, 13, 21, 28, 29, 30, 34, 40}) {
    p->mState = state;
    EXPECT_EQ(p->DoCrouch(), 0) << state;
    EXPECT_EQ(p->mState, state);
  }
  p->mState = PersonSim::kStateIdle;
  for (int sub : {PSS_MELEE, PSS_HIT}) {
    p->mSubState = sub;
    EXPECT_EQ(p->DoCrouch(), 0) << sub;
  }
  p->mSubState = PSS_NONE;
  EXPECT_FALSE(p->Is(PSF_CROUCHED));
  ASSERT_EQ(p->DoCrouch(), 1);
  EXPECT_EQ(p->mState, PersonSim::kStateCrouch);
  EXPECT_TRUE(p->Is(PSF_CROUCHED));
  EXPECT_EQ(p->mpLocoMotion->GetPhantomShape()->getShape()->getType(), hkShape::SHAPE_SPHERE);
  Frames(p, 1);
  EXPECT_EQ(p->mMove, kMoveCrouchIdle);
  EXPECT_EQ(p->mCrouchSubState, 101);
  EXPECT_EQ(p->mCrouchPlaySound, 1);
  Frames(p, 30);
  EXPECT_EQ(p->mState, PersonSim::kStateCrouch);
  p->UnCrouch();
  EXPECT_FALSE(p->Is(PSF_CROUCHED));
  EXPECT_EQ(p->mCrouchSubState, 200);
  Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_EQ(p->mpLocoMotion->GetPhantomShape()->getShape()->getType(), hkShape::SHAPE_CAPSULE);

  // Under a ceiling between the crouched and the standing heights: no standing up.
  const float r = mDesc.objectProxyradius, h = mDesc.objectProxylength;
  PersonSim* q = Person({10, 0, 0});
  ASSERT_EQ(q->DoCrouch(), 1);
  AddFixedBox({10, 2 * r + 0.5f * h + 0.5f, 0}, {2, 0.5f, 2});  // its underside halfway up
  Frames(q, 2);
  q->UnCrouch();
  EXPECT_TRUE(q->Is(PSF_CROUCHED));
  EXPECT_EQ(q->mCrouchSubState, 101);
  Frames(q, 2);
  EXPECT_EQ(q->mState, PersonSim::kStateCrouch);
  // Made to leave, the person keeps the crouched proxy in the next state.
  q->ChangeStateNow(PersonSim::kStateIdle);
  EXPECT_TRUE(q->Is(PSF_CROUCHED));
  EXPECT_EQ(q->mpLocoMotion->GetPhantomShape()->getShape()->getType(), hkShape::SHAPE_SPHERE);

  // Without the crouch animation the crouch ends in the next update.
  PersonSim* s = Person({20, 0, 0}, true, "animtable_noroll");
  ASSERT_EQ(s->DoCrouch(), 1);
  Frames(s, 1);
  EXPECT_EQ(s->mCrouchSubState, 200);
  Frames(s, 1);
  EXPECT_EQ(s->mState, PersonSim::kStateIdle);
  EXPECT_FALSE(s->Is(PSF_CROUCHED));
}

// ---- Dodge roll ----------------------------------------------------------------------------------

TEST_F(PersonRopeTest, TheRollIsRefusedDuringItsCooldownAMeleeAndOutsideThreeStates) {
  PersonSim* p = Person({0, 0, 0});
  struct Case {
    int state, subState;
    float cooldown;
    int result;
  };
  const Case cases[] = {
      {PersonSim::kStateIdle, PSS_NONE, 0.1f, 0},  {PersonSim::kStateIdle, PSS_MELEE, 0.0f, 0},
      {PersonSim::kStateAir, PSS_NONE, 0.0f, 0},   {PersonSim::kStateJump, PSS_NONE, 0.0f, 0},
      {PersonSim::kStateLand, PSS_NONE, 0.0f, 0},  {PersonSim::kStateDodgeRoll, PSS_NONE, 0.0f, 0},
      {PersonSim::kStateSwing, PSS_NONE, 0.0f, 0}, {PersonSim::kStateIdle, PSS_SPINATTACK, 0.0f, 1},
      {PersonSim::kStateRun, PSS_NONE, 0.0f, 1},   {PersonSim::kStateCrouch, PSS_HIT, 0.0f, 1},
  };
  for (const Case& c : cases) {
    p->mState = c.state;
    p->mSubState = c.subState;
    p->mDodgeCooldown = c.cooldown;
    EXPECT_EQ(p->DoDodgeRoll(2), c.result) << c.state << " " << c.subState;
    if (!c.result) {
      EXPECT_EQ(p->mState, c.state);
      continue;
    }
    EXPECT_EQ(p->mState, PersonSim::kStateDodgeRoll);
    EXPECT_EQ(p->mPrevState, -1);
    EXPECT_EQ(p->mSubState, PSS_NONE);
    EXPECT_EQ(p->mDodgeRollSide, 2);
    EXPECT_TRUE(p->Is(PSF_CROUCHED));
    p->ChangeStateNow(PersonSim::kStateIdle);
    EXPECT_FALSE(p->Is(PSF_CROUCHED));
    EXPECT_FLOAT_EQ(p->mDodgeCooldown, mDesc.dodgerollTimeout);  // the exit starts it
  }
  p->mDodgeCooldown = 0.0f;

  // A roll whose animation the body does not take ends at once, crouched, without box or
  // sound, and the cool-down starts all the same.
  PersonSim* q = Person({5, 0, 0}, true, "animtable_noroll");
  ASSERT_EQ(q->DoDodgeRoll(1), 1);
  StateStep(q);
  EXPECT_EQ(q->mState, PersonSim::kStateCrouch);
  EXPECT_EQ(q->mpAttackPhantom, nullptr);
  EXPECT_EQ(q->mpMoveSoundEmitter, nullptr);
  EXPECT_FLOAT_EQ(q->mDodgeCooldown, mDesc.dodgerollTimeout);
}

TEST_F(PersonRopeTest, ARollFromRunCarriesItsBoxAheadAndEndsCrouched) {
  PersonSim* p = Person({0, 0, -10});
  p->ChangeStateNow(PersonSim::kStateRun);
  const V_t ahead = {0, 0, 1};
  p->SetMoveDirection(&ahead);
  ASSERT_EQ(p->DoDodgeRoll(2), 1);
  EXPECT_EQ(p->mPrevState, -1);
  Frames(p, 1);
  EXPECT_EQ(p->mMove, kMoveDodgeRoll);
  ASSERT_NE(p->mpAttackPhantom, nullptr);
  ASSERT_NE(p->mpAttackListener, nullptr);
  EXPECT_EQ(p->mpAttackListener->mAttackKind, (u32)ATTACK_DODGEROLL);
  const float z0 = p->mPos.z;
  int frames = 0;
  for (; frames < 90 && p->mState == PersonSim::kStateDodgeRoll; ++frames) {
    Frames(p, 1);
    if (p->mState != PersonSim::kStateDodgeRoll || !p->mpAttackPhantom) continue;
    const hkAabb& box = p->mpAttackPhantom->getAabb();
    EXPECT_NEAR(box.m_min.z, p->mPos.z - mDesc.objectProxyradius, 1e-4f);
    EXPECT_NEAR(box.m_min.y, p->mPos.y, 1e-4f);
    EXPECT_NEAR(box.m_max.y, p->mPos.y + mDesc.objectProxylength, 1e-4f);
  }
  // Half a second at "dodgemax" straight ahead, then the crouch with its sound.
  EXPECT_NEAR(frames * kStep, 0.5f, 3 * kStep);
  EXPECT_NEAR(p->mPos.z - z0, 7.5f * 0.5f, 0.5f);
  EXPECT_NEAR(p->mPos.x, 0.0f, 1e-3f);
  EXPECT_EQ(p->mState, PersonSim::kStateCrouch);
  EXPECT_EQ(p->mCrouchPlaySound, 1);
  EXPECT_TRUE(p->Is(PSF_CROUCHED));
  EXPECT_EQ(p->mpAttackPhantom, nullptr);
  EXPECT_EQ(p->mpAttackListener, nullptr);
  EXPECT_EQ(p->mpMoveSoundEmitter, nullptr);
  // The cool-down runs out in "timeout" seconds.
  EXPECT_EQ(p->DoDodgeRoll(2), 0);
  Frames(p, (int)std::ceil(mDesc.dodgerollTimeout / kStep) + 1);
  EXPECT_EQ(p->DoDodgeRoll(2), 1);
}

TEST_F(PersonRopeTest, ARollOffAnEdgeSteersInTheAirAndEndsInTheAir) {
  HavokPhysics::GetWorld()->removeEntity(mFloor);
  mFloor = AddFixedBox({0, 2.5f, 0}, {2, 0.5f, 2});  // a platform whose top is at 3, edge at z 2
  PersonSim* p = Person({0, 3, 1.5f}, true, "animtable_longroll");
  ASSERT_NEAR(p->mPos.y, 3.0f, 0.05f);
  ASSERT_EQ(p->DoDodgeRoll(2), 1);
  bool fell = false;
  for (int i = 0; i < 90 && p->mState == PersonSim::kStateDodgeRoll; ++i) {
    Frames(p, 1);
    fell = fell || p->mPos.y < 2.5f;
  }
  EXPECT_TRUE(fell);
  EXPECT_GT(p->mPos.z, 2.0f);
  EXPECT_EQ(p->mState, PersonSim::kStateAir);
  EXPECT_EQ(p->mpAttackPhantom, nullptr);
}

TEST_F(PersonRopeTest, TheRollsSpeedFollowsTheAngleBetweenHeadingAndWay) {
  PersonSim* p = Person({0, 0, 0});
  ASSERT_EQ(p->DoDodgeRoll(2), 1);
  Frames(p, 2);
  ASSERT_EQ(p->mDodgeRollSubState, 102);
  for (float degrees : {0.0f, 45.0f, 60.0f, 90.0f, 120.0f, 180.0f}) {
    // The locomotion's way +x; the heading turned from it.
    p->mDodgeRollTimeLeft = 1.0f;
    p->mDodgeDir = {0, 0, 0};
    p->mMtx.m[8] = 1, p->mMtx.m[9] = 0, p->mMtx.m[10] = 0;
    const float a = degrees * kPi / 180.0f;
    p->mAngle = a;
    StateStep(p);
    const V_t v = *Loco(p)->GetVelocity();
    EXPECT_NEAR(v.x, 7.5f * std::cos(a), 1e-3f) << degrees;
    EXPECT_NEAR(v.z, 0.0f, 1e-4f) << degrees;
    EXPECT_NEAR(p->mAngle, a, 1e-6f) << degrees;  // no way wanted: the facing stays
  }
}

TEST_F(PersonRopeTest, TheRollFacesTheSideAskedOfTheWayWanted) {
  struct Case {
    V_t wanted;
    int side;
    bool turns;
  };
  const Case cases[] = {
      {{0, 0, 1}, 2, false},   // along the facing, facing along it
      {{0, 0, 0}, 1, false},   // no way wanted
      {{0, 0, 0}, 2, false},
      {{0, 0, 1}, 1, true},    // facing away from it: turned once
      {{0, 0, -1}, 2, true},
      {{0, 0, -1}, 1, false},
  };
  for (const Case& c : cases) {
    PersonSim* p = Person({6.0f * (float)(&c - cases), 0, -10}, true, "animtable_longroll");
    p->mMoveVel = Scale(c.wanted, 5.0f);
    ASSERT_EQ(p->DoDodgeRoll(c.side), 1);
    std::vector<float> angles;
    for (int i = 0; i < 90 && p->mState == PersonSim::kStateDodgeRoll; ++i) {
      Frames(p, 1);
      if (p->mDodgeRollSubState == 102) angles.push_back(p->mAngle);
    }
    ASSERT_GT(angles.size(), 50u);
    int turns = 0;
    for (size_t i = 1; i < angles.size(); ++i) turns += std::fabs(angles[i] - angles[i - 1]) > 1.0f;
    const bool first = std::fabs(angles[0] - kHalfPi) > 1.0f;
    EXPECT_EQ(turns + first, c.turns ? 1 : 0) << (&c - cases);
    // The roll goes the way the person faces.
    const float ahead = std::sin(angles.back());
    EXPECT_EQ(p->mPos.z > -10.0f, ahead > 0.0f) << (&c - cases);
    p->Destroy();
  }
}

TEST_F(PersonRopeTest, DustPuffsEveryTwentyFirstFrameOnGroundThatNamesIt) {
  DustySurface dusty(Name("quiet")), bare(0);
  for (DustySurface* s : {&dusty, &bare}) {
    HavokPhysics::SetObjectSurfaceComponent(mFloor, &s->component);
    PersonSim* p = Person({s == &dusty ? 0.0f : 8.0f, 0, -10}, true, "animtable_longroll");
    EXPECT_EQ(p->maSurfaceEffects[0], s == &dusty ? Name("quiet") : 0u);
    ASSERT_EQ(p->DoDodgeRoll(2), 1);
    std::vector<int> puffs;  // by frames rolled
    for (int i = 0; i < 120 && p->mState == PersonSim::kStateDodgeRoll; ++i) {
      const int before = CountContainers();
      Frames(p, 1);
      if (CountContainers() > before) puffs.push_back((int)std::lround(p->mDodgeRollTime / kStep));
    }
    EXPECT_NEAR(p->mDodgeRollTime, 1.0f, 2 * kStep);
    const std::vector<int> expected = s == &dusty ? std::vector<int>{21, 42} : std::vector<int>{};
    EXPECT_EQ(puffs, expected);
    p->Destroy();
  }

  // The ground probe takes the surface's flag, footprints and three effects.
  DustySurface full(7);
  be_store<u32>(full.block + SurfacePropertiesComponent::kAtPersonFlag, 1);
  be_store<u32>(full.block + SurfacePropertiesComponent::kAtFootprintTexture, 5);
  be_store<u32>(full.block + SurfacePropertiesComponent::kAtFootprintEffect, 6);
  be_store<u32>(full.block + SurfacePropertiesComponent::kAtPersonEffects[1], 8);
  be_store<u32>(full.block + SurfacePropertiesComponent::kAtPersonEffects[2], 9);
  HavokPhysics::SetObjectSurfaceComponent(mFloor, &full.component);
  PersonSim* p = Person({16, 0, 0}, false);
  EXPECT_TRUE(p->Is(PSF_SPECIALSURFACE));
  EXPECT_EQ(p->mFootprintTexture, 5u);
  EXPECT_EQ(p->mFootprintEffect, 6u);
  EXPECT_EQ(p->maSurfaceEffects[0], 7u);
  EXPECT_EQ(p->maSurfaceEffects[1], 8u);
  EXPECT_EQ(p->maSurfaceEffects[2], 9u);
  HavokPhysics::SetObjectSurfaceComponent(mFloor, nullptr);
  Frames(p, 1);
  EXPECT_FALSE(p->Is(PSF_SPECIALSURFACE));
  EXPECT_EQ(p->maSurfaceEffects[0], 0u);
}

}  // namespace
