// Jumps, falls and landings at 60 Hz over a floor: the planned flight and its animation,
// the launch from moving ground, the double jump's window, jumps onto a destination,
// the landing kinds with their damage and rumble, the hover and near-ground guards, the
// trampoline hand-over and the way out of the landing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ai/ainpc.h"
#include "ai/aivomanager.h"
#include "tests/ai/volookup.h"
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "components/gameplay/physicalcomponent.h"
#include "components/gameplay/physicalcomponents.h"
#include "components/gameplay/trampolinecomponent.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havoklocomotion.h"
#include "physics/havoksplinelocomotion.h"
#include "player/playermgr.h"
#include "tests/person/personfixture.h"
#include "tests/support/testgridfloor.h"
#include "tools/levelwriter.h"

namespace {

using namespace persontest;

constexpr int kJump = 13, kJumpFwd = 14, kJumpDouble = 15;
constexpr int kLand = 20, kLandWalk = 21, kLandRun = 22, kLandHard = 23, kLandVeryHard = 24;
// The default tuning: "jumpspeed" 5 and "doublejumpspeed" 5 against 9.8 + 10.
constexpr float kG = 19.8f;
constexpr float kFlight = 2.0f * 5.0f / kG;

// A container that holds one component, as the ground's owner.
class OneComponentContainer : public ComponentContainer {
 public:
  OneComponentContainer(const Mtx_t* at, Component* c)
      : ComponentContainer(at, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0), mpOnly(c) {
    c->mpContainer = this;
  }
  int GetNumComponents() override { return 1; }
  Component* GetComponent(unsigned int i) override { return i == 0 ? mpOnly : nullptr; }
  Component* mpOnly;
};

class PersonAirTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    if (HasFatalFailure()) return;
    mTuned = *Desc("zoned");  // "damagefactor" 2, every air and land default
    mFloor = AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});  // its top at y = 0
  }
  PersonSim* Person(const PersonSimDesc* desc, V_t at = {0, 0, 0}, bool body = false, int player = 0) {
    PersonSim* p = &mPersons[mNext++];
    p->Create(&at, 0.0f, desc, body ? Body() : nullptr, (int)Str_Crc32("animtable_body"), 0, 0, nullptr, -1, 1, 0,
              player, nullptr, nullptr, 0);
    if (body) p->Loaded();
    return p;
  }
  // Frames until the person leaves the state (at most n); the frames it took.
  static int FramesWhile(PersonSim* p, int state, int n) {
    int i = 0;
    while (p->mState == state && i < n) {
      Frames(p, 1);
      ++i;
    }
    return i;
  }
  static HavokLocoMotion* Loco(PersonSim* p) { return static_cast<HavokLocoMotion*>(p->mpLocoMotion); }

  PersonSimDesc mTuned;
  hkRigidBody* mFloor = nullptr;
  int mNext = 0;
};

// ---- The jump ------------------------------------------------------------------------------

TEST_F(PersonAirTest, AStandingJumpPlansItsFlightAndSpansItsAnimation) {
  PersonSim* p = Person(&mTuned, {0, 0, 0}, true, 1);
  Frames(p, 3);
  ASSERT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_FLOAT_EQ(p->JumpGravity(), kG);
  ASSERT_EQ(p->DoJump(), 1);
  EXPECT_EQ(p->mState, PersonSim::kStateJump);
  EXPECT_NEAR(p->mJumpDuration, 0.50505f, 1e-5f);
  EXPECT_TRUE(p->Is(PSF_STANDINGJUMP));
  EXPECT_EQ(p->mMove, kJump);
  const Character* body = p->mpCharacter;
  EXPECT_NEAR(body->GetRequest(body->GetLast()).playTime, kFlight, 1e-5f);
  EXPECT_EQ(p->mJumpLaunching, 1);

  // Up and back down onto the floor, through the landing to idle.
  float top = 0.0f;
  for (int i = 0; i < 90 && p->mState == PersonSim::kStateJump; ++i) {
    Frames(p, 1);
    top = std::max(top, p->mPos.y);
  }
  EXPECT_GT(top, 0.9f);  // 5 m/s rise 0.63 m, from where the lift-off let go (pinned below)
  EXPECT_EQ(p->mJumpLaunching, 0);
  EXPECT_TRUE(p->mState == PersonSim::kStateLand || p->mState == PersonSim::kStateAir) << p->mState;
  FramesWhile(p, PersonSim::kStateAir, 120);
  FramesWhile(p, PersonSim::kStateLand, 120);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  Frames(p, 30);
  EXPECT_NEAR(p->mPos.y, 0.0f, 0.02f);  // standing on the floor again
}

