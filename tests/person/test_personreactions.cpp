// Pushed, bumped and knocked-back persons at 60 Hz on a floor: the push's steepness rule,
// the crouched push, the invulnerable push with its rumble, the push without an animation
// and the turn toward where it came from; the side-step out and back, and out of a car's way;
// the knock-back backwards over "pusheddistance", into the air state when airborne, and its
// states.
#include <gtest/gtest.h>

#include <cmath>

#include "ai/aivomanager.h"
#include "tests/ai/volookup.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "player/playermgr.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;
using Corvanth::Math::Length;

constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = kPi / 2;

float Wrapped(float a) {
  while (a > kPi) a -= 2 * kPi;
  while (a < -kPi) a += 2 * kPi;
  return a;
}

// The reactions on animations of their own (the idle one would be refused as the same).
const char kReactionTable[] = R"(<descriptors>
  <animtable name="animtable_react">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="hitmelee" anim="body_hit"/>
    <set move="hitroll" anim="body_over"/>
    <set move="knockback" anim="body_alert"/>
  </animtable>
</descriptors>)";

class PersonReactionTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    DescMgr::AddXML(kReactionTable, (int)sizeof kReactionTable - 1, 5);
    DescMgr::Fixup();
    mDesc = *Desc("walker");  // a capsule 1 long of radius 0.4
    mDesc.healthBumpable = 1;
    mDesc.healthVotaghit = 0x5151;
    AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});
  }
  // The player's person (its proxy moves every step) facing +z, with a body when asked.
  PersonSim* Person(V_t at = {0, 0, 0}, bool body = false, float angle = kHalfPi) {
    PersonSim* p = &mPersons[mNext++ % kPersons];
    if (p->mActive) p->Destroy();
    p->Create(&at, angle, &mDesc, body ? Body() : nullptr, (int)Str_Crc32("animtable_react"), 0, 0, nullptr, -1, 1,
              0, 1, nullptr, nullptr, 0);
    if (body) p->Loaded();
    return p;
  }

  PersonSimDesc mDesc;
  int mNext = 0;
};

TEST_F(PersonReactionTest, PushesBySteepnessProtectionAndAnimation) {
  // A steep push becomes one of 45 degrees along its horizontal part; 0.75 stays.
  struct Case {
    V_t dir;
    V_t pushed;
  };
  const float s = std::sqrt(0.5f);
  const Case cases[] = {
      {{std::sqrt(1 - 0.81f), 0.9f, 0}, {s, s, 0}},
      {{0, 0.9f * 2, -std::sqrt(1 - 0.81f) * 2}, {0, s, -s}},  // not normalised as given
      {{std::sqrt(1 - 0.5625f), 0.75f, 0}, {std::sqrt(1 - 0.5625f), 0.75f, 0}},
      {{0, 1, 0}, {0, 1, 0}},  // straight up: nothing horizontal to lean to
      {{3, 0, 4}, {0.6f, 0, 0.8f}},
  };
  for (const Case& c : cases) {
    PersonSim* p = Person();
    ASSERT_EQ(p->DoPushed(&c.dir, 0.0f), 1);
    EXPECT_EQ(p->mState, PersonSim::kStatePushed);
    EXPECT_NEAR(p->mPushDir.x, c.pushed.x, 1e-5f) << c.dir.y;
    EXPECT_NEAR(p->mPushDir.y, c.pushed.y, 1e-5f) << c.dir.y;
    EXPECT_NEAR(p->mPushDir.z, c.pushed.z, 1e-5f) << c.dir.y;
    EXPECT_EQ(p->DoPushed(&c.dir, 0.0f), 0);  // already pushed
  }

  // Invulnerable: pushed, the controller rumbles, no health lost; the hit voice is said.
  PersonSim* p = Person();
  RumbleInput input;
  p->mpPlayerInput = &input.input;
  p->SetFlag(PSF_INVULNERABLE);
  p->mpVoTable = aitest::MakeVoLookup();
  const V_t side = {1, 0, 0};
  ASSERT_EQ(p->DoPushed(&side, 0.5f), 1);
  EXPECT_EQ(p->mHealth, 1.0f);
  EXPECT_TRUE(input.Rumbled());
  EXPECT_FLOAT_EQ(input.record.rumbleTime, 0.5f);  // the rumble "length" and "force"
  EXPECT_FLOAT_EQ(input.record.rumbleValue, 50.0f);
  ASSERT_EQ(aitest::VoAsked().size(), 1u);
  EXPECT_EQ(aitest::VoAsked()[0].line, 0x5151u);
  p->mpPlayerInput = nullptr;

  // Refused while spinning or dead; the damage comes with the push.
  p = Person();
  p->mSubState = PSS_SPINATTACK;
  EXPECT_EQ(p->DoPushed(&side, 0.5f), 0);
  p->mSubState = PSS_NONE;
  p->mState = PersonSim::kStateDead;
  EXPECT_EQ(p->DoPushed(&side, 0.5f), 0);
  EXPECT_EQ(p->mHealth, 1.0f);
  p->mState = PersonSim::kStateIdle;
  EXPECT_EQ(p->DoPushed(&side, 0.1f), 1);
  EXPECT_NEAR(p->mHealth, 0.9f, 1e-6f);
  EXPECT_EQ(p->mLastDamageCause, 0u);
}

