// The ranged attack and the air attack at 60 Hz on a floor: the shot's fume at its note,
// the charge steps and their effect, the fully charged release into the shockwave state
// (waiting for the ground when released in the air), the refusals; the air attack's box
// switched by its note at the weapon or the fist. Then the fire, shockwave, alert and
// jump-attack states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/animmtx.h"
#include "anim/animtreeskelanim.h"
#include "anim/character.h"
#include "components/presentation/trailcomponent.h"
#include "person/attackphantomlistener.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "platform/physkit/hkworld.h"
#include "player/seekerfume.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;
using containertest::Log;
using containertest::Name;
using containertest::Names;

// Persons are created with this yaw. Yaw 0 faces +x, so a quarter turn faces +z, and a fume
// launched at speed 4 shows up as mVel.z == 4.
constexpr float kHalfPi = 1.5707963f;
// Expected values of mMove and mRangedMove. The jump attack has no constant of its own: its cases
// expect kMoveShockwave.
constexpr int kMoveShot = 88, kMoveCharge = 95, kMoveAlertIn = 54, kMoveAlertOut = 56, kMoveFire = 57,
              kMoveShockwave = 58;

// The tests tie their numbers to this table. smallfume's speed of 4 is the launch speed the tap
// test expects, and animtable_noranged has neither attack moves nor a default set, so an attack
// asked of it finds no animation and has to end by itself.
const char kRangedTable[] = R"(<descriptors>
  <animtable name="animtable_ranged">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="fall" anim="body_run"/>
    <set move="meleeattack1" anim="body_hit"/>
    <set move="rangedattack_charge" anim="body_over"/>
    <set move="airattack" anim="body_hit"/>
    <set move="fire" anim="body_hit"/>
    <set move="shockwaveattack" anim="body_over"/>
    <set move="alertin" anim="body_hit"/>
    <set move="alert" anim="body_alert"/>
    <set move="alertout" anim="body_over"/>
  </animtable>
  <animtable name="animtable_noranged">
    <set move="idle" anim="body_idle"/>
  </animtable>
  <seekerfume name="smallfume"><rangedattack speed="4" isnolockon="true"/></seekerfume>
</descriptors>)";