// The standing jump ("jumpspeed" 5, "extragravity" -10): the lift-off carries the person
// 0.25 m up before its proxy leaves at the launch speed again, so the feet rise 0.918 m
// (at 0.317 s); the jump hands over to the air state at 0.517 s and lands at 0.633 s. The
// same for the player's person and for another, whose proxy moves every fourth step.
TEST_F(PersonAirTest, AStandingJumpRisesAndLandsAlikeForEveryPerson) {
  for (int player : {1, 0}) {
    PersonSim* p = Person(&mTuned, {6.0f * (float)mNext, 0, 0}, true, player);
    Frames(p, 10);
    ASSERT_EQ(p->mState, PersonSim::kStateIdle);
    const float standing = p->mPos.y;
    ASSERT_EQ(p->DoJump(), 1);
    float top = standing, topAt = 0.0f, airAt = -1.0f, landAt = -1.0f;
    for (int i = 1; i <= 60 && landAt < 0.0f; ++i) {
      const int was = p->mState;
      Frames(p, 1);
      if (p->mPos.y > top) top = p->mPos.y, topAt = i * kStep;
      if (was == PersonSim::kStateJump && p->mState == PersonSim::kStateAir) airAt = i * kStep;
      if (p->mState == PersonSim::kStateLand) landAt = i * kStep;
    }
    EXPECT_NEAR(top - standing, 0.918f, 0.01f) << player;
    if (player) {  // the others follow their proxy a little late
      EXPECT_NEAR(topAt, 0.317f, 1.01f * kStep);
    }
    EXPECT_NEAR(airAt, 0.517f, 1.01f * kStep) << player;
    EXPECT_NEAR(landAt, 0.633f, 1.01f * kStep) << player;
  }
}

TEST_F(PersonAirTest, AMovingJumpPlaysTheMovingAnimation) {
  PersonSim* p = Person(&mTuned, {0, 0, 0}, true);
  Frames(p, 3);
  p->mMoveVel = {2, 0, 0};
  ASSERT_EQ(p->DoJump(), 1);
  EXPECT_EQ(p->mMove, kJumpFwd);
  EXPECT_FALSE(p->Is(PSF_STANDINGJUMP));
}

// A jump carries on the way the person moves, through its lift-off too: from a run at 4 m/s
// it covers the run's 2.53 m over its flight, a jump at the charge run's 10 m/s flies on at
// 10 m/s, and a standing jump lands where it rose (rising its 0.918 m, above). The speed is
// read at the top of the flight. A jump just before a wall lifts off straight up (nothing but
// the proxy would stop the person) and does not pass into the wall.
TEST_F(PersonAirTest, AJumpKeepsTheHorizontalVelocityOfTheRun) {
  struct Case {
    float speed;
    float minDistance, maxDistance;
    bool wall;  // a wall 0.1 ahead of the proxy at the jump
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0.02f, false}, {4.0f, 2.48f, 2.58f, false}, {10.0f, 6.0f, 6.8f, false}, {10.0f, 0.0f, 0.12f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << (c.wall ? " at a wall" : ""));
    const float lane = 10.0f * (float)mNext;
    PersonSim* p = Person(&mTuned, {0, 0, lane}, false, 1);
    const float radius = p->mpDesc->objectProxyradius;
    Frames(p, 3);
    p->mMoveVel = {c.speed, 0, 0};
    Frames(p, 60);
    ASSERT_NEAR(p->mVel.x, c.speed, 0.05f);
    const float wallAt = p->mPos.x + radius + 0.1f + c.speed / 60.0f;
    if (c.wall) {
      AddFixedBox({wallAt + 0.15f, 1.5f, lane}, {0.15f, 1.5f, 1.0f});
      Frames(p, 1);  // the wall 0.1 ahead
    }
    const float from = p->mPos.x;
    ASSERT_EQ(p->DoJump(), 1);
    float top = p->mPos.y, speedAtTop = 0.0f, farthest = p->mPos.x;
    for (int i = 0; i < 120 && (p->mState == PersonSim::kStateJump || p->mState == PersonSim::kStateAir); ++i) {
      Frames(p, 1);
      if (p->mPos.y > top) top = p->mPos.y, speedAtTop = p->mVel.x;
      farthest = std::max(farthest, p->mPos.x);
    }
    EXPECT_EQ(p->mState, PersonSim::kStateLand);
    if (!c.wall) {
      EXPECT_NEAR(speedAtTop, c.speed, 0.05f);
    }
    EXPECT_GE(p->mPos.x - from, c.minDistance);
    EXPECT_LE(p->mPos.x - from, c.maxDistance);
    if (c.wall) {
      EXPECT_LT(farthest + radius, wallAt + 0.02f);
    }
  }
}

