// Charge runs, wall jumps and trampoline relaunches at 60 Hz on a floor: the wind-up, the
// charge and the run with its box, the releases and stops, collisions with walls, listeners
// and persons, running off a ledge; the wall cling with its jump off or slide off; the
// relaunch of a bounce.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "anim/character.h"
#include "components/gameplay/listenercomponents.h"
#include "components/gameplay/usecomponents.h"
#include "person/attackphantomlistener.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havoklocomotion.h"
#include "physics/havokphysics.h"
#include "platform/physkit/hkworld.h"
#include "tests/person/personfixture.h"
#include "tests/support/testgridfloor.h"

namespace {

using namespace persontest;
using containertest::Name;

constexpr float kHalfPi = 1.5707963f;
constexpr int kMoveWallIn = 182, kMoveWallStall = 183, kMoveWallJump = 184, kMoveWallFall = 185;
constexpr int kMoveIn = 186, kMoveCharging = 187, kMoveRun = 188, kMoveOut = 189, kMoveHit = 190, kMoveHit2 = 191;
constexpr int kMoveTrampolineJump = 194;

// Half-second moves (body_hit, body_over, body_add, body_walk) and one-second ones (body_run).
const char kTable[] = R"(<descriptors>
  <animtable name="animtable_charge">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="fall" anim="body_run"/>
    <set move="jump" anim="body_hit"/>
    <set move="chargerun_in" anim="body_hit"/>
    <set move="chargerun_charging" anim="body_run"/>
    <set move="chargerun_run" anim="body_run"/>
    <set move="chargerun_out" anim="body_walk"/>
    <set move="chargerun_hit" anim="body_over"/>
    <set move="chargerun_hit2" anim="body_add"/>
    <set move="walljump_in" anim="body_hit"/>
    <set move="walljump_stall" anim="body_run"/>
    <set move="walljump_jump" anim="body_hit"/>
    <set move="walljump_fall" anim="body_over"/>
    <set move="trampolinejump" anim="body_hit"/>
  </animtable>
</descriptors>)";

class PersonChargeRunTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kTable, (int)sizeof kTable - 1, 5);
    DescMgr::Fixup();
    mDesc = *Desc("zoned");  // "chargingtime" 0.5, "runtime" 1, "speed" 10; "damagefactor" 2
    mDesc.chargerunDamage = 0.2f;
    mVictim = *Desc("zoned");
    mVictim.healthChargerunattackable = 1;
    mFloor = AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});  // its top at y = 0
  }
  // A person with the body at the place, facing +z (or -z).
  PersonSim* Person(const PersonSimDesc* desc, V_t at, bool facingZ = true, bool body = true) {
    PersonSim* p = &mPersons[mNext++ % kPersons];
    if (p->mActive) p->Destroy();
    p->Create(&at, facingZ ? kHalfPi : -kHalfPi, desc, body ? Body() : nullptr, (int)Str_Crc32("animtable_charge"), 0,
              0, nullptr, -1, 1, 0, 1, nullptr, nullptr, 0);
    if (body) p->Loaded();
    return p;
  }
  // A person charging (held) until its run starts; false when it never did.
  static bool ChargeUntilRunning(PersonSim* p) {
    if (p->DoChargeRun(1) != 1) return false;
    for (int i = 0; i < 180 && p->mState == PersonSim::kStateChargeRun && p->mChargeRunPhase < 200; ++i) Frames(p, 1);
    return p->mState == PersonSim::kStateChargeRun && p->mChargeRunPhase == 200;
  }
  static bool HasMoveEffects(const PersonSim* p) { return p->mapMoveEffects[0] || p->mapMoveEffects[1]; }

  PersonSimDesc mDesc;
  PersonSimDesc mVictim;
  hkRigidBody* mFloor = nullptr;
  int mNext = 0;
};

// ---- The charge run ----------------------------------------------------------------------------

