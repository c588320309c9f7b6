// Spins, stuns, dizziness and air stomps at 60 Hz on a floor: the spin chain and its box,
// the dizzy fall and landings, the stun with its effect, and the dive straight down or
// diagonally with its box, its bounce off an enemy and its landing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "anim/animtreeskelanim.h"
#include "anim/character.h"
#include "core/dynarray.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "platform/physkit/hkworld.h"
#include "player/playermgr.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;
using containertest::Log;
using containertest::Name;

constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = kPi / 2;
constexpr u32 kSpinNote = 0x2B3D4BB0;  // the first note name: flag 0x80
constexpr int kSpinNoteFlag = 0x80;

// Half-second moves for the spins, the dizzy state and the dive (the stomp's "in" a quarter
// second longer than nothing: "body_hit").
const char kTable[] = R"(<descriptors>
  <animtable name="animtable_spin">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="fall" anim="body_run"/>
    <set move="jump" anim="body_hit"/>
    <set move="spinattack1" anim="body_hit"/>
    <set move="spinattack2" anim="body_over"/>
    <set move="spinattack3" anim="body_add"/>
    <set move="dizzy" anim="body_hit"/>
    <set move="dizzyair" anim="body_run"/>
    <set move="dizzyland" anim="body_walk"/>
    <set move="dizzylandhard" anim="body_over"/>
    <set move="airstomp_in" anim="body_hit"/>
    <set move="airstomp_down" anim="body_run"/>
    <set move="airstomp_out" anim="body_walk"/>
    <set move="airstomp_in_diag" anim="body_hit"/>
    <set move="airstomp_down_diag" anim="body_run"/>
    <set move="airstomp_out_diag" anim="body_walk"/>
  </animtable>
</descriptors>)";

class PersonSpinTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    DescMgr::AddXML(kTable, (int)sizeof kTable - 1, 5);
    DescMgr::Fixup();
    mDesc = *Desc("zoned");  // "damagefactor" 2
    mDesc.spinNote = kSpinNote;
    mDesc.spinRadius = 1.0f;
    mDesc.spinHeight = 2.0f;
    mDesc.spinAttacksCount = 3;
    for (int i = 0; i < 3; ++i) {
      mDesc.spinAttacks[i].animation = i;
      mDesc.spinAttacks[i].damage = 0.1f * (float)(i + 1);
    }
    mDesc.healthSpinattackable = mDesc.healthAirstompattackable = 1;
    AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});
  }
  // The player's person (its proxy moves every step) facing +z.
  PersonSim* Person(const PersonSimDesc* desc, V_t at, bool body = true, float angle = kHalfPi) {
    PersonSim* p = &mPersons[mNext++ % kPersons];
    if (p->mActive) p->Destroy();
    p->Create(&at, angle, desc, body ? Body() : nullptr, (int)Str_Crc32("animtable_spin"), 0, 0, nullptr, -1, 1, 0,
              1, nullptr, nullptr, 0);
    if (body) p->Loaded();
    return p;
  }
  static void MaskNotes(PersonSim* p, int flags) { p->mpCharacter->GetMasker()->mNotesB = flags; }
  static V_t Centre(hkAabbPhantom* box) {
    const hkAabb& a = box->getAabb();
    return {(a.m_min.x + a.m_max.x) / 2, (a.m_min.y + a.m_max.y) / 2, (a.m_min.z + a.m_max.z) / 2};
  }
  static int Logged(const std::string& line) {
    int n = 0;
    for (const std::string& l : Log()) n += l == line;
    return n;
  }

  PersonSimDesc mDesc;
  int mNext = 0;
};

// ---- Spin --------------------------------------------------------------------------------------

