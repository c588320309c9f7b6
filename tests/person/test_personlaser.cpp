// Laser and fume hits by the person's state: damage, rumble, the fumes' script callback
// and the hit reaction (whole body, or upper body for persons whose hit is a sub-state);
// the laser-hit state ending on the ground or in the air.
#include <gtest/gtest.h>

#include <vector>

#include "anim/character.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "tests/person/personfixture.h"
#include "tools/ddfwriter.h"

namespace {

using namespace persontest;

constexpr float kHalfPi = 1.5707963f;
constexpr int kMoveHitLaser = 80, kMoveHitMelee = 81;
constexpr int kMaskGroup = 77;

// Both hit moves play the same animation, so the tests tell a laser hit from a melee one by the
// move number, not by what the body shows.
const char kLaserTable[] = R"(<descriptors>
  <animtable name="animtable_laser">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="fall" anim="body_run"/>
    <set move="hitlaser" anim="body_hit"/>
    <set move="hitmelee" anim="body_hit"/>
  </animtable>
</descriptors>)";

const char kMask[] = R"(<descriptors>
  <characterblendmask name="hitmask"><mask bone="spine" value="1"/></characterblendmask>
</descriptors>)";

// The script callback is a native without captures, so it leaves its results in these function
// statics. They outlive a test and have to be reset before each count.
int& Calls() {
  static int n = 0;
  return n;
}
PersonSim*& CalledWith() {
  static PersonSim* p = nullptr;
  return p;
}

class PersonLaserTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    // A fatal failure in the base set-up only returns from that function, so it is checked here
    // before the descriptors are used.
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kLaserTable, (int)sizeof kLaserTable - 1, 5);
    DescMgr::Fixup();
    AddHitMask();
    // A copy, so that the changes below stay out of the loaded descriptor. Persons are created
    // with a pointer to it, hence a member of the fixture and not a local.
    mDesc = *Desc("zoned");  // "damagefactor" 2
    mDesc.healthHurtbyfumes = 1;
    mDesc.rumbleLength = 0.3f;
    mDesc.rumbleForce = 0.7f;
    // Centre at -0.5 with a half height of 0.5 puts the top of the floor at y = 0, where persons
    // stand by default.
    AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});
    Calls() = 0;
    CalledWith() = nullptr;
  }
  // The upper-body hit's blend mask is looked up by a name CRC that no text of ours
  // gives: a mask is written compiled and loaded back under that CRC.
  static void AddHitMask() {
    // The mask gets a group of its own, so that the writer below puts out this group alone and the
    // flush drops nothing else.
    DescMgr::AddXML(kMask, (int)sizeof kMask - 1, kMaskGroup);
    DescMgr::Fixup();
    std::vector<u8> file;
    ASSERT_EQ(DdfWriter_Write(file, kMaskGroup), 1);
    DescMgr::Flush(kMaskGroup);
    // The name CRC is the big-endian word at byte 4 of the written file. Overwriting it renames
    // the mask, and the lookup at the end proves that the loader took the new name.
    be_store<u32>(file.data() + 4, 0xF114E180);
    ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()), 1);
    DescMgr::Fixup();
    ASSERT_NE(DescMgr::FindID(0xF114E180, (int)kCharacterBlendMaskType), nullptr);
  }
  // Hands out the fixture's persons in turn and destroys the one still active in the slot. A
  // pointer from an earlier call is therefore reused after kPersons more calls.
  PersonSim* Person(const PersonSimDesc* desc, V_t at = {0, 0, 0}) {
    PersonSim* p = &mPersons[mNext++ % kPersons];
    if (p->mActive) p->Destroy();
    p->Create(&at, kHalfPi, desc, Body(), (int)Str_Crc32("animtable_laser"), 0, 0, nullptr, -1, 1, 0, 1, nullptr,
              nullptr, 0);
    p->Loaded();
    return p;
  }
  // Returns the callback with one lock, which the caller has to give back.
  static VM::VMObject* RecordingCB() {
    VM::VMObject* f = DScriptMgr::AddFunction("fumeshit", 1, [](int, int result) {
      ++Calls();
      // The first stack slot holds the call's argument, the script object of the person that was
      // hit. The type CRC is used to get back to the PersonSim.
      CalledWith() = static_cast<PersonSim*>(NomvexObject::GetThis(&VM::mpStack[0], PersonSim::kTypeCrc));
      VM::ReturnNil(result);
    }, nullptr);
    VM::LockObject(f);
    return f;
  }

  PersonSimDesc mDesc;
  int mNext = 0;
};