TEST_F(PersonChargeRunTest, AHeldChargeWindsUpChargesAndRunsTenUnits) {
  containertest::Rom effect("chargefx", "quiet", {0, 0, 0});
  ASSERT_NE(effect.Make(), nullptr);
  mDesc.specialeffectsChargerun = Name("chargefx");
  PersonSim* p = Person(&mDesc, {0, 0, -20});
  Frames(p, 2);
  ASSERT_EQ(p->DoChargeRun(1), 1);
  EXPECT_EQ(p->mState, PersonSim::kStateChargeRun);
  EXPECT_EQ(p->DoChargeRun(1), 1);  // still held: nothing more
  std::vector<int> moves;
  int frames[3] = {};  // in the wind-up, the charge, the run
  float runStart = 0.0f, runEnd = 0.0f;
  bool volumeThroughOut = true;
  int stopFrames = 0;
  for (int i = 0; i < 400 && p->mState == PersonSim::kStateChargeRun; ++i) {
    Frames(p, 1);
    if (p->mState != PersonSim::kStateChargeRun) break;
    if (moves.empty() || moves.back() != p->mMove) moves.push_back(p->mMove);
    const int phase = p->mChargeRunPhase;
    if (phase == 50) ++frames[0];
    if (phase == 100) ++frames[1];
    if (phase == 200) {
      if (!frames[2]++) runStart = p->mPos.z;
      EXPECT_NE(p->mpAttackPhantom, nullptr);
      EXPECT_TRUE(HasMoveEffects(p));
      runEnd = p->mPos.z;
    }
    if (phase == 300) {
      volumeThroughOut = volumeThroughOut && p->mpAttackPhantom;
      if (++stopFrames > 1) {  // let go by the stop's first frame
        EXPECT_FALSE(HasMoveEffects(p));
      }
    }
  }
  const std::vector<int> expected = {kMoveIn, kMoveCharging, kMoveRun, kMoveOut};
  EXPECT_EQ(moves, expected);
  EXPECT_NEAR(frames[0] * kStep, 0.5f, 2.5f * kStep);  // "chargerun_in"
  EXPECT_NEAR(frames[1] * kStep, 0.5f, 1.5f * kStep);  // "chargingtime"
  EXPECT_NEAR(frames[2] * kStep, 1.0f, 1.5f * kStep);  // "runtime"
  EXPECT_NEAR(runEnd - runStart, 10.0f, 2 * 10.0f * kStep);
  EXPECT_NEAR(p->mPos.x, 0.0f, 1e-3f);  // straight ahead
  EXPECT_TRUE(volumeThroughOut);        // a run that timed out keeps its volume during the stop
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_EQ(p->mpAttackPhantom, nullptr);
  EXPECT_EQ(p->mpAttackListener, nullptr);
  EXPECT_EQ(p->mpMoveSoundEmitter, nullptr);
}

TEST_F(PersonChargeRunTest, AReleaseBeforeTheRunEndsInIdleAndWhileRunningStopsAtOnce) {
  // Released in the wind-up, while charging, and on the very frame the charge completes.
  struct Case {
    int phase;
    float charged;
  };
  const Case cases[] = {{50, 0.0f}, {100, 0.1f}, {100, 0.5f - kStep / 2}};
  for (const Case& c : cases) {
    PersonSim* p = Person(&mDesc, {5.0f * (float)(&c - cases), 0, 0});
    Frames(p, 2);
    ASSERT_EQ(p->DoChargeRun(1), 1);
    for (int i = 0; i < 120 && p->mChargeRunPhase < c.phase; ++i) Frames(p, 1);
    ASSERT_EQ(p->mChargeRunPhase, c.phase);
    p->mChargeRunTimer = c.charged;
    EXPECT_EQ(p->DoChargeRun(0), 0);
    StateStep(p);
    EXPECT_EQ(p->mState, PersonSim::kStateIdle) << c.phase << " " << c.charged;
    EXPECT_EQ(p->mpAttackPhantom, nullptr);
    EXPECT_FALSE(HasMoveEffects(p));
    const float z = p->mPos.z;
    Frames(p, 10);
    EXPECT_NEAR(p->mPos.z, z, 0.01f);  // no run
  }

  // Released while running: the volume goes at once, "chargerun_out" plays, then idle.
  PersonSim* p = Person(&mDesc, {20, 0, -20});
  Frames(p, 2);
  ASSERT_TRUE(ChargeUntilRunning(p));
  Frames(p, 5);
  ASSERT_NE(p->mpAttackPhantom, nullptr);
  p->DoChargeRun(0);
  Frames(p, 1);
  EXPECT_EQ(p->mChargeRunPhase, 300);
  EXPECT_EQ(p->mMove, kMoveOut);
  EXPECT_EQ(p->mpAttackPhantom, nullptr);
  EXPECT_EQ(p->mpAttackListener, nullptr);
  for (int i = 0; i < 60 && p->mState == PersonSim::kStateChargeRun; ++i) Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
}

