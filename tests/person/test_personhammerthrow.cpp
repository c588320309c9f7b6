// The hammer throw: the grab's refusals, the spin under the stick, the release crossing the
// target yaw and the victim's flight, the thrower leaving early, and the hit on the persons a
// flying thrown person touches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "anim/animmtx.h"
#include "person/personsim.h"
#include "physics/havoklocomotion.h"
#include "person/personsimdesc.h"
#include "objects/components.h"
#include "physics/triggercomponent.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;

constexpr float kTwoPi = 6.2831853f;

class PersonHammerThrowTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    mThrowerDesc = *Desc("zoned");
    mThrowerDesc.hammerThrowMaxSpinVelocity = 1.0f;
    mThrowerDesc.hammerThrowSpinAcceleration = 0.05f;
    mVictimDesc = *Desc("zoned");
    mVictimDesc.hammerThrowHorizSpeed = 70.0f;
    mVictimDesc.hammerThrowVertSpeed = 10.0f;
    AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});
  }
  PersonSim* Person(int slot, const PersonSimDesc* desc, const CharacterDesc* body, V_t at) {
    PersonSim* p = &mPersons[slot];
    if (p->mActive) p->Destroy();
    p->Create(&at, 0.0f, desc, body, (int)Str_Crc32("animtable_body"), 0, 0, nullptr, -1, 1, 0, 0, nullptr,
              nullptr, 0);
    if (body) p->Loaded();
    return p;
  }
  // A thrower holding a victim stunned by an air stomp, spinning (phase 3) at no speed.
  void Grab() {
    mThrower = Person(0, &mThrowerDesc, Body(), {0, 0, 0});
    mVictim = Person(1, &mVictimDesc, Body(), {1, 0, 0});
    mVictim->mState = PersonSim::kStateStunned;
    mVictim->mStunKind = 1;
    ASSERT_EQ(mThrower->DoHammerThrow(mVictim, &mGrabAt), 1);
    EXPECT_EQ(mThrower->IsHammerThrowing(), 1);
    EXPECT_EQ(mVictim->IsHammerThrown(), 1);
    mThrower->mHammerPhase = 3;
    mVictim->mThrownPhase = 2;
  }
  float Max() const { return kTwoPi * mThrowerDesc.hammerThrowMaxSpinVelocity; }

  PersonSimDesc mThrowerDesc, mVictimDesc;
  PersonSim* mThrower = nullptr;
  PersonSim* mVictim = nullptr;
  V_t mGrabAt = {0.5f, 0, 0};
};

TEST_F(PersonHammerThrowTest, OnlyAPersonStunnedByAnAirStompIsGrabbedByAHand) {
  struct Case {
    int state;
    int stunKind;
    bool body;  // the thrower's, with its right hand
    int taken;
  };
  const Case cases[] = {
      {PersonSim::kStateStunned, 1, true, 1},  {PersonSim::kStateStunned, 2, true, 0},
      {PersonSim::kStateStunned, 3, true, 0},  {PersonSim::kStateIdle, 1, true, 0},
      {PersonSim::kStateStunned, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " stun " << c.stunKind << " body " << c.body);
    PersonSim* thrower = Person(0, &mThrowerDesc, c.body ? Body() : nullptr, {0, 0, 0});
    PersonSim* victim = Person(1, &mVictimDesc, Body(), {1, 0, 0});
    victim->mState = c.state;
    victim->mStunKind = c.stunKind;
    EXPECT_EQ(thrower->DoHammerThrow(victim, &mGrabAt), c.taken);
    EXPECT_EQ(thrower->IsHammerThrowing(), c.taken);
    EXPECT_EQ(victim->mState, c.taken ? PersonSim::kStateHammerThrown : c.state);
    thrower->mState = victim->mState = PersonSim::kStateIdle;
  }
}