TEST_F(PersonLaserTest, LasersAndFumesHurtByTheStateTheyFind) {
  enum Hit { kLaser, kFumes };
  struct Case {
    Hit hit;
    int state;
    int stateAfter;
    bool hurt;  // damaged, rumbled after the damage and reacting
  };
  const Case cases[] = {
      {kLaser, PersonSim::kStateIdle, PersonSim::kStateIdle, true},
      {kLaser, PersonSim::kStateRun, PersonSim::kStateRun, true},
      {kLaser, PersonSim::kStateCrouch, PersonSim::kStateCrouch, true},
      {kLaser, PersonSim::kStateJump, PersonSim::kStateIdle, true},  // to idle first, then hurt
      {kLaser, PersonSim::kStateLand, PersonSim::kStateIdle, true},
      {kLaser, PersonSim::kStateUserAnim, PersonSim::kStateIdle, true},
      {kLaser, PersonSim::kStateGrappleTarget, PersonSim::kStateIdle, true},
      {kLaser, PersonSim::kStateAirStomp, PersonSim::kStateIdle, true},
      {kLaser, PersonSim::kStateMelee, PersonSim::kStateMelee, false},
      {kLaser, PersonSim::kStateHit, PersonSim::kStateHit, false},
      {kLaser, PersonSim::kStateGrapple, PersonSim::kStateGrapple, false},  // in neither list
      {kLaser, PersonSim::kStateDead, PersonSim::kStateDead, false},
      {kFumes, PersonSim::kStateIdle, PersonSim::kStateIdle, true},
      {kFumes, PersonSim::kStateConjure, PersonSim::kStateConjure, true},
      {kFumes, PersonSim::kStateChargeRun, PersonSim::kStateChargeRun, true},
      {kFumes, PersonSim::kStateMelee, PersonSim::kStateIdle, true},
      {kFumes, PersonSim::kStateJump, PersonSim::kStateIdle, true},
      {kFumes, PersonSim::kStatePushBox, PersonSim::kStatePushBox, false},
      {kFumes, PersonSim::kStateGrapple, PersonSim::kStateGrapple, false},
      {kFumes, PersonSim::kStateDead, PersonSim::kStateDead, false},
  };
  VM::VMObject* cb = RecordingCB();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.hit == kLaser ? "laser" : "fumes") << " in state " << c.state);
    PersonSim* p = Person(&mDesc);
    RumbleInput input;
    p->mpPlayerInput = &input.input;
    p->mpFumesHitCB = cb;
    // The state is written directly, without entering it, because only the hit's choice by state
    // number is tested. For the same reason it is put back to idle at the end of the case, before
    // the slot is used again.
    p->mState = c.state;
    Calls() = 0;
    if (c.hit == kLaser)
      p->HitByLaser(0.1f);
    else
      p->HitByFumes(0.1f);
    EXPECT_EQ(p->mState, c.stateAfter);
    // The factor 2 turns 0.1 into 0.2, which leaves 0.8 of the full health.
    EXPECT_NEAR(p->mHealth, c.hurt ? 0.8f : 1.0f, 1e-5f);
    // This holds for the unhurt cases too, so only the health shows whether damage was done.
    EXPECT_EQ(p->mLastDamageCause, PersonSim::kCauseDamage);
    // No frame runs after the hit, so the reaction is still just a flag and a move number, and the
    // state is the one the hit itself left.
    EXPECT_EQ(p->Is(PSF_PENDINGHIT), c.hurt);
    if (c.hurt) {
      EXPECT_EQ(p->mHitMove, c.hit == kLaser ? kMoveHitLaser : kMoveHitMelee);
    }
    // The laser rumbles even where it does nothing else; the fumes only where they hurt.
    EXPECT_EQ(input.Rumbled(), c.hit == kLaser || c.hurt);
    if (input.Rumbled()) {
      EXPECT_FLOAT_EQ(input.record.rumbleTime, 0.3f);
    }
    // The callback is queued by the hit. Running the queue inside the loop keeps a call from being
    // counted in the next case.
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(Calls(), c.hit == kFumes && c.hurt ? 1 : 0);
    if (Calls()) {
      EXPECT_EQ(CalledWith(), p);
    }
    // The person outlives this pass, but the input is a local. The callback is only borrowed under
    // the test's single lock, so it must not stay with a person that would release it.
    p->mpFumesHitCB = nullptr;
    p->mpPlayerInput = nullptr;
    p->mState = PersonSim::kStateIdle;
  }

  // Without "hurtbyfumes" the fumes do nothing at all.
  PersonSimDesc immune = mDesc;
  immune.healthHurtbyfumes = 0;
  PersonSim* p = Person(&immune);
  RumbleInput input;
  p->mpPlayerInput = &input.input;
  p->mpFumesHitCB = cb;
  // Fumes that hurt would send a jumping person to idle, so an unchanged state shows that nothing
  // was done.
  p->mState = PersonSim::kStateJump;
  Calls() = 0;
  p->HitByFumes(0.1f);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(p->mState, PersonSim::kStateJump);
  EXPECT_EQ(p->mHealth, 1.0f);
  EXPECT_FALSE(input.Rumbled());
  EXPECT_EQ(Calls(), 0);
  p->mpFumesHitCB = nullptr;
  p->mpPlayerInput = nullptr;
  p->mState = PersonSim::kStateIdle;
  VM::UnlockObject(cb);
}