TEST_F(PersonChargeRunTest, PressingChargeDuringAMeleeDropsItsBoxesAndRuns) {
  PersonSim* p = Person(&mDesc, {0, 0, 0});
  Frames(p, 2);
  p->mSubState = PSS_MELEE;
  const V_t lo = {-0.2f, 0.5f, 0.5f}, hi = {0.2f, 0.9f, 0.9f};
  p->MeleePhantomCreate(&lo, &hi, ATTACK_MELEE, 5, 0);
  p->MeleePhantomCreate(&lo, &hi, ATTACK_MELEE, 5, 1);
  ASSERT_NE(p->mapMeleePhantoms[0], nullptr);
  ASSERT_EQ(p->DoChargeRun(1), 1);
  EXPECT_EQ(p->mState, PersonSim::kStateChargeRun);
  EXPECT_EQ(p->mSubState, PSS_NONE);
  for (hkAabbPhantom* m : p->mapMeleePhantoms) EXPECT_EQ(m, nullptr);
  EXPECT_EQ(p->mpAttackListener, nullptr);

  // Elsewhere only the button is recorded.
  PersonSim* q = Person(&mDesc, {5, 0, 0});
  Frames(q, 2);
  q->mState = PersonSim::kStateLand;
  EXPECT_EQ(q->DoChargeRun(1), 0);
  EXPECT_TRUE(q->Is(PSF_CHARGERUN));
  EXPECT_EQ(q->mState, PersonSim::kStateLand);
  EXPECT_EQ(q->DoChargeRun(0), 0);
  EXPECT_FALSE(q->Is(PSF_CHARGERUN));
  q->mState = PersonSim::kStateIdle;
}