TEST_F(PersonSpinTest, OneSpinAttackChainsEntriesZeroAndOneAndTheSecondDealsItsDamage) {
  containertest::Rom effect("spinfx", "quiet", {0, 0, 0});
  ASSERT_NE(effect.Make(), nullptr);
  mDesc.spinAttacks[0].effect = Name("spinfx");
  PersonSim* p = Person(&mDesc, {0, 0, 0});
  PersonSim* v = Person(&mDesc, {0, 0, 0.8f});
  Frames(p, 2);
  ASSERT_EQ(p->DoSpinAttack(), 1);
  EXPECT_EQ(p->mSubState, PSS_SPINATTACK);
  EXPECT_EQ(p->mSpinNextRequested, 1);
  ASSERT_EQ(DynArray_NumElements(p->mSpinHitList), 1);  // entry 0's object
  EXPECT_EQ(p->DoSpinAttack(), 0);                      // busy
  int highest = 0;
  float damageOfSecond = -1.0f;
  for (int i = 0; i < 200 && p->mSubState == PSS_SPINATTACK; ++i) {
    // In the second spin, once its animation runs, the note switches the box on.
    if (p->mSpinAttackIndex == 1 && !p->mSubStateAnimPending && !p->mSpinPhantomOn && damageOfSecond < 0.0f) {
      MaskNotes(p, kSpinNoteFlag);  // what the body's update reported this frame
      const float before = v->mHealth;
      p->UpdateSpinAttack(0.0f);
      MaskNotes(p, 0);
      HavokPhysics::Update(kStep);
      damageOfSecond = before - v->mHealth;
      continue;
    }
    Frames(p, 1);
    highest = std::max(highest, p->mSpinAttackIndex);
  }
  EXPECT_EQ(highest, 1);  // entries 0 and 1 only
  EXPECT_NEAR(damageOfSecond, 0.2f * 2, 1e-5f);
  EXPECT_EQ(p->mSubState, PSS_NONE);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);  // "dizzyon" needs a descriptor without entries
  EXPECT_EQ(DynArray_NumElements(p->mSpinHitList), 0);
  EXPECT_EQ(p->mpAttackPhantom, nullptr);
  p->Destroy();
  v->Destroy();
}

TEST_F(PersonSpinTest, TheBoxGoesWithTheSpinnerAndACancelUndoesTheSpin) {
  PersonSim* p = Person(&mDesc, {0, 0, 0});
  Frames(p, 2);
  Log().clear();
  Name("stop");
  p->mpSpinContainer = ContainerTest::Make("quiet", "whirl");
  ASSERT_EQ(p->DoSpinAttack(), 1);
  Frames(p, 2);
  ASSERT_FALSE(p->mSubStateAnimPending);
  EXPECT_TRUE(p->mpCharacter->IsOverrideActive());
  MaskNotes(p, kSpinNoteFlag);
  p->UpdateSpinAttack(0.0f);
  MaskNotes(p, 0);
  ASSERT_NE(p->mpAttackPhantom, nullptr);
  EXPECT_NEAR(p->mpAttackPhantom->getAabb().m_min.y, p->mPos.y, 1e-5f);
  EXPECT_NEAR(p->mpAttackPhantom->getAabb().m_max.y, p->mPos.y + 2.0f, 1e-5f);
  p->mPos.x += 3.0f;
  p->UpdateSpinAttack(0.0f);
  EXPECT_NEAR(Centre(p->mpAttackPhantom).x, p->mPos.x, 1e-5f);
  // Cancelled from outside: effect stopped, box gone, the main mask back.
  p->CancelSpinAttack();
  EXPECT_EQ(p->mSubState, PSS_NONE);
  EXPECT_EQ(p->mpAttackPhantom, nullptr);
  EXPECT_EQ(p->mpAttackListener, nullptr);
  EXPECT_EQ(Logged("whirl.A.msg stop"), 1);
  Frames(p, 1);
  EXPECT_FALSE(p->mpCharacter->IsOverrideActive());
}