// Fixture shared by the tests below. It owns a private copy of the person description with short
// charge times, hands out persons from the pool, and lets a test feed animation notes to one
// update by hand instead of waiting for an animation to reach them.
class PersonRangedTest : public PersonFixture {
 protected:
  // The base fixture comes first because the descriptor and world calls below rely on what it sets
  // up. A fatal assertion there returns only from the base SetUp, so its failure has to be checked
  // before going on.
  void SetUp() override {
    PersonFixture::SetUp();
    if (HasFatalFailure()) return;
    SeekerFumeDesc_Register();
    SeekerFumeMgr::Create();
    // sizeof counts the literal's terminating zero, so one is taken off to pass just the XML text.
    // Fixup comes after the table is added and before the first lookup.
    DescMgr::AddXML(kRangedTable, (int)sizeof kRangedTable - 1, 5);
    DescMgr::Fixup();
    // A copy, so the values below change this fixture's persons and leave the registered "zoned"
    // description as it was.
    mDesc = *Desc("zoned");
    mDesc.rangedattackSmallray = Str_Crc32("smallfume");
    // At 60 Hz these are 6, 12 and 18 frames. Even added end to end they make 36, which fits the
    // 40-frame and 60-frame limits of the loops that wait for the full charge.
    mDesc.rangedattackChargetime1 = 0.1f;
    mDesc.rangedattackChargetime2 = 0.2f;
    mDesc.rangedattackChargetime3 = 0.3f;
    // Compared with mRangedRefireTime when a running attack is started again. The limit is
    // inclusive: 0.2 is refused and 0.25 accepted.
    mDesc.rangedattackRefirerate = 0.25f;
    mDesc.trailNonattackmultiplier = 0.95f;
    mDesc.meleeSize = 0.4f;
    AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});  // the floor's top at y = 0
    // The tests count fumes and compare whole message lists, so both have to start out empty.
    SeekerFumeMgr::Flush();
    Log().clear();
    // Called for the side effect of making the names known: the log can then show a message as
    // text. The two step messages are entered straight into the table under their hashes, because
    // the tests compare against "step2" and "step3".
    Name("start");
    Name("stop");
    Names()[0x03557B00] = "step2";
    Names()[0x74524B96] = "step3";
  }
  void TearDown() override {
    SeekerFumeMgr::Destroy();
    PersonFixture::TearDown();
  }
  // The player's person facing +z with a body and its charge effect.
  PersonSim* Person(V_t at = {0, 0, 0}, const char* body = "personbody", const char* table = "animtable_ranged") {
    // Slots are handed out in turn, and one still in use is destroyed before it is reused. A
    // pointer from an earlier call therefore stays good only until kPersons further calls have
    // been made, which matters in the tests that loop over many cases.
    PersonSim* p = &mPersons[mNext++ % kPersons];
    if (p->mActive) p->Destroy();
    p->Create(&at, kHalfPi, &mDesc, Char(body), (int)Str_Crc32(table), 0, 0, nullptr, -1, 1, 0, 1, nullptr, nullptr,
              0);
    p->Loaded();
    return p;
  }
  static const CharacterDesc* Char(const char* name) {
    return static_cast<const CharacterDesc*>(DescMgr::FindName(name, (int)kCharacterDescType));
  }
  // The messages sent to one container, in order, with the prefix cut off. ".A.msg" and the space
  // after it make 7 characters, so "charge.A.msg stop" is cut at 6 + 7 = 13 and leaves "stop".
  // Matching at position 0 keeps out a container whose name merely ends in the same letters.
  static std::vector<std::string> Messages(const std::string& who) {
    std::vector<std::string> out;
    for (const std::string& l : Log())
      if (l.rfind(who + ".A.msg", 0) == 0) out.push_back(l.substr(who.size() + 7));
    return out;
  }
  // Frames until the upper-body animation asked for has started.
  static void UntilPlaying(PersonSim* p) {
    // Gives up after 30 frames rather than hanging. The assertion below leaves only this helper,
    // not the calling test, and the sub-state may have ended meanwhile, so callers assert the
    // sub-state themselves afterwards.
    for (int i = 0; i < 30 && p->mSubStateAnimPending; ++i) Frames(p, 1);
    ASSERT_EQ(p->mSubStateAnimPending, 0);
  }
  // One frame of the ranged attack with these upper-body notes.
  static void Shoot(PersonSim* p, int notes) {
    // The notes are written just before a direct call of the update, with no whole frame in
    // between, so the attack sees exactly these bits.
    p->mpCharacter->GetMasker()->mNotesB = notes;
    p->UpdateRangedAttack(kStep);
  }
  static V_t Centre(hkAabbPhantom* box) {
    const hkAabb& a = box->getAabb();
    return {(a.m_min.x + a.m_max.x) / 2, (a.m_min.y + a.m_max.y) / 2, (a.m_min.z + a.m_max.z) / 2};
  }
  // Half the extent along x alone, which is enough for the tests since they compare it with the
  // single size meleeSize.
  static float Half(hkAabbPhantom* box) { return (box->getAabb().m_max.x - box->getAabb().m_min.x) / 2; }

  PersonSimDesc mDesc;
  int mNext = 0;
};

TEST_F(PersonRangedTest, ATapFiresOneFumeAtTheShotNoteAndEndsWhenTheShotHasPlayed) {
  PersonSim* p = Person({1, 0, 2});
  TrailComponent trail;
  trail.Init();
  p->mpWeaponTrail = &trail;
  p->mpRangedContainer = ContainerTest::Make("quiet", "charge");
  ASSERT_EQ(p->DoRangedAttack(), 1);
  EXPECT_EQ(p->mRangedCharging, 1);
  // Starting the attack raises the trail to full strength; once the attack is over it is expected
  // back at trailNonattackmultiplier, 0.95.
  EXPECT_EQ(trail.mMultiplier, 1.0f);
  // Pressed and released at once: the shot still plays.
  p->mRangedReleased = 1;
  Frames(p, 1);
  EXPECT_EQ(p->mSubState, PSS_RANGEDATTACK);
  EXPECT_EQ(p->mRangedStage, 4);
  UntilPlaying(p);
  ASSERT_EQ(p->mSubState, PSS_RANGEDATTACK);
  EXPECT_GT(p->mSubStateTimer, 0.1f);
  EXPECT_EQ(SeekerFumeMgr::Count(), 0);

  // The note fires one fume from the person (no weapon) along its facing.
  Shoot(p, 0x2000);
  ASSERT_EQ(SeekerFumeMgr::Count(), 1);
  const SeekerFume* f = SeekerFumeMgr::Get(0);
  EXPECT_EQ(f->mpDesc, DescMgr::FindName("smallfume", kSeekerFumeDescType));
  EXPECT_EQ(f->mpOwner, p);
  EXPECT_NEAR(f->mMtx.m[12], p->mMtx.m[12], 1e-5f);
  EXPECT_NEAR(f->mMtx.m[14], p->mMtx.m[14], 1e-5f);
  EXPECT_NEAR(f->mVel.z, 4.0f, 1e-5f);  // launched along the facing at its speed
  Shoot(p, 0);
  EXPECT_EQ(SeekerFumeMgr::Count(), 1);
  EXPECT_EQ(p->mSubState, PSS_RANGEDATTACK);  // the shot has not played yet

  // Less than one step of 1/60 s, about 0.0167, so the next update runs the timer out.
  p->mSubStateTimer = 0.01f;
  Shoot(p, 0);
  EXPECT_EQ(p->mSubState, PSS_NONE);
  EXPECT_EQ(p->mRangedCharging, 0);
  EXPECT_EQ(p->mRangedReleased, 0);
  // Ending leaves the refire time at the full rate, which is why the press further down does not
  // have to wait.
  EXPECT_FLOAT_EQ(p->mRangedRefireTime, 0.25f);
  EXPECT_NEAR(trail.mMultiplier, 0.95f, 1e-6f);
  EXPECT_EQ(SeekerFumeMgr::Count(), 1);
  // The end of the attack sends "stop" even when the charge effect was not started.
  EXPECT_EQ(Messages("charge"), (std::vector<std::string>{"stop"}));  // never started
  // A new press is taken at once.
  EXPECT_EQ(p->DoRangedAttack(), 1);
  // The trail is a local of this test while the person lives on until TearDown, so the pointer is
  // dropped before the trail goes out of scope.
  p->mpWeaponTrail = nullptr;
}