// A person that an air stomp stuns and that may be hammer-thrown offers the trigger a hand
// grabs it by (the disc's archetype every person carries): on while the stun lasts, at its
// trigger offset ahead of the person as it stands, and off again when the stun ends.
TEST_F(PersonHammerThrowTest, AStompStunOffersTheGrabTriggerAheadOfThePersonUntilTheStunEnds) {
  mVictimDesc.airstompAirstompstunable = 1;
  mVictimDesc.airstompAirstomphammerthrowable = 1;
  mVictimDesc.airstompStunanim = Str_Crc32("body_hit");
  mVictimDesc.airstompStuntime = 0.5f;
  mVictimDesc.hammerThrowTriggerOffset = 1.5f;
  PersonSim* v = Person(1, &mVictimDesc, Body(), {2, 0, 3});
  v->mAngle = 0.0f;  // facing +x
  Frames(v, 2);
  auto* grab = static_cast<TriggerComponent*>(v->mpThrowTriggerContainer->GetComponentByType(TriggerComponent::kType));
  ASSERT_NE(grab, nullptr);
  EXPECT_EQ(grab->mOn, 0);  // nothing to grab while the person stands
  v->AirStompHit(0.0f, 0);
  Frames(v, 1);
  ASSERT_EQ(v->mState, PersonSim::kStateStunned);
  ComponentFactoryMgr::Update(kStep);
  EXPECT_EQ(grab->mOn, 1);
  EXPECT_NEAR(grab->mCentre.x, v->mPos.x + 1.5f, 0.01f);
  EXPECT_NEAR(grab->mCentre.z, v->mPos.z, 0.01f);
  for (int i = 0; i < 120 && v->mState == PersonSim::kStateStunned; ++i) Frames(v, 1);
  EXPECT_NE(v->mState, PersonSim::kStateStunned);
  EXPECT_EQ(grab->mOn, 0);
}

TEST_F(PersonHammerThrowTest, TheStickSpinsUpToTheLimitAndLetGoTheSpinBrakesAndStops) {
  Grab();
  const float step = mThrowerDesc.hammerThrowSpinAcceleration;
  // Released stick: three steps of spin slow by one step a frame, then stop.
  mThrower->mHammerSpinVel = 3 * step;
  std::vector<float> vels;
  for (int i = 0; i < 4; ++i) {
    mThrower->SetHammerThrowAngle(0.0f, 0.0f);
    StateStep(mThrower);
    vels.push_back(mThrower->GetHammerThrowSpinVel());
  }
  EXPECT_NEAR(vels[0], 2 * step, 1e-6f);
  EXPECT_NEAR(vels[1], step, 1e-6f);
  EXPECT_EQ(vels[3], 0.0f);
  // The stick circling one way spins up, never past the limit; the other way, down past 0.
  float angle = 3.0f, top = 0.0f;
  for (int i = 0; i < 400; ++i) {
    angle = angle > 0.2f ? angle - 0.1f : 3.0f;
    mThrower->SetHammerThrowAngle(1.0f, angle);
    StateStep(mThrower);
    top = std::max(top, std::fabs(mThrower->GetHammerThrowSpinVel()));
  }
  EXPECT_LE(top, Max() + 1e-5f);
  EXPECT_NEAR(top, Max(), 1e-5f);
  EXPECT_EQ(mThrower->IsHammerThrowSpinning(), 1);
  EXPECT_NEAR(mVictim->mThrownAnimPos, 1.0f, 1e-5f);
  for (int i = 0; i < 800; ++i) {
    angle = angle < 2.9f ? angle + 0.1f : 0.2f;
    mThrower->SetHammerThrowAngle(1.0f, angle);
    StateStep(mThrower);
    top = std::max(top, std::fabs(mThrower->GetHammerThrowSpinVel()));
  }
  EXPECT_NEAR(mThrower->GetHammerThrowSpinVel(), -Max(), 1e-5f);
  EXPECT_LE(top, Max() + 1e-5f);
  EXPECT_GE(mThrower->mHammerAngle, -3.1415927f);
  EXPECT_LE(mThrower->mHammerAngle, 3.1415927f);
}