TEST_F(PersonAirTest, ALaunchAddsTheRiseOfTheGroundItLeaves) {
  struct Case {
    float groundRise, locoVertical, leaves;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 5.0f},
      {2.0f, 2.3f, 7.0f},   // a platform rising at 2 m/s
      {-1.0f, 0.4f, 4.0f},  // a sinking one
  };
  PersonSim* p = Person(&mTuned);
  for (const Case& c : cases) {
    p->ChangeStateNow(PersonSim::kStateIdle);
    p->mGroundVel = {0, c.groundRise, 0};
    V_t v = {0, c.locoVertical, 0};
    Loco(p)->SetVelocity(&v);
    Loco(p)->mVelChange = {0, 0, 0};
    ASSERT_EQ(p->DoJump(), 1);
    EXPECT_FLOAT_EQ(Loco(p)->mVel.y + Loco(p)->mVelChange.y, c.leaves) << c.groundRise;
    EXPECT_NEAR(p->mJumpDuration, kFlight, 1e-6f);  // planned from the jump speed alone
  }
}

TEST_F(PersonAirTest, TheDoubleJumpWaitsForTheMiddleOfTheFlight) {
  struct Case {
    float askedAt;  // share of the flight
    int anytime;
    bool done;
  };
  const Case cases[] = {
      {0.2f, 0, true},   // taken once the flight passes 30 %
      {0.8f, 0, false},  // past the window: the state ends first
      {0.8f, 1, true},   // unless the launch allows it any time
  };
  for (const Case& c : cases) {
    PersonSim* p = Person(&mTuned, {3.0f * (float)mNext, 0, 0});
    Frames(p, 3);
    p->mJumpDoubleAnytime = c.anytime;
    ASSERT_EQ(p->DoJump(), 1);
    float doneAt = -1.0f;
    int frames = 0;
    while (p->mState == PersonSim::kStateJump && frames < 120) {
      if (p->mJumpTimer / p->mJumpDuration >= c.askedAt && !p->mJumpDoubleRequest && !p->mJumpDoubleDone) {
        EXPECT_EQ(p->DoJump(), 1);  // asked for: only the request is set
      }
      const float before = (p->mJumpTimer + kStep) / p->mJumpDuration;
      Frames(p, 1);
      ++frames;
      if (p->mJumpDoubleDone && doneAt < 0.0f) {
        doneAt = before;
        EXPECT_EQ(p->mMove, kJumpDouble);
        EXPECT_NEAR(p->mJumpDuration, kFlight + 5.0f / (kG * std::sqrt(2.0f)), 1e-5f);
        EXPECT_EQ(p->mJumpTimer, 0.0f);  // restarted: the landing waits for the new flight
      }
    }
    EXPECT_EQ(doneAt >= 0.0f, c.done) << c.askedAt << " " << c.anytime;
    if (c.done && !c.anytime) {
      EXPECT_GT(doneAt, 0.3f);
      EXPECT_LT(doneAt, 0.3f + 1.5f * kStep / kFlight);
    }
    if (c.done && c.anytime) {
      EXPECT_LT(doneAt, c.askedAt + 2.5f * kStep / kFlight);  // asked, then taken
    }
    if (c.done) {
      EXPECT_GT(frames * kStep, kFlight + kStep);  // flew on past the first plan
    }
  }
}

