// The push-box state at 60 Hz on a floor, with a box of the landed push-box component
// on an object 3 m ahead: the push's direction against the box, the step in, the push
// animations by direction and the spring that holds the person at the box, letting go
// through the out-animation (also from the step in, or when the box cannot be pushed any
// more), the turn toward the box that outside turns cannot disturb, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "anim/character.h"
#include "components/gameplay/physicalcomponents.h"
#include "components/gameplay/pushboxcomponent.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havoklocomotion.h"
#include "tests/person/splinefixture.h"

namespace {

using namespace persontest;
using namespace Corvanth::Math;

constexpr float kPi = 3.14159265358979f;
constexpr int kPushIn = 130, kPushForward = 131, kPushRight = 132, kPushLeft = 134, kPushIdle = 135, kPushOut = 136;

class PersonPushBoxTest : public SplineFixture {
 protected:
  void SetUp() override {
    SplineFixture::SetUp();
    if (HasFatalFailure()) return;
    // The box's object at (0, 0, 3): its sides' points at z = 2 and 4, x = -1 and 1.
    mBoxObject = containertest::ContainerTest::Make("quiet", "box", 1, At(0, 0, 3));
    mBoxObject->ClearFlags(ComponentContainer::kMtxUpToDate);
    mBoxObject->UpdateCompMtx();
    Configure(mBox);
    mWalker = *Desc("zoned");
  }
  // A free box on the ground with a body component (no body yet): push points one unit
  // out on each side, speed scale 1, enter and exit messages.
  void Configure(PushBoxComponent& box) {
    box.mpContainer = mBoxObject;
    const V_t points[4] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k)
        be_store<f32>(box.mParams + PushBoxComponent::kAtPoint0 + 28 * i + 4 * k, (&points[i].x)[k]);
    be_store<u32>(box.mParams + PushBoxComponent::kAtEnterMsg, containertest::Name("boxenter"));
    be_store<u32>(box.mParams + PushBoxComponent::kAtExitMsg, containertest::Name("boxexit"));
    be_store<u32>(box.mParams + PushBoxComponent::kAtIsActive, 1u);
    box.PersistenceReset();
    box.mSpeedScale = 1.0f;
    box.mpPhysical = &mDynamic;
  }
  void TearDown() override {
    mBox.mpContainer = nullptr;
    SplineFixture::TearDown();
  }
  // A person 0.5 m before the box's near side, facing +x, with the test body.
  PersonSim* Pusher(bool body = true) {
    PersonSim* p = Railed(&mWalker, {0, 0, 1.5f}, 0.0f, nullptr, body);
    Frames(p, 2);
    return p;
  }
  static int Messages(const char* what) {
    int n = 0;
    for (const std::string& l : containertest::Log()) n += l == std::string("box.A.msg ") + what;
    return n;
  }
  // Frames until the state leaves push box (at most n); the moves played on the way.
  static std::vector<int> FramesToIdle(PersonSim* p, int n) {
    std::vector<int> moves;
    for (int i = 0; i < n && p->mState == PersonSim::kStatePushBox; ++i) {
      Frames(p, 1);
      if (moves.empty() || moves.back() != p->mMove) moves.push_back(p->mMove);
    }
    return moves;
  }

  ComponentContainer* mBoxObject = nullptr;
  PhysicalDynamicComponent mDynamic;
  PushBoxComponent mBox;
  PersonSimDesc mWalker;
};

TEST_F(PersonPushBoxTest, ThePushIsClassifiedAgainstTheBox) {
  PersonSim* p = Pusher(false);
  p->mpPushBox = &mBox;
  struct Case {
    V_t want;
    int code;
    V_t handed;  // the box's push direction
  } cases[] = {
      {{0, 0, 2}, 0, {0, 0, 1}},                    // into the box
      {{0, 0, -2}, 2, {0, 0, -1}},                  // pulling
      {{2, 0, 0}, 3, {1, 0, 0}},                    // aside, one way
      {{-2, 0, 0}, 1, {-1, 0, 0}},                  // and the other
      {{1, 0, 1}, 3, {0.70710678f, 0, 0.70710678f}},   // exactly diagonal: aside
      {{-1, 0, -1}, 1, {-0.70710678f, 0, -0.70710678f}},  // the other diagonal
      {{0, 5, 2}, 0, {0, 0, 1}},                    // only the horizontal part is handed on
      {{0.05f, 0, 0.05f}, 4, {0, 0, 0}},            // below 0.1: no push
  };
  for (const Case& c : cases) {
    p->mMoveVel = c.want;
    EXPECT_EQ(p->CalculateOverallBoxDirection(), c.code) << c.want.x << " " << c.want.z;
    ExpectNear(mBox.mPushDirection, c.handed, 1e-6f, "handed");
  }
}