TEST_F(PersonRangedTest, AFullChargeReleasedOnTheGroundBecomesTheShockwaveWithTheFinalRay) {
  containertest::Rom ray("finalray", "quiet", {0, 0, 0});
  ASSERT_NE(ray.Make(), nullptr);
  // Set before Person() so that the description is complete when the person is created from it.
  mDesc.rangedattackFinalray = Name("finalray");
  PersonSim* p = Person();
  Frames(p, 3);
  p->mpRangedContainer = ContainerTest::Make("quiet", "charge");
  // A weapon in the right hand: the muzzle is 0.35 along its second axis.
  p->mpWeaponContainer = ContainerTest::Make("quiet", "gun");
  ASSERT_EQ(p->DoRangedAttack(), 1);
  std::vector<int> stages;
  // Stages are noted only when they change, so the list gives their order regardless of how many
  // frames each one lasts. Stage 4 comes before the three charge steps.
  for (int i = 0; i < 60 && p->mRangedStage != 3; ++i) {
    Frames(p, 1);
    if (stages.empty() || stages.back() != p->mRangedStage) stages.push_back(p->mRangedStage);
  }
  EXPECT_EQ(stages, (std::vector<int>{4, 1, 2, 3}));
  EXPECT_EQ(Messages("charge"), (std::vector<std::string>{"start", "step2", "step3"}));
  EXPECT_EQ(p->mRangedMove, kMoveCharge);
  const Mtx_t* at = p->mpRangedContainer->GetLocalMtx();
  const Mtx_t& w = *p->mpWeaponContainer->GetWorldMtx();
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(at->m[12 + k], w.m[12 + k] + 0.35f * w.m[4 + k], 1e-5f) << k;  // the effect follows the muzzle
    EXPECT_NEAR(at->m[8 + k], p->mMtx.m[8 + k], 1e-5f) << k;                 // turned as the person
  }
  // Guards the comparison above: with the weapon left at the origin, the muzzle check could pass
  // without showing that the weapon follows the hand.
  EXPECT_GT(w.m[13], 0.5f);  // at the hand
  // Held on: the charge stays.
  Frames(p, 20);
  EXPECT_EQ(p->mSubState, PSS_RANGEDATTACK);
  EXPECT_EQ(p->mRangedStage, 3);

  p->mRangedReleased = 1;
  for (int i = 0; i < 30 && p->mState != PersonSim::kStateShockwaveAttack; ++i) Frames(p, 1);
  ASSERT_EQ(p->mState, PersonSim::kStateShockwaveAttack);
  EXPECT_EQ(p->mSubState, PSS_NONE);
  EXPECT_EQ(Messages("charge"), (std::vector<std::string>{"start", "step2", "step3", "stop"}));
  ASSERT_NE(p->mpAttackEffect, nullptr);
  // Release creates the ray's container but does not start it; that is left to the note during the
  // shockwave's sub-state 102.
  EXPECT_EQ(Messages("finalray"), (std::vector<std::string>{}));  // not yet started
  // The shockwave's note starts the ray at the person (this body has no fist marker).
  for (int i = 0; i < 30 && p->mShockwaveSubState != 102; ++i) Frames(p, 1);
  ASSERT_EQ(p->mShockwaveSubState, 102);
  p->mpCharacter->GetMasker()->mNotesA = 0x2000;
  StateStep(p);
  EXPECT_EQ(Messages("finalray"), (std::vector<std::string>{"start"}));
  EXPECT_NEAR(p->mpAttackEffect->GetLocalMtx()->m[14], p->mMtx.m[14], 1e-5f);
  EXPECT_TRUE(p->mpAttackEffect->GetFlags() & ComponentContainer::kMovable);
  // The ray's container is marked for deletion and its person destroyed here, while the local ray
  // description still exists.
  p->mpAttackEffect->SetFlags(ComponentContainer::kDeleteWhenUnlocked);
  p->Destroy();
}