TEST_F(PersonAirTest, AJumpToADestinationEndsExactlyOnIt) {
  struct Case {
    V_t start, dest;
    float apex;
    float duration;
  };
  const float u = std::sqrt(2.0f * kG * 0.5f);
  const Case cases[] = {
      {{0, 2, 0}, {3, 0, 0}, 0.5f, (u + std::sqrt(u * u + 4.0f * kG)) / kG},  // below the start
      {{0, 0, 5}, {2, 3, 5}, 0.5f, (u + std::sqrt(6.0f * kG - u * u)) / kG},  // above the apex it can reach
      {{0, 0, -5}, {2, 0, -5}, 0.0f, 0.0f},                                   // no flight at all
      {{0, 1, 10}, {1, 0, 10}, -1.0f, std::sqrt(2.0f / kG)},                  // an apex below: a drop
  };
  for (const Case& c : cases) {
    PersonSim* p = Person(&mTuned, c.start);
    ASSERT_EQ(p->DoJumpToDest(&c.dest, 0, c.apex), 1);
    EXPECT_NEAR(p->mJumpDuration, c.duration, 1e-5f) << c.dest.y;
    V_t last = p->mPos;
    int frames = 0;
    while (p->mState == PersonSim::kStateJump && frames < 120) {
      last = p->mPos;
      Frames(p, 1);
      ++frames;
    }
    EXPECT_NE(p->mState, PersonSim::kStateJump);
    EXPECT_EQ(p->mJumpToDest, 0);
    // Where the flight ended, and the frame before it already there.
    EXPECT_NEAR(p->mPos.x, c.dest.x, 1e-5f) << c.dest.y;
    EXPECT_NEAR(p->mPos.y, c.dest.y, 1e-5f) << c.dest.y;
    EXPECT_NEAR(p->mPos.z, c.dest.z, 1e-5f) << c.dest.y;
    EXPECT_EQ(frames, (int)std::ceil(c.duration / kStep - 1e-3f) + (c.duration > 0.0f ? 0 : 1)) << c.dest.y;
    if (frames > 1) {
      EXPECT_NEAR(last.x, c.dest.x, 1e-3f) << c.dest.y;
      EXPECT_NEAR(last.y, c.dest.y, 1e-3f) << c.dest.y;
    }
    EXPECT_TRUE(std::isfinite(p->mVel.x) && std::isfinite(p->mVel.y)) << c.dest.y;
    EXPECT_TRUE(p->Is(PSF_PHYSICAL));
  }
}

TEST_F(PersonAirTest, AFlightOfNoTimeInAFrameOfNoTimeWritesNoVelocity) {
  PersonSim* p = Person(&mTuned);
  const V_t dest = {2, 0, 0};
  ASSERT_EQ(p->DoJumpToDest(&dest, 0, 0.0f), 1);
  p->mVel = {0.5f, 0, 0};
  StateStep(p, 0.0f);
  EXPECT_EQ(p->mVel.x, 0.5f);  // not the way divided by 0
  EXPECT_EQ(p->mPos.x, 2.0f);
  EXPECT_EQ(p->mRequestedState, PersonSim::kStateLand);
}

TEST_F(PersonAirTest, LeavingTheJumpGivesBackWhatTheLaunchTook) {
  AiNpc agent;
  PersonSimDesc railed = mTuned;
  railed.movementmodeMode = PersonSim::kModeSplineProxy;
  struct Case {
    const PersonSimDesc* desc;
    int player;
    bool walls;  // the agent's walls recomputed (for persons other than the player's)
  };
  const Case cases[] = {{&mTuned, 0, true}, {&mTuned, 1, false}, {&railed, 0, true}};
  for (const Case& c : cases) {
    agent.mEdgeCount = 2;  // recomputed without a sector: none
    PersonSim* p = Person(c.desc, {4.0f * (float)mNext, 0, 0}, false, c.player);
    auto* spline = dynamic_cast<HavokSplineLocoMotion*>(p->mpLocoMotion);
    p->mpAiNpc = &agent;
    ASSERT_EQ(p->DoJump(), 1);
    p->mMoveFreezeTime = 0.3f;
    p->SetFlag(PSF_ANGLELOCKED);
    p->mJumpToDest = 1;
    p->mAirTime = 0.5f;
    if (spline) spline->mFollowSpline = 0;
    p->ChangeStateNow(PersonSim::kStateIdle);
    EXPECT_EQ(agent.mEdgeCount == 0, c.walls) << c.player;
    EXPECT_EQ(p->mMoveFreezeTime, 0.0f);
    EXPECT_FALSE(p->Is(PSF_ANGLELOCKED));
    EXPECT_EQ(p->mJumpToDest, 0);
    EXPECT_EQ(p->mAirTime, 0.0f);
    if (spline) {
      EXPECT_EQ(spline->mFollowSpline, 1);
    }
    p->mpAiNpc = nullptr;
  }
}

// ---- The landing ---------------------------------------------------------------------------