TEST_F(PersonSpinTest, WithoutEntriesDizzyAfterOneSpinInTheAirToo) {
  PersonSimDesc dizzy = mDesc;
  dizzy.spinAttacksCount = 0;
  dizzy.spinDizzyon = 1;
  PersonSimDesc steady = mDesc;
  steady.spinDizzyon = 1;  // with entries: never dizzy
  for (const PersonSimDesc* d : {&dizzy, &steady}) {
    PersonSim* p = Person(d, {0, 0, 0});
    Frames(p, 2);
    ASSERT_EQ(p->DoSpinAttack(), 1);
    EXPECT_EQ(p->mSpinNextRequested, d == &steady ? 1 : 0);
    for (int i = 0; i < 200 && p->mSubState == PSS_SPINATTACK; ++i) Frames(p, 1);
    if (d == &steady) {
      EXPECT_EQ(p->mState, PersonSim::kStateIdle);
      continue;
    }
    // On the ground: "dizzy", then idle after it.
    ASSERT_EQ(p->mState, PersonSim::kStateDizzy);
    EXPECT_EQ(p->mMove, 102);
    for (int i = 0; i < 120 && p->mState == PersonSim::kStateDizzy; ++i) Frames(p, 1);
    EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  }
  // In the air and jumping a spin is accepted; elsewhere (land) not.
  for (int state : {PersonSim::kStateAir, PersonSim::kStateJump}) {
    PersonSim* p = Person(&mDesc, {5, 0, 0});
    p->mState = state;
    EXPECT_EQ(p->DoSpinAttack(), 1) << state;
    p->CancelSpinAttack();
    p->mState = PersonSim::kStateIdle;
  }
  PersonSim* p = Person(&mDesc, {5, 0, 0});
  p->mState = PersonSim::kStateLand;
  EXPECT_EQ(p->DoSpinAttack(), 0);
  p->mState = PersonSim::kStateIdle;
}

// ---- Dizzy -------------------------------------------------------------------------------------

TEST_F(PersonSpinTest, ADizzyFallLandsSoftlyOrHard) {
  struct Case {
    float veryHardSpeed;
    bool invulnerable;
    int landMove;
    float health;
  };
  const Case cases[] = {
      {20.0f, false, 104, 1.0f},                // "dizzyland"
      {5.0f, false, 105, 1.0f - 0.1f * 2},      // "dizzylandhard" and "veryharddamage"
      {5.0f, true, 105, 1.0f},                  // invulnerable: no damage, still the rumble
  };
  for (const Case& c : cases) {
    PersonSimDesc d = mDesc;
    d.landVeryhardspeed = c.veryHardSpeed;
    PersonSim* p = Person(&d, {10.0f * (float)(&c - cases), 3, 0});
    RumbleInput input;
    p->mpPlayerInput = &input.input;
    if (c.invulnerable) p->SetFlag(PSF_INVULNERABLE);
    for (int i = 0; i < 60 && p->mState != PersonSim::kStateAir; ++i) Frames(p, 1);
    ASSERT_EQ(p->mState, PersonSim::kStateAir);
    p->ChangeStateNow(PersonSim::kStateDizzy);
    EXPECT_EQ(p->mDizzySubState, 0);  // falling
    const V_t wanted = {4, 0, 0};
    for (int i = 0; i < 120 && p->mDizzySubState == 0; ++i) {
      p->mMoveVel = wanted;  // no steering in the fall
      Frames(p, 1);
      EXPECT_NEAR(p->mVel.x, 0.0f, 0.05f);
    }
    ASSERT_NE(p->mDizzySubState, 0);
    EXPECT_EQ(p->mMove, c.landMove);
    EXPECT_NEAR(p->mHealth, c.health, 1e-5f);
    EXPECT_EQ(input.Rumbled(), c.landMove == 105);
    for (int i = 0; i < 120 && p->mState == PersonSim::kStateDizzy; ++i) Frames(p, 1);
    EXPECT_EQ(p->mState, PersonSim::kStateIdle);
    p->mpPlayerInput = nullptr;
  }
}

// ---- Stunned -----------------------------------------------------------------------------------