TEST_F(PersonPushBoxTest, PushAnimationsFollowTheDirectionAndASpringHoldsThePersonAtTheBox) {
  PersonSim* p = Pusher();
  containertest::Log().clear();
  ASSERT_EQ(p->DoPushBox(&mBox), 1);
  EXPECT_EQ(p->mState, PersonSim::kStatePushBox);
  EXPECT_EQ(p->mPushBoxPhase, 100);
  EXPECT_EQ(mBox.mpUser, p);
  EXPECT_TRUE(p->Is(PSF_ANGLELOCKED));
  EXPECT_NEAR(p->mPushBoxAngle, kPi / 2, 1e-5f);  // facing +z, the box

  // pushbox_in (0.5 s): the person slides onto the side's point, the box hears it enter.
  Frames(p, 1);
  EXPECT_EQ(p->mMove, kPushIn);
  EXPECT_EQ(p->mPushBoxPhase, 101);
  for (int i = 0; i < 40 && p->mPushBoxPhase == 101; ++i) Frames(p, 1);
  Frames(p, 1);
  EXPECT_GE(Messages("boxenter"), 29);
  EXPECT_EQ(Messages("boxexit"), 0);
  EXPECT_NEAR(p->mPos.z, 2.0f, 0.05f);
  // Then it pushes: the box is keyframed and the person no longer physical.
  EXPECT_TRUE(mBox.IsPushing());
  EXPECT_FALSE(p->Is(PSF_PHYSICAL));

  // Standing still is push-idle, held by the stiffer spring.
  p->mMoveVel = {0.05f, 0, 0};
  Frames(p, 2);
  EXPECT_EQ(p->mMove, kPushIdle);
  EXPECT_EQ(p->mPushBoxPhase, 201);
  const V_t point = {0, 0, 2};
  p->mPos = Add(point, Vec(0.1f, 0, -0.1f));
  Frames(p, 1);
  EXPECT_NEAR(p->mpLocoMotion->GetVelocity()->x, -0.1f * 30.0f, 1e-4f);
  EXPECT_NEAR(p->mpLocoMotion->GetVelocity()->z, 0.1f * 30.0f, 1e-4f);

  // Pushing into the box: the forward push, the softer spring, the box's push force.
  p->mMoveVel = {0, 0, 2};
  Frames(p, 1);
  EXPECT_EQ(p->mMove, kPushForward);
  p->mPos = Add(point, Vec(0.1f, 0, -0.1f));
  Frames(p, 1);
  EXPECT_NEAR(p->mpLocoMotion->GetVelocity()->x, -0.1f * 20.0f, 1e-4f);
  ExpectNear(mBox.mDisplacement, {0, 0, 1}, 1e-5f, "the push force");
  // The same direction does not restart the animation; another one does.
  const float left = p->mPushBoxAnimLeft;
  Frames(p, 10);
  EXPECT_NEAR(p->mPushBoxAnimLeft, left - 10 * kStep, 1e-4f);
  p->mMoveVel = {2, 0, 0};
  Frames(p, 1);
  EXPECT_EQ(p->mMove, kPushLeft);
  const float walk = p->mPushBoxAnimLeft;  // body_walk from its start
  Frames(p, 5);
  EXPECT_NEAR(p->mPushBoxAnimLeft, walk - 5 * kStep, 1e-4f);
  p->mMoveVel = {-2, 0, 0};
  Frames(p, 1);
  EXPECT_EQ(p->mMove, kPushRight);
  p->mMoveVel = {2, 0, 0};
  Frames(p, 1);
  EXPECT_EQ(p->mMove, kPushLeft);
  EXPECT_NEAR(p->mPushBoxAnimLeft, walk, 1e-5f);

  // Letting go: pushbox_out, then idle, the box told to stop, dynamic and free again.
  p->StopPushingBox();
  const std::vector<int> moves = FramesToIdle(p, 100);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.front(), kPushOut);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_EQ(Messages("boxexit"), 1);
  EXPECT_FALSE(mBox.IsPushing());
  EXPECT_TRUE(mBox.Is(PushBoxComponent::kStopped));
  EXPECT_EQ(mBox.mpUser, nullptr);
  EXPECT_EQ(p->mpPushBox, nullptr);
  EXPECT_FALSE(p->Is(PSF_ANGLELOCKED));
  EXPECT_TRUE(p->Is(PSF_PHYSICAL));
}