TEST_F(PersonAirTest, TheLandingKindFollowsTheLowestFallSpeed) {
  struct Case {
    float fall;
    V_t moveVel;
    int move;
    float recovery;
  };
  const float hard = mTuned.landHardspeed, veryHard = mTuned.landVeryhardspeed;  // 10 and 15
  const Case cases[] = {
      {-hard + 0.01f, {0, 0, 0}, kLand, 0.0f},
      {-hard, {0, 0, 0}, kLandHard, 0.0f},
      {-veryHard + 0.01f, {0, 0, 0}, kLandHard, 0.0f},
      {-veryHard, {0, 0, 0}, kLandVeryHard, 1.0f},
      {-hard, {4, 0, 0}, kLandRun, 0.0f},   // moving at the top speed
      {-2.0f, {1.5f, 0, 0}, kLandWalk, 0.0f},  // walking: 1.5 / 4 is not above 0.5
      {-veryHard - 3.0f, {4, 0, 0}, kLandVeryHard, 1.0f},
  };
  PersonSim* p = Person(&mTuned);
  p->SetFlag(PSF_INVULNERABLE);
  for (const Case& c : cases) {
    p->mMinFallSpeed = c.fall;
    p->mMoveVel = c.moveVel;
    p->mVel = {1, -4, 0};
    p->ChangeStateNow(PersonSim::kStateLand);
    EXPECT_EQ(p->mMove, c.move) << c.fall;
    EXPECT_FLOAT_EQ(p->mLandRecovery, c.recovery) << c.fall;
    EXPECT_EQ(p->mMinFallSpeed, 0.0f);
    // The velocity into the floor is gone, the rest kept.
    EXPECT_EQ(Loco(p)->mVel.y, 0.0f);
    EXPECT_EQ(Loco(p)->mVel.x, 1.0f);
  }
}

TEST_F(PersonAirTest, AVeryHardLandingRumblesAndHurtsOnlyTheVulnerable) {
  PersonSimDesc voiced = mTuned;
  voiced.healthAdjustment = 0.005f;
  voiced.landVotagveryhard = Str_Crc32("ouch");
  struct Case {
    u64 flags;
    float health;
    u32 cause;
  };
  const Case cases[] = {
      {0, 1.0f - 0.1f * 2.0f - 0.005f, 0},  // "veryharddamage" x "damagefactor" - "adjustment"
      {PSF_INVULNERABLE, 1.0f, PersonSim::kCauseDamage},
      {PSF_NODAMAGE, 1.0f, PersonSim::kCauseDamage},
  };
  for (const Case& c : cases) {
    PersonSim* p = Person(&voiced, {4.0f * (float)mNext, 0, 0});
    RumbleInput input;
    p->mpPlayerInput = &input.input;
    p->SetFlag(c.flags);
    p->mSubState = PSS_SPINATTACK;
    p->mpVoTable = aitest::MakeVoLookup();
    p->mMinFallSpeed = -20.0f;
    p->ChangeStateNow(PersonSim::kStateLand);
    EXPECT_EQ(p->mMove, kLandVeryHard);
    EXPECT_TRUE(input.Rumbled());
    EXPECT_FLOAT_EQ(input.record.rumbleTime, 0.2f);
    EXPECT_FLOAT_EQ(input.record.rumbleValue, 0.75f);
    EXPECT_NEAR(p->mHealth, c.health, 1e-6f) << c.flags;
    EXPECT_EQ(p->mLastDamageCause, c.cause) << c.flags;
    EXPECT_EQ(p->mSubState, PSS_NONE);  // the spin ends either way
    ASSERT_EQ(aitest::VoAsked().size(), 1u);
    EXPECT_EQ(aitest::VoAsked()[0].line, Str_Crc32("ouch"));
    p->mpPlayerInput = nullptr;
  }
  // A soft or hard landing neither rumbles nor hurts.
  PersonSim* q = Person(&voiced, {-4, 0, 0});
  RumbleInput input;
  q->mpPlayerInput = &input.input;
  q->mMinFallSpeed = -14.0f;
  q->ChangeStateNow(PersonSim::kStateLand);
  EXPECT_FALSE(input.Rumbled());
  EXPECT_EQ(q->mHealth, 1.0f);
  q->mpPlayerInput = nullptr;
}

TEST_F(PersonAirTest, TheLandingRunsOnAtOnceOrStandsUntilRecovered) {
  PersonSim* p = Person(&mTuned);
  p->mMinFallSpeed = -20.0f;  // very hard: held for "veryhardtime", 1 s
  p->SetFlag(PSF_INVULNERABLE);
  p->ChangeStateNow(PersonSim::kStateLand);
  for (int i = 0; i < 30; ++i) {
    StateStep(p);
    EXPECT_EQ(p->mRequestedState, -1) << i;
  }
  p->mMoveVel = {2, 0, 0};
  StateStep(p);
  EXPECT_EQ(p->mRequestedState, PersonSim::kStateRun);  // even while held
  p->mMoveVel = {0, 0, 0};
  int frames = 31;
  for (; frames < 120; ++frames) {
    StateStep(p);
    if (p->mRequestedState >= 0) break;
  }
  EXPECT_EQ(p->mRequestedState, PersonSim::kStateIdle);
  EXPECT_NEAR(frames * kStep, 1.0f, 1.5f * kStep);
}