TEST_F(PersonSpinTest, TheStunRunsItsTimeAfterItsAnimationStarts) {
  // An animation found nowhere: the body says at once that there is none, so the effect
  // starts once and the stun runs its time ("stuntime" of the dodge roll) without it, then
  // ends (it waited for ever).
  PersonSim* p = Person(&mDesc, {0, 0, 0});
  Frames(p, 2);
  Log().clear();
  Name("start");
  Name("stop");
  p->mpStunnedContainer = ContainerTest::Make("quiet", "stars");
  ASSERT_EQ(p->DoStunned((int)Str_Crc32("no_such_anim"), 2, 5.0f), 1);
  Frames(p, 4);
  ASSERT_EQ(p->mState, PersonSim::kStateStunned);
  EXPECT_EQ(p->mStunnedSubState, 102);
  EXPECT_EQ(Logged("stars.A.msg start"), 1);
  EXPECT_LT(p->mStunTime, 0.5f);
  const float facing = p->mAngle;
  p->SetAngle(0.0f, 0);
  EXPECT_EQ(p->mAngle, facing);  // locked while stunned
  for (int i = 0; i < 60 && p->mState == PersonSim::kStateStunned; ++i) Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);

  // A real one: half a second ("stuntime" of the dodge roll) after it starts, then idle.
  PersonSim* q = Person(&mDesc, {5, 0, 0});
  Frames(q, 2);
  ASSERT_EQ(q->DoStunned((int)Str_Crc32("body_alert"), 2, 5.0f), 1);
  Frames(q, 1);
  ASSERT_EQ(q->mState, PersonSim::kStateStunned);
  int frames = 0;
  while (q->mState == PersonSim::kStateStunned && frames < 120) {
    Frames(q, 1);
    ++frames;
  }
  EXPECT_EQ(q->mState, PersonSim::kStateIdle);
  EXPECT_NEAR(frames, 33, 3);
  EXPECT_FALSE(q->Is(PSF_ANGLELOCKED));
  // Leaving the stun stops the effect.
  p->DoIdle();
  EXPECT_EQ(Logged("stars.A.msg stop"), 1);
}

// ---- Air stomp ---------------------------------------------------------------------------------

TEST_F(PersonSpinTest, FromAJumpOnlyAfterTheSecondPressAndStraightDown) {
  PersonSim* p = Person(&mDesc, {0, 0, 0});
  Frames(p, 2);
  ASSERT_EQ(p->DoJump(), 1);
  Frames(p, 5);
  EXPECT_EQ(p->DoAirStomp(1), 0);  // jump not pressed again
  ASSERT_EQ(p->DoJump(), 1);       // the second press (a double-jump request)
  ASSERT_EQ(p->DoAirStomp(1), 1);
  EXPECT_EQ(p->mState, PersonSim::kStateAirStomp);
  EXPECT_EQ(p->mpAttackPhantom, nullptr);  // the dive makes the box
  for (int i = 0; i < 60 && p->mAirStompSubState < 100; ++i) {
    Frames(p, 1);
    if (p->mAirStompSubState < 100) {
      EXPECT_EQ(p->mpAttackPhantom, nullptr);
    }
  }
  ASSERT_EQ(p->mAirStompSubState, 100);
  EXPECT_EQ(p->mpAttackPhantom, nullptr);
  Frames(p, 1);  // the first dive frame
  ASSERT_NE(p->mpAttackPhantom, nullptr);
  // The straight dive: exactly down at "speed" (10), the box from 0.05 below the feet to 1 above.
  StateStep(p);
  const hkAabb& box = p->mpAttackPhantom->getAabb();
  EXPECT_NEAR(box.m_min.y, p->mPos.y - 0.05f, 1e-5f);
  EXPECT_NEAR(box.m_max.y, p->mPos.y + 1.0f, 1e-5f);
  EXPECT_NEAR(box.m_max.x - box.m_min.x, 2.0f, 1e-5f);
  const V_t* v = p->mpLocoMotion->GetVelocity();
  EXPECT_EQ(v->x, 0.0f);
  EXPECT_EQ(v->y, -10.0f);
  EXPECT_EQ(v->z, 0.0f);
  // Down to the floor: the proxy's contact lands it ("airstomp_out"), then idle.
  for (int i = 0; i < 120 && p->mState == PersonSim::kStateAirStomp && p->mAirStompSubState < 500; ++i) Frames(p, 1);
  ASSERT_GE(p->mAirStompSubState, 500);
  Frames(p, 1);
  EXPECT_EQ(p->mMove, 174);
  for (int i = 0; i < 120 && p->mState == PersonSim::kStateAirStomp; ++i) Frames(p, 1);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_EQ(p->mpAttackPhantom, nullptr);
}

