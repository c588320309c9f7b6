// The melee attack at 60 Hz on a floor: the upper-body combo and its recovery, the air
// attack, the state form's lunge and turn, the hit boxes switched by the attack's notes
// (weapon, head, hands), the melee effects and the weapon's trail.
#include <gtest/gtest.h>

#include <cmath>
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
using containertest::Log;
using containertest::Name;

constexpr float kHalfPi = 1.5707963f;

// The blows and recoveries on half-second animations.
const char kMeleeTable[] = R"(<descriptors>
  <animtable name="animtable_melee">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="meleeattack1" anim="body_hit"/>
    <set move="meleeattack1_out" anim="body_walk"/>
    <set move="meleeattack2" anim="body_over"/>
    <set move="meleeattack2_out" anim="body_walk"/>
    <set move="meleeattack3" anim="body_add"/>
    <set move="meleeattack3_out" anim="body_walk"/>
  </animtable>
</descriptors>)";

class PersonMeleeTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    DescMgr::AddXML(kMeleeTable, (int)sizeof kMeleeTable - 1, 5);
    DescMgr::Fixup();
    mState = *Desc("zoned");
    mState.meleeMove1 = 2.0f;
    mState.trailNonattackmultiplier = 0.95f;
    mUpper = mState;
    mUpper.meleeIsmeleesubstate = 1;
    AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});
  }
  // The player's person (its proxy moves every step) facing +z, with a body.
  PersonSim* Person(const PersonSimDesc* desc, const CharacterDesc* body, V_t at = {0, 0, 0}) {
    PersonSim* p = &mPersons[mNext++ % kPersons];
    if (p->mActive) p->Destroy();
    p->Create(&at, kHalfPi, desc, body, (int)Str_Crc32("animtable_melee"), 0, 0, nullptr, -1, 1, 0, 1, nullptr,
              nullptr, 0);
    if (body) p->Loaded();
    return p;
  }
  static const CharacterDesc* Char(const char* name) {
    return static_cast<const CharacterDesc*>(DescMgr::FindName(name, (int)kCharacterDescType));
  }
  static V_t Centre(hkAabbPhantom* box) {
    const hkAabb& a = box->getAabb();
    return {(a.m_min.x + a.m_max.x) / 2, (a.m_min.y + a.m_max.y) / 2, (a.m_min.z + a.m_max.z) / 2};
  }
  static float HalfSize(hkAabbPhantom* box) { return (box->getAabb().m_max.x - box->getAabb().m_min.x) / 2; }

  PersonSimDesc mState, mUpper;
  int mNext = 0;
};

TEST_F(PersonMeleeTest, TheUpperBodyComboGivesThreeBlowsAndTheLastRecovery) {
  PersonSim* p = Person(&mUpper, Body());
  ASSERT_EQ(p->DoMeleeAttack(0), 1);
  EXPECT_EQ(p->mSubState, PSS_MELEE);
  EXPECT_EQ(p->IsMeleeAttacking(), 1);
  std::vector<int> moves;  // the blows and recoveries as they start
  int lastPhase = p->mMeleePhase, presses = 0, accepted = -1;
  for (int i = 0; i < 400 && p->mSubState == PSS_MELEE; ++i) {
    Frames(p, 1);
    if (p->mMeleePhase != lastPhase && (p->mMeleePhase == 101 || p->mMeleePhase == 201))
      moves.push_back(88 + 2 * p->mMeleeCombo + (p->mMeleePhase == 201 ? 1 : 0));
    lastPhase = p->mMeleePhase;
    // A press in the last "combointerval" (0.4 s) of each blow; the fourth is not taken.
    if (p->mMeleePhase == 101 && !p->mSubStateAnimPending && p->mSubStateTimer < 0.3f &&
        !p->mMeleeComboRequested && presses < 3 && (int)moves.size() > presses) {
      EXPECT_EQ(p->DoMeleeAttack(0), 1);
      ++presses;
      if (presses == 3) accepted = p->mMeleeComboRequested;  // the fourth press of the combo
    }
  }
  EXPECT_EQ(moves, (std::vector<int>{88, 90, 92, 93}));
  EXPECT_EQ(accepted, 0);  // blow 3 is the last
  EXPECT_EQ(p->mSubState, PSS_NONE);
  EXPECT_EQ(p->IsMeleeAttacking(), 0);

  // A press during a recovery changes nothing: the next attack starts at the first blow.
  ASSERT_EQ(p->DoMeleeAttack(0), 1);
  for (int i = 0; i < 200 && p->mMeleePhase != 201; ++i) Frames(p, 1);
  ASSERT_EQ(p->mMeleePhase, 201);
  Frames(p, 20);
  EXPECT_EQ(p->DoMeleeAttack(0), 1);
  for (int i = 0; i < 200 && p->mSubState == PSS_MELEE; ++i) Frames(p, 1);
  EXPECT_EQ(p->mSubState, PSS_NONE);
  EXPECT_EQ(p->DoMeleeAttack(0), 1);
  EXPECT_EQ(p->mMeleeCombo, 0);
  EXPECT_EQ(p->mMeleeComboRequested, 0);
}