TEST_F(PersonAirTest, TheLandingAnimationHoldsOnlyAfterALongerFall) {
  SkelAnim anim = {};
  anim.startTime = 0.0f;
  anim.endTime = 0.75f * 4800.0f;
  struct Case {
    float airTime, recovery;
  };
  const Case cases[] = {{0.0f, 0.0f}, {0.2f, 0.0f}, {0.21f, 0.75f}, {2.0f, 0.75f}};
  PersonSim* p = Person(&mTuned);
  for (const Case& c : cases) {
    p->mAirTime = c.airTime;
    p->mLandRecovery = -1.0f;
    PersonSim::LandAnimCB(nullptr, p, &anim);
    EXPECT_FLOAT_EQ(p->mLandRecovery, c.recovery) << c.airTime;
    EXPECT_EQ(p->mAirTime, 0.0f);
  }
}

// ---- The air -------------------------------------------------------------------------------

TEST_F(PersonAirTest, AHoveringPersonIsPushedDownThenPutOnItsFeet) {
  PersonSim* p = Person(&mTuned, {0, 2, 0});
  p->ChangeStateNow(PersonSim::kStateAir);
  p->mGroundHeight = 0.0f;
  int frames = 0;
  bool pushed = false;
  for (; frames < 240; ++frames) {
    p->mVel = {0, 0.01f, 0};  // resting on an edge
    StateStep(p);
    if (frames == 1) pushed = p->mVel.y < -4.9f;
    if (p->mRequestedState >= 0) break;
  }
  EXPECT_TRUE(pushed);
  EXPECT_EQ(p->mRequestedState, PersonSim::kStateIdle);
  EXPECT_NEAR((frames + 1) * kStep, 3.0f, 1.5f * kStep);
  EXPECT_TRUE(p->Is(PSF_STUCKINAIR));
  p->ChangeStateNow(p->mRequestedState);
  EXPECT_EQ(p->IsInAir(), 0);  // the in-air test is off until the update clears the flag
}

TEST_F(PersonAirTest, HangingJustAboveTheGroundForASecondLands) {
  PersonSim* p = Person(&mTuned, {0, 5, 0});
  p->ChangeStateNow(PersonSim::kStateAir);
  p->mGroundHeight = 4.95f;  // within 0.1
  for (int i = 0; i < 30; ++i) {
    p->mVel = {0, -1, 0};
    StateStep(p);
    EXPECT_EQ(p->mRequestedState, -1);
  }
  p->mGroundHeight = 4.0f;  // higher up again: the count starts afresh
  StateStep(p);
  p->mGroundHeight = 4.95f;
  int frames = 0;
  for (; frames < 120; ++frames) {
    p->mVel = {0, -1, 0};
    StateStep(p);
    if (p->mRequestedState >= 0) break;
  }
  EXPECT_EQ(p->mRequestedState, PersonSim::kStateLand);
  EXPECT_NEAR((frames + 1) * kStep, 1.0f, 1.5f * kStep);
}

TEST_F(PersonAirTest, GroundWithATrampolineBouncesInsteadOfLanding) {
  TrampolineComponent* trampoline = new TrampolineComponent;
  Mtx_t at;
  Corvanth::Math::Identity(&at);
  OneComponentContainer* owner = new OneComponentContainer(&at, trampoline);
  PhysicalBaseComponent* physical = new PhysicalBaseComponent;
  physical->mpContainer = owner;
  hkRigidBody* pad = AddFixedBox({20, -0.4f, 0}, {1, 0.5f, 1});
  HavokPhysics::SetObjectComponent(pad, physical);

  struct Case {
    int state;
    hkRigidBody* ground;
    int requested;
  };
  const Case cases[] = {
      {PersonSim::kStateAir, pad, PersonSim::kStateIdle},
      {PersonSim::kStateAir, mFloor, PersonSim::kStateLand},
      {PersonSim::kStateJump, pad, PersonSim::kStateIdle},  // the flight's end replaces the landing
      {PersonSim::kStateJump, mFloor, PersonSim::kStateLand},
  };
  for (const Case& c : cases) {
    PersonSim* p = Person(&mTuned, {4.0f * (float)mNext, 0, 0});
    Frames(p, 5);
    ASSERT_EQ(p->mState, PersonSim::kStateIdle);
    p->mState = c.state;  // in the state, on the ground
    p->mJumpToDest = 0;
    p->mJumpLaunching = 0;
    p->mJumpDuration = 0.5f;
    p->mJumpTimer = 0.5f;
    p->mpGroundObject = c.ground;
    p->mVel = {0, -6, 0};
    p->ClrFlag(PSF_TRAMPOLINEBOUNCE);
    StateStep(p);
    EXPECT_EQ(p->mRequestedState, c.requested) << c.state;
    const bool bounce = c.ground == pad;
    EXPECT_EQ(p->Is(PSF_TRAMPOLINEBOUNCE), bounce) << c.state;
    if (bounce) {
      EXPECT_EQ(p->mpTrampoline, trampoline);
      EXPECT_EQ(p->mTrampolineVel.y, -6.0f);
    }
  }
  HavokPhysics::SetObjectComponent(pad, nullptr);
  delete physical;
  delete owner;
  delete trampoline;
}

}  // namespace

