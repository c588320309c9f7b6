// The pedestrians' road actions on a road map held by the AI map cells, with a real person
// walking on fixed ground: a walker stuck at a wall waits and turns round, a closed sidewalk
// ahead turns it back, crossings follow the light, fleeing goes on through an intersection,
// and road data that goes away fails the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ai/actionsroad.h"
#include "ai/aistoplight.h"
#include "ai/aiworlddb.h"
#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "core/qorncrc32.h"
#include "core/qornisect.h"
#include "core/qornrand.h"
#include "resources/descmgr.h"
#include "tests/ai/agentplay.h"
#include "tests/ai/heldblock.h"
#include "tests/ai/heldmap.h"
#include "tests/game/threads/drawnroad.h"
#include "tests/support/tempfiles.h"
#include "tools/aimapwriter.h"

namespace {

using persontest::kStep;

// Cell 5: a crossroads x at the origin (light "Walklight", waiting points at every corner)
// with north, east (going on into far), south and west, each 30 long, 3 to the kerb and 2 of
// sidewalk; and far off a second intersection y (light "Redlight") with one exit, ys, and a
// single waiting point at each corner.
const char* kRoads = R"(cell roads 5
box -200 -10 -200 200 10 200
sector pad walk floor 0 ceiling 3 outline -190 -190 -180 -190 -180 -180 -190 -180
rsection north half 3 walk 2 lanes 0 2 0 1 0 start x points 0 0 -5  0 0 -20  0 0 -35
rsection east half 3 walk 2 lanes 0 2 0 1 0 start x end far points 5 0 0  20 0 0  35 0 0
rsection far half 3 walk 2 lanes 0 2 0 1 0 start east points 35 0 0  50 0 0  65 0 0
rsection south half 3 walk 2 lanes 0 2 0 1 0 end x points 0 0 35  0 0 20  0 0 5
rsection west half 3 walk 2 lanes 0 2 0 1 0 end x points -35 0 0  -20 0 0  -5 0 0
rsection ys half 3 walk 2 lanes 0 2 0 1 0 start y points 65 0 100  80 0 100  95 0 100
rcross x at 0 0 0 light Walklight facing 15 exits north east south west corners -5 0 -5  5 0 -5  5 0 5  -5 0 5
rwait 0 -4 0 -6
rwait 1 -6 0 -4
rwait 2 6 0 -4
rwait 3 4 0 -6
rwait 4 4 0 6
rwait 5 6 0 4
rwait 6 -6 0 4
rwait 7 -4 0 6
rcross y at 60 0 100 light Redlight exits ys - - - corners 55 0 95  65 0 95  65 0 105  55 0 105
rwait 0 54 0 94
rwait 2 66 0 94
rwait 4 66 0 106
rwait 6 54 0 106
)";
constexpr u32 kCell = 5u << 16;
constexpr u32 kNorth = kCell | 0, kEast = kCell | 1, kFar = kCell | 2, kSouth = kCell | 3, kWest = kCell | 4,
              kYs = kCell | 5;
constexpr u32 kX = 0x80000000u | kCell;
constexpr f32 kPi = std::numbers::pi_v<f32>;

class RoadWalkTest : public aitest::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    AiDesc_Register();
    // Walklight: crossings 0 and 2 open for 4 s, then 1 and 3 for 4 s. Redlight: none.
    const std::string lights = R"(<descriptors>
  <aistoplight name="walk_main" type="Walklight">
    <state time="4.0" openlanes="11|33"/>
    <state time="4.0" openlanes="22|44"/>
  </aistoplight>
  <aistoplight name="red_main" type="Redlight">
    <state time="10.0" openlanes="55"/>
  </aistoplight>
</descriptors>)";
    DescMgr::AddXML(lights.data(), (int)lights.size(), 1);
    AiStopLightMgr::Create();
    ASSERT_NE(MapCellMgr::Create(), nullptr);
    ASSERT_TRUE(mMap.Hold(kRoads));
    ASSERT_NE(MapCellMgr::GetCellRoad(kCell), nullptr);
    AddFixedBox({10, -0.5f, 40}, {80, 0.5f, 100});  // x -70..90, z -60..140
    mpAgent = AiSpatialMgr::AiAlloc(7, 1);
    ASSERT_NE(mpAgent, nullptr);
  }
  void TearDown() override {
    Drop();
    mMap.Release();
    MapCellMgr::Destroy();
    AiStopLightMgr::Destroy();
    AgentFixture::TearDown();
  }
  // The agent's body at the point facing the yaw, on the section's sidewalk.
  PersonSim* Stand(V_t at, f32 yaw, u32 section, u32 segment, int direction, int side) {
    PersonSim* p = Body(at);
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    mpAgent->PersonUse(p, 0);
    p->SetAngle(yaw, 1);
    mpAgent->ConnectToRoadMap(section, segment, 0.5f, direction, side);
    Vars()->mTargetYaw = yaw;
    for (int i = 0; i < 5; ++i) {
      HavokPhysics::Update(kStep);
      p->Update(kStep);
    }
    return p;
  }
  AiNpcVariables* Vars() { return &mpAgent->mVars; }
  // The test level's road map in place of the fixture's (its cell number into *cell); false
  // when it does not read.
  bool HoldTheTestLevel(u32* cell) {
    std::ifstream in(Z_LEVEL_SOURCE);
    std::string line, text;
    while (std::getline(in, line))
      if (line.rfind("aimap ", 0) == 0) text += line.substr(6) + "\n";
    if (!mMap.Hold(text, "aimap_roads")) return false;
    *cell = mMap.mCell;
    return true;
  }
  // A walker of the east section's sidewalk walks into the crossroads x (seeded the same every
  // time) and on towards its first waiting point; null when it did not.
  ActionWalkIntersection* WalkIntoTheCrossroadsFromTheEast() {
    QornRand_Seed(5);
    if (!Stand({10, 0, -4.25f}, kPi, kEast, 0, 1, 2)) return nullptr;
    Start(ActionMemPool::New<ActionWalkRoad>(Vars(), 1.0f));
    EXPECT_EQ(Run(900), kActionDone);
    auto* cross = Start(ActionMemPool::New<ActionWalkIntersection>(Vars(), 1.0f));
    EXPECT_EQ(Frame(), kActionRunning);
    EXPECT_EQ(cross->mState, ActionWalkIntersection::kStateWalk);
    return cross->mState == ActionWalkIntersection::kStateWalk ? cross : nullptr;
  }
  PersonSim* Person() { return Vars()->mpPerson; }
  template <class T>
  T* Start(T* action) {
    EXPECT_NE(action, nullptr);
    Drop();
    mpAction = action;
    if (action) action->SwitchTo(nullptr);
    return action;
  }
  void Drop() {
    if (mpAction) {
      mpAction->SwitchFrom(nullptr);
      ActionMemPool::DeleteAction(mpAction);
    }
    mpAction = nullptr;
  }
  // One frame: the world, the person, the lights, the action (its facing applied), the cells.
  int Frame() {
    PersonSim* p = Person();
    HavokPhysics::Update(kStep);
    p->Update(kStep);
    AiStopLightMgr::Update(kStep);
    Vars()->mFrameTime = kStep;
    const int r = mpAction ? mpAction->Update() : 0;
    p->SetAngle(Vars()->mTargetYaw, 1);
    MapCellMgr::Update(kStep);
    ++mFrames;
    return r;
  }
  int Run(int maxFrames) {
    int r = 0;
    for (int n = 0; r == 0 && n < maxFrames; ++n) r = Frame();
    return r;
  }

  aitest::HeldMap mMap;
  AiNpc* mpAgent = nullptr;
  ActionBase* mpAction = nullptr;
  int mFrames = 0;
};

