// Struggles against gameplay objects and grapples between persons at 60 Hz on a floor: the
// progress rates before and after the first press, the object that does not let the person
// lose, the win taken in the frame it is reached, cancelling, the lost struggle's damage and
// death check, the grapple's refusals and both outcomes as the grappler shows them.
#include <gtest/gtest.h>

#include <cmath>

#include "anim/character.h"
#include "components/gameplay/usecomponents.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;

constexpr float kPi = 3.14159265358979f;
constexpr u32 kCauseStruggleLost = 0x3BAC798C;

const char kStruggleTable[] = R"(<descriptors>
  <animtable name="animtable_struggle">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="grapplein" anim="body_hit"/>
    <set move="grapple" anim="body_run"/>
    <set move="grapplewon" anim="body_walk"/>
    <set move="grapplelost" anim="body_over"/>
  </animtable>
</descriptors>)";

class PersonStruggleTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    DescMgr::AddXML(kStruggleTable, (int)sizeof kStruggleTable - 1, 5);
    DescMgr::Fixup();
    mDesc = *Desc("walker");
    mDesc.meleegrappleStrugglegrowth = 0.5f;
    mDesc.meleegrappleStruggledecay = 0.4f;
    mDesc.meleegrappleDamage = 0.25f;
    mDesc.meleegrappleDamagepersec = 0.0f;
    mDesc.meleegrappleStruggleanimin = Str_Crc32("body_hit");
    mDesc.meleegrappleStruggleanim = Str_Crc32("body_idle");
    mDesc.meleegrappleStruggleanimwon = Str_Crc32("body_walk");
    mDesc.meleegrappleStruggleanimlost = Str_Crc32("body_over");
    AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});
    mComponent.mStandPoint = {0, 0, 1};
    mComponent.SetParam(StruggleComponent::kAtAnims + 4, Str_Crc32("body_idle"));
  }
  PersonSim* Person(V_t at = {0, 0, 0}) {
    PersonSim* p = &mPersons[mNext++ % kPersons];
    if (p->mActive) p->Destroy();
    p->Create(&at, 0.0f, &mDesc, Body(), (int)Str_Crc32("animtable_struggle"), 0, 0, nullptr, -1, 1, 0, 0, nullptr,
              nullptr, 0);
    p->Loaded();
    return p;
  }
  // Frames of the world and the persons until the condition holds (false after 5 s).
  template <class Cond>
  static bool Until(std::initializer_list<PersonSim*> persons, Cond cond, int max = 300) {
    for (int i = 0; i < max; ++i) {
      if (cond()) return true;
      HavokPhysics::Update(kStep);
      for (PersonSim* p : persons) p->Update(kStep);
    }
    return cond();
  }
  // A person struggling with mComponent in its loop, from the progress given (the object's
  // own start position comes from animators, which these objects lack: it is 0).
  PersonSim* InLoop(float start) {
    PersonSim* p = Person();
    EXPECT_EQ(p->DoStruggle(&mComponent), 1);
    EXPECT_EQ(p->mStruggleProgress, 0.0f);
    p->mStruggleProgress = start;
    EXPECT_TRUE(Until({p}, [&] { return p->mStrugglePhase == 3; }));
    return p;
  }

  PersonSimDesc mDesc;
  StruggleComponent mComponent;
  int mNext = 0;
};

