// The magic cast and the conjure state on a floor: the cast's box and effect driven by the
// cast's notes, one remembered repeat, the end waiting for the effect to die out; conjure
// effects switched by their notes at their markers, and the refusals of both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/animmtx.h"
#include "anim/animtreeskelanim.h"
#include "anim/character.h"
#include "components/presentation/trailcomponent.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "platform/physkit/hkworld.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;
using containertest::kProbeDead;
using containertest::Log;
using containertest::Name;

constexpr float kHalfPi = 1.5707963f;

const char kSpellTable[] = R"(<descriptors>
  <animtable name="animtable_spells">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="magicattack" anim="body_hit"/>
    <set move="conjure" anim="body_over"/>
  </animtable>
  <animtable name="animtable_nospells">
    <set move="idle" anim="body_idle"/>
  </animtable>
</descriptors>)";

class PersonMagicTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    DescMgr::AddXML(kSpellTable, (int)sizeof kSpellTable - 1, 5);
    DescMgr::Fixup();
    mDesc = *Desc("zoned");
    mDesc.magicMagicradius = 2.0f;
    mDesc.trailNonattackmultiplier = 0.95f;
    AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});
    Log().clear();
    Name("start");
    Name("stop");
  }
  PersonSim* Person(const char* table = "animtable_spells") {
    PersonSim* p = &mPersons[mNext++ % kPersons];
    if (p->mActive) p->Destroy();
    const V_t at = {0, 0, 0};
    p->Create(&at, kHalfPi, &mDesc, Body(), (int)Str_Crc32(table), 0, 0, nullptr, -1, 1, 0, 1, nullptr, nullptr, 0);
    p->Loaded();
    return p;
  }
  // Runs the world until the cast's animation has started (phase 2, nothing pending).
  static void UntilCastPlays(PersonSim* p) {
    for (int i = 0; i < 30 && (p->mMagicPhase != 2 || p->mSubStateAnimPending); ++i) Frames(p, 1);
    ASSERT_EQ(p->mMagicPhase, 2);
    ASSERT_EQ(p->mSubStateAnimPending, 0);
  }
  // One cast frame with these mask-animation notes.
  static void Cast(PersonSim* p, int notes) {
    p->mpCharacter->GetMasker()->mNotesB = notes;
    p->mDt = kStep;
    p->UpdateMagic(kStep);
  }
  static void ExpectBox(PersonSim* p, V_t feet, float r) {
    ASSERT_NE(p->mpAttackPhantom, nullptr);
    const hkAabb& a = p->mpAttackPhantom->getAabb();
    EXPECT_NEAR(a.m_min.x, feet.x - r, 1e-5f);
    EXPECT_NEAR(a.m_min.y, feet.y, 1e-5f);
    EXPECT_NEAR(a.m_min.z, feet.z - r, 1e-5f);
    EXPECT_NEAR(a.m_max.x, feet.x + r, 1e-5f);
    EXPECT_NEAR(a.m_max.y, feet.y + r, 1e-5f);
    EXPECT_NEAR(a.m_max.z, feet.z + r, 1e-5f);
  }
  // The messages that reached the effect named so.
  static std::vector<std::string> Messages(const std::string& who) {
    std::vector<std::string> out;
    for (const std::string& l : Log())
      if (l.rfind(who + ".A.msg", 0) == 0) out.push_back(l.substr(who.size() + 7));
    return out;
  }

  PersonSimDesc mDesc;
  int mNext = 0;
};