// East runs along +x; its side +2 sidewalk lies at z -3..-5. A wall stands across it at
// x 29..30: the walker presses against it, waits 1.5 to 2.5 s, walks again, waits 1.2 s and
// turns round, walking back along the segment it stands on (from x 20 to 35) to its start.
TEST_F(RoadWalkTest, AWalkerStuckAtAWallWaitsTwiceThenTurnsRound) {
  AddFixedBox({29.5f, 1.5f, -4.5f}, {0.5f, 1.5f, 1.5f});
  PersonSim* p = Stand({23, 0, -4.25f}, 0.0f, kEast, 1, 0, 2);
  ASSERT_NE(p, nullptr);
  auto* walk = Start(ActionMemPool::New<ActionWalkRoad>(Vars(), 1.0f));
  ASSERT_EQ(walk->mResult, kActionRunning);
  ASSERT_EQ(walk->mState, ActionWalkRoad::kStateWalk);
  struct Change {
    int frame;
    int state;
    V_t at;
  };
  std::vector<Change> changes;
  int state = walk->mState;
  f32 mostMovedWhileWaiting = 0.0f;
  V_t waitStart = {0, 0, 0};
  for (int n = 0; n < 1200 && changes.size() < 4; ++n) {
    ASSERT_EQ(Frame(), kActionRunning);
    if (walk->mState == ActionWalkRoad::kStateStuck) {
      if (state != ActionWalkRoad::kStateStuck) waitStart = p->mPos;
      mostMovedWhileWaiting = std::max(mostMovedWhileWaiting, std::fabs(p->mPos.x - waitStart.x));
    }
    if (walk->mState != state) {
      state = walk->mState;
      changes.push_back({mFrames, state, p->mPos});
    }
  }
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0].state, ActionWalkRoad::kStateStuck);
  EXPECT_LT(changes[0].at.x, 29.0f) << "stuck at the wall";
  EXPECT_GT(changes[0].at.x, 27.5f);
  EXPECT_EQ(changes[1].state, ActionWalkRoad::kStateWalk);
  EXPECT_GE((changes[1].frame - changes[0].frame) * kStep, 1.5f - 1.5f * kStep);
  EXPECT_LE((changes[1].frame - changes[0].frame) * kStep, 2.5f + 1.5f * kStep);
  EXPECT_EQ(changes[2].state, ActionWalkRoad::kStateStuck);
  EXPECT_NEAR((changes[2].frame - changes[1].frame) * kStep, 0.6f, 2.5f * kStep);
  EXPECT_EQ(changes[3].state, ActionWalkRoad::kStateWalk);
  EXPECT_NEAR((changes[3].frame - changes[2].frame) * kStep, 1.2f, 2.5f * kStep);
  EXPECT_LT(mostMovedWhileWaiting, 0.2f) << "a waiting walker stands";
  EXPECT_EQ(Vars()->mDirection, 1) << "turned round";
  EXPECT_EQ(Vars()->mSegment, 1);
  EXPECT_NEAR(walk->mMoveVars.mTarget.x, 19.9f, 1e-3f) << "to the start of its own segment";
  const f32 turnedAt = p->mPos.x;
  for (int n = 0; n < 120; ++n) ASSERT_EQ(Frame(), kActionRunning);
  EXPECT_LT(p->mPos.x, turnedAt - 2.0f) << "walking back";
}

// Two walkers meet on east's side +2 sidewalk (1.5 wide, too narrow for two to pass): the
// walker walking east from x 23 comes up against another standing at x 27 as a road walker.
// One coming the other way (west) is given way to at once: the walker turns round without
// standing through a wait, and walks back west. (Waiting twice before it turned, with walkers
// on both sides waiting their turns in between, one stood over 5 s in a knot of them.) One
// going its own way is queued behind: the walker waits, not turned. (The fixture's persons do
// not push one another: a post the size of the other's body stands in its place.)
TEST_F(RoadWalkTest, AWalkerFaceToFaceWithOneComingTheOtherWayGivesWayAndQueuesBehindOneGoingItsWay) {
  AddFixedBox({27, 1.0f, -4.25f}, {0.35f, 1.0f, 0.35f});
  for (const int otherWay : {1, 0}) {
    SCOPED_TRACE(otherWay ? "coming the other way" : "going its way");
    AiNpc* other = AiSpatialMgr::AiAlloc(8, 1);
    ASSERT_NE(other, nullptr);
    PersonSim* body = Body({27, 0, -4.25f});
    ASSERT_NE(body, nullptr);
    other->PersonUse(body, 0);
    body->Unlock();
    other->ConnectToRoadMap(kEast, 1, 0.5f, otherWay, 2);
    ActionWalkRoad* itsWalk = ActionMemPool::New<ActionWalkRoad>(&other->mVars, 1.0f);
    other->mGoalMgr.mPlan.mpCurrent = itsWalk;
    AiSpatialMgr::ReaderAdd(other);
    PersonSim* p = Stand({23, 0, -4.25f}, 0.0f, kEast, 1, 0, 2);
    ASSERT_NE(p, nullptr);
    auto* walk = Start(ActionMemPool::New<ActionWalkRoad>(Vars(), 1.0f));
    bool waited = false;
    int directionWaiting = -1;
    f32 standing = 0.0f, longest = 0.0f, farthest = p->mPos.x;
    V_t last = p->mPos;
    int result = kActionRunning;
    for (int n = 0; n < 480 && result == kActionRunning; ++n) {
      result = Frame();
      if (!waited && walk->mState == ActionWalkRoad::kStateStuck) {
        waited = true;
        directionWaiting = Vars()->mDirection;
      }
      farthest = std::max(farthest, p->mPos.x);
      standing = std::hypot(p->mPos.x - last.x, p->mPos.z - last.z) < 0.5f * kStep ? standing + kStep : 0.0f;
      longest = std::max(longest, standing);
      last = p->mPos;
    }
    EXPECT_GT(farthest, 25.5f) << "up to the other walker";
    if (otherWay) {
      EXPECT_FALSE(waited) << "gave way at once";
      EXPECT_EQ(Vars()->mDirection, 1) << "turned round";
      EXPECT_LT(longest, 2.0f) << "stood about as long as it takes to see it is held up, not through a wait";
      EXPECT_LT(p->mPos.x, farthest - 2.0f) << "walking back west";
    } else {
      EXPECT_TRUE(waited) << "waits behind it";
      EXPECT_EQ(directionWaiting, 0) << "not turned round before its wait";
    }
    Drop();
    AiSpatialMgr::ReaderRemove(other);
    other->mGoalMgr.mPlan.mpCurrent = nullptr;
    ActionMemPool::DeleteAction(itsWalk);
  }
}

// The agent hands its walker the ground under it, not the plane of its section (0.1 over the
// section's points, which lie on the floor here, and 0.03 more): walking its sidewalk for 4 s
// the person's feet keep within 0.05 of the floor (they rose toward 0.14).
TEST_F(RoadWalkTest, AWalkersFeetKeepToTheGroundUnderIt) {
  PersonSim* p = Stand({7, 0, -4.25f}, 0.0f, kEast, 0, 0, 2);
  ASSERT_NE(p, nullptr);
  Start(ActionMemPool::New<ActionWalkRoad>(Vars(), 1.0f));
  f32 highest = 0.0f, lowest = 1.0f;
  for (int n = 0; n < 240; ++n) {
    mpAgent->Update(0, kStep);
    ASSERT_EQ(Frame(), kActionRunning);
    highest = std::max(highest, p->mPos.y);
    lowest = std::min(lowest, p->mPos.y);
  }
  EXPECT_GT(p->mPos.x, 9.0f) << "walked";
  EXPECT_LE(highest, 0.05f);
  EXPECT_GE(lowest, -0.01f);
  EXPECT_LT(p->mGroundHeight, 0.02f) << "the floor, not the plane over it";
}