TEST_F(PersonRangedTest, AFullChargeReleasedInTheAirWaitsForTheGround) {
  PersonSim* p = Person({0, 4, 0});
  p->mpRangedContainer = ContainerTest::Make("quiet", "charge");
  ASSERT_EQ(p->DoRangedAttack(), 1);
  for (int i = 0; i < 40 && p->mRangedStage != 3; ++i) Frames(p, 1);
  ASSERT_EQ(p->mRangedStage, 3);
  // A precondition of the test: the charge has to be full before the fall from 4 m ends, or the
  // wait for the ground would not be exercised.
  ASSERT_TRUE(p->mpLocoMotion->IsInAir(0.0f, 0.25f));
  p->mRangedReleased = 1;
  int airFrames = 0;
  for (int i = 0; i < 120 && p->mState != PersonSim::kStateShockwaveAttack; ++i) {
    // Looked at before the frame is run, because the landing and the change to the shockwave can
    // both happen inside Frames.
    if (p->mpLocoMotion->IsInAir(0.0f, 0.25f)) {
      ++airFrames;
      EXPECT_EQ(p->mSubState, PSS_RANGEDATTACK);
      EXPECT_EQ(p->mRangedStage, 3);
    }
    Frames(p, 1);
  }
  // Without this the loop could pass having checked no airborne frame at all.
  EXPECT_GT(airFrames, 5);
  EXPECT_EQ(p->mState, PersonSim::kStateShockwaveAttack);
  EXPECT_EQ(Messages("charge").back(), "stop");
}