TEST_F(PersonMagicTest, ARepeatedCastKeepsTheEffectAndTheEndWaitsForItToDie) {
  PersonSim* p = Person();
  TrailComponent trail;
  trail.Init();
  p->mpWeaponTrail = &trail;
  ComponentContainer* effect = ContainerTest::Make("quiet", "spark");
  p->mpMagicContainer = effect;

  ASSERT_EQ(p->DoMagic(), 1);
  EXPECT_EQ(p->IsMagicAttacking(), 1);
  EXPECT_EQ(trail.mMultiplier, 1.0f);
  UntilCastPlays(p);
  // Two presses during the cast are one repeat.
  EXPECT_EQ(p->DoMagic(), 1);
  EXPECT_EQ(p->DoMagic(), 1);
  EXPECT_EQ(p->mMagicRepeat, 1);

  // The cast note opens the box from the feet up and lights the effect.
  p->mPos = {1, 0, 2};
  Cast(p, 0x2000 | 0x80000);
  EXPECT_EQ(p->mMagicPhase, 3);
  ExpectBox(p, {1, 0, 2}, 2.0f);
  EXPECT_EQ(Messages("spark"), (std::vector<std::string>{"start"}));
  // While open the box follows the caster.
  p->mPos = {3, 0.5f, 2};
  Cast(p, 0);
  ExpectBox(p, {3, 0.5f, 2}, 2.0f);
  // The effect note ends the cast; with a repeat asked for the effect runs on.
  Cast(p, 0x80000);
  EXPECT_EQ(p->mMagicPhase, 4);
  EXPECT_EQ(Messages("spark"), (std::vector<std::string>{"start"}));
  // Ending, the box stays where it was.
  p->mPos = {6, 0, 6};
  p->mSubStateTimer = 0.2f;
  Cast(p, 0);
  ExpectBox(p, {3, 0.5f, 2}, 2.0f);

  // The animation over, the cast starts again.
  p->mSubStateTimer = 0.0f;
  Cast(p, 0);
  EXPECT_EQ(p->mMagicPhase, 0);
  EXPECT_EQ(p->mMagicRepeat, 0);
  UntilCastPlays(p);
  ExpectBox(p, {3, 0.5f, 2}, 2.0f);  // the old box until the next cast note
  Cast(p, 0x2000 | 0x80000);
  ExpectBox(p, p->mPos, 2.0f);
  Cast(p, 0x80000);
  EXPECT_EQ(Messages("spark"), (std::vector<std::string>{"start", "stop"}));  // started once, stopped once
  EXPECT_EQ(p->mMagicEffectReady, 1);

  // Over, but the effect still burns: the cast waits.
  p->mSubStateTimer = 0.0f;
  for (int i = 0; i < 3; ++i) Cast(p, 0);
  EXPECT_EQ(p->mSubState, PSS_MAGIC);
  EXPECT_NE(p->mpAttackPhantom, nullptr);
  be_store<u32>(ContainerTest::ProbeOf(effect, 0)->mParams + kProbeDead, 1);
  Cast(p, 0);
  EXPECT_EQ(p->mSubState, PSS_NONE);
  EXPECT_EQ(p->IsMagicAttacking(), 0);
  EXPECT_EQ(p->mpAttackPhantom, nullptr);
  EXPECT_NEAR(trail.mMultiplier, 0.95f, 1e-6f);
  EXPECT_EQ(Messages("spark"), (std::vector<std::string>{"start", "stop", "stop"}));
  p->mpWeaponTrail = nullptr;
}

TEST_F(PersonMagicTest, WithoutItsEffectTheCastStillEnds) {
  PersonSim* p = Person();
  ASSERT_EQ(p->mpMagicContainer, nullptr);
  ASSERT_EQ(p->DoMagic(), 1);
  UntilCastPlays(p);
  Cast(p, 0x2000 | 0x80000);
  EXPECT_EQ(p->mMagicEffectReady, 0);
  Cast(p, 0x80000);
  EXPECT_EQ(p->mMagicPhase, 4);
  p->mSubStateTimer = 0.0f;
  Cast(p, 0);
  EXPECT_EQ(p->mSubState, PSS_NONE);
  EXPECT_EQ(p->mpAttackPhantom, nullptr);
}