// A walker stepping down off a kerb onto lower ground has its feet on it within a step of the
// kerb (its agent probes the ground as it goes, not only every 4 s): standing 0.15 over the
// road beyond for a frame or two, never for half a second.
TEST_F(RoadWalkTest, AWalkerSteppingOffAKerbComesDownOnTheGroundBeyond) {
  AddFixedBox({7, 0.075f, -4.25f}, {2.0f, 0.075f, 1.0f});  // x 5..9, 0.15 high
  PersonSim* p = Stand({7, 0.15f, -4.25f}, 0.0f, kEast, 0, 0, 2);
  ASSERT_NE(p, nullptr);
  Start(ActionMemPool::New<ActionWalkRoad>(Vars(), 1.0f));
  int over = 0, mostOver = 0;
  for (int n = 0; n < 240; ++n) {
    mpAgent->Update(0, kStep);
    ASSERT_EQ(Frame(), kActionRunning);
    if (p->mPos.x - p->mpDesc->objectProxyradius > 9.0f) {  // its round past the kerb
      over = p->mPos.y > 0.05f ? over + 1 : 0;
      mostOver = std::max(mostOver, over);
    }
  }
  EXPECT_GT(p->mPos.x, 11.0f) << "walked";
  EXPECT_LE(p->mPos.y, 0.05f);
  EXPECT_LT(mostOver, 30) << "frames standing over the road";
}

// A person made over the ground (a pedestrian's place is its sidewalk point raised twice by
// 0.1, and where the world was not in yet the probe found nothing to put it on) comes down on
// its feet only slowly: once its agent's probe finds the ground it is put down on it. One held
// up by an edge beside it (a box's, under half its round) stays where it stands.
TEST_F(RoadWalkTest, APersonOverTheGroundIsPutDownOnItUnlessAnEdgeHoldsItUp) {
  PersonSim* p = Stand({7, 0.2f, -4.25f}, 0.0f, kEast, 0, 0, 2);
  ASSERT_NE(p, nullptr);
  EXPECT_GT(p->mPos.y, 0.15f) << "made over the ground";
  // Its first probe comes on its turn among agents made together (one of 4 frames).
  for (int n = 0; n <= mpAgent->mVars.mPoolIndex % 4; ++n) mpAgent->Update(0, kStep);
  EXPECT_LE(p->mPos.y, 0.02f);
  EXPECT_GE(p->mPos.y, 0.0f);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);

  AddFixedBox({20, 0.15f, -4.25f}, {1.0f, 0.15f, 1.0f});  // x 19..21, 0.3 high
  p = Stand({21.2f, 0.25f, -4.25f}, 0.0f, kEast, 0, 0, 2);  // its round on the edge
  ASSERT_NE(p, nullptr);
  for (int n = 0; n < 30; ++n) Frame();
  const f32 standing = p->mPos.y;
  EXPECT_GT(standing, 0.15f) << "on the box's edge";
  for (int n = 0; n < 10; ++n) {
    mpAgent->Update(0, kStep);
    Frame();
  }
  EXPECT_NEAR(p->mPos.y, standing, 0.03f);
}

// A walker held up on both sides (walkers ahead of it and behind it in a knot on a narrow
// sidewalk; here walls across the sidewalk 0.3 before and behind it) turns round after its two
// waits, and then, held up again at once, turns again after the shorter wait alone: starting
// over with the longer one each time, it stood there ever longer between turns.
TEST_F(RoadWalkTest, AWalkerHeldUpAgainAtOnceAfterTurningRoundTurnsAgainSooner) {
  AddFixedBox({25.2f, 1.5f, -4.5f}, {0.5f, 1.5f, 1.5f});  // x 24.7..25.7
  AddFixedBox({22.8f, 1.5f, -4.5f}, {0.5f, 1.5f, 1.5f});  // x 22.3..23.3
  PersonSim* p = Stand({24, 0, -4.25f}, 0.0f, kEast, 1, 0, 2);
  ASSERT_NE(p, nullptr);
  auto* walk = Start(ActionMemPool::New<ActionWalkRoad>(Vars(), 1.0f));
  ASSERT_EQ(walk->mState, ActionWalkRoad::kStateWalk);
  std::vector<int> turns;
  int direction = Vars()->mDirection;
  for (int n = 0; n < 1800 && turns.size() < 4; ++n) {
    ASSERT_EQ(Frame(), kActionRunning);
    if (Vars()->mDirection != direction) turns.push_back(mFrames);
    direction = Vars()->mDirection;
  }
  ASSERT_EQ(turns.size(), 4u);
  // The first turn: 1.2 s pressing before it counts as held up, the first wait (1.5 to 2.5 s),
  // 0.6 s walking again, the second wait (1.2 s). Each turn after: 1.2 s pressing and the
  // second wait alone. (A frame's slack at each step.)
  const f32 first = turns[0] * kStep;
  EXPECT_LE(first, 1.2f + 2.5f + 0.6f + 1.2f + 0.2f);
  for (size_t k = 1; k < turns.size(); ++k)
    EXPECT_LE((turns[k] - turns[k - 1]) * kStep, 1.2f + 1.2f + 0.2f) << "turn " << k;
  EXPECT_NEAR(p->mPos.x, 24.0f, 0.5f);
}

// A walker coming along east into the crossroads, held up short of its waiting point (by the
// walkers waiting there, here a post across its sidewalk at x 7..7.6), is at the crossroads:
// its road walk ends there before its first wait is over, and the crossing takes it up by the
// waiting point as a crosser. (Held up as a road walker, it stood nose to tail behind the one
// at the point, turned round and came back, for a whole red of the light.)
TEST_F(RoadWalkTest, AWalkerHeldUpByAWaitingPointsWalkersJoinsThemAsACrosser) {
  AddFixedBox({7.3f, 1.0f, -4}, {0.3f, 1.0f, 1});
  QornRand_Seed(5);
  PersonSim* p = Stand({14, 0, -4.25f}, kPi, kEast, 0, 1, 2);
  ASSERT_NE(p, nullptr);
  Start(ActionMemPool::New<ActionWalkRoad>(Vars(), 1.0f));
  int frames = 0, result = kActionRunning;
  for (; frames < 900 && result == kActionRunning; ++frames) result = Frame();
  ASSERT_EQ(result, kActionDone);
  EXPECT_GT(p->mPos.x, 7.6f) << "at the post";
  EXPECT_LT(frames * kStep, (14.0f - 8.0f) / 1.0f + ActionWalkRoad::kStuckPeriod + ActionWalkRoad::kFirstWait)
      << "before its first wait was over";
  EXPECT_EQ((u32)Vars()->mIntersection, kX);
  EXPECT_EQ(Vars()->mDirection, 1) << "not turned round";
  auto* cross = Start(ActionMemPool::New<ActionWalkIntersection>(Vars(), 1.0f));
  EXPECT_EQ(Frame(), kActionRunning);
  EXPECT_EQ(cross->mState, ActionWalkIntersection::kStateWalk) << "crossing";
  EXPECT_EQ((u32)Vars()->mIntersection, kX);
}

// At the end of east the street goes on into far. With far's sidewalk on the walker's side
// closed the walker turns back; open, it walks on into far.
TEST_F(RoadWalkTest, AClosedSidewalkAheadTurnsTheWalkerBack) {
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    MapRoadSection* far = MapRoad_FindSection(kFar);
    ASSERT_NE(far, nullptr);
    far->flags = closed ? kRoadSidewalkPlusClosed : 0;
    PersonSim* p = Stand({28, 0, -4.25f}, 0.0f, kEast, 1, 0, 2);
    ASSERT_NE(p, nullptr);
    Start(ActionMemPool::New<ActionWalkRoad>(Vars(), 1.0f));
    f32 farthest = p->mPos.x;
    for (int n = 0; n < 360; ++n) {
      ASSERT_EQ(Frame(), kActionRunning);
      farthest = std::max(farthest, p->mPos.x);
    }
    if (closed) {
      EXPECT_EQ((u32)Vars()->mRoadSection, kEast);
      EXPECT_EQ(Vars()->mDirection, 1);
      EXPECT_LT(farthest, 36.5f);
      EXPECT_LT(p->mPos.x, 30.0f);
    } else {
      EXPECT_EQ((u32)Vars()->mRoadSection, kFar);
      EXPECT_EQ(Vars()->mDirection, 0);
      EXPECT_GT(p->mPos.x, 40.0f);
    }
    EXPECT_LT(p->mPos.z, -3.0f) << "on its sidewalk";
    Drop();
    mpAgent->Remove();
    mpAgent = AiSpatialMgr::AiAlloc(7, 1);
    ASSERT_NE(mpAgent, nullptr);
  }
}