TEST_F(PersonRangedTest, ShotsAreRefusedInOtherStatesBusyUpperBodiesAndWithoutTheChargeEffect) {
  struct Case {
    int state;
    int subState;
    bool effect;
    int answer;
    int stateAfter;
  };
  const Case cases[] = {
      {PersonSim::kStateIdle, PSS_NONE, true, 1, PersonSim::kStateIdle},
      {PersonSim::kStateRun, PSS_NONE, true, 1, PersonSim::kStateRun},
      {PersonSim::kStateAir, PSS_NONE, true, 1, PersonSim::kStateAir},
      {PersonSim::kStateJump, PSS_NONE, true, 1, PersonSim::kStateJump},
      {PersonSim::kStateLand, PSS_NONE, true, 1, PersonSim::kStateLand},
      {PersonSim::kStateUserAnim, PSS_NONE, true, 1, PersonSim::kStateIdle},
      {PersonSim::kStateUserAnim, PSS_NONE, false, 0, PersonSim::kStateUserAnim},  // nothing changes
      {PersonSim::kStateUserAnim, PSS_MAGIC, true, 0, PersonSim::kStateUserAnim},
      {PersonSim::kStateIdle, PSS_MELEE, true, 0, PersonSim::kStateIdle},
      {PersonSim::kStateIdle, PSS_HIT, true, 0, PersonSim::kStateIdle},
      {PersonSim::kStateCrouch, PSS_NONE, true, 0, PersonSim::kStateCrouch},
      {PersonSim::kStateMelee, PSS_NONE, true, 0, PersonSim::kStateMelee},
      {PersonSim::kStateDead, PSS_NONE, true, 0, PersonSim::kStateDead},
  };
  // One effect serves all the cases, so each person has to give it up before the next one takes
  // it.
  ComponentContainer* effect = ContainerTest::Make("quiet", "charge");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " sub-state " << c.subState);
    PersonSim* p = Person();
    p->mState = c.state;
    p->mSubState = c.subState;
    p->mpRangedContainer = c.effect ? effect : nullptr;
    EXPECT_EQ(p->DoRangedAttack(), c.answer);
    EXPECT_EQ(p->mState, c.stateAfter);
    // A refusal must leave the sub-state alone; an accepted shot replaces it. The user animation
    // is given up for idle only when the shot is accepted, as its three rows show.
    EXPECT_EQ(p->mSubState, c.answer ? PSS_RANGEDATTACK : c.subState);
    EXPECT_EQ(p->mRangedCharging, c.answer);
    // Reset by hand rather than through CancelRangedAttack, which would send "stop" and upset the
    // exact message list checked at the end of the test.
    p->mState = PersonSim::kStateIdle;
    p->mSubState = PSS_NONE;
    p->mpRangedContainer = nullptr;
  }

  // A running attack starts again only once released and past the refire rate.
  PersonSim* p = Person();
  p->mpRangedContainer = effect;
  ASSERT_EQ(p->DoRangedAttack(), 1);
  p->mRangedStage = 2;
  // Well past the 0.25 s rate, so the refusal can only come from the attack not having been
  // released.
  p->mRangedRefireTime = 1.0f;
  EXPECT_EQ(p->DoRangedAttack(), 0);  // held
  p->mRangedReleased = 1;
  p->mRangedRefireTime = 0.2f;
  EXPECT_EQ(p->DoRangedAttack(), 0);  // too soon
  EXPECT_EQ(p->mRangedStage, 2);
  p->mRangedRefireTime = 0.25f;
  EXPECT_EQ(p->DoRangedAttack(), 1);
  EXPECT_EQ(p->mRangedStage, 0);
  EXPECT_EQ(p->mRangedReleased, 0);
  EXPECT_EQ(p->mRangedRefireTime, 0.0f);
  // Restarting first ends the running attack, hence one "stop"; cancelling afterwards adds the
  // second.
  EXPECT_EQ(Messages("charge"), (std::vector<std::string>{"stop"}));  // the old one ended
  p->CancelRangedAttack();
  EXPECT_EQ(p->mSubState, PSS_NONE);
  EXPECT_EQ(Messages("charge"), (std::vector<std::string>{"stop", "stop"}));
  p->CancelRangedAttack();  // nothing running: nothing sent
  EXPECT_EQ(Messages("charge").size(), 2u);
}

TEST_F(PersonRangedTest, ABodyWithoutTheShotEndsTheAttackInsteadOfWaitingForIt) {
  PersonSim* p = Person({0, 0, 0}, "personbody", "animtable_noranged");
  p->mpRangedContainer = ContainerTest::Make("quiet", "charge");
  ASSERT_EQ(p->DoRangedAttack(), 1);
  p->mRangedReleased = 1;
  Frames(p, 3);
  EXPECT_EQ(p->mSubState, PSS_NONE);
  // The request for the animation has to be withdrawn as well, or the ended attack would leave the
  // upper body waiting for it.
  EXPECT_EQ(p->mSubStateAnimPending, 0);
  EXPECT_EQ(p->DoRangedAttack(), 1);
}