TEST_F(PersonMeleeTest, InTheAirItIsTheAirAttackAndLandingRefusesTheStateForm) {
  for (const PersonSimDesc* desc : {&mState, &mUpper}) {
    for (int state : {PersonSim::kStateAir, PersonSim::kStateJump}) {
      PersonSim* p = Person(desc, nullptr);
      p->mState = state;
      p->mAirAttackStage = 3;
      EXPECT_EQ(p->DoMeleeAttack(0), 1);
      EXPECT_EQ(p->mSubState, PSS_AIRATTACK);
      EXPECT_EQ(p->mAirAttackStage, 0);
      EXPECT_EQ(p->DoMeleeAttack(0), 0);  // the sub-state is taken
      p->mState = PersonSim::kStateIdle;
    }
    PersonSim* p = Person(desc, nullptr);
    p->mState = PersonSim::kStateLand;
    EXPECT_EQ(p->DoMeleeAttack(0), desc == &mUpper ? 1 : 0);
    p->mState = PersonSim::kStateIdle;
  }
}

TEST_F(PersonMeleeTest, TheStateFormLungesAlongTheMoveAndTurnsToIt) {
  struct Case {
    V_t moveVel;  // wanted movement
    float angle;  // facing afterwards
    V_t lunge;    // distance covered
  };
  const Case cases[] = {
      {{0, 0, 1.5f}, kHalfPi, {0, 0, 2}},    // along +z
      {{-3, 0, 0}, 3.1415927f, {-2, 0, 0}},  // along -x: turned round to it
      {{0, 0, 0}, kHalfPi, {0, 0, 2}},       // standing: ahead
  };
  for (const Case& c : cases) {
    PersonSim* p = Person(&mState, Body(), {10.0f * (float)(&c - cases), 0, 0});  // apart
    Frames(p, 2);
    const V_t start = p->mPos;
    ASSERT_EQ(p->DoMeleeAttack(0), 1);
    ASSERT_EQ(p->mState, PersonSim::kStateMelee);
    p->mMoveVel = c.moveVel;
    Frames(p, 2);  // the blow starts: the lunge is set
    EXPECT_NEAR(Corvanth::Math::Length(p->mMeleeMoveVel), 4.0f, 1e-4f);  // 2 units over 0.5 s
    for (int i = 0; i < 120 && p->mMeleePhase < 200; ++i) {
      Frames(p, 1);
    }
    EXPECT_NEAR(p->mPos.x - start.x, c.lunge.x, 0.15f) << c.moveVel.x;
    EXPECT_NEAR(p->mPos.z - start.z, c.lunge.z, 0.15f) << c.moveVel.z;
    EXPECT_NEAR(p->mAngle, c.angle, 1e-4f);
    EXPECT_NEAR(p->mMtx.m[8], std::cos(c.angle), 1e-4f);  // the forward row
    EXPECT_NEAR(p->mMtx.m[10], std::sin(c.angle), 1e-4f);
    // The recovery stands still and ends in idle.
    for (int i = 0; i < 120 && p->mState == PersonSim::kStateMelee; ++i) Frames(p, 1);
    EXPECT_EQ(p->mState, PersonSim::kStateIdle);
    EXPECT_EQ(p->mMeleeMoveVel.x, 0.0f);
  }
  // Without a body the blow is refused and the recovery too: idle at once.
  PersonSim* p = Person(&mState, nullptr, {40, 0, 0});
  ASSERT_EQ(p->DoMeleeAttack(0), 1);
  Frames(p, 2);  // the blow refused, then its recovery
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
}