// ---- On the test level ----------------------------------------------------------------------

// The walking ground of the test level's cell (1, 1), as the level places it: a floor at
// y 0 with, among others, a platform 1.5 high (x 14.5..17.5, z 15..19.5) and a step 0.7
// high (x 12..13.5, z 18..19.5).
class PersonAirLevelTest : public PersonAirTest {
 protected:
  void SetUp() override {
    PersonAirTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(AddTestGridFloor(), nullptr);
    HavokPhysics::GetWorld()->removeEntity(mFloor);  // the level's floor instead of the plain one
    mFloor = nullptr;
  }
  // Steers the person along the direction for a frame (none: no wish to move).
  static void Walk(PersonSim* p, V_t dir) {
    p->SetMoveDirection(&dir);
    if (Corvanth::Math::LengthSq(dir) > 0.0f) p->SetAngle(std::atan2(dir.z, dir.x), 0);
    Frames(p, 1);
  }
};

TEST_F(PersonAirLevelTest, WalkingOffTheLedgeFallsAndLandsSoftly) {
  PersonSim* p = Person(&mTuned, {16, 1.5f, 16.5f}, false, 1);
  Frames(p, 5);
  ASSERT_EQ(p->mState, PersonSim::kStateIdle);
  ASSERT_NEAR(p->mPos.y, 1.5f, 0.05f);
  std::vector<int> states = {p->mState};
  float lowest = 0.0f;
  int landMove = -1;
  for (int i = 0; i < 240; ++i) {
    // Walking south over the platform's edge (z 15) until the fall; then no more wish to move.
    const bool fell = std::count(states.begin(), states.end(), PersonSim::kStateAir) > 0;
    Walk(p, fell ? V_t{0, 0, 0} : V_t{0, 0, -0.4f});
    if (p->mState != states.back()) states.push_back(p->mState);
    if (p->mState == PersonSim::kStateLand && landMove < 0) landMove = p->mMove;
    lowest = std::min(lowest, p->mVel.y);
  }
  const std::vector<int> expected = {PersonSim::kStateIdle, PersonSim::kStateRun, PersonSim::kStateAir,
                                     PersonSim::kStateLand, PersonSim::kStateIdle};
  EXPECT_EQ(states, expected);
  EXPECT_EQ(landMove, kLand);  // soft: a fall of 1.5 m is far below "hardspeed"
  EXPECT_GT(lowest, -mTuned.landHardspeed);
  EXPECT_LT(lowest, -4.0f);
  EXPECT_LT(p->mPos.z, 15.0f);
  EXPECT_NEAR(p->mPos.y, 0.0f, 0.05f);
}

// The jump taken just short of the step's face carries the run on: the lift-off goes
// straight up (the ball stops about 11.59 at the face), the flight goes on forward; the
// step's top edge is no slope to climb, the person lands on the top face.
TEST_F(PersonAirLevelTest, JumpingOntoTheHigherStepStandsOnIt) {
  PersonSim* p = Person(&mTuned, {10.5f, 0, 18.75f}, false, 1);
  Frames(p, 5);
  ASSERT_EQ(p->mState, PersonSim::kStateIdle);
  bool jumped = false;
  float top = 0.0f;
  for (int i = 0; i < 240; ++i) {
    const bool onStep = p->mPos.x > 12.3f;
    Walk(p, onStep ? V_t{0, 0, 0} : V_t{0.4f, 0, 0});
    if (!jumped && p->mState == PersonSim::kStateRun && p->mPos.x > 11.55f) {
      ASSERT_EQ(p->DoJump(), 1);
      jumped = true;
    }
    top = std::max(top, p->mPos.y);
  }
  EXPECT_TRUE(jumped);
  EXPECT_GT(top, 0.7f);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_NEAR(p->mPos.y, 0.7f, 0.05f);
  EXPECT_GT(p->mPos.x, 12.0f);
  EXPECT_LT(p->mPos.x, 13.5f);
}