TEST_F(PersonChargeRunTest, CollisionsTurnTheRunOrTheStopIntoAHit) {
  containertest::Rom bang("bangfx", "quiet", {0, 0, 0});
  ASSERT_NE(bang.Make(), nullptr);
  mDesc.specialeffectsChargeruncollide = Name("bangfx");
  struct Case {
    int phase;
    int hitEnemy;
    int after;  // the phase the report leaves
    int move;   // the hit animation (0: none)
  };
  const Case cases[] = {
      {200, 0, 450, kMoveHit2},  // a wall
      {200, 1, 400, kMoveHit},   // something listening to charge runs
      {300, 0, 450, kMoveHit2},  // while stopping: a hit all the same
      {400, 0, 400, kMoveHit},   // a hit already: ignored
      {451, 1, 451, 0},
  };
  for (const Case& c : cases) {
    PersonSim* p = Person(&mDesc, {6.0f * (float)(&c - cases), 0, -20});
    Frames(p, 2);
    ASSERT_TRUE(ChargeUntilRunning(p));
    if (c.phase != 200) p->mChargeRunPhase = (s16)c.phase;
    ComponentContainer* effectBefore = p->mpAttackEffect;
    p->SetChargeRunCollision(c.hitEnemy);
    EXPECT_EQ(p->mChargeRunPhase, c.after) << c.phase << " " << c.hitEnemy;
    if (c.after != c.phase) {
      // The effect at the head, or where the person stands when the body has no head marker.
      ASSERT_NE(p->mpAttackEffect, nullptr);
      V_t head = {p->mMtx.m[12], p->mMtx.m[13], p->mMtx.m[14]};
      p->MarkerPosition(0x29, &head);
      const Mtx_t* at = p->mpAttackEffect->GetLocalMtx();
      EXPECT_NEAR(at->m[12], head.x, 1e-4f);
      EXPECT_NEAR(at->m[13], head.y, 1e-4f);
      EXPECT_NEAR(at->m[14], head.z, 1e-4f);
    } else {
      EXPECT_EQ(p->mpAttackEffect, effectBefore);
    }
    if (!c.move) continue;
    Frames(p, 1);
    EXPECT_EQ(p->mMove, c.move);
    EXPECT_EQ(p->mChargeRunPhase, 451);
    EXPECT_EQ(p->mpAttackPhantom, nullptr);
    EXPECT_FALSE(HasMoveEffects(p));
    const float z = p->mPos.z;
    for (int i = 0; i < 60 && p->mState == PersonSim::kStateChargeRun; ++i) Frames(p, 1);
    EXPECT_EQ(p->mState, PersonSim::kStateIdle);
    EXPECT_LT(p->mPos.z - z, 0.5f);  // stopped
    if (p->mpAttackEffect) p->mpAttackEffect->SetFlags(ComponentContainer::kDeleteWhenUnlocked);
    p->Destroy();  // its effect goes before the rom instance it came from
  }
}

TEST_F(PersonChargeRunTest, APersonInTheWayIsHurtOrStunnedAndTheRunGoesOn) {
  PersonSimDesc stunnable = mVictim;
  stunnable.chargerunChargerunstunable = 1;
  for (const PersonSimDesc* d : {&mVictim, &stunnable}) {
    const float x = d == &mVictim ? 0.0f : 10.0f;
    PersonSim* a = Person(&mDesc, {x, 0, -12});
    PersonSim* v = Person(d, {x, 0, -6}, false, false);
    Frames(a, 2);
    ASSERT_EQ(a->DoChargeRun(1), 1);
    bool hit = false, ranOn = false;
    for (int i = 0; i < 240 && a->mState == PersonSim::kStateChargeRun; ++i) {
      HavokPhysics::Update(kStep);
      a->Update(kStep);
      v->Update(kStep);
      EXPECT_LT(a->mChargeRunPhase, 400);  // never a hit of the run itself
      if (hit && a->mChargeRunPhase == 200) ranOn = true;
      hit = hit || v->mHealth < 1.0f || v->mState == PersonSim::kStateStunned || v->Is(PSF_PENDINGSTUN);
    }
    EXPECT_TRUE(hit);
    EXPECT_TRUE(ranOn);
    if (d == &mVictim) {
      EXPECT_NEAR(v->mHealth, 1.0f - 0.2f * 2, 1e-5f);  // the run's "damage", twice, once
    } else {
      EXPECT_EQ(v->mHealth, 1.0f);
      EXPECT_EQ(v->mState, PersonSim::kStateStunned);
    }
  }
}

// ---- Trampolines -------------------------------------------------------------------------------