TEST_F(PersonHammerThrowTest, TheReleaseWaitsForTheTargetYawAndTheVictimFlies) {
  // No spin: released on the next frame.
  Grab();
  mThrower->ExecuteHammerThrow(1.0f);
  StateStep(mThrower);
  EXPECT_EQ(mThrower->mHammerPhase, 5);

  // Half the top spin, the target just behind: almost a full turn first.
  Grab();
  mThrower->mHammerSpinVel = 0.5f * Max();
  mThrower->SetHammerThrowAngle(1.0f, 1.0f);
  EXPECT_NEAR(mVictim->mThrownAnimPos, 0.5f, 1e-6f);
  const float target = mThrower->mHammerAngle - 0.05f;
  mThrower->ExecuteHammerThrow(target);
  int frames = 0;
  while (mThrower->mHammerPhase == 4 && frames < 1000) {
    StateStep(mThrower);
    ++frames;
  }
  const float turn = (kTwoPi - 0.05f) / (0.5f * Max() * kStep);
  EXPECT_NEAR((float)frames, turn, 1.5f);
  ASSERT_EQ(mThrower->mHammerPhase, 5);
  const V_t before = static_cast<HavokLocoMotion*>(mVictim->mpLocoMotion)->mVelChange;
  StateStep(mThrower);  // the release, asked again until the thrower's animation starts
  StateStep(mThrower);
  EXPECT_EQ(mThrower->mHammerPhase, 5);
  PersonSim::HammerThrowAnimCB(nullptr, mThrower, nullptr);
  StateStep(mThrower);
  EXPECT_EQ(mThrower->mHammerPhase, 6);
  // Pushed off once.
  const V_t pushed = static_cast<HavokLocoMotion*>(mVictim->mpLocoMotion)->mVelChange;
  EXPECT_NEAR(pushed.y - before.y, 5.0f, 1e-5f);
  EXPECT_EQ(mVictim->IsHammerThrownFlying(), 1);
  EXPECT_FLOAT_EQ(mVictim->mThrownAngle, target);
  EXPECT_NEAR(mVictim->mThrownVel.x, 35.0f * std::cos(target), 1e-4f);
  EXPECT_NEAR(mVictim->mThrownVel.y, 5.0f, 1e-5f);
  EXPECT_NEAR(mVictim->mThrownVel.z, 35.0f * std::sin(target), 1e-4f);
  EXPECT_FALSE(mVictim->Is(PSF_ATTACHED));
}

TEST_F(PersonHammerThrowTest, TheVictimHangsOnTheHandDuringTheSwingOnly) {
  mVictimDesc.hammerThrowGrabOffsetX = -0.2f;
  mVictimDesc.hammerThrowGrabOffsetY = 1.0f;
  mVictimDesc.hammerThrowGrabOffsetZ = -2.0f;
  Grab();
  EXPECT_TRUE(mVictim->Is(PSF_ANGLELOCKED));
  EXPECT_EQ(mVictim->mpThrownCarryMtx, &mThrower->mHammerCarryMtx);
  // The carry matrix follows the thrower's right hand.
  mThrower->UpdateContainers(&mThrower->mDrawMtx);
  Mtx_t hand;
  Anim_MtxMul(&hand, mThrower->GetMarkerMtx(0x62), &mThrower->mDrawMtx);
  EXPECT_NEAR(mThrower->mHammerCarryMtx.m[12], hand.m[12], 1e-5f);
  EXPECT_NEAR(mThrower->mHammerCarryMtx.m[13], hand.m[13], 1e-5f);
  // Grabbed: not attached yet; the swing's start attaches it with the grab offset.
  mVictim->mThrownPhase = 0;
  mVictim->SetThrownStatus(0);
  PersonSim::HammerThrownAnimCB(nullptr, mVictim, nullptr);
  EXPECT_EQ(mVictim->mThrownPhase, 1);
  EXPECT_FALSE(mVictim->Is(PSF_ATTACHED));
  mVictim->SetThrownStatus(1);
  PersonSim::HammerThrownAnimCB(nullptr, mVictim, nullptr);
  EXPECT_EQ(mVictim->mThrownPhase, 2);
  EXPECT_TRUE(mVictim->Is(PSF_ATTACHED));
  EXPECT_EQ(mVictim->mpAttachMtx, &mThrower->mHammerCarryMtx);
  EXPECT_FLOAT_EQ(mVictim->mAttachOffset.z, -2.0f);
  // Let go: detached and flying; leaving the state frees its turning again.
  mVictim->SetThrownStatus(2);
  EXPECT_FALSE(mVictim->Is(PSF_ATTACHED));
  EXPECT_EQ(mVictim->IsHammerThrownFlying(), 1);
  mVictim->ChangeStateNow(PersonSim::kStateIdle);
  EXPECT_FALSE(mVictim->Is(PSF_ANGLELOCKED));
}