// The test level's trampoline as the game makes it: its archetype from the disc, its body
// from the level, on the level's floor (box x 12.75..14.25, z 10.25..11.75, top 0.3).
TEST_F(PersonAirLevelTest, APersonLandingOnTheLevelsTrampolineBouncesToItsSetHeight) {
  const std::string at = DiscFile("/data/objects/testgrid.at");
  const size_t from = at.find("<archetype name=\"testgrid_trampoline\"");
  const size_t to = at.find("</archetype>", from);
  ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
  const std::string one = "<archetypes>" + at.substr(from, to + 12 - from) + "</archetypes>";
  ArchetypeMgr::ParseFile(one.data(), (int)one.size());
  std::ifstream in(Z_LEVEL_SOURCE, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  vaps::LevelInstance placed;
  std::string error;
  ASSERT_TRUE(vaps::FindLevelInstance(text.str(), "testgrid_trampoline", &placed, &error)) << error;
  const V_t where = {placed.pos[0], placed.pos[1], placed.pos[2]};
  ComponentContainer* owner =
      ContainerTest::Make("testgrid_trampoline", "testgrid_trampoline", 1, At(where.x, where.y, where.z));
  auto* trampoline = static_cast<TrampolineComponent*>(owner->GetComponentByType(TrampolineComponent::kType));
  auto* physical = static_cast<PhysicalComponent*>(owner->GetComponentByType(PhysicalComponent::kType));
  ASSERT_TRUE(trampoline && physical);
  EXPECT_EQ(trampoline->mOn, 1);
  const float height = trampoline->ParamF(TrampolineComponent::kAtHeight);
  EXPECT_EQ(height, 2.0f);
  std::vector<u32> blob((placed.shape.size() + 3) / 4);
  std::memcpy(blob.data(), placed.shape.data(), placed.shape.size());
  hkShape* shape = HavokPhysics::CreateShapeFromStream(blob.data(), nullptr, nullptr, (u32)placed.shape.size());
  ASSERT_NE(shape, nullptr);
  hkRigidBody* pad = AddFixedBody(shape, where);
  HavokPhysics::SetObjectComponent(pad, physical);

  // Dropped from 1.5 over its middle, it bounces, falls back onto the pad from higher up and
  // bounces again. Each bounce launches at the speed that rises the set height under the
  // person's gravity, whatever the landing speed, and the whole bounce, from the pad on,
  // rises the set height above the pad's top.
  PersonSim* p = Person(&mTuned, {where.x, 1.5f, where.z}, false, 1);
  const float launch = std::sqrt(2.0f * height * kG);
  const float padTop = where.y + 0.3f;
  std::vector<float> apexes, landings;
  float apex = -1.0f;
  for (int i = 0; i < 240 && apexes.size() < 2; ++i) {
    const int launching = p->mJumpLaunching;
    const float falling = p->mVel.y;
    Frames(p, 1);
    if (p->mJumpLaunching && !launching) {
      EXPECT_EQ(p->mJumpStandAnim, 194);  // "trampolinejump"
      EXPECT_NEAR(p->mJumpVertSpeed, launch, 1e-4f);
      EXPECT_NEAR(p->mJumpHorizSpeed, 0.0f, 1e-3f);
      landings.push_back(falling);
      apex = p->mPos.y;
    }
    if (apex < 0.0f) continue;
    if (p->mPos.y >= apex) {
      apex = p->mPos.y;
    } else {
      apexes.push_back(apex - padTop);
      apex = -1.0f;
    }
  }
  ASSERT_EQ(apexes.size(), 2u);
  EXPECT_LT(landings[1], landings[0] - 2.0f);  // the second landing is much harder
  for (float rise : apexes) EXPECT_NEAR(rise, height, 0.05f);
  EXPECT_NEAR(p->mPos.x, where.x, 0.05f);
  EXPECT_NEAR(p->mPos.z, where.z, 0.05f);
  HavokPhysics::SetObjectComponent(pad, nullptr);
  owner->Release();
}