TEST_F(PersonStruggleTest, ProgressRatesAndTheOutcomesAgainstAnObject) {
  PersonSim* p = InLoop(0.5f);
  EXPECT_EQ(p->mState, PersonSim::kStateStruggle);
  EXPECT_EQ(mComponent.mStatus, kStruggling);
  EXPECT_EQ(p->mStruggleActive, 1);
  EXPECT_EQ(p->mpCharacter->mbHoldPose, 1);
  const float loop = p->mStruggleAnimTime;
  EXPECT_NEAR(loop, 1.0f, 0.02f);  // the loop's length

  // Before the first press a miss lowers at 0.1, then presses grow and misses decay at the
  // descriptor's rates; other inputs change nothing. The object shows the progress.
  struct Step {
    int input;
    float rate;
  };
  const Step steps[] = {{0, -0.1f}, {2, -0.1f}, {1, 0.5f}, {0, -0.4f}, {2, 0.0f}, {1, 0.5f}};
  float expected = 0.5f;
  for (const Step& s : steps) {
    p->SetStruggleProgress(s.input, 0.1f);
    expected += s.rate * 0.1f / loop;
    EXPECT_NEAR(p->mStruggleProgress, expected, 1e-5f) << s.input;
  }
  Until({p}, [] { return false; }, 2);
  EXPECT_NEAR(p->mpCharacter->mfHoldTime, expected, 1e-5f);  // the pose follows

  // Passing 0.99 within one call wins at once; the object hears it in the next frame and
  // the person, without a won animation, goes back to idle.
  p->SetStruggleProgress(1, 10.0f);
  EXPECT_EQ(p->mStruggleResult, 2);
  EXPECT_EQ(p->mStruggleActive, 0);
  Until({p}, [&] { return p->mState == PersonSim::kStateIdle; }, 3);
  EXPECT_EQ(mComponent.mStatus, kStruggleWon);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_EQ(p->mpCharacter->mbHoldPose, 0);
  EXPECT_EQ(p->mpStruggleComponent, nullptr);

  // An object that does not let the person lose holds the progress at 0 for good; one
  // that does ends the struggle lost.
  for (int canLose : {0, 1}) {
    mComponent.mCanLose = canLose;
    p = InLoop(0.05f);
    for (int i = 0; i < 20; ++i) p->SetStruggleProgress(0, 0.1f);
    Until({p}, [] { return false; }, 5);
    if (!canLose) {
      EXPECT_EQ(p->mStruggleProgress, 0.0f);
      EXPECT_EQ(p->mStruggleResult, 0);
      EXPECT_EQ(p->mState, PersonSim::kStateStruggle);
    } else {
      EXPECT_EQ(mComponent.mStatus, kStruggleLost);
      EXPECT_EQ(p->mState, PersonSim::kStateIdle);
    }
  }

  // Cancelling: refused by an object that forbids it, else ended without a result.
  mComponent.mNoCancel = 1;
  p = InLoop(0.5f);
  p->CancelStruggle();
  EXPECT_EQ(p->mStruggleResult, 0);
  mComponent.mNoCancel = 0;
  p->CancelStruggle();
  EXPECT_EQ(p->mStruggleResult, 1);
  EXPECT_EQ(p->mStruggleActive, 0);
  Until({p}, [&] { return p->mState == PersonSim::kStateIdle; }, 3);
  EXPECT_EQ(mComponent.mStatus, kStruggleEnded);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
}

TEST_F(PersonStruggleTest, StartingFacingAndTheIntro) {
  // Faces the object; the intro pulls the person toward it and the object hears the intro.
  mComponent.mFacing = {-1, 0, 0};
  mComponent.SetParam(StruggleComponent::kAtAnims, Str_Crc32("body_walk"));
  mComponent.mStandPoint = {0, 0, 0.5f};
  mComponent.SetParamF(StruggleComponent::kAtDamagePerSec, 0.6f);
  PersonSim* p = Person();
  ASSERT_EQ(p->DoStruggle(&mComponent), 1);
  EXPECT_NEAR(std::fabs(p->mAngle), kPi, 1e-5f);
  EXPECT_FLOAT_EQ(p->mStruggleProgress, mComponent.GetStruggleStartPos());
  ASSERT_TRUE(Until({p}, [&] { return p->mStrugglePhase == 2; }));
  EXPECT_EQ(mComponent.mStatus, kStruggleIntro);
  EXPECT_NEAR(p->mStruggleAnimTime, 0.5f, 0.05f);  // the intro's length
  EXPECT_EQ(p->mStruggleActive, 0);
  ASSERT_TRUE(Until({p}, [&] { return p->mStrugglePhase == 3; }));
  EXPECT_GT(p->mPos.z, 0.2f);  // pulled toward the object
  // Damage per second while the loop runs.
  const float health = p->mHealth;
  Until({p}, [] { return false; }, 30);
  EXPECT_NEAR(p->mHealth, health - 0.6f * 30 * kStep, 0.02f);

  // Refusals: not in idle, run or crouch; an object that wants the power-up.
  p = Person();
  p->ChangeStateNow(PersonSim::kStateAir);
  EXPECT_EQ(p->DoStruggle(&mComponent), 0);
  EXPECT_EQ(p->IsStruggleCapable(), 0);
  p->ChangeStateNow(PersonSim::kStateCrouch);
  EXPECT_EQ(p->IsStruggleCapable(), 1);
  p->ChangeStateNow(PersonSim::kStateIdle);
  mComponent.SetParam(StruggleComponent::kAtForcedOnly, 1);
  EXPECT_EQ(p->DoStruggle(&mComponent), 0);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  p->mPowerUps = 1;
  EXPECT_EQ(p->DoStruggle(&mComponent), 1);
  EXPECT_EQ(p->IsStruggling(), 1);
}