// A bounce given off a pad lifts off as a jump does, rising 2.078 m at 8 m/s (the 1.616 m of
// its arc, and the lift-off's), and throws the person its way, seen where it lands: along
// (3, 0, 4), braked by the air steering with the stick let go, and at 5 m/s for the whole
// flight (0.93 s) when the person steers along with it.
TEST_F(PersonChargeRunTest, ATrampolineBounceRelaunchesUnlessJumpingToADestination) {
  auto landsAt = [](PersonSim* p, V_t from) {
    float top = p->mPos.y;
    for (int i = 0; i < 120 && (p->mState == PersonSim::kStateJump || p->mState == PersonSim::kStateAir); ++i) {
      Frames(p, 1);
      top = std::max(top, p->mPos.y);
    }
    EXPECT_NEAR(top - from.y, 2.078f, 0.01f);
    EXPECT_EQ(p->mState, PersonSim::kStateLand);
    const float dx = p->mPos.x - from.x, dz = p->mPos.z - from.z;
    EXPECT_NEAR(dx * 4.0f, dz * 3.0f, 0.02f);  // along (3, 0, 4)
    return std::hypot(dx, dz);
  };
  PersonSim* p = Person(&mDesc, {0, 0, 0});
  Frames(p, 2);
  const V_t from = p->mPos;
  p->ChangeStateNow(PersonSim::kStateAir);
  p->TrampolineBoost({3, 8, 4});
  EXPECT_EQ(p->mState, PersonSim::kStateJump);
  EXPECT_EQ(p->mPrevState, PersonSim::kStateAir);
  EXPECT_EQ(p->mJumpStandAnim, kMoveTrampolineJump);
  EXPECT_EQ(p->mJumpMoveAnim, kMoveTrampolineJump);
  EXPECT_FLOAT_EQ(p->mJumpVertSpeed, 8.0f);
  EXPECT_FLOAT_EQ(p->mJumpHorizSpeed, 5.0f);
  EXPECT_EQ(p->mMoveFreezeTime, 0.0f);
  Frames(p, 2);
  EXPECT_EQ(p->mMove, kMoveTrampolineJump);
  EXPECT_GT(p->mPos.y, 0.05f);
  EXPECT_NEAR(landsAt(p, from), 2.33f, 0.05f);
  PersonSim* steered = Person(&mDesc, {10, 0, 0});
  Frames(steered, 2);
  const V_t steeredFrom = steered->mPos;
  steered->ChangeStateNow(PersonSim::kStateAir);
  steered->TrampolineBoost({3, 8, 4});
  steered->mMoveVel = {3, 0, 4};
  EXPECT_NEAR(landsAt(steered, steeredFrom), 4.67f, 0.05f);

  // A jump to a destination goes on untouched.
  PersonSim* q = Person(&mDesc, {5, 0, 0});
  Frames(q, 2);
  const V_t dest = {5, 0, 3};
  ASSERT_EQ(q->DoJumpToDest(&dest, 0, 1.0f), 1);
  Frames(q, 3);
  ASSERT_EQ(q->mState, PersonSim::kStateJump);
  const float vert = q->mJumpVertSpeed;
  const int move = q->mJumpMoveAnim;
  q->TrampolineBoost({3, 8, 4});
  EXPECT_EQ(q->mJumpVertSpeed, vert);
  EXPECT_EQ(q->mJumpMoveAnim, move);
}

// ---- The wall jump -----------------------------------------------------------------------------