TEST_F(PersonReactionTest, APushWithoutAnAnimationMovesAlongItsDirectionForASecondAndTurns) {
  for (float angle : {kHalfPi, -kHalfPi}) {  // the origin (-x) to the left or to the right
    PersonSim* p = Person({0, 0, angle * 4}, false, angle);
    Frames(p, 3);
    const V_t start = p->mPos;
    const V_t dir = {1, 0, 0};
    ASSERT_EQ(p->DoPushed(&dir, 0.0f), 1);
    EXPECT_EQ(p->mPushedSubState, 1);
    EXPECT_EQ(p->mPushedTimeLeft, 1.0f);
    int frames = 0;
    while (p->mState == PersonSim::kStatePushed && frames < 120) {
      Frames(p, 1);
      ++frames;
    }
    EXPECT_EQ(p->mState, PersonSim::kStateIdle);
    EXPECT_NEAR(frames, 60, 1);
    EXPECT_NEAR(p->mPos.x - start.x, 1.0f, 0.1f);
    EXPECT_NEAR(p->mPos.z - start.z, 0.0f, 0.05f);
    // Turned toward the push's origin (yaw pi), from either side, within the dead zone.
    EXPECT_LT(std::fabs(Wrapped(p->mAngle - kPi)), 0.11f) << angle;
  }
}

TEST_F(PersonReactionTest, ACrouchedPersonWithNoRoomRollsAndStaysCrouched) {
  PersonSim* p = Person({0, 0, 0}, true);
  Frames(p, 3);
  ASSERT_EQ(p->mpLocoMotion->SetCrouch(1), 1);
  p->SetFlag(PSF_CROUCHED);
  AddFixedBox({0, 1.25f, 0}, {2, 0.2f, 2});  // above the crouched ball, inside the standing capsule
  const V_t dir = {0, 0, -1};
  ASSERT_EQ(p->DoPushed(&dir, 0.0f), 1);
  EXPECT_EQ(p->mMove, 83);  // "hitroll"
  EXPECT_TRUE(p->Is(PSF_CROUCHED));
  for (int i = 0; i < 200 && p->mState == PersonSim::kStatePushed; ++i) Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateCrouch);
  EXPECT_TRUE(p->Is(PSF_CROUCHED));

  // With room it stands up for the push and plays "hitmelee".
  PersonSim* q = Person({10, 0, 0}, true);
  Frames(q, 3);
  ASSERT_EQ(q->mpLocoMotion->SetCrouch(1), 1);
  q->SetFlag(PSF_CROUCHED);
  ASSERT_EQ(q->DoPushed(&dir, 0.0f), 1);
  EXPECT_EQ(q->mMove, PersonSim::kMoveHitMelee);
  EXPECT_FALSE(q->Is(PSF_CROUCHED));
}

TEST_F(PersonReactionTest, ABumpedPersonStepsAsideAndBackKeepingItsFacing) {
  PersonSim* p = Person();
  Frames(p, 3);
  p->mpConstraintCB = [](PersonSim*, const V_t*) { return 1.0f; };
  const V_t start = p->mPos;
  const float facing = p->mAngle;
  p->mpVoTable = aitest::MakeVoLookup();
  const V_t impulse = {0, 0, 3}, point = {1, 0, 0};
  ASSERT_EQ(p->DoBumped(&impulse, &point), 1);
  EXPECT_EQ(p->mState, PersonSim::kStateBumped);
  ASSERT_EQ(aitest::VoAsked().size(), 1u);
  EXPECT_EQ(aitest::VoAsked()[0].line, 0x62072EF9u);
  float farthest = 0.0f;
  for (int i = 0; i < 120 && p->mState == PersonSim::kStateBumped; ++i) {
    Frames(p, 1);
    farthest = std::max(farthest, Length(Corvanth::Math::Sub(p->mPos, start)));
    EXPECT_EQ(p->mAngle, facing);
  }
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_GT(farthest, 0.3f);
  EXPECT_LT(Length(Corvanth::Math::Sub(p->mPos, start)), 0.05f);
}