TEST_F(PersonStruggleTest, ALostStruggleDamagesThenChecksForDeath) {
  struct Case {
    float damage;
    bool causeRecorded;
    float health;
    int state;
  };
  const Case cases[] = {
      {0.0f, false, 1.0f, PersonSim::kStateIdle},
      {0.0f, true, 1.0f, PersonSim::kStateDead},  // only the recorded cause kills
      {0.3f, false, 0.7f, PersonSim::kStateIdle},
  };
  mComponent.SetParam(StruggleComponent::kAtAnims + 12, Str_Crc32("body_walk"));
  for (const Case& c : cases) {
    mComponent.SetParamF(StruggleComponent::kAtDamage, c.damage);
    PersonSim* p = InLoop(0.01f);
    p->SetStruggleProgress(0, 1.0f);
    ASSERT_EQ(p->mStruggleResult, 3);
    ASSERT_TRUE(Until({p}, [&] { return p->mStrugglePhase == 5; }));
    EXPECT_EQ(p->mpCharacter->mbHoldPose, 0);
    if (c.causeRecorded) p->mDeathCause = PersonSim::kCauseDamage;
    ASSERT_TRUE(Until({p}, [&] { return p->mState != PersonSim::kStateStruggle; }));
    EXPECT_EQ(p->mState, c.state) << c.damage;
    EXPECT_NEAR(p->mHealth, c.health, 1e-5f);
    if (c.damage > 0.0f) {
      EXPECT_EQ(p->mLastDamageCause, kCauseStruggleLost);
    }
  }
}

TEST_F(PersonStruggleTest, GrappleRefusalsAndBothOutcomes) {
  PersonSim* g = Person({0, 0, 0});
  PersonSim* v = Person({0, 0, 1.5f});
  Until({g, v}, [] { return false; }, 5);

  // Refused: a victim not in idle, run or crouch, a victim in the air, a grappler busy.
  v->ChangeStateNow(PersonSim::kStateJump);
  EXPECT_EQ(g->DoGrapple(v), 0);
  v->ChangeStateNow(PersonSim::kStateIdle);
  PersonSim* high = Person({3, 4, 0});
  ASSERT_TRUE(Until({high}, [&] { return high->IsInAir() != 0; }));
  high->ChangeStateNow(PersonSim::kStateIdle);  // idle, but falling
  EXPECT_EQ(g->DoGrapple(high), 0);
  EXPECT_EQ(high->mState, PersonSim::kStateIdle);
  high->Destroy();
  g->ChangeStateNow(PersonSim::kStateMelee);
  EXPECT_EQ(g->DoGrapple(v), 0);
  EXPECT_EQ(v->mState, PersonSim::kStateIdle);
  g->ChangeStateNow(PersonSim::kStateIdle);

  for (bool victimWins : {true, false}) {
    ASSERT_EQ(g->DoGrapple(v), 1);
    EXPECT_EQ(g->mState, PersonSim::kStateGrapple);
    EXPECT_EQ(v->mState, PersonSim::kStateStruggle);
    EXPECT_EQ(v->mpStruggleGrappler, g);
    EXPECT_FLOAT_EQ(v->mStruggleProgress, 0.5f);
    ASSERT_TRUE(Until({g, v}, [&] { return v->mStrugglePhase == 3 && g->mGrapplePhase == 2; }));
    EXPECT_EQ(g->mMove, 196);
    // Against a grappler there is no giving up.
    v->CancelStruggle();
    EXPECT_EQ(v->mStruggleResult, 0);
    v->SetStruggleProgress(1, 0.1f);
    EXPECT_FLOAT_EQ(g->mGrappleAnimPos, v->mStruggleProgress);
    Until({g, v}, [] { return false; }, 1);
    EXPECT_NEAR(g->mpCharacter->mfHoldTime, v->mStruggleProgress, 1e-6f);

    // Winning by pressing, or losing by never pressing again (the rate before the first
    // press no longer applies: misses decay).
    ASSERT_TRUE(Until({g, v}, [&] {
      v->SetStruggleProgress(victimWins ? 1 : 0, kStep);
      return v->mStruggleResult != 0;
    }));
    EXPECT_EQ(g->mGrappleStatus, victimWins ? 2 : 3);
    Until({g, v}, [] { return false; }, 1);
    EXPECT_EQ(g->mGrapplePhase, 3);
    EXPECT_EQ(g->mMove, victimWins ? 198 : 197);  // "grapplelost" : "grapplewon"
    ASSERT_TRUE(Until({g, v}, [&] { return g->mState == PersonSim::kStateIdle; }));
    ASSERT_TRUE(Until({g, v}, [&] { return v->mState == PersonSim::kStateIdle; }));
    EXPECT_NEAR(v->mHealth, victimWins ? 1.0f : 0.75f, 1e-5f);
  }

  // A victim killed in the middle lets the grappler go back to idle.
  v->SetHealth(1.0f);
  ASSERT_EQ(g->DoGrapple(v), 1);
  ASSERT_TRUE(Until({g, v}, [&] { return g->mGrapplePhase == 2; }));
  v->Kill(0);
  ASSERT_TRUE(Until({g, v}, [&] { return g->mState == PersonSim::kStateIdle; }));
  EXPECT_EQ(v->mState, PersonSim::kStateDead);
}

}  // namespace