TEST_F(PersonRangedTest, TheAirAttacksBoxOpensAndClosesOnItsNoteAtTheWeaponOrTheFist) {
  for (const bool armed : {false, true}) {
    SCOPED_TRACE(armed ? "weapon" : "fist");
    PersonSim* p = Person({0, 0, 0});
    Frames(p, 2);
    // The rows are the axes and then the position, (1, 1.5, 0.5). With the second axis along +z,
    // an offset of 0.6 puts the hitting point at z = 0.5 + 0.6 = 1.1 and leaves x at 1.
    const Mtx_t w = {{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 1, 1.5f, 0.5f, 1}};  // second axis along +z
    auto hold = [p, &w] {
      p->mpWeaponContainer->SetLocalMtx(&w);
      p->mpWeaponContainer->UpdateCompMtx();
    };
    if (armed) {
      p->mpWeaponContainer = ContainerTest::Make("quiet", "sword");
      p->mWeaponOffset = 0.6f;
    }
    // The air state is what makes DoMeleeAttack choose the air attack. It is set back to idle
    // below, before whole frames are run, and the sub-state has to carry on without it.
    p->mState = PersonSim::kStateAir;
    ASSERT_EQ(p->DoMeleeAttack(0), 1);
    ASSERT_EQ(p->mSubState, PSS_AIRATTACK);
    // The update is called directly here, outside Frames, so the person's own step time is set by
    // hand.
    p->mDt = kStep;
    p->UpdateAirAttack(kStep);
    EXPECT_EQ(p->mAirAttackStage, 100);
    p->mState = PersonSim::kStateIdle;
    UntilPlaying(p);
    ASSERT_EQ(p->mSubState, PSS_AIRATTACK);
    EXPECT_EQ(p->mpAttackPhantom, nullptr);
    // Placed only after the whole frames are done, since those move the weapon to the hand. The
    // direct updates that follow leave it where it is put.
    if (armed) hold();
    // Set in both passes to tell them apart: opening the box at the fist clears the flag, opening
    // it at the weapon keeps it.
    p->SetFlag(PSF_HEADATTACK);
    auto swing = [p](int notesMain, int notesMask) {
      p->mpCharacter->GetMasker()->mNotesA = notesMain;
      p->mpCharacter->GetMasker()->mNotesB = notesMask;
      p->UpdateAirAttack(kStep);
    };
    // The other limb's note does nothing.
    swing(armed ? 0x4000 : 0, armed ? 0 : 0x2000);
    EXPECT_EQ(p->mpAttackPhantom, nullptr);
    swing(armed ? 0x2000 : 0, armed ? 0 : 0x4000);
    ASSERT_NE(p->mpAttackPhantom, nullptr);
    EXPECT_EQ(p->mpAttackListener->mAttackKind, (u32)ATTACK_MELEE);
    EXPECT_EQ(p->mAirAttackHitOpen, 1);
    V_t fist;
    // Read before the person is moved, so the later check can expect the fist's box at fist.x + 2.
    ASSERT_TRUE(p->MarkerPosition(0x28, &fist));
    if (armed) {
      // Made as a point at the weapon, it takes its size at the hitting point at once.
      EXPECT_NEAR(Half(p->mpAttackPhantom), 0.4f, 1e-5f);
      EXPECT_NEAR(Centre(p->mpAttackPhantom).z, 0.5f + 0.6f, 1e-5f);
      EXPECT_NEAR(Centre(p->mpAttackPhantom).x, 1.0f, 1e-5f);
      EXPECT_TRUE(p->Is(PSF_HEADATTACK));
    } else {
      EXPECT_NEAR(Half(p->mpAttackPhantom), 0.4f, 1e-5f);
      EXPECT_NEAR(Centre(p->mpAttackPhantom).x, fist.x, 1e-5f);
      EXPECT_NEAR(Centre(p->mpAttackPhantom).z, fist.z, 1e-5f);
      EXPECT_FALSE(p->Is(PSF_HEADATTACK));
    }
    // Open, the box follows the weapon's hitting point or the fist.
    p->mPos = {2, 0, 0};
    // mPos alone does not move the fist; the matrix has to be rebuilt from it. The weapon keeps
    // the matrix it was given, so its box stays at x = 1 and shows only the new offset, z = 0.5 +
    // 0.9 = 1.4.
    p->CalcPlayerMtx();
    p->mWeaponOffset = 0.9f;
    swing(0, 0);
    EXPECT_NEAR(Half(p->mpAttackPhantom), 0.4f, 1e-5f);
    EXPECT_NEAR(Centre(p->mpAttackPhantom).z, armed ? 0.5f + 0.9f : fist.z, 1e-5f);
    EXPECT_NEAR(Centre(p->mpAttackPhantom).x, armed ? 1.0f : fist.x + 2.0f, 1e-4f);
    // The same note works as a switch: it closes an open box and, on the next swing, opens a new
    // one.
    swing(armed ? 0x2000 : 0, armed ? 0 : 0x4000);
    EXPECT_EQ(p->mpAttackPhantom, nullptr);
    EXPECT_EQ(p->mAirAttackHitOpen, 0);
    swing(armed ? 0x2000 : 0, armed ? 0 : 0x4000);
    EXPECT_NE(p->mpAttackPhantom, nullptr);
    // The animation played: the sub-state ends and the box goes.
    p->mSubStateTimer = 0.01f;
    swing(0, 0);
    EXPECT_EQ(p->mSubState, PSS_NONE);
    EXPECT_EQ(p->mpAttackPhantom, nullptr);
  }
}

// ---- Fire, shockwave, alert and jump attack ---------------------------------------------------