TEST_F(PersonHammerThrowTest, LeavingEarlyLetsAHeldVictimGoAtTheCurrentYaw) {
  for (int flying : {0, 1}) {
    SCOPED_TRACE(flying);
    Grab();
    mThrower->mHammerAngle = 0.7f;
    mVictim->mThrownAnimPos = 0.5f;
    mVictim->mThrownAngle = -2.0f;
    if (flying) mVictim->mThrownPhase = 4;
    mThrower->ChangeStateNow(PersonSim::kStateIdle);
    EXPECT_EQ(mThrower->mpHammerVictim, nullptr);
    EXPECT_EQ(mVictim->IsHammerThrownFlying(), 1);
    EXPECT_FLOAT_EQ(mVictim->mThrownAngle, flying ? -2.0f : 0.7f);
  }
  // Aborted (the victim is going away): the victim is left alone.
  Grab();
  mThrower->AbortHammerThrow();
  EXPECT_EQ(mThrower->mState, PersonSim::kStateIdle);
  EXPECT_EQ(mVictim->IsHammerThrownFlying(), 0);
}

TEST_F(PersonHammerThrowTest, AHitDamagesOnlyPersonsThatMayBeDamaged) {
  struct Case {
    int canBeDamaged;
    int state;
    int fromBehind;
    float health;  // afterwards, from 1 with damage 0.25 at damage factor 2
    int move;      // the flinch asked for, 0 for none
  };
  const Case cases[] = {
      {1, PersonSim::kStateIdle, 0, 0.5f, PersonSim::kMoveHitMelee},
      {1, PersonSim::kStateRun, 1, 0.5f, PersonSim::kMoveHitMeleeBack},
      {0, PersonSim::kStateIdle, 1, 1.0f, 0},
      {1, PersonSim::kStateDead, 0, 1.0f, 0},
  };
  PersonSimDesc desc = *Desc("zoned");  // damage factor 2
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "may be damaged " << c.canBeDamaged << " state " << c.state);
    desc.hammerThrowCanBeDamaged = c.canBeDamaged;
    PersonSim* p = &mPersons[0];
    if (p->mActive) p->Destroy();
    const V_t at = {0, 0, 0};
    p->Create(&at, 0.0f, &desc, nullptr, (int)Str_Crc32("animtable_body"), 0, 0, nullptr, -1, 1, 0, 0, nullptr,
              nullptr, 0);
    p->mState = c.state;
    p->mHealth = 1.0f;
    p->mHitMove = 0;
    // The flag starts the other way round, so that the hit must set or clear it.
    if (c.fromBehind) {
      p->ClrFlag(PSF_HITFROMBEHIND);
    } else {
      p->SetFlag(PSF_HITFROMBEHIND);
    }
    p->HammerThrowHit(0.25f, c.fromBehind);
    EXPECT_NEAR(p->mHealth, c.health, 1e-5f);
    EXPECT_EQ(p->Is(PSF_PENDINGHIT), c.move != 0);
    EXPECT_EQ(p->mHitMove, c.move);
    if (c.move) {
      EXPECT_EQ(p->mLastDamageCause, PersonSim::kCauseHammerThrow);
      EXPECT_EQ(p->Is(PSF_HITFROMBEHIND), c.fromBehind != 0);
    }
    p->mState = PersonSim::kStateIdle;
  }
}

}  // namespace