// A pedestrian walks the crossroads' streets and corners for a minute of light cycles; each
// time it chooses to cross to another corner, that crossing's light is open. The crossing
// between corners k and k + 1 follows light lane 6k.
TEST_F(RoadWalkTest, PedestriansCrossOnlyWhileTheLightIsOpen) {
  const u32 light = Str_Crc32("walklight");
  int crossings = 0, intersections = 0, roads = 0;
  for (u32 seed : {3u, 11u}) {
    SCOPED_TRACE(seed);
    QornRand_Seed(seed);
    PersonSim* p = Stand({20, 0, -4.25f}, kPi, kEast, 0, 1, 2);
    ASSERT_NE(p, nullptr);
    bool onRoad = true;
    Start(ActionMemPool::New<ActionWalkRoad>(Vars(), 1.0f));
    u8 code = ActionWalkIntersection::kArriving;
    for (int n = 0; n < 3600; ++n) {
      const int r = Frame();
      if (!onRoad) {
        auto* walk = static_cast<ActionWalkIntersection*>(mpAction);
        if (walk->mWaitCode != code && walk->mWaitCode != ActionWalkIntersection::kArriving &&
            code != ActionWalkIntersection::kArriving) {
          const u32 from = (walk->mWaitCode >> 4) >> 1, to = (walk->mWaitCode & 15u) >> 1;
          if (from != to) {
            const u32 k = to == (from + 1) % 4 ? from : to;
            const AiStopLightState* state = *AiStopLightMgr::GetCurrentState(light);
            ASSERT_NE(state, nullptr);
            EXPECT_TRUE((u32)state->openLanes >> (6 * k) & 1u) << "crossing " << k << " at frame " << n;
            ++crossings;
          }
        }
        code = walk->mWaitCode;
      }
      ASSERT_NE(r, kActionFailedBar) << "frame " << n;
      if (r == kActionDone) {
        onRoad = !onRoad;
        (onRoad ? roads : intersections) += 1;
        if (onRoad)
          Start(ActionMemPool::New<ActionWalkRoad>(Vars(), 1.0f));
        else
          Start(ActionMemPool::New<ActionWalkIntersection>(Vars(), 1.0f));
        code = ActionWalkIntersection::kArriving;
      }
    }
    Drop();
    mpAgent->Remove();
    mpAgent = AiSpatialMgr::AiAlloc(7, 1);
    ASSERT_NE(mpAgent, nullptr);
  }
  EXPECT_GT(crossings, 1);
  EXPECT_GT(intersections, 2);
  EXPECT_GT(roads, 2);
}

// On east's sidewalk +2 (z -3..-5, its kerb at z -3) a walker a step in from the kerb whose
// avoidance would sidestep it out over the kerb steps in across the sidewalk instead, and
// walks on; one pushed out over the kerb while it waits, stuck, steps back onto the sidewalk.
TEST_F(RoadWalkTest, AWalkerByTheKerbKeepsOffTheCarriageway) {
  PersonSim* p = Stand({15, 0, -3.15f}, 0.5f * kPi, kEast, 0, 0, 2);
  ASSERT_NE(p, nullptr);
  auto* walk = Start(ActionMemPool::New<ActionWalkRoad>(Vars(), 1.0f));
  ASSERT_EQ(walk->mState, ActionWalkRoad::kStateWalk);
  Vars()->mFlags |= kAiVarAvoiding;
  Vars()->mAvoidDir = {0.7071f, 0.0f, 0.7071f};  // along the street and out onto it
  float farthestOut = p->mPos.z;
  for (int n = 0; n < 60; ++n) {
    ASSERT_EQ(Frame(), kActionRunning);
    farthestOut = std::max(farthestOut, p->mPos.z);
  }
  EXPECT_LT(farthestOut, -3.0f) << "stayed on the sidewalk";
  EXPECT_GT(p->mPos.x, 15.5f) << "walked on";
  Vars()->mFlags &= (u16)~kAiVarAvoiding;

  // Waiting, stuck, 0.8 out on the carriageway.
  p->mPos = {p->mPos.x, p->mPos.y, -2.2f};
  walk->mState = ActionWalkRoad::kStateStuck;
  walk->mStuckTimer = 5.0f;
  for (int n = 0; n < 90; ++n) Frame();
  EXPECT_LT(p->mPos.z, -3.0f) << "back on the sidewalk";
  EXPECT_EQ(walk->mState, ActionWalkRoad::kStateStuck) << "still waiting";
}

// At the crossroads x: a walker whose place by its waiting point it cannot reach (a block
// stands on it) takes another place by the point and goes on from there; a walker leaving
// along an exit that stands on its target (its steering wanting only the 0.1 up to it) is
// there.
TEST_F(RoadWalkTest, AtTheCrossroadsAWalkerHeldUpTakesAnotherPlaceAndOneOnItsTargetIsThere) {
  auto* cross = WalkIntoTheCrossroadsFromTheEast();
  ASSERT_NE(cross, nullptr);
  PersonSim* p = Person();
  // Its place: a point 2 along x from it, where a block 1.2 across stands.
  const V_t place = {p->mPos.x + 2.0f, 0.0f, p->mPos.z};
  cross->mNextWait = place;
  cross->mJitterRadius = 0.0f;
  cross->mMoveVars.mTarget = {place.x, 0.1f, place.z};
  AddFixedBox({place.x, 1.0f, place.z}, {0.6f, 1.0f, 0.6f});
  int n = 0;
  while (n < 900 && cross->mState == ActionWalkIntersection::kStateWalk &&
         cross->mWaitCode == ActionWalkIntersection::kArriving && Frame() == kActionRunning)
    ++n;
  EXPECT_TRUE(cross->mState != ActionWalkIntersection::kStateWalk || cross->mWaitCode != ActionWalkIntersection::kArriving)
      << "went on from a place by its waiting point";
  EXPECT_GT(n, 60 * ActionWalkIntersection::kHeldPeriod) << "held up";

  cross->mState = ActionWalkIntersection::kStateLeave;
  cross->mForward = {1, 0, 0};
  cross->mMoveVars.mTarget = {p->mPos.x, p->mPos.y + 0.06f, p->mPos.z};
  EXPECT_EQ(Frame(), kActionDone);
}