TEST_F(PersonRangedTest, FireAndJumpAttackPlayTheirAnimationAndReturnToIdle) {
  PersonSim* p = Person();
  Frames(p, 2);
  const V_t target = {0, 0, 5};
  EXPECT_EQ(p->DoFire(nullptr), 0);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  p->mState = PersonSim::kStateDead;
  EXPECT_EQ(p->DoFire(&target), 0);
  p->mState = PersonSim::kStateIdle;
  struct Case {
    int state;
    int move;
    const char* table;
    int minFrames, maxFrames;  // in the state
  };
  // Half a second is 30 frames, with 5 allowed either way for starting and ending.
  const Case cases[] = {
      {PersonSim::kStateFire, kMoveFire, "animtable_ranged", 25, 35},  // half-second animations
      {PersonSim::kStateJumpAttack, kMoveShockwave, "animtable_ranged", 25, 35},
      {PersonSim::kStateFire, kMoveFire, "animtable_noranged", 1, 2},        // the body lacks it: over at once
      {PersonSim::kStateJumpAttack, kMoveShockwave, "animtable_noranged", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " " << c.table);
    PersonSim* q = Person({0, 0, 0}, "personbody", c.table);
    Frames(q, 2);
    if (c.state == PersonSim::kStateFire) {
      EXPECT_EQ(q->DoFire(&target), 1);
    } else {
      q->ChangeStateNow(c.state);
    }
    ASSERT_EQ(q->mState, c.state);
    int frames = 0;
    while (frames < 200 && q->mState == c.state) {
      Frames(q, 1);
      // The move is checked after the first frame, once the state has run. It is expected even
      // with animtable_noranged, where the state ends without anything to play.
      if (++frames == 1) {
        EXPECT_EQ(q->mMove, c.move);
      }
    }
    EXPECT_EQ(q->mState, PersonSim::kStateIdle);
    EXPECT_GE(frames, c.minFrames);
    EXPECT_LE(frames, c.maxFrames);
  }
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
}

TEST_F(PersonRangedTest, TheShockwaveIsRefusedInTheAirAndItsEffectStartsAtTheFistOnEveryNote) {
  // The shockwave attack, the alert and the jump attack are taken standing only.
  const struct {
    // Pointers to members let the three actions share one set of refusals and acceptances.
    int (PersonSim::*action)();
    int state;
  } actions[] = {{&PersonSim::DoShockwaveAttack, PersonSim::kStateShockwaveAttack},
                 {&PersonSim::DoAlert, PersonSim::kStateAlert},
                 {&PersonSim::DoJumpAttack, PersonSim::kStateJumpAttack}};
  const int refused[] = {PersonSim::kStateAir,   PersonSim::kStateJump,     PersonSim::kStateDead,
                         PersonSim::kStateSwing, PersonSim::kStateWallJump, PersonSim::kStateAirStomp};
  for (const auto& a : actions) {
    SCOPED_TRACE(a.state);
    for (int state : refused) {
      PersonSim* p = Person();
      p->mState = state;
      EXPECT_EQ((p->*a.action)(), 0) << state;
      EXPECT_EQ(p->mState, state);
      p->mState = PersonSim::kStateIdle;
    }
    for (int state : {PersonSim::kStateIdle, PersonSim::kStateRun, PersonSim::kStateCrouch}) {
      PersonSim* p = Person();
      Frames(p, 1);
      p->mState = state;
      EXPECT_EQ((p->*a.action)(), 1) << state;
      EXPECT_EQ(p->mState, a.state);
    }
  }

  // With a fist marker (the far level of "lodperson") and without one.
  for (const bool fist : {true, false}) {
    SCOPED_TRACE(fist ? "marker" : "person");
    PersonSim* p = Person({1, 0, fist ? 35.0f : 0.0f}, fist ? "lodperson" : "personbody");
    Frames(p, 2);
    ComponentContainer* effect = ContainerTest::Make("quiet", "wave");
    p->mpAttackEffect = effect;
    // A leftover fall speed, to show that starting the shockwave resets it to 0.
    p->mMinFallSpeed = -3.0f;
    ASSERT_EQ(p->DoShockwaveAttack(), 1);
    for (int i = 0; i < 30 && p->mShockwaveSubState != 102; ++i) Frames(p, 1);
    ASSERT_EQ(p->mShockwaveSubState, 102);
    EXPECT_EQ(p->mMinFallSpeed, 0.0f);
    EXPECT_EQ(p->mMove, kMoveShockwave);
    auto step = [p](int notes) {
      p->mpCharacter->GetMasker()->mNotesA = notes;
      StateStep(p);
    };
    step(0);
    EXPECT_EQ(Messages("wave"), (std::vector<std::string>{}));
    // Two notes in two steps give two starts: the effect is restarted by a note, not limited to
    // one per attack.
    step(0x2000);
    step(0x2000);
    EXPECT_EQ(Messages("wave"), (std::vector<std::string>{"start", "start"}));
    const Mtx_t* at = effect->GetLocalMtx();
    if (fist) {
      ASSERT_NE(p->GetMarkerMtx(0x29), nullptr);
      Mtx_t world;
      // The marker's matrix is relative to the person, so it is multiplied by the person's matrix
      // to compare positions in the world. With the marker only the position is taken over;
      // without it the effect gets the person's whole matrix.
      Anim_MtxMul(&world, p->GetMarkerMtx(0x29), &p->mMtx);
      EXPECT_NEAR(at->m[12], world.m[12], 1e-5f);
      EXPECT_NEAR(at->m[13], world.m[13], 1e-5f);
      EXPECT_NEAR(at->m[14], world.m[14], 1e-5f);
      EXPECT_NEAR(at->m[0], 1.0f, 1e-5f);  // the effect keeps its own turn
    } else {
      for (int k = 0; k < 16; ++k) EXPECT_NEAR(at->m[k], p->mMtx.m[k], 1e-5f) << k;
    }
    EXPECT_TRUE(effect->GetFlags() & ComponentContainer::kMovable);
    // Running the timer out takes two steps to finish: the first moves to sub-state 103, the
    // second asks for idle.
    p->mShockwaveTimer = 0.0f;
    step(0);
    EXPECT_EQ(p->mShockwaveSubState, 103);
    step(0);
    EXPECT_EQ(p->mRequestedState, PersonSim::kStateIdle);
    // Both passes name their effect "wave", so the second would otherwise also count the first
    // one's messages.
    Log().clear();
  }
}