TEST_F(PersonMagicTest, TheSpellsAreTakenOnlyInTheirStates) {
  struct Case {
    int state;
    int subState;
    int magic;    // DoMagic's answer
    int conjure;  // DoConjure's answer
    int after;    // the state after DoConjure
  };
  const Case cases[] = {
      {PersonSim::kStateIdle, PSS_NONE, 1, 1, PersonSim::kStateConjure},
      {PersonSim::kStateRun, PSS_NONE, 1, 1, PersonSim::kStateConjure},
      {PersonSim::kStateAir, PSS_NONE, 1, 0, PersonSim::kStateAir},
      {PersonSim::kStateJump, PSS_NONE, 1, 0, PersonSim::kStateJump},
      {PersonSim::kStateLand, PSS_NONE, 1, 0, PersonSim::kStateLand},
      {PersonSim::kStateUserAnim, PSS_NONE, 1, 1, PersonSim::kStateConjure},
      {PersonSim::kStateMelee, PSS_NONE, 0, 0, PersonSim::kStateMelee},
      {PersonSim::kStateConjure, PSS_NONE, 0, 0, PersonSim::kStateConjure},
      {PersonSim::kStateHit, PSS_NONE, 0, 0, PersonSim::kStateHit},
      {PersonSim::kStateIdle, PSS_MELEE, 0, 1, PersonSim::kStateConjure},  // the upper body is busy
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " sub-state " << c.subState);
    PersonSim* p = Person();
    p->mState = c.state;
    p->mSubState = c.subState;
    EXPECT_EQ(p->DoMagic(), c.magic);
    EXPECT_EQ(p->mSubState, c.magic ? PSS_MAGIC : c.subState);
    if (c.state == PersonSim::kStateUserAnim) {
      EXPECT_EQ(p->mState, PersonSim::kStateIdle);
    }
    p->mState = c.state;
    p->mSubState = PSS_NONE;
    EXPECT_EQ(p->DoConjure(), c.conjure);
    EXPECT_EQ(p->mState, c.after);
    p->mState = PersonSim::kStateIdle;
  }
}

TEST_F(PersonMagicTest, ConjureSwitchesItsEffectsByTheirNotesAtTheirMarkers) {
  mDesc.conjureEffectsCount = 2;
  PersonSim* p = Person();
  ComponentContainer* glow = ContainerTest::Make("quiet", "glow");
  ComponentContainer* smoke = ContainerTest::Make("quiet", "smoke");
  p->mapConjureEffects[0] = glow;
  p->maConjureEffectInfo[0] = {p, 0, 0x10, 0x61};  // at the left hand
  p->mapConjureEffects[1] = smoke;
  p->maConjureEffectInfo[1] = {p, 1, 0x20, 0x62};
  ASSERT_EQ(p->DoConjure(), 1);
  EXPECT_EQ(p->mState, PersonSim::kStateConjure);
  for (int i = 0; i < 30 && p->mConjurePhase != 2; ++i) Frames(p, 1);
  ASSERT_EQ(p->mState, PersonSim::kStateConjure);
  ASSERT_EQ(p->mConjurePhase, 2);
  EXPECT_GT(p->mConjureTime, 0.0f);

  auto step = [p](int notes) {
    p->mpCharacter->GetMasker()->mNotesA = notes;
    StateStep(p);
  };
  step(0x10);
  step(0x20);
  step(0x10);  // the glow's note a second time: off again
  EXPECT_EQ(Messages("glow"), (std::vector<std::string>{"start", "stop"}));
  EXPECT_EQ(Messages("smoke"), (std::vector<std::string>{"start"}));
  EXPECT_EQ(p->mConjureEffectBits, 2u);
  // Placed at the marker with the person.
  Mtx_t hand;
  Anim_MtxMul(&hand, p->GetMarkerMtx(0x61), &p->mMtx);
  EXPECT_NEAR(glow->GetLocalMtx()->m[12], hand.m[12], 1e-5f);
  EXPECT_NEAR(glow->GetLocalMtx()->m[13], hand.m[13], 1e-5f);
  EXPECT_EQ(p->mRequestedState, -1);
  // The animation over: idle, and every effect switched off on the way out.
  p->mConjureTime = 0.0f;
  step(0);
  EXPECT_EQ(p->mRequestedState, PersonSim::kStateIdle);
  Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_EQ(Messages("smoke"), (std::vector<std::string>{"start", "stop"}));
}

TEST_F(PersonMagicTest, AConjureTheBodyCannotPlayReturnsToIdleAtOnce) {
  PersonSim* p = Person("animtable_nospells");
  ASSERT_EQ(p->DoConjure(), 1);
  StateStep(p);
  EXPECT_EQ(p->mConjurePhase, 0);
  EXPECT_EQ(p->mRequestedState, PersonSim::kStateIdle);
  Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
}

}  // namespace