TEST_F(PersonMeleeTest, TheNotesSwitchTheWeaponHeadAndHandBoxes) {
  auto notes = [](PersonSim* p, int flags) {
    p->mpCharacter->GetMasker()->mNotesA = flags;
    p->UpdateMeleePhantoms();
  };
  // With a weapon: slot 0 follows its hitting point "offset" along the weapon; no head flag.
  PersonSim* armed = Person(&mState, Body());
  Frames(armed, 2);  // the body's marker matrices
  ComponentContainer* sword = ContainerTest::Make("quiet", "sword", 1, At(1, 1, 1));
  armed->mpWeaponContainer = sword;
  armed->mWeaponOffset = 0.5f;
  notes(armed, 0x2000);
  ASSERT_NE(armed->mapMeleePhantoms[0], nullptr);
  const V_t tip = Centre(armed->mapMeleePhantoms[0]);
  EXPECT_NEAR(tip.x, 1.0f, 1e-5f);
  EXPECT_NEAR(tip.y, 1.5f, 1e-5f);
  EXPECT_NEAR(tip.z, 1.0f, 1e-5f);
  EXPECT_NEAR(HalfSize(armed->mapMeleePhantoms[0]), 0.2f, 1e-5f);  // "size", from the first frame
  EXPECT_FALSE(armed->Is(PSF_HEADATTACK));
  notes(armed, 0x2000);  // the same note again: off
  EXPECT_EQ(armed->mapMeleePhantoms[0], nullptr);
  EXPECT_EQ(armed->mpAttackListener, nullptr);

  // The hands (markers 39 and 40): the second hand's box clears the head flag.
  armed->mpWeaponContainer = nullptr;
  sword->Release();
  armed->SetFlag(PSF_HEADATTACK);
  notes(armed, 0x8000 | 0x4000);
  ASSERT_NE(armed->mapMeleePhantoms[1], nullptr);
  ASSERT_NE(armed->mapMeleePhantoms[2], nullptr);
  EXPECT_FALSE(armed->Is(PSF_HEADATTACK));
  const V_t first = Centre(armed->mapMeleePhantoms[1]), second = Centre(armed->mapMeleePhantoms[2]);
  EXPECT_LT(first.x, second.x);
  EXPECT_EQ(armed->mapMeleePhantoms[0], nullptr);  // this body has no head marker: no box, no flag
  notes(armed, 0x2000);
  EXPECT_EQ(armed->mapMeleePhantoms[0], nullptr);
  EXPECT_FALSE(armed->Is(PSF_HEADATTACK));
  notes(armed, 0x8000);
  EXPECT_EQ(armed->mapMeleePhantoms[1], nullptr);
  EXPECT_NE(armed->mapMeleePhantoms[2], nullptr);
  // Boxes follow the limb as the person moves.
  armed->mPos = {3, 0, 0};
  armed->CalcPlayerMtx();
  notes(armed, 0);
  EXPECT_NEAR(Centre(armed->mapMeleePhantoms[2]).x - second.x, 3.0f, 1e-4f);
  armed->ReleaseMeleePhantoms();

  // Without a weapon, on a body with a head marker (the far level of "lodperson", 35 m
  // from the camera): the head box sets the flag.
  PersonSim* butter = Person(&mState, Char("lodperson"), {0, 0, 35});
  Frames(butter, 2);
  ASSERT_NE(butter->GetMarkerMtx(0x29), nullptr);
  notes(butter, 0x2000);
  ASSERT_NE(butter->mapMeleePhantoms[0], nullptr);
  EXPECT_TRUE(butter->Is(PSF_HEADATTACK));
  V_t head;
  Mtx_t world;
  Anim_MtxMul(&world, butter->GetMarkerMtx(0x29), &butter->mDrawMtx);
  head = {world.m[12], world.m[13], world.m[14]};
  EXPECT_NEAR(Centre(butter->mapMeleePhantoms[0]).z, head.z, 1e-4f);
  EXPECT_NEAR(Centre(butter->mapMeleePhantoms[0]).y, head.y, 1e-4f);
}

TEST_F(PersonMeleeTest, EffectsToggleOnTheirNoteAndTheTrailFollowsTheAttack) {
  mState.meleeEffectsCount = 1;
  PersonSim* p = Person(&mState, Body());
  TrailComponent trail;
  trail.Init();
  p->mpWeaponTrail = &trail;
  Log().clear();
  Name("start");
  Name("stop");
  p->mapMeleeEffects[0] = ContainerTest::Make("quiet", "flash");
  p->maMeleeEffectInfo[0] = {p, 0, 0x10, 0x61};  // at the left hand
  ASSERT_EQ(p->DoMeleeAttack(0), 1);
  EXPECT_EQ(trail.mMultiplier, 1.0f);
  for (int i = 0; i < 10 && p->mMeleePhase != 102; ++i) Frames(p, 1);
  ASSERT_EQ(p->mMeleePhase, 102);
  auto step = [p](int flags) {
    p->mpCharacter->GetMasker()->mNotesA = flags;
    StateStep(p);
  };
  step(0x10);
  step(0);
  step(0x10);
  std::vector<std::string> messages;
  for (const std::string& l : Log())
    if (l.rfind("flash.A.msg", 0) == 0) messages.push_back(l);
  EXPECT_EQ(messages, (std::vector<std::string>{"flash.A.msg start", "flash.A.msg stop"}));
  // Placed at its marker with the person.
  const Mtx_t* m = p->mapMeleeEffects[0]->GetLocalMtx();
  Mtx_t hand;
  Anim_MtxMul(&hand, p->GetMarkerMtx(0x61), &p->mMtx);
  EXPECT_NEAR(m->m[12], hand.m[12], 1e-5f);
  EXPECT_NEAR(m->m[13], hand.m[13], 1e-5f);
  // The attack ends: every effect stopped, the trail back to "nonattackmultiplier".
  p->DoIdle();
  EXPECT_NEAR(trail.mMultiplier, 0.95f, 1e-6f);
  EXPECT_EQ(Log().back(), "flash.A.msg stop");
}

}  // namespace