TEST_F(PersonSpinTest, TheDiagonalDiveTakesItsSideAgainstTheWantedWay) {
  struct Case {
    V_t wanted;
    bool turns;
  };
  const Case cases[] = {
      {{0, 0, 1}, false},   // along the facing (+z), mode 3: ahead
      {{0, 0, -1}, true},   // behind: turned round once, then held
      {{0, 0, 0}, false},   // no way wanted: ahead
  };
  for (const Case& c : cases) {
    PersonSim* p = Person(&mDesc, {10.0f * (float)(&c - cases), 4, 0});
    for (int i = 0; i < 60 && p->mState != PersonSim::kStateAir; ++i) Frames(p, 1);
    ASSERT_EQ(p->mState, PersonSim::kStateAir);
    p->mMoveVel = Corvanth::Math::Scale(c.wanted, 4.0f);
    ASSERT_EQ(p->DoAirStomp(3), 1);
    ASSERT_NE(p->mpAttackPhantom, nullptr);  // from the air state: at once
    p->mAirStompSubState = 200;
    const float facing = p->mAngle;
    StateStep(p);
    p->CalcPlayerMtx();
    EXPECT_NEAR(std::fabs(p->mAngle - facing), c.turns ? kPi : 0.0f, 1e-4f);
    const float after = p->mAngle;
    StateStep(p);
    p->CalcPlayerMtx();
    EXPECT_NEAR(p->mAngle, after, 1e-4f);  // held
    // Ahead (in the facing now held) and down at "speed".
    const V_t* v = p->mpLocoMotion->GetVelocity();
    EXPECT_NEAR(v->y, -10.0f, 1e-4f);
    EXPECT_NEAR(v->z, c.turns ? -10.0f : 10.0f, 1e-3f);
    p->DoIdle();
  }
}

TEST_F(PersonSpinTest, ADiveOntoAnEnemyBouncesTheStomperAndSpawnsTheFinalRay) {
  containertest::Rom ray("finalray", "quiet", {0, 0, 0});
  ASSERT_NE(ray.Make(), nullptr);
  PersonSimDesc stomper = mDesc;
  stomper.rangedattackFinalray = Name("finalray");
  stomper.airstompDamage = 0.2f;
  PersonSim* v = Person(&mDesc, {0, 0, 0});
  PersonSim* a = Person(&stomper, {0, 3, 0});
  for (int i = 0; i < 60 && a->mState != PersonSim::kStateAir; ++i) {
    HavokPhysics::Update(kStep);
    a->Update(kStep);
    v->Update(kStep);
  }
  ASSERT_EQ(a->mState, PersonSim::kStateAir);
  ASSERT_EQ(a->DoAirStomp(1), 1);
  bool bounced = false;
  for (int i = 0; i < 120 && !bounced; ++i) {
    HavokPhysics::Update(kStep);
    v->Update(kStep);
    a->Update(kStep);
    bounced = a->mState == PersonSim::kStateKnockBack;
  }
  ASSERT_TRUE(bounced);
  EXPECT_NEAR(v->mHealth, 1.0f - 0.2f * 2, 1e-5f);  // the air stomp's "damage", twice
  EXPECT_EQ(v->mLastDamageCause, 0xCB426EF9u);
  ASSERT_NE(a->mpAttackEffect, nullptr);  // the final ray
  EXPECT_EQ(a->mpAttackPhantom, nullptr);
  a->mpAttackEffect->SetFlags(ComponentContainer::kDeleteWhenUnlocked);
  a->Destroy();  // its effect goes before the rom instance it came from

  // A landing while still in the air: after "airstomp_out" back to the air state.
  PersonSim* b = Person(&mDesc, {20, 5, 0});
  for (int i = 0; i < 60 && b->mState != PersonSim::kStateAir; ++i) Frames(b, 1);
  ASSERT_EQ(b->DoAirStomp(1), 1);
  b->SetAirStompCollision(0);
  EXPECT_EQ(b->mAirStompSubState, 500);
  for (int i = 0; i < 120 && b->mState == PersonSim::kStateAirStomp; ++i) Frames(b, 1);
  EXPECT_EQ(b->mState, PersonSim::kStateAir);
}

}  // namespace