// At the crossroads x: a walker held up on its way to its waiting point by a post straight
// ahead, 3 short of the point, takes another place by the point and gets round the post; and a
// walker whose section is no exit of the crossroads (it leads to no waiting point here) goes to
// the nearest waiting point rather than standing where it is, and so does one left off the road
// map by a waiting point.
TEST_F(RoadWalkTest, AtTheCrossroadsAPostInTheWayAndASectionOfNoExitHoldNoWalkerForGood) {
  auto* cross = WalkIntoTheCrossroadsFromTheEast();
  ASSERT_NE(cross, nullptr);
  PersonSim* p = Person();
  const V_t place = {p->mPos.x - 4.0f, 0.0f, p->mPos.z};
  cross->mNextWait = place;
  cross->mJitterRadius = 0.0f;
  cross->mMoveVars.mTarget = {place.x, 0.1f, place.z};
  AddFixedBox({p->mPos.x - 1.0f, 1.1f, p->mPos.z}, {0.1f, 1.1f, 0.1f});  // a post 0.2 thick
  int n = 0;
  while (n < 1200 && cross->mState == ActionWalkIntersection::kStateWalk &&
         cross->mWaitCode == ActionWalkIntersection::kArriving && Frame() == kActionRunning)
    ++n;
  EXPECT_TRUE(cross->mState != ActionWalkIntersection::kStateWalk || cross->mWaitCode != ActionWalkIntersection::kArriving)
      << "went round the post to its waiting point, at " << p->mPos.x << " " << p->mPos.z;

  Drop();
  mpAgent->Remove();
  mpAgent = AiSpatialMgr::AiAlloc(7, 1);
  ASSERT_NE(mpAgent, nullptr);
  p = Stand({3, 0, -4}, kPi, kEast, 0, 1, 2);
  ASSERT_NE(p, nullptr);
  Vars()->mRoadSection = (s32)kFar;
  Vars()->mIntersection = (s32)kX;
  cross = Start(ActionMemPool::New<ActionWalkIntersection>(Vars(), 1.0f));
  ASSERT_EQ(cross->mResult, kActionRunning);
  ASSERT_EQ(Frame(), kActionRunning);
  EXPECT_EQ(cross->mState, ActionWalkIntersection::kStateWalk) << "still at the way in";
  EXPECT_NEAR(cross->mNextWait.x, 4.0f, 1e-4f);
  EXPECT_NEAR(cross->mNextWait.z, -6.0f, 1e-4f);
  EXPECT_EQ((u32)Vars()->mRoadSection, kEast) << "the exit of the nearest point's corner";

  // Left off the road map beside a waiting point (2.5 from the nearest, its crossing given up
  // for another goal), the walker takes up the crossing again.
  Drop();
  mpAgent->Remove();
  mpAgent = AiSpatialMgr::AiAlloc(7, 1);
  ASSERT_NE(mpAgent, nullptr);
  p = Stand({-6.5f, 0, -6.5f}, kPi, kNorth, 0, 1, 2);
  ASSERT_NE(p, nullptr);
  Vars()->mIntersection = (s32)kX;
  cross = Start(ActionMemPool::New<ActionWalkIntersection>(Vars(), 1.0f));
  ASSERT_EQ(cross->mResult, kActionRunning) << "off the road map";
  ASSERT_EQ(Frame(), kActionRunning);
  EXPECT_EQ(cross->mState, ActionWalkIntersection::kStateWalk);
}

// At the crossroads x: a walker crossing from one corner to the next whose avoidance would
// sidestep it out of the crossing, one way and then the other (walkers coming the other way
// one after another), keeps within its crossing: no farther off the line between the waiting
// points than 1.5 (its place by a point, jittered up to 1.5, lies within that) and a step; and
// with its way clear again it reaches the far waiting point.
TEST_F(RoadWalkTest, AWalkerSidesteppingOnACrossingKeepsWithinIt) {
  for (const f32 side : {1.0f, -1.0f}) {
    SCOPED_TRACE(side);
    auto* cross = WalkIntoTheCrossroadsFromTheEast();
    ASSERT_NE(cross, nullptr);
    PersonSim* p = Person();
    // On to its first waiting point, and from there across (the light lets it within 8 s).
    V_t from = cross->mNextWait;
    int n = 0;
    for (; n < 1200; ++n) {
      const V_t before = cross->mNextWait;
      ASSERT_EQ(Frame(), kActionRunning) << "frame " << n;
      ASSERT_EQ(cross->mState, ActionWalkIntersection::kStateWalk) << "crossed before it left";
      const V_t now = cross->mNextWait;
      if (std::hypot(now.x - before.x, now.z - before.z) > 5.0f) {
        from = before;
        break;
      }
    }
    ASSERT_LT(n, 1200) << "no crossing begun";
    const V_t to = cross->mNextWait;
    const f32 length = std::hypot(to.x - from.x, to.z - from.z);
    const V_t way = {(to.x - from.x) / length, 0.0f, (to.z - from.z) / length};
    const V_t across = {-way.z * side, 0.0f, way.x * side};
    const auto off = [&] { return std::fabs((p->mPos.x - from.x) * way.z - (p->mPos.z - from.z) * way.x); };
    // Pushed out one way for 1.5 s, then the other way for 1.5 s.
    f32 farthest = off();
    for (int k = 0; k < 180; ++k) {
      const f32 s = k < 90 ? 1.0f : -1.0f;
      Vars()->mFlags |= kAiVarAvoiding;
      Vars()->mAvoidDir = {0.5f * way.x + 0.866f * s * across.x, 0.0f, 0.5f * way.z + 0.866f * s * across.z};
      ASSERT_EQ(Frame(), kActionRunning);
      farthest = std::max(farthest, off());
    }
    Vars()->mFlags &= (u16)~kAiVarAvoiding;
    EXPECT_LT(farthest, 1.5f + 0.1f) << "at " << p->mPos.x << " " << p->mPos.z;
    // Its way clear, on to the far waiting point.
    for (n = 0; n < 900 && cross->mState == ActionWalkIntersection::kStateWalk && cross->mNextWait.x == to.x &&
                cross->mNextWait.z == to.z;
         ++n)
      ASSERT_EQ(Frame(), kActionRunning);
    EXPECT_LT(n, 900) << "reached the far waiting point";
    Drop();
    mpAgent->Remove();
    mpAgent = AiSpatialMgr::AiAlloc(7, 1);
    ASSERT_NE(mpAgent, nullptr);
  }
}

// A walker leaving the crossroads from out on the carriageway (its place by the last waiting
// point jittered out onto the crossing) steps straight in over its exit's kerb before it
// walks on: making for its target on the sidewalk ahead, it walked along the carriageway.
TEST_F(RoadWalkTest, AWalkerLeavingFromOutOnTheCarriagewayStepsStraightOntoItsSidewalk) {
  auto* cross = WalkIntoTheCrossroadsFromTheEast();
  ASSERT_NE(cross, nullptr);
  int n = 0;
  for (; n < 1800 && cross->mState != ActionWalkIntersection::kStateLeave; ++n) ASSERT_EQ(Frame(), kActionRunning);
  ASSERT_EQ(cross->mState, ActionWalkIntersection::kStateLeave) << "never left";
  // Every section here has its kerbs 3 off its middle line and 2 of sidewalk beyond them; the
  // target lies a step into the exit beyond the crossroads' corners (5 from the middle).
  const V_t t = cross->mMoveVars.mTarget;
  const bool alongX = std::fabs(t.x) > std::fabs(t.z);
  const f32 side = alongX ? (t.z > 0.0f ? 1.0f : -1.0f) : (t.x > 0.0f ? 1.0f : -1.0f);
  const f32 ahead = alongX ? (t.x > 0.0f ? 1.0f : -1.0f) : (t.z > 0.0f ? 1.0f : -1.0f);
  ASSERT_GT(std::fabs(alongX ? t.z : t.x), 3.0f) << "the target is on a sidewalk";
  // 1.0 out past the kerb, 3 short of the target along the street.
  PersonSim* p = Person();
  const f32 outAt = side * 2.0f, backAt = (alongX ? t.x : t.z) - 3.0f * ahead;
  const V_t out = alongX ? V_t{backAt, p->mPos.y, outAt} : V_t{outAt, p->mPos.y, backAt};
  ASSERT_NE(p->Beam(&out, p->mAngle, 0), 0);
  f32 along = 0.0f;
  for (n = 0; n < 180; ++n) {
    if (Frame() != kActionRunning) break;
    if (std::fabs(alongX ? p->mPos.z : p->mPos.x) >= 3.0f) break;
    along = std::fabs((alongX ? p->mPos.x : p->mPos.z) - backAt);
  }
  EXPECT_GE(std::fabs(alongX ? p->mPos.z : p->mPos.x), 3.0f) << "back on the sidewalk";
  EXPECT_LT(along, 0.3f) << "walked along the carriageway";
}