TEST_F(PersonLaserTest, AnUpperBodyHitPlaysOnlyOverAFreeUpperBody) {
  PersonSimDesc upper = mDesc;
  // With this set the reaction runs as the sub-state PSS_HIT beside the main state, so no pending
  // hit is raised and the person stays idle.
  upper.meleeIshitsubstate = 1;
  struct Case {
    int subState;
    bool laser;
  };
  for (const Case c : {Case{PSS_NONE, true}, Case{PSS_NONE, false}, Case{PSS_MAGIC, true}, Case{PSS_HIT, false}}) {
    SCOPED_TRACE(testing::Message() << "sub-state " << c.subState << (c.laser ? " laser" : " fumes"));
    PersonSim* p = Person(&upper);
    Frames(p, 1);
    p->mSubState = c.subState;
    if (c.laser)
      p->HitByLaser(0.1f);
    else
      p->HitByFumes(0.1f);
    // The damage is done even when the upper body is busy; only the reaction is dropped.
    EXPECT_NEAR(p->mHealth, 0.8f, 1e-5f);
    EXPECT_FALSE(p->Is(PSF_PENDINGHIT));
    EXPECT_EQ(p->mState, PersonSim::kStateIdle);
    if (c.subState != PSS_NONE) {
      EXPECT_EQ(p->mSubState, c.subState);  // busy: nothing plays
      EXPECT_EQ(p->mSubStateAnimPending, 0);
      continue;
    }
    EXPECT_EQ(p->mSubState, PSS_HIT);
    // The sub-state first waits for its animation to start, and only then is its timer expected to
    // run. Both loops are bounded, so a hit that never ends fails the test instead of hanging it.
    for (int i = 0; i < 30 && p->mSubStateAnimPending; ++i) Frames(p, 1);
    EXPECT_EQ(p->mSubStateAnimPending, 0);
    EXPECT_GT(p->mSubStateTimer, 0.0f);
    for (int i = 0; i < 120 && p->mSubState == PSS_HIT; ++i) Frames(p, 1);
    EXPECT_EQ(p->mSubState, PSS_NONE);
  }
}

TEST_F(PersonLaserTest, TheLaserHitStateEndsOnTheGroundInIdleAndInTheAirInTheAirState) {
  for (const float height : {0.0f, 6.0f}) {
    SCOPED_TRACE(testing::Message() << "at height " << height);
    PersonSim* p = Person(&mDesc, {0, height, 0});
    Frames(p, 1);
    p->ChangeStateNow(PersonSim::kStateHitByLaser);
    EXPECT_EQ(p->mMove, kMoveHitLaser);
    // Sub-state 0 means the animation is playing; 1, as checked at the end of this test, means
    // there is nothing left to wait for.
    EXPECT_EQ(p->mHitByLaserSubState, 0);
    int frames = 0;
    while (frames < 200 && p->mState == PersonSim::kStateHitByLaser) {
      Frames(p, 1);
      ++frames;
    }
    EXPECT_EQ(p->mState, height > 0.0f ? PersonSim::kStateAir : PersonSim::kStateIdle);
    EXPECT_GT(frames, 20);  // the animation played out
    EXPECT_LT(frames, 70);
  }
  // A body without the animation leaves in the next update.
  PersonSim* q = Person(&mDesc);
  q->ChangeAnimTable((int)Str_Crc32("animtable_body"));
  Frames(q, 1);
  q->ChangeStateNow(PersonSim::kStateHitByLaser);
  EXPECT_EQ(q->mHitByLaserSubState, 1);
  Frames(q, 1);
  EXPECT_EQ(q->mState, PersonSim::kStateIdle);
}

}  // namespace