TEST_F(PersonChargeRunTest, AJumpClingsOnceToEachWallInAChainOfJumps) {
  PersonSim* p = Person(&mDesc, {0, 0, 0});
  Frames(p, 2);
  const V_t wallA = {0, 0, -1}, wallB = {0, 0, 1};
  auto jumping = [&](V_t vel) {
    p->ChangeStateNow(PersonSim::kStateJump);
    p->mVel = vel;
  };
  struct Step {
    V_t vel;
    V_t wall;
    int jumps;
  };
  // "walljumpleavingspeedlimit" 2
  const Step steps[] = {
      {{1.9f, 5, 0}, wallA, 0},  // too slow sideways (fast upwards does not count)
      {{0, 0, 3}, wallA, 1},
  };
  for (const Step& s : steps) {
    jumping(s.vel);
    EXPECT_EQ(p->DoWallJump(s.wall), s.jumps) << s.vel.x;
    EXPECT_EQ(p->mState, s.jumps ? PersonSim::kStateWallJump : PersonSim::kStateJump);
  }
  EXPECT_EQ(p->mWallJumpNormal.z, -1.0f);
  // Jumping off: the same wall again in this chain refuses, the other wall takes.
  jumping({0, 0, 3});
  EXPECT_EQ(p->DoWallJump(wallA), 0);
  EXPECT_EQ(p->DoWallJump(wallA), 0);
  EXPECT_EQ(p->mState, PersonSim::kStateJump);
  p->mVel = {0, 0, 3};
  EXPECT_EQ(p->DoWallJump(wallB), 1);
  // Outside the jump nothing clings.
  p->ChangeStateNow(PersonSim::kStateRun);
  p->mVel = {0, 0, 3};
  EXPECT_EQ(p->DoWallJump(wallA), 0);
  // After landing (standing a frame) the first wall works again.
  p->ChangeStateNow(PersonSim::kStateIdle);
  Frames(p, 1);
  EXPECT_EQ(p->mWallJumpNormal.z, 0.0f);
  jumping({0, 0, 3});
  EXPECT_EQ(p->DoWallJump(wallA), 1);
}

TEST_F(PersonChargeRunTest, TheClingHonoursAJumpOnlyAfterItsAnimationAndJumpsOffAlongTheWall) {
  PersonSim* p = Person(&mDesc, {0, 3, 0});
  Frames(p, 1);
  SwingRopeComponent rope(0, nullptr, nullptr);
  p->mpLastSwingRope = &rope;  // any rope
  p->ChangeStateNow(PersonSim::kStateJump);
  p->mVel = {0, 0, 4};
  const V_t wall = {0, 0, -1};  // the wall ahead (+z), its normal towards the person
  ASSERT_EQ(p->DoWallJump(wall), 1);
  EXPECT_EQ(p->mpLastSwingRope, nullptr);
  EXPECT_NEAR(std::fabs(p->mAngle), kHalfPi, 1e-4f);  // facing the wall: +z
  EXPECT_GT(std::sin(p->mAngle), 0.0f);
  Frames(p, 1);
  EXPECT_EQ(p->mMove, kMoveWallIn);
  EXPECT_EQ(p->mWallJumpSubState, 200);
  p->mWallJumpRequest = 1;  // pressed during the cling
  int cling = 1;
  for (; cling < 120 && p->mWallJumpSubState == 200; ++cling) {
    Frames(p, 1);
    EXPECT_NEAR(p->mPos.y, 3.0f, 0.05f);  // held on the wall
  }
  EXPECT_NEAR(cling * kStep, 0.5f, 2.5f * kStep);  // "walljump_in"
  // At 210 the request is honoured: the jump state takes over, away from the wall.
  for (int i = 0; i < 3 && p->mState == PersonSim::kStateWallJump; ++i) Frames(p, 1);
  ASSERT_EQ(p->mState, PersonSim::kStateJump);
  EXPECT_EQ(p->mJumpStandAnim, kMoveWallJump);
  EXPECT_EQ(p->mJumpDir.z, -1.0f);
  EXPECT_FLOAT_EQ(p->mJumpHorizSpeed, mDesc.walljumpWalljumphorizontalspeed);
  EXPECT_FLOAT_EQ(p->mJumpVertSpeed, mDesc.walljumpWalljumpverticalspeed);
  EXPECT_LT(std::sin(p->mAngle), 0.0f);  // facing away: -z
  // No steering for "walljumpfreezetime" (0.4 s): pushing towards the wall changes nothing.
  const V_t back = {0, 0, 1};
  int frozen = 0;
  for (int i = 0; i < 60 && p->mState == PersonSim::kStateJump; ++i) {
    p->SetMoveDirection(&back);
    Frames(p, 1);
    if (p->mMoveFreezeTime > 0.0f) {
      ++frozen;
      EXPECT_LT(p->mVel.z, -5.0f) << i;
    }
  }
  EXPECT_NEAR(frozen * kStep, 0.4f, 2.5f * kStep);
}