// A car coming at a person: it steps out of the car's way, the whole way at the speed given
// and keeping its facing, and stays there (a person's bump steps back). Only a person an agent
// owns and that may be bumped does; dead or in a vehicle it does not.
TEST_F(PersonReactionTest, APersonStepsOutOfACarsWayAndStaysThere) {
  PersonSim* p = Person();
  Frames(p, 3);
  const V_t away = {0, 0, -2};  // not a unit vector as given
  EXPECT_EQ(p->DoBumpedAside(&away, 1.5f, 4.0f), 0);  // no agent owns the person
  p->mpConstraintCB = [](PersonSim*, const V_t*) { return 1.0f; };
  mDesc.healthBumpable = 0;
  EXPECT_EQ(p->DoBumpedAside(&away, 1.5f, 4.0f), 0);
  mDesc.healthBumpable = 1;
  for (int state : {PersonSim::kStateDead, PersonSim::kStateVehicle, PersonSim::kStateAir}) {
    const int was = p->mState;
    p->mState = state;
    EXPECT_EQ(p->DoBumpedAside(&away, 1.5f, 4.0f), 0) << state;
    p->mState = was;
  }
  const V_t start = p->mPos;
  const float facing = p->mAngle;
  ASSERT_EQ(p->DoBumpedAside(&away, 1.5f, 4.0f), 1);
  EXPECT_EQ(p->mState, PersonSim::kStateBumped);
  // At 4 a second: past 1.2 within 0.4 s.
  Frames(p, 24);
  EXPECT_LT(p->mPos.z - start.z, -1.2f);
  for (int i = 0; i < 120 && p->mState == PersonSim::kStateBumped; ++i) {
    Frames(p, 1);
    EXPECT_EQ(p->mAngle, facing);
  }
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_NEAR(p->mPos.z - start.z, -1.5f, 0.1f);
  EXPECT_NEAR(p->mPos.x - start.x, 0.0f, 0.05f);
  // Where the walkable ground ends 0.6 that way, it goes no farther.
  p->mpConstraintCB = [](PersonSim*, const V_t*) { return 0.4f; };
  const V_t second = p->mPos;
  const V_t aside = {1, 0, 0};
  ASSERT_EQ(p->DoBumpedAside(&aside, 1.5f, 4.0f), 1);
  Frames(p, 90);
  EXPECT_NEAR(p->mPos.x - second.x, 0.6f, 0.1f);
}

TEST_F(PersonReactionTest, AKnockBackThrowsThePersonBackwardsAndIsRefusedElsewhere) {
  // With a body: backwards (its facing is +z) by "pusheddistance" (2) over the animation
  // (a second).
  PersonSim* p = Person({0, 0, 0}, true);
  Frames(p, 3);
  const V_t start = p->mPos;
  ASSERT_EQ(p->DoKnockBack(nullptr, nullptr), 1);
  EXPECT_NEAR(p->mKnockBackDir.z, -1.0f, 1e-5f);
  Frames(p, 1);
  ASSERT_EQ(p->mState, PersonSim::kStateKnockBack);
  EXPECT_TRUE(p->Is(PSF_ANGLELOCKED));
  p->SetAngle(0.0f, 0);
  EXPECT_EQ(p->mAngle, kHalfPi);  // the facing is locked
  for (int i = 0; i < 200 && p->mState == PersonSim::kStateKnockBack; ++i) Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_FALSE(p->Is(PSF_ANGLELOCKED));
  EXPECT_NEAR(p->mPos.z - start.z, -2.0f, 0.2f);
  EXPECT_NEAR(p->mPos.x - start.x, 0.0f, 0.05f);

  // In mid-jump, without a body (no animation, no slide): back in the air state at once.
  PersonSim* q = Person({5, 0, 0});
  Frames(q, 3);
  ASSERT_EQ(q->DoJump(), 1);
  Frames(q, 20);
  ASSERT_EQ(q->mState, PersonSim::kStateJump);
  const V_t dir = {1, 0, 0};
  ASSERT_EQ(q->DoKnockBack(&dir, nullptr), 1);
  Frames(q, 3);
  EXPECT_EQ(q->mState, PersonSim::kStateAir);

  // Only idle, run, jump, crouch, dodge roll and air stomp take one.
  PersonSim* r = Person({-5, 0, 0});
  for (int state : {PersonSim::kStateAir, PersonSim::kStateLand, PersonSim::kStateHit, PersonSim::kStatePushed,
                    PersonSim::kStateKnockBack, PersonSim::kStateDead}) {
    r->mState = state;
    EXPECT_EQ(r->DoKnockBack(&dir, nullptr), 0) << state;
    EXPECT_FALSE(r->Is(PSF_PENDINGKNOCKBACK));
  }
  for (int state : {PersonSim::kStateRun, PersonSim::kStateCrouch, PersonSim::kStateDodgeRoll,
                    PersonSim::kStateAirStomp}) {
    r->mState = state;
    r->ClrFlag(PSF_PENDINGKNOCKBACK);
    EXPECT_EQ(r->DoKnockBack(&dir, nullptr), 1) << state;
    EXPECT_TRUE(r->Is(PSF_PENDINGKNOCKBACK));
  }
  r->mState = PersonSim::kStateIdle;
}

}  // namespace