TEST_F(PersonPushBoxTest, LettingGoDuringTheStepInStillPlaysTheOutAnimation) {
  struct Case {
    const char* what;
    int framesIn;  // before the person lets go
    bool unpushable;
  } cases[] = {{"stopped in the step in", 1, false}, {"the box cannot be pushed", 45, true}};
  for (const Case& c : cases) {
    PersonSim* p = Pusher();
    PushBoxComponent box;
    Configure(box);
    ASSERT_EQ(p->DoPushBox(&box), 1);
    Frames(p, c.framesIn);
    if (c.unpushable) {
      EXPECT_EQ(p->mPushBoxPhase, 201) << c.what;
      box.mFlags &= ~PushBoxComponent::kOnGround;  // lost its footing
    } else {
      EXPECT_EQ(p->mPushBoxPhase, 101) << c.what;
      box.mFlags |= PushBoxComponent::kPushing;  // so that the exit's SetPushing(0) shows
      p->StopPushingBox();
    }
    const std::vector<int> moves = FramesToIdle(p, 100);
    EXPECT_EQ(p->mState, PersonSim::kStateIdle) << c.what;
    EXPECT_NE(std::find(moves.begin(), moves.end(), kPushOut), moves.end()) << c.what;
    EXPECT_FALSE(box.IsPushing()) << c.what;
    EXPECT_EQ(box.mpUser, nullptr) << c.what;
    EXPECT_TRUE(p->Is(PSF_WANTPHYSICAL)) << c.what;
    p->Destroy();
  }
}

TEST_F(PersonPushBoxTest, TheFacingConvergesOnTheBoxAndOutsideTurnsDoNothing) {
  PersonSim* p = Pusher();
  ASSERT_EQ(p->DoPushBox(&mBox), 1);
  // Facing +x, the box lies a quarter turn to the left: each frame closes 5/60 of the gap.
  for (int i = 0; i < 30; ++i) {
    Frames(p, 1);
    if (i == 10) p->SetAngle(-2.0f, 0);
  }
  const float gap = kPi / 2 * std::pow(1.0f - 5.0f * kStep, 30.0f);
  EXPECT_NEAR(kPi / 2 - p->mAngle, gap, 1e-3f);
  p->StopPushingBox();
  FramesToIdle(p, 100);
  p->SetAngle(-2.0f, 0);
  EXPECT_EQ(p->mAngle, -2.0f);  // free again
}

TEST_F(PersonPushBoxTest, RefusedInTheAirWhileShootingOrCastingOrWithoutABox) {
  PersonSim* p = Pusher(false);
  EXPECT_EQ(p->DoPushBox(nullptr), 0);
  for (int sub : {PSS_RANGEDATTACK, PSS_MAGIC}) {
    p->mSubState = sub;
    EXPECT_EQ(p->DoPushBox(&mBox), 0) << sub;
  }
  p->mSubState = PSS_NONE;
  p->mPos.y = 3.0f;
  static_cast<HavokLocoMotion*>(p->mpLocoMotion)->mUnsupportedTime = 1.0f;
  EXPECT_EQ(p->DoPushBox(&mBox), 0);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_EQ(mBox.mpUser, nullptr);
  // Without a body nothing starts: the person stays stepping in until told otherwise.
  p->mPos.y = 0.0f;
  static_cast<HavokLocoMotion*>(p->mpLocoMotion)->mUnsupportedTime = 0.0f;
  ASSERT_EQ(p->DoPushBox(&mBox), 1);
  Frames(p, 20);
  EXPECT_EQ(p->mState, PersonSim::kStatePushBox);
  EXPECT_EQ(p->mPushBoxPhase, 100);
  p->DoIdle();
  EXPECT_EQ(mBox.mpUser, nullptr);
}

}  // namespace