TEST_F(PersonChargeRunTest, WithoutAJumpTheClingStallsThenSlidesOffIntoTheAir) {
  PersonSim* p = Person(&mDesc, {0, 6, 0});
  Frames(p, 1);
  p->ChangeStateNow(PersonSim::kStateJump);
  p->mVel = {0, 0, 4};
  ASSERT_EQ(p->DoWallJump({0, 0, -1}), 1);
  std::vector<int> moves;
  int frames = 0;
  for (; frames < 240 && p->mState == PersonSim::kStateWallJump; ++frames) {
    Frames(p, 1);
    if (p->mState == PersonSim::kStateWallJump && (moves.empty() || moves.back() != p->mMove))
      moves.push_back(p->mMove);
  }
  const std::vector<int> expected = {kMoveWallIn, kMoveWallStall, kMoveWallFall};
  EXPECT_EQ(moves, expected);
  // The cling (0.5 s), "walljumpstalltime" (0.35 s) and the fall animation (0.5 s).
  EXPECT_NEAR(frames * kStep, 0.5f + 0.35f + 0.5f, 4 * kStep);
  EXPECT_EQ(p->mState, PersonSim::kStateAir);
  EXPECT_FALSE(p->Is(PSF_ANGLELOCKED));
  EXPECT_LT(p->mPos.z, 0.0f);  // pushed off the wall
}

// ---- On the test level --------------------------------------------------------------------------

// The test level's cell (1, 1): a floor at y 0 with a platform 1.5 high (x 14.5..17.5,
// z 15..19.5).
class PersonChargeRunLevelTest : public PersonChargeRunTest {
 protected:
  void SetUp() override {
    PersonChargeRunTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(AddTestGridFloor(), nullptr);
    HavokPhysics::GetWorld()->removeEntity(mFloor);
    mFloor = nullptr;
  }
};

TEST_F(PersonChargeRunLevelTest, TheRunHitsThePlatformsFaceAndLeavesItsTopIntoTheAir) {
  // Into the face at z 15: "chargerun_hit2", stopped short of it, then idle.
  PersonSim* p = Person(&mDesc, {16, 0, 10});
  Frames(p, 5);
  ASSERT_TRUE(ChargeUntilRunning(p));
  for (int i = 0; i < 90 && p->mChargeRunPhase == 200; ++i) Frames(p, 1);
  EXPECT_EQ(p->mChargeRunPhase, 451);
  EXPECT_EQ(p->mMove, kMoveHit2);
  EXPECT_LT(p->mPos.z, 15.0f);
  for (int i = 0; i < 60 && p->mState == PersonSim::kStateChargeRun; ++i) Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);

  // Off the top's edge at z 15, running -z: the air at once, effects and volume gone.
  containertest::Rom effect("chargefx", "quiet", {0, 0, 0});
  ASSERT_NE(effect.Make(), nullptr);
  mDesc.specialeffectsChargerun = Name("chargefx");
  PersonSim* q = Person(&mDesc, {16, 1.5f, 19}, false);
  Frames(q, 5);
  ASSERT_NEAR(q->mPos.y, 1.5f, 0.05f);
  ASSERT_TRUE(ChargeUntilRunning(q));
  ASSERT_TRUE(HasMoveEffects(q));
  for (int i = 0; i < 90 && q->mState == PersonSim::kStateChargeRun; ++i) Frames(q, 1);
  EXPECT_EQ(q->mState, PersonSim::kStateAir);
  EXPECT_LT(q->mPos.z, 15.5f);
  EXPECT_GT(q->mPos.y, 1.0f);  // left at the edge, not after
  EXPECT_FALSE(HasMoveEffects(q));
  EXPECT_EQ(q->mpAttackPhantom, nullptr);
  EXPECT_EQ(q->mpMoveSoundEmitter, nullptr);
}

}  // namespace