// A walker off the road beside a sidewalk (stepped off it round someone standing there, or
// bumped off it) walks back onto the sidewalk on its side, whichever its own was: its road walk
// takes the section beside it, and its crossing leaves it to the road walk. Farther off, the
// walk fails as before.
TEST_F(RoadWalkTest, AWalkerBesideASidewalkWalksBackOntoItAndOneFarOffFails) {
  // East's side +2 sidewalk lies at z -5..-3, its side -2 one at z 3..5; the walker's own is +2.
  const struct {
    const char* what;
    f32 z;
    int side;  // the sidewalk it comes back to (0: none)
    bool crossing;
  } cases[] = {
      {"1.2 beyond side +2's sidewalk", -6.2f, 2, false},
      {"1.5 beyond side -2's sidewalk", 6.5f, -2, false},
      {"1.2 beyond a sidewalk, crossing", -6.2f, 2, true},
      {"3 beyond a sidewalk", -8.0f, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Drop();
    mpAgent->Remove();
    mpAgent = AiSpatialMgr::AiAlloc(7, 1);
    ASSERT_NE(mpAgent, nullptr);
    PersonSim* p = Stand({20, 0, c.z}, 0.0f, kEast, 1, 0, 2);
    ASSERT_NE(p, nullptr);
    if (c.crossing) {
      Vars()->mIntersection = (s32)kX;
      Start(ActionMemPool::New<ActionWalkIntersection>(Vars(), 1.0f));
      EXPECT_EQ(Frame(), kActionDone) << "the road walk takes it back";
      EXPECT_EQ((u32)Vars()->mRoadSection, kEast);
      EXPECT_EQ(Vars()->mLane, c.side);
      continue;
    }
    Start(ActionMemPool::New<ActionWalkRoad>(Vars(), 1.0f));
    if (!c.side) {
      EXPECT_EQ(Frame(), kActionFailedBar);
      continue;
    }
    for (int n = 0; n < 240; ++n) ASSERT_EQ(Frame(), kActionRunning);
    EXPECT_EQ((u32)Vars()->mRoadSection, kEast);
    EXPECT_EQ(Vars()->mLane, c.side);
    const f32 across = c.side > 0 ? -p->mPos.z : p->mPos.z;  // from the middle out to its side
    EXPECT_GT(across, 3.0f) << "back on its sidewalk";
    EXPECT_LT(across, 5.0f) << "back on its sidewalk";
    EXPECT_GT(p->mPos.x, 22.0f) << "and on along it";
  }
}

// At y nothing is offered from its one waiting point: no other exit, no open crossing.
TEST_F(RoadWalkTest, AnIntersectionOfferingNothingFailsTheWalk) {
  PersonSim* p = Stand({75, 0, 104.25f}, kPi, kYs, 0, 1, -2);
  ASSERT_NE(p, nullptr);
  Start(ActionMemPool::New<ActionWalkRoad>(Vars(), 1.0f));
  ASSERT_EQ(Run(600), kActionDone);
  EXPECT_EQ((u32)Vars()->mIntersection, kX | 1);
  auto* cross = Start(ActionMemPool::New<ActionWalkIntersection>(Vars(), 1.0f));
  ASSERT_EQ(cross->mState, ActionWalkIntersection::kStateEnter);
  EXPECT_EQ(Run(600), kActionFailedBar);
  EXPECT_LT(std::hypot(p->mPos.x - 66.0f, p->mPos.z - 94.0f), 2.6f) << "at its waiting point";
}

TEST_F(RoadWalkTest, WalkingAwayForATime) {
  const V_t entityAt = {45, 0, -4};
  AiWorldDbEntry* entity = AiWorldDbEntry::Create(1, 1.0f, nullptr, &entityAt);
  ASSERT_NE(entity, nullptr);
  entity->Lock();

  // A null entity fails at once.
  PersonSim* p = Stand({25, 0, -4.25f}, 0.0f, kEast, 1, 0, 2);
  ASSERT_NE(p, nullptr);
  Start(ActionMemPool::New<MovWalkSectionFrom>(Vars(), nullptr, 1.0f, 3.0f));
  EXPECT_EQ(Frame(), kActionFailedBar);

  // 3.0 s: running until the time has dropped below 0, done at the next update.
  Start(ActionMemPool::New<MovWalkSectionFrom>(Vars(), entity, 1.0f, 3.0f));
  int frames = 0, r = 0;
  while (r == kActionRunning && frames < 400) {
    r = Frame();
    ++frames;
  }
  EXPECT_EQ(r, kActionDone);
  EXPECT_GE(frames, 181);
  EXPECT_LE(frames, 182);
  EXPECT_EQ(Vars()->mDirection, 1) << "turned its back on the entity";
  EXPECT_LT(p->mPos.x, 15.0f) << "walked away from the entity";
  // Its time over and the plan gone on, the walker stands (it walked on, off the road map,
  // when the walk left its steering behind).
  Drop();
  const V_t end = p->mPos;
  for (int n = 0; n < 60; ++n) Frame();
  EXPECT_LT(std::hypot(p->mPos.x - end.x, p->mPos.z - end.z), 0.5f) << "comes to a stand once its walk is over";
  entity->UnLock();
}

// Facing the entity at first, the walker turns its back on it; fleeing along east toward x,
// it goes on through the intersection along another
// exit, chosen at random.
TEST_F(RoadWalkTest, FleeingGoesOnThroughAnIntersection) {
  const V_t entityAt = {45, 0, 0};
  AiWorldDbEntry* entity = AiWorldDbEntry::Create(1, 1.0f, nullptr, &entityAt);
  ASSERT_NE(entity, nullptr);
  entity->Lock();
  std::set<u32> taken;
  for (u32 seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    QornRand_Seed(seed);
    PersonSim* p = Stand({15, 0, -4.25f}, 0.0f, kEast, 0, 0, 2);
    ASSERT_NE(p, nullptr);
    Start(ActionMemPool::New<MovWalkSectionFrom>(Vars(), entity, 1.0f, 0.0f));
    u32 next = kEast;
    for (int n = 0; n < 600 && next == kEast; ++n) {
      ASSERT_EQ(Frame(), kActionRunning);
      next = (u32)Vars()->mRoadSection;
    }
    taken.insert(next);
    for (int n = 0; n < 240; ++n) ASSERT_EQ(Frame(), kActionRunning) << "the walk goes on";
    EXPECT_GT(std::hypot(p->mPos.x, p->mPos.z), 6.0f) << "out of the intersection";
    Drop();
    mpAgent->Remove();
    mpAgent = AiSpatialMgr::AiAlloc(7, 1);
    ASSERT_NE(mpAgent, nullptr);
  }
  EXPECT_EQ(taken.count(kEast), 0u);
  EXPECT_GE(taken.size(), 2u);
  for (u32 s : taken) EXPECT_TRUE(s == kNorth || s == kSouth || s == kWest) << s;
  entity->UnLock();
}

// The road map going away under a walker ends its walk with 2.
TEST_F(RoadWalkTest, UnloadingTheCellFailsTheWalk) {
  PersonSim* p = Stand({20, 0, -4.25f}, 0.0f, kEast, 1, 0, 2);
  ASSERT_NE(p, nullptr);
  Start(ActionMemPool::New<ActionWalkRoad>(Vars(), 1.0f));
  for (int n = 0; n < 30; ++n) ASSERT_EQ(Frame(), kActionRunning);
  mMap.Release();
  EXPECT_EQ(Run(900), kActionFailedBar);

  ASSERT_TRUE(mMap.Hold(kRoads));
  Stand({3, 0, -4}, kPi, kEast, 0, 1, 2);
  auto* cross = Start(ActionMemPool::New<ActionWalkIntersection>(Vars(), 1.0f));
  ASSERT_EQ(cross->mResult, kActionRunning);
  for (int n = 0; n < 10; ++n) ASSERT_EQ(Frame(), kActionRunning);
  mMap.Release();
  EXPECT_EQ(Frame(), kActionFailedBar);
}

// The test level's long street (the town's west section): a pedestrian on its side -2
// sidewalk walks into a wall across it, waits, and turns round before it.
TEST_F(RoadWalkTest, OnTheTestLevelsLongStreetAWallTurnsThePedestrianRound) {
  u32 cell = 0;
  ASSERT_TRUE(HoldTheTestLevel(&cell));
  const V_t start = {26, 0, 31};
  u8 segment = 9;
  const MapRoadSection* street = MapRoad_FindSection(&start, &segment);
  ASSERT_NE(street, nullptr);
  EXPECT_EQ((u32)street->id, cell | 0);
  EXPECT_EQ(street->numPoints, 3);
  // The wall: 1 thick across the north sidewalk (z 30.5..32) at x 33.5..34.5.
  const f32 wallWest = 33.5f;
  AddFixedBox({41, -0.5f, 28}, {20, 0.5f, 8});
  AddFixedBox({wallWest + 0.5f, 1.0f, 31.25f}, {0.5f, 1.0f, 1.25f});

  PersonSim* p = Stand(start, 0.0f, cell | 0, segment, 0, -2);
  ASSERT_NE(p, nullptr);
  auto* walk = Start(ActionMemPool::New<ActionWalkRoad>(Vars(), 1.0f));
  ASSERT_EQ(walk->mState, ActionWalkRoad::kStateWalk);
  f32 farthest = p->mPos.x;
  int waits = 0, state = walk->mState;
  for (int n = 0; n < 900 && Vars()->mDirection == 0; ++n) {
    ASSERT_EQ(Frame(), kActionRunning);
    farthest = std::max(farthest, p->mPos.x);
    if (walk->mState != state && walk->mState == ActionWalkRoad::kStateStuck) ++waits;
    state = walk->mState;
  }
  EXPECT_EQ(Vars()->mDirection, 1) << "turned round";
  EXPECT_EQ(waits, 2);
  EXPECT_LT(farthest, wallWest);
  EXPECT_GT(farthest, wallWest - 1.5f) << "at the wall";
}

// The test level's block is bounded by the level's east edge (x 60), along which its east
// street's sidewalk runs (x 58.5..60). A walker there stepping aside toward the edge (its
// avoidance pushing it east) keeps its middle inside the level: the road map's block ends
// beyond it, whatever its ground probes find (here ground goes on past the edge; where the
// world was not in they found none under the walker and told nothing, and a walker stepping
// aside round others walked on north past the edge).
TEST_F(RoadWalkTest, OnTheTestLevelAWalkerSteppingAsideAtTheLevelsEdgeKeepsInsideIt) {
  u32 cell = 0;
  ASSERT_TRUE(HoldTheTestLevel(&cell));
  AddFixedBox({55, -0.5f, 35}, {15, 0.5f, 15});  // x 40..70, z 20..50
  for (const int side : {2, -2}) {
    PersonSim* p = Stand({59.5f, 0, 36}, kPi, cell | 1, 0, 0, side);
    ASSERT_NE(p, nullptr);
    V_t spot{};
    ASSERT_TRUE(MapRoad_GetRandomSideWalkPos(&spot, cell | 1, 0, side, 0.5f));
    if (spot.x < 58.0f) continue;  // the west sidewalk
    Start(ActionMemPool::New<ActionWalkRoad>(Vars(), 1.0f));
    f32 east = p->mPos.x;
    for (int n = 0; n < 240; ++n) {
      Vars()->mFlags |= kAiVarAvoiding;
      Vars()->mAvoidDir = {1, 0, 0};
      ASSERT_EQ(Frame(), kActionRunning);
      east = std::max(east, p->mPos.x);
    }
    Vars()->mFlags &= ~kAiVarAvoiding;
    EXPECT_LE(east, 60.0f) << "its middle inside the level";
    Drop();
    return;
  }
  FAIL() << "no sidewalk along the east edge";
}

// The test level's long street has sidewalks 1.5 wide; here a crate stands flush with the
// south one's outer edge (x 26..28, z 22..24, the sidewalk at z 24..25.5, where cell_2_2's
// crate stood). A walker walks past it with its whole body on the sidewalk, not into it,
// whatever its own place across its half of the sidewalk.
TEST_F(RoadWalkTest, OnTheTestLevelsLongStreetWalkersPassTheCrateFlushWithTheirSidewalk) {
  u32 cell = 0;
  ASSERT_TRUE(HoldTheTestLevel(&cell));
  AddFixedBox({41, -0.5f, 28}, {20, 0.5f, 8});
  AddFixedBox({27, 1.0f, 23}, {1.0f, 1.0f, 1.0f});
  for (const f32 fraction : {1.0f, 0.0f, 0.5f}) {
    SCOPED_TRACE(fraction);
    PersonSim* p = Stand({24.6f, 0, 24.45f}, 0.0f, cell | 0, 0, 0, 2);
    ASSERT_NE(p, nullptr);
    Vars()->mSidewalk = fraction;
    auto* walk = Start(ActionMemPool::New<ActionWalkRoad>(Vars(), 1.0f));
    ASSERT_EQ(walk->mState, ActionWalkRoad::kStateWalk);
    const f32 r = p->mpDesc->objectProxyradius;
    f32 southmost = p->mPos.z;
    int stuck = 0;
    for (int n = 0; n < 420 && p->mPos.x < 29.5f; ++n) {
      ASSERT_EQ(Frame(), kActionRunning);
      if (p->mPos.x > 26.0f) southmost = std::min(southmost, p->mPos.z);
      stuck += walk->mState == ActionWalkRoad::kStateStuck;
    }
    EXPECT_GT(p->mPos.x, 29.5f) << "past the crate";
    EXPECT_EQ(stuck, 0) << "frames stuck";
    EXPECT_GE(southmost - r, 24.0f) << "its body on the sidewalk";
    Drop();
  }
}

// The test level's road map and the paving it draws agree: no point of the road map's
// sidewalks is drawn as road (its topmost paving asphalt) farther in than a square of the grid
// the drawn road is laid on, so that a walker keeping to its sidewalk is not seen out on the
// road. (The block's corners, where the road map's sections turn in two bends of 45 degrees,
// were drawn as squares of asphalt with an L of sidewalk round them, the road map's sidewalk
// crossing the asphalt up to 3 in.)
TEST_F(RoadWalkTest, OnTheTestLevelTheRoadMapsSidewalksAreDrawnAsSidewalks) {
  u32 cell = 0;
  ASSERT_TRUE(HoldTheTestLevel(&cell));
  const DrawnRoad drawn(Z_LEVEL_SOURCE);
  ASSERT_EQ(drawn.Fault(), "");
  ASSERT_GT(drawn.AsphaltPieces(), 10);
  const MapRoadData* road = MapCellMgr::GetCellRoad(cell);
  ASSERT_NE(road, nullptr);
  struct Worst {
    f32 onto = 0.0f;
    V_t at{};
    u32 section = 0;
    int side = 0;
  } worst;
  int samples = 0;
  for (u32 i = 0; i < MapRoad_NumSections(road); ++i) {
    const MapRoadSection* s = MapRoad_Section(road, i);
    for (const int side : {2, -2}) {
      const u32 outer = side == 2 ? s->outerPlus : s->outerMinus, inner = side == 2 ? s->innerPlus : s->innerMinus;
      for (u32 j = 0; j + 1 < s->numPoints; ++j) {
        const V_t o0 = MapRoad_Point(road, outer, j), i0 = MapRoad_Point(road, inner, j);
        const V_t o1 = MapRoad_Point(road, outer, j + 1), i1 = MapRoad_Point(road, inner, j + 1);
        const int along = (int)std::ceil(std::hypot(o1.x - o0.x, o1.z - o0.z) / 0.1f);
        for (int a = 0; a <= along; ++a)
          for (int c = 0; c <= 15; ++c) {
            const f32 u = (f32)a / (f32)along, v = (f32)c / 15.0f;
            const f32 x = (1 - u) * ((1 - v) * o0.x + v * i0.x) + u * ((1 - v) * o1.x + v * i1.x);
            const f32 z = (1 - u) * ((1 - v) * o0.z + v * i0.z) + u * ((1 - v) * o1.z + v * i1.z);
            ++samples;
            const f32 onto = drawn.Onto(x, z);
            if (onto > worst.onto) worst = {onto, {x, 0.0f, z}, i, side};
          }
      }
    }
  }
  EXPECT_GT(samples, 10000);
  EXPECT_LE(worst.onto, DrawnRoad::kCell) << "at " << worst.at.x << " " << worst.at.z << ", section " << worst.section
                                          << "'s side " << worst.side << " sidewalk";
}

// The drawn road lays a paving turned by its yaw as the game turns the instance (a yaw of 90
// turns +x toward +z): a strip 4 long and 1 wide at (10, 0, 10), turned 90, lies over x 9..10
// and z 10..14; turned -90, over x 10..11 and z 6..10.
TEST(DrawnRoad, APavingTurnedByItsYawLiesWhereTheGameTurnsIt) {
  const std::string path = TempPath("drawnroad_");
  for (const int yaw : {90, -90}) {
    {
      std::ofstream out(path);
      out << "mesh strip box 0 0 0 4 0.01 1 texture tex_asphalt\n"
          << "instance s town_paving 10 0 10 mesh strip yaw " << yaw << "\n";
    }
    const DrawnRoad drawn(path);
    ASSERT_EQ(drawn.Fault(), "");
    const float x = yaw > 0 ? 9.5f : 10.5f, z = yaw > 0 ? 12.0f : 8.0f;
    EXPECT_TRUE(drawn.OnRoad(x, z)) << "yaw " << yaw;
    EXPECT_FALSE(drawn.OnRoad(x, 20.0f - z)) << "yaw " << yaw;
    EXPECT_FALSE(drawn.OnRoad(20.0f - x, z)) << "yaw " << yaw;
  }
  std::remove(path.c_str());
}

// The test level's crossroads: every body standing by it (the light's signals, the corners'
// crates) stands clear of the ways its pedestrians walk between its waiting points (round each
// corner, and over each crossing from the point of a corner facing the next to the point of
// that one facing back), a pedestrian's place by a point lying up to 1.5 off it along x and
// along z (and kept from one point to the next), by more than a pedestrian's girth.
TEST(TestLevelCrossroads, ItsBodiesStandClearOfThePedestriansWays) {
  constexpr f32 kOff = 1.5f, kGirth = 0.4f, kNear = 12.0f;
  std::ifstream in(Z_LEVEL_SOURCE);
  std::string line, text;
  std::vector<std::vector<std::string>> rows;
  while (std::getline(in, line)) {
    if (line.rfind("aimap ", 0) == 0) text += line.substr(6) + "\n";
    std::istringstream words(line.substr(0, line.find('#')));
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (!w.empty()) rows.push_back(w);
  }
  aimap::Map map;
  std::string error;
  ASSERT_TRUE(aimap::Parse(text, &map, &error)) << error;
  const aimap::RoadCross* cross = nullptr;
  for (const aimap::Cell& cell : map.cells)
    for (const aimap::RoadCross& x : cell.roadCrosses)
      if (x.name == "town_x") cross = &x;
  ASSERT_NE(cross, nullptr);

  // The bodies: the instances with a shape, their boxes in x and z (a turned one's the square
  // round all its turns), placed after the instances they are pieces of.
  struct Box {
    f32 lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
  };
  std::map<std::string, Box> shapes;
  std::map<std::string, const std::vector<std::string>*> instances;
  for (const auto& w : rows) {
    if (w[0] == "shape" || w[0] == "soup") {
      Box& b = shapes[w[1]];
      for (size_t i = 3; i + 2 < w.size(); i += 3) {  // the corners after "box", "block", "quad", "wedge"
        const f32 x = std::stof(w[i]), z = std::stof(w[i + 2]);
        b.lo[0] = std::min(b.lo[0], x), b.hi[0] = std::max(b.hi[0], x);
        b.lo[1] = std::min(b.lo[1], z), b.hi[1] = std::max(b.hi[1], z);
      }
    }
    if (w[0] == "instance" && w.size() >= 6) instances[w[1]] = &w;
  }
  const auto option = [](const std::vector<std::string>& w, const char* name) -> std::string {
    const auto it = std::find(w.begin(), w.end(), name);
    return it != w.end() && it + 1 != w.end() ? *(it + 1) : "";
  };
  const std::function<bool(const std::string&, f32*, f32*)> place = [&](const std::string& name, f32* x, f32* z) {
    const auto it = instances.find(name);
    if (it == instances.end()) return false;
    const auto& w = *it->second;
    *x += std::stof(w[3]), *z += std::stof(w[5]);
    const std::string parent = option(w, "piece");
    return parent.empty() || place(parent, x, z);
  };
  std::vector<std::pair<std::string, Box>> bodies;
  for (const auto& [name, w] : instances) {
    const std::string shape = option(*w, "shape");
    if (shape.empty()) continue;
    ASSERT_TRUE(shapes.count(shape)) << name;
    f32 x = 0.0f, z = 0.0f;
    ASSERT_TRUE(place(name, &x, &z)) << name;
    Box b = shapes[shape];
    if (!option(*w, "yaw").empty() || !option(*w, "turn").empty()) {
      const f32 r = std::hypot(std::max(-b.lo[0], b.hi[0]), std::max(-b.lo[1], b.hi[1]));
      b = {{-r, -r}, {r, r}};
    }
    b.lo[0] += x, b.hi[0] += x, b.lo[1] += z, b.hi[1] += z;
    if (std::hypot((b.lo[0] + b.hi[0]) / 2 - cross->at[0], (b.lo[1] + b.hi[1]) / 2 - cross->at[2]) < kNear)
      bodies.push_back({name, b});
  }
  EXPECT_GE(bodies.size(), 8u) << "the four signals and the four crates";

  // The ways: round each corner with a crossing, and over each crossing.
  const u32 c = (u32)cross->corners.size();
  const auto has = [&](u32 k) { return k < 10 && cross->hasWait[k]; };
  std::vector<std::pair<u32, u32>> ways;
  for (u32 s = 0; s < c; ++s) {
    if (!has(2 * s + 1)) continue;
    if (has(2 * s)) ways.push_back({2 * s, 2 * s + 1});
    const u32 n = (s + 1) % c;
    const u32 from = (cross->facing >> s & 1) ? 2 * s : 2 * s + 1;
    const u32 to = has(2 * n + 1) && (cross->facing >> n & 1) ? 2 * n + 1 : 2 * n;
    if (has(to)) ways.push_back({from, to});
  }
  ASSERT_EQ(ways.size(), 8u);
  for (const auto& [name, b] : bodies)
    for (const auto& [k0, k1] : ways) {
      // The gap between the way and the body's box widened by the offset: none when the way
      // starts or ends in it or runs into it, else the least from the way to its sides.
      const f32 x0 = b.lo[0] - kOff, x1 = b.hi[0] + kOff, z0 = b.lo[1] - kOff, z1 = b.hi[1] + kOff;
      const V_t from = {cross->waits[k0][0], 0, cross->waits[k0][2]}, to = {cross->waits[k1][0], 0, cross->waits[k1][2]};
      const V_t along = {to.x - from.x, 0, to.z - from.z};
      const auto inside = [&](const V_t& p) { return p.x >= x0 && p.x <= x1 && p.z >= z0 && p.z <= z1; };
      f32 least = inside(from) || inside(to) ? 0.0f : 1e9f;
      const V_t corner[4] = {{x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1}};
      for (int k = 0; k < 4; ++k) {
        const V_t& q = corner[k];
        const V_t side = {corner[(k + 1) % 4].x - q.x, 0, corner[(k + 1) % 4].z - q.z};
        least = std::min(least, std::sqrt(Dist_SegmentSegment(&from, &along, &q, &side, nullptr, nullptr)));
      }
      EXPECT_GT(least, kGirth) << name << " by the way from waiting point " << k0 << " to " << k1;
    }
}

}  // namespace