TEST_F(PersonRangedTest, TheAlertSwitchesTheFaceOffAndLoopsUntilAskedToEnd) {
  PersonSim* p = Person();
  Frames(p, 2);
  const char* names[4] = {"body", "eyecentre", "eyeleft", "eyeright"};
  for (int i = 0; i < 4; ++i) p->maEffectContainers[i] = ContainerTest::Make("quiet", names[i]);
  // Turns the messages into one sign each: the third letter tells "start" (+) from "stop" (-). Two
  // frames that switch the body off read "body:--", and a container that got nothing keeps an
  // empty entry.
  auto seen = [&] {
    std::string s;
    for (const char* n : names) {
      s += std::string(n) + ":";
      for (const std::string& m : Messages(n)) s += m[1] == 't' && m[2] == 'a' ? "+" : "-";
      s += " ";
    }
    return s;
  };
  EXPECT_EQ(p->EndAlert(), 0);  // not on alert: nothing to end
  EXPECT_EQ(p->mAlertEnd, 0);
  ASSERT_EQ(p->DoAlert(), 1);
  Frames(p, 1);
  EXPECT_EQ(p->mMove, kMoveAlertIn);
  for (int i = 0; i < 30 && p->mAlertSubState != 2; ++i) Frames(p, 1);
  ASSERT_EQ(p->mAlertSubState, 2);
  Log().clear();
  Frames(p, 2);  // body and eye centre off every frame
  EXPECT_EQ(seen(), "body:-- eyecentre:-- eyeleft: eyeright: ");
  Log().clear();
  // When the timer runs out the two eyes are switched off along with the body and eye centre, and
  // the loop begins at sub-state 100.
  p->mAlertTimer = 0.0f;
  Frames(p, 1);
  EXPECT_EQ(seen(), "body:- eyecentre:- eyeleft:- eyeright:- ");
  EXPECT_EQ(p->mAlertSubState, 100);
  // The loop runs on until the end is asked for.
  Frames(p, 200);
  EXPECT_EQ(p->mState, PersonSim::kStateAlert);
  EXPECT_EQ(p->mAlertSubState, 102);
  // EndAlert only records the wish; the out animation is seen after the next frames.
  EXPECT_EQ(p->EndAlert(), 1);
  Frames(p, 2);
  EXPECT_EQ(p->mMove, kMoveAlertOut);
  for (int i = 0; i < 30 && p->mAlertSubState != 202; ++i) Frames(p, 1);
  ASSERT_EQ(p->mAlertSubState, 202);
  Log().clear();
  Frames(p, 1);
  EXPECT_EQ(seen(), "body:+ eyecentre: eyeleft:+ eyeright:+ ");
  Log().clear();
  // On the way out the eye centre is the last to return: it is switched on when the timer runs
  // out, in the same frame that goes back to idle.
  p->mAlertTimer = 0.0f;
  Frames(p, 1);
  EXPECT_EQ(seen(), "body:+ eyecentre:+ eyeleft:+ eyeright:+ ");
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
}

}  // namespace
