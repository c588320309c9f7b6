// Driving to a target over road routes: the route asked for and taken, the candidate tree and
// the drive points it gives (speeds at turns, the approach at the goal, detours round what is
// in the way), braking, getting stuck and backing out, arriving, and two agents driving at
// once, each with its own tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "ai/actionsroad.h"
#include "ai/aispatialmgr.h"
#include "ai/aiworlddb.h"
#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "ai/mrrpath.h"
#include "core/qornrand.h"
#include "player/vehicle.h"
#include "tests/ai/agentplay.h"
#include "tests/ai/drivecar.h"
#include "tests/ai/heldmap.h"

namespace {

using persontest::kStep;
constexpr f32 kPi = std::numbers::pi_v<f32>;

// Cell 5: a crossroads x at the origin with north (toward -z), east (going on into far),
// south and west, 3 to the kerb and 2 of sidewalk; and far off a lone section that no road
// joins.
const char* kRoads = R"(cell roads 5
box -200 -10 -200 200 10 200
sector pad walk floor 0 ceiling 3 outline -190 -190 -180 -190 -180 -180 -190 -180
rsection north half 3 walk 2 lanes 0 2 0 1 0 start x points 0 0 -5  0 0 -20  0 0 -35
rsection east half 3 walk 2 lanes 0 2 0 1 0 start x end far points 5 0 0  20 0 0  35 0 0
rsection far half 3 walk 2 lanes 0 2 0 1 0 start east points 35 0 0  50 0 0  65 0 0  80 0 0
rsection south half 3 walk 2 lanes 0 2 0 1 0 end x points 0 0 35  0 0 20  0 0 5
rsection west half 3 walk 2 lanes 0 2 0 1 0 end x points -35 0 0  -20 0 0  -5 0 0
rsection lone half 3 walk 2 lanes 0 2 0 1 0 points 100 0 120  130 0 120
rcross x at 0 0 0 uncontrolled exits north east south west corners -5 0 -5  5 0 -5  5 0 5  -5 0 5
rwait 0 -6 0 -6
rwait 2 6 0 -6
rwait 4 6 0 6
rwait 6 -6 0 6
)";
constexpr u32 kCell = 5u << 16;
constexpr u32 kNorth = kCell | 0, kEast = kCell | 1, kFar = kCell | 2, kWest = kCell | 4, kLone = kCell | 5;

// The car's matrix: at the point, facing the yaw (0 along +z, pi/2 along +x), its side axis
// up x forward.
void PlaceCar(CarSim* car, V_t at, f32 yaw) {
  Corvanth::Math::Identity(&car->mMtx);
  const V_t f = {std::sin(yaw), 0, std::cos(yaw)};
  car->mMtx.m[0] = f.z, car->mMtx.m[1] = 0, car->mMtx.m[2] = -f.x;
  car->mMtx.m[8] = f.x, car->mMtx.m[9] = 0, car->mMtx.m[10] = f.z;
  car->mMtx.m[12] = at.x, car->mMtx.m[13] = at.y, car->mMtx.m[14] = at.z;
  for (auto& w : car->maWheels) w.onGround = 1;
}
constexpr f32 kEastward = kPi / 2, kNorthward = kPi;

class DriveToTest : public aitest::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    QornRand_Seed(138);
    ASSERT_NE(MapCellMgr::Create(), nullptr);
    ASSERT_TRUE(mMap.Hold(kRoads));
    ASSERT_NE(MapCellMgr::GetCellRoad(kCell), nullptr);
    mpAgent = AiSpatialMgr::AiAlloc(7, 1);
    ASSERT_NE(mpAgent, nullptr);
    Vars()->mFrameTime = kStep;
  }
  void TearDown() override {
    for (ActionBase* a : mActions) ActionMemPool::DeleteAction(a);
    for (AiWorldDbEntry* e : mEntries) e->UnLock();
    mMap.Release();
    MapCellMgr::Destroy();
    AgentFixture::TearDown();
  }
  AiNpcVariables* Vars(AiNpc* agent = nullptr) { return &(agent ? agent : mpAgent)->mVars; }
  // An action to a point (switched to), deleted at tear-down.
  MovDriveTo* To(V_t goal, f32 speed = 15.0f, f32 approach = 2.0f, short flags = 0, AiNpc* agent = nullptr) {
    if (!agent) agent = mpAgent;
    return Keep(ActionMemPool::New<MovDriveTo>(Vars(agent), agent, &goal, speed, approach, flags));
  }
  MovDriveTo* To(AiWorldDbEntry* entry, f32 speed = 15.0f, f32 approach = 2.0f, short flags = 0) {
    return Keep(ActionMemPool::New<MovDriveTo>(Vars(), mpAgent, entry, speed, approach, flags));
  }
  MovDriveTo* Keep(MovDriveTo* d) {
    EXPECT_NE(d, nullptr);
    if (d) {
      mActions.push_back(d);
      d->SwitchTo(nullptr);
    }
    return d;
  }
  void Delete(ActionBase* a) {
    std::erase(mActions, a);
    ActionMemPool::DeleteAction(a);
  }
  // An entry holding its own position, locked by the test.
  AiWorldDbEntry* Entry(V_t at) {
    AiWorldDbEntry* e = AiWorldDbEntry::Create(AiWorldDbEntry::kKindOther, 10.0f, nullptr, &at);
    EXPECT_NE(e, nullptr);
    if (e) {
      e->Lock();
      mEntries.push_back(e);
    }
    return e;
  }
  // Updates (the map cells running the route requests) until the action has a route and its
  // drive points; the last result.
  int Plan(MovDriveTo* d, int frames = 30) {
    int r = kActionRunning;
    for (int i = 0; i < frames && r == kActionRunning; ++i) {
      r = d->Update();
      MapCellMgr::Update(kStep);
      if (d->mPointIndex >= 0 && !(d->mFlags & MovDriveTo::kFlagRequested)) break;
    }
    return r;
  }
  // A wall ahead of the car double, which stood at `before`: nothing gets past it, the car
  // stays put and reports the contact ahead, until the action backs it out (the wall gone
  // then); whether it still holds.
  static bool HoldAtAWall(drivetest::DriveCar* car, const MovDriveTo* d, const V_t& before) {
    car->sim.mMtx.m[12] = before.x, car->sim.mMtx.m[14] = before.z;
    car->sim.SetForwardSpeed(std::min(car->sim.ForwardSpeed(), 0.0f));
    car->mMtx = car->sim.mMtx;
    car->sim.contact = 1.0f;
    if (d->mManoeuvre != MovDriveTo::kManoeuvreBack) return true;
    car->sim.contact = 0.0f;
    return false;
  }
  std::vector<V_t> Points(const MovDriveTo* d) const {
    std::vector<V_t> out;
    for (int i = d->mPointIndex; i >= 0; --i) out.push_back(d->maPoints[i].mPos);
    return out;
  }

  aitest::HeldMap mMap;
  AiNpc* mpAgent = nullptr;
  std::vector<ActionBase*> mActions;
  std::vector<AiWorldDbEntry*> mEntries;
};

// A tree built by hand: the root at the origin, then the points given.
struct Chain {
  std::vector<DriveNode> nodes;
  explicit Chain(std::vector<V_t> points) {
    nodes.resize(points.size() + 1);
    nodes[0] = {{0, 0, 0}, 0, 0, nullptr, {nullptr, nullptr}};
    for (size_t i = 0; i < points.size(); ++i) {
      nodes[i + 1] = {points[i], 0, 0, &nodes[i], {nullptr, nullptr}};
      nodes[i].mapChild[0] = &nodes[i + 1];
    }
  }
  DriveNode* Leaf() { return &nodes.back(); }
};

TEST_F(DriveToTest, TurnsCapTheSpeedOfTheirPointAndTheGoalCarriesTheApproachSpeed) {
  MovDriveTo* d = To({0, 0, 0}, 30.0f, 0.4f);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->mApproachSpeed, 3.0f) << "0.5 or less is defaulted";
  EXPECT_TRUE(d->mFlags & MovDriveTo::kFlagApproachDefaulted);
  // Along +z for 10, then on by 10 at the turn's angle.
  const struct {
    f32 degrees;
    f32 normal;
    f32 speed;
  } kCases[] = {
      {0, 30, 30},    {9, 30, 30},   {15, 30, 20},  {15, 18, 18}, {25, 30, 16},
      {60, 30, 12},   {60, 10, 10},  {100, 30, 8},  {170, 30, 8}, {100, 5, 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.degrees);
    const f32 a = c.degrees * kPi / 180;
    Chain chain({{0, 0, 10}, {10 * std::sin(a), 0, 10 + 10 * std::cos(a)}});
    d->mNormalSpeed = c.normal;
    for (bool reachesGoal : {false, true}) {
      d->mFlags = reachesGoal ? MovDriveTo::kFlagReachesGoal : 0;
      d->mPointIndex = -1;
      EXPECT_EQ(d->BuildDrivePath(chain.Leaf()), 1) << "the root's point is dropped";
      EXPECT_NEAR(d->maPoints[1].mSpeed, c.speed, 1e-4f);
      EXPECT_NEAR(d->maPoints[1].mDir.z, 1.0f, 1e-5f) << "the way in";
      EXPECT_EQ(d->maPoints[0].mSpeed, reachesGoal ? 3.0f : c.normal);
      EXPECT_NEAR(d->maPoints[0].mDir.x, std::sin(a), 1e-4f);
    }
  }
}

TEST_F(DriveToTest, WithoutACarSimulationOrARoadTheActionFails) {
  MovDriveTo* d = To({0, 0, -25});
  ASSERT_NE(d, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(d->Update(), kActionFailedBar) << "no car simulation, every frame";
  EXPECT_FALSE(d->mFlags & MovDriveTo::kFlagRequested);

  CarSim car;
  Vars()->mpCarSim = &car;
  // No section within 10000 of the goal (another cell's far corner): at the request.
  PlaceCar(&car, {-25, 0, 0}, kEastward);
  EXPECT_EQ(To({20000, 0, 20000})->Update(), kActionFailedBar);
  // The lone section joins nothing: its route fails once the search runs dry.
  MovDriveTo* lone = To({110, 0, 120});
  EXPECT_EQ(Plan(lone, 200), kActionFailedBar);
  EXPECT_EQ(lone->mRouteIndex, -1);
  Vars()->mpCarSim = nullptr;
}

// The car on west heading east, the goal on north: the route is west, north (through x);
// the drive points pass inside the corner and end at the goal at the approach speed.
TEST_F(DriveToTest, ADrivePathFollowsTheRouteRoundTheCornerToTheGoal) {
  CarSim car;
  PlaceCar(&car, {-25, 0, 0.5f}, kEastward);
  Vars()->mpCarSim = &car;
  MovDriveTo* d = To({0.5f, 0, -27}, 30.0f);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(Plan(d), kActionRunning);
  ASSERT_EQ(d->mRouteIndex, 1);
  EXPECT_EQ(d->maRoute[1].section, kWest);
  EXPECT_EQ(d->maRoute[0].section, kNorth);
  EXPECT_TRUE(d->mFlags & MovDriveTo::kFlagReachesGoal);
  const std::vector<V_t> points = Points(d);
  ASSERT_GE(points.size(), 2u);
  EXPECT_LE(points.size(), 4u);
  for (const V_t& p : points) {
    SCOPED_TRACE(testing::Message() << p.x << ", " << p.z);
    // On the carriageway of west, of north or inside the crossroads.
    const bool onWest = p.x <= -5 && std::fabs(p.z) <= 3, onNorth = p.z <= -5 && std::fabs(p.x) <= 3;
    const bool inside = std::fabs(p.x) <= 5 && std::fabs(p.z) <= 5;
    EXPECT_TRUE(onWest || onNorth || inside);
  }
  EXPECT_EQ(points.back().x, 0.5f);
  EXPECT_EQ(points.back().z, -27.0f);
  EXPECT_EQ(d->maPoints[0].mSpeed, 2.0f) << "the approach speed at the goal";
  // The corner is taken in two turns of about 40 degrees each.
  for (int i = d->mPointIndex; i > 0; --i) EXPECT_EQ(d->maPoints[i].mSpeed, 16.0f) << "slower at the corner";
  Vars()->mpCarSim = nullptr;
}

// Something of the AI grid at a fixed place.
struct Thing : AiSpatialReader {
  Thing(V_t at, int kind) : AiSpatialReader(kind), mAt(at) { AiSpatialMgr::ReaderAdd(this); }
  ~Thing() override { AiSpatialMgr::ReaderRemove(this); }
  const V_t* GetPosition() const override { return &mAt; }
  const V_t* GetVelocity() const override { return nullptr; }
  f32 GetRadius() const override { return 0.5f; }
  V_t mAt;
};

// Along east into far, straight to the goal: one leg, or a detour round what is in the way
// (to the right of the way to it, 3.5 from it). Crowd pedestrians are never in the way.
TEST_F(DriveToTest, SomethingOnTheWayGetsADetourUnlessItIsAPlayerOrNearTheTarget) {
  CarSim car;
  PlaceCar(&car, {8, 0, 0}, kEastward);
  Vars()->mpCarSim = &car;
  AiWorldDbEntry* target = Entry({70, 0, 0});
  const struct {
    const char* what;
    V_t at;
    int kind;
    short flags;
    bool detour;
  } kCases[] = {
      {"nothing on the way", {30, 0, 20}, AiSpatialReader::kKindObstacle, 0, false},
      {"an obstacle", {30, 0, 1}, AiSpatialReader::kKindObstacle, 0, true},
      {"an obstacle behind the car", {6, 0, 0}, AiSpatialReader::kKindObstacle, 0, false},
      {"a player", {30, 0, 1}, AiSpatialReader::kKindPlayer, 0, false},
      {"a player, counted", {30, 0, 1}, AiSpatialReader::kKindPlayer, MovDriveTo::kFlagPlayersBlock, true},
      {"an obstacle by the target", {66, 0, 1}, AiSpatialReader::kKindObstacle, 0, false},
      {"an obstacle by the target, counted", {66, 0, 1}, AiSpatialReader::kKindObstacle,
       MovDriveTo::kFlagNearTargetBlocks, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Thing thing(c.at, c.kind);
    MovDriveTo* d = To(target, 20.0f, 2.0f, c.flags);
    ASSERT_EQ(Plan(d), kActionRunning);
    ASSERT_EQ(d->mRouteIndex, 1);
    const std::vector<V_t> points = Points(d);
    ASSERT_EQ(points.size(), c.detour ? 2u : 1u);
    EXPECT_EQ(points.back().x, 70.0f);
    if (c.detour) {
      EXPECT_NEAR(points[0].x, c.at.x, 0.2f);
      EXPECT_NEAR(points[0].z, c.at.z - 3.5f, 0.2f);
      ASSERT_NE(d->mpRoot, nullptr);
      EXPECT_NE(d->mpRoot->mapChild[1], nullptr) << "the detour is the second child";
      EXPECT_EQ(d->mpRoot->mapChild[0], nullptr);
    }
    Delete(d);
  }
  // Agents: a crowd pedestrian is no obstacle, an agent of another kind is.
  AiNpc* other = AiSpatialMgr::AiAlloc(9, 1);
  PersonSim* body = other ? Body({30, 0, 1}) : nullptr;
  ASSERT_NE(body, nullptr);
  other->PersonUse(body, 0);
  body->Unlock();  // the agent's use holds it
  AiSpatialMgr::ReaderAdd(other);
  for (const auto& [kind, detour] : {std::pair{AiNpc::kPopPedestrian, false}, std::pair{AiNpc::kPopOwned, true}}) {
    SCOPED_TRACE((int)kind);
    other->mPopKind = kind;
    MovDriveTo* d = To(target, 20.0f, 2.0f);
    ASSERT_EQ(Plan(d), kActionRunning);
    EXPECT_EQ(Points(d).size(), detour ? 2u : 1u);
    Delete(d);
  }
  AiSpatialMgr::ReaderRemove(other);
  Vars()->mpCarSim = nullptr;
}

// The target holds its own position and moves: by 5.0 or less the route stays, by more a
// new one is asked for to where it is now.
TEST_F(DriveToTest, ATargetThatMovesFarEnoughIsRoutedToAfresh) {
  CarSim car;
  PlaceCar(&car, {-25, 0, 0.5f}, kEastward);
  Vars()->mpCarSim = &car;
  AiWorldDbEntry* target = Entry({0.5f, 0, -27});
  MovDriveTo* d = To(target);
  EXPECT_EQ(target->mLockCount, 2) << "the action holds the entry";
  ASSERT_EQ(Plan(d), kActionRunning);
  ASSERT_FALSE(d->mFlags & MovDriveTo::kFlagRequested);
  target->mPosition = {0.5f, 0, -31.9f};
  d->Update();
  EXPECT_FALSE(d->mFlags & MovDriveTo::kFlagRequested) << "moved by 4.9";
  EXPECT_EQ(d->mGoal.z, -27.0f);
  target->mPosition = {0.5f, 0, -32.1f};
  d->Update();
  EXPECT_TRUE(d->mFlags & MovDriveTo::kFlagRequested) << "moved by 5.1";
  EXPECT_EQ(d->mGoal.z, -32.1f);
  EXPECT_FALSE(d->mFlags & MovDriveTo::kFlagReachesGoal);
  Delete(d);
  EXPECT_EQ(target->mLockCount, 1) << "and lets it go";
  Vars()->mpCarSim = nullptr;
}

// Start and goal on one section: that section alone, in the direction of the goal.
TEST_F(DriveToTest, StartAndGoalOnOneSectionDriveItTowardTheGoal) {
  CarSim car;
  Vars()->mpCarSim = &car;
  for (const auto& [from, goal, direction] : {std::tuple{V_t{40, 0, 0}, V_t{72, 0, 0.5f}, 0},
                                              std::tuple{V_t{72, 0, 0}, V_t{40, 0, -0.5f}, 1}}) {
    SCOPED_TRACE(direction);
    PlaceCar(&car, from, direction == 0 ? kEastward : -kEastward);
    MovDriveTo* d = To(goal);
    ASSERT_EQ(Plan(d), kActionRunning);
    EXPECT_EQ(d->mRouteIndex, 0);
    EXPECT_EQ(d->maRoute[0].section, kFar);
    EXPECT_EQ(d->maRoute[0].direction, direction);
    EXPECT_TRUE(d->mFlags & MovDriveTo::kFlagReachesGoal);
    const std::vector<V_t> points = Points(d);
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.back().x, goal.x);
    EXPECT_EQ(points.back().z, goal.z);
    Delete(d);
  }
  Vars()->mpCarSim = nullptr;
}

// Braking starts once twice the speed above the point's exceeds the way left to it, and ends
// when the point is reached (within 1.0) or moves away by more than 1.0; past the last point
// of a route to the goal the car holds and the action is done.
TEST_F(DriveToTest, BrakingTowardASlowPointAndStoppingAtTheGoal) {
  CarSim car;
  PlaceCar(&car, {-25, 0, 0.5f}, kEastward);
  Vars()->mpCarSim = &car;
  MovDriveTo* d = To({0.5f, 0, -27}, 30.0f);
  ASSERT_EQ(Plan(d), kActionRunning);
  ASSERT_GE(d->mPointIndex, 1);
  d->mRebuildTimer = 100.0f;  // keep these points
  DrivePoint& next = d->maPoints[d->mPointIndex];
  const f32 way = std::hypot(next.mPos.x + 25.0f, next.mPos.z - 0.5f);
  car.mSpeed = next.mSpeed + way / 2 - 0.05f;
  d->Update();
  EXPECT_FALSE(d->mFlags & MovDriveTo::kFlagBraking);
  car.mSpeed = next.mSpeed + way / 2 + 0.05f;
  d->Update();
  ASSERT_TRUE(d->mFlags & MovDriveTo::kFlagBraking);
  EXPECT_EQ(d->mBrakePoint.x, next.mPos.x);
  // The point moves (a rebuilt chain): by 1.0 braking goes on, by more it ends.
  next.mPos.x += 1.0f;
  d->Update();
  EXPECT_TRUE(d->mFlags & MovDriveTo::kFlagBraking);
  next.mPos.x += 0.1f;
  d->Update();
  EXPECT_FALSE(d->mFlags & MovDriveTo::kFlagBraking);
  // Braking again, then within 1.0 of the point: reached, braking ends.
  d->mBrakePoint = next.mPos;
  d->mFlags |= MovDriveTo::kFlagBraking;
  const int index = d->mPointIndex;
  PlaceCar(&car, {next.mPos.x - 0.9f, 0, next.mPos.z}, kEastward);
  d->Update();
  EXPECT_FALSE(d->mFlags & MovDriveTo::kFlagBraking);
  EXPECT_EQ(d->mPointIndex, index - 1);
  // At the goal: the last point reached.
  d->mPointIndex = 0;
  PlaceCar(&car, {0.5f, 0, -26.5f}, kNorthward);
  car.mSpeed = 1.0f;
  EXPECT_EQ(d->Update(), kActionDone);
  EXPECT_EQ(car.mHold, 1);
  EXPECT_EQ(car.mThrottle, 0.0f);
  EXPECT_EQ(car.mSteering, 0.0f);
  EXPECT_TRUE(d->mFlags & MovDriveTo::kFlagArrived);
  Vars()->mpCarSim = nullptr;
}

// Two agents each drive with their own tree: building, rebuilding and deleting one leaves the
// other's nodes alone (the sanitizers watch the freed ones).
TEST_F(DriveToTest, TwoAgentsDrivingAtOnceKeepTheirOwnTrees) {
  AiNpc* other = AiSpatialMgr::AiAlloc(8, 1);
  ASSERT_NE(other, nullptr);
  Vars(other)->mFrameTime = kStep;
  CarSim car1, car2;
  PlaceCar(&car1, {-25, 0, 0.5f}, kEastward);
  PlaceCar(&car2, {8, 0, 0}, kEastward);
  Vars()->mpCarSim = &car1;
  Vars(other)->mpCarSim = &car2;
  MovDriveTo* first = To({0.5f, 0, -27}, 30.0f);
  ASSERT_EQ(Plan(first), kActionRunning);
  const std::vector<V_t> firstPoints = Points(first);
  ASSERT_FALSE(firstPoints.empty());
  const auto same = [](const std::vector<V_t>& a, const std::vector<V_t>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].x != b[i].x || a[i].z != b[i].z) return false;
    return true;
  };
  for (int round = 0; round < 3; ++round) {
    MovDriveTo* second = To({70, 0, 0}, 30.0f, 2.0f, 0, other);
    ASSERT_EQ(Plan(second), kActionRunning);
    EXPECT_EQ(Points(second).back().x, 70.0f);
    first->mRebuildTimer = 0.0f;
    first->Update();
    EXPECT_TRUE(same(Points(first), firstPoints)) << round;
    Delete(second);
    first->mRebuildTimer = 0.0f;
    first->Update();
    EXPECT_TRUE(same(Points(first), firstPoints)) << round;
  }
  EXPECT_EQ(first->mpNodePool->NumFree() + 1 + first->mPointIndex + 1, MovDriveTo::kNodes)
      << "the tree's nodes are the only ones taken";
  // A full pool adds no node: no tree, no points, still driving.
  first->FreeNode(first->mpRoot);
  first->mpRoot = nullptr;
  std::vector<void*> taken;
  while (void* node = first->mpNodePool->AllocDataPage()) taken.push_back(node);
  EXPECT_EQ(taken.size(), (size_t)MovDriveTo::kNodes);
  first->mRebuildTimer = 0.0f;
  EXPECT_EQ(first->Update(), kActionRunning);
  EXPECT_EQ(first->mpRoot, nullptr);
  EXPECT_EQ(first->mPointIndex, -1);
  for (void* node : taken) first->mpNodePool->DeletePage(node);
  Vars()->mpCarSim = nullptr;
  Vars(other)->mpCarSim = nullptr;
}

// The stuck check every 2.0 s of a car that neither moves (0.5 squared) nor drives (0.5):
// the side to steer to alternates by the code of the last manoeuvres, the contact value says
// whether to back (something ahead) or pull forward (behind), and at exactly 0.0 nothing
// starts. A car that moved turns codes 3 and 4 back into 1 and 2.
TEST_F(DriveToTest, AStuckCarBacksOrPullsOutSteeringToAlternateSides) {
  drivetest::DriveCarSim car;
  PlaceCar(&car, {-25, 0, 0.5f}, kEastward);
  Vars()->mpCarSim = &car;
  const struct {
    s8 code;
    f32 steeringState, contact, speed, moved;
    s8 newCode;
    f32 steering;
    s8 state;
  } kCases[] = {
      {0, 0.2f, 1.0f, 0, 0, 2, 1.0f, MovDriveTo::kManoeuvreBack},
      {0, 0.0f, 1.0f, 0, 0, 1, -1.0f, MovDriveTo::kManoeuvreBack},
      {0, -0.2f, -1.0f, 0, 0, 1, -1.0f, MovDriveTo::kManoeuvreForward},
      {1, 0.0f, 1.0f, 0, 0, 4, 1.0f, MovDriveTo::kManoeuvreBack},
      {2, 0.0f, -1.0f, 0, 0, 3, -1.0f, MovDriveTo::kManoeuvreForward},
      {3, 0.0f, 1.0f, 0, 0, 1, -1.0f, MovDriveTo::kManoeuvreBack},
      {4, 0.0f, 1.0f, -0.4f, 0, 2, 1.0f, MovDriveTo::kManoeuvreBack},
      {2, 0.5f, 0.0f, 0, 0, 2, 0.5f, MovDriveTo::kManoeuvreNone},   // no contact: nothing
      {0, 0.5f, 1.0f, 0.5f, 0, 0, 0.5f, MovDriveTo::kManoeuvreNone},  // driving at 0.5
      {0, 0.5f, 1.0f, 0, 0.71f, 0, 0.5f, MovDriveTo::kManoeuvreNone},  // moved 0.5 squared
      {3, 0.5f, 1.0f, 0, 0.8f, 1, 0.5f, MovDriveTo::kManoeuvreNone},  // moved: 3 becomes 1
      {4, 0.5f, 1.0f, 0, 0.8f, 2, 0.5f, MovDriveTo::kManoeuvreNone},  // and 4 becomes 2
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "code " << (int)c.code << " contact " << c.contact << " speed " << c.speed
                                    << " moved " << c.moved);
    MovDriveTo* d = To({0.5f, 0, -27});
    d->mFlags |= MovDriveTo::kFlagReachesGoal;  // no route asked for, nothing driven
    d->mManoeuvreCode = c.code;
    d->mLastPos = {-25 - c.moved, 0, 0.5f};
    d->mStuckTimer = 0.0f;
    car.mSteering = c.steeringState;
    car.contact = c.contact;
    car.SetForwardSpeed(c.speed);
    EXPECT_EQ(d->Update(), kActionRunning);
    EXPECT_EQ(d->mManoeuvreCode, c.newCode);
    EXPECT_EQ(car.mSteering, c.steering);
    EXPECT_EQ(d->mManoeuvre, c.state);
    EXPECT_EQ((d->mFlags & MovDriveTo::kFlagManoeuvre) != 0, c.state != MovDriveTo::kManoeuvreNone);
    EXPECT_EQ(d->mStuckTimer, MovDriveTo::kStuckPeriod);
    EXPECT_EQ(d->mLastPos.x, -25.0f);
    Delete(d);
  }
  Vars()->mpCarSim = nullptr;
}

// Driving the car double: from west round the corner to a point on north. Held at a wall for
// the first seconds, the car backs out turning until it has turned by about 45 degrees, then
// drives on, stays on the road and stops at the goal.
TEST_F(DriveToTest, ACarHeldAtAWallBacksOutThenDrivesToTheGoalAndStops) {
  drivetest::DriveCar car({-25, 0, 0.5f}, kEastward);
  Vars()->mpVehicle = &car;
  Vars()->mpCarSim = car.AcquireSim();
  ASSERT_NE(Vars()->mpCarSim, nullptr);
  MovDriveTo* d = To({0.5f, 0, -27}, 12.0f, 2.0f);
  bool wall = true, backed = false, turned = false, offRoad = false;
  int result = kActionRunning, frames = 0;
  f32 slowest = 0.0f;
  for (; frames < 60 * 60 && result == kActionRunning; ++frames) {
    const V_t before = car.GetPosition();
    result = d->Update();
    car.Step(kStep);
    MapCellMgr::Update(kStep);
    if (wall) {
      wall = HoldAtAWall(&car, d, before);
      if (!wall) {
        EXPECT_GE(frames * kStep, 2.0f) << "stuck after 2.0 s";
      }
    }
    if (!wall && !turned) {
      backed = backed || car.sim.ForwardSpeed() < -0.5f;
      slowest = std::min(slowest, car.sim.ForwardSpeed());
      if (!(d->mFlags & MovDriveTo::kFlagManoeuvre)) {
        turned = true;
        EXPECT_LT(Corvanth::Math::Dot(car.Forward(), d->mRememberedForward), 0.7f);
        EXPECT_EQ(d->mManoeuvreCode, 0);
      }
    }
    const V_t at = car.GetPosition();
    u8 segment = 0;
    if (!MapRoad_FindSection(&at, &segment) && !MapRoad_FindIntersection(&at)) offRoad = true;
  }
  EXPECT_TRUE(backed);
  EXPECT_GT(slowest, -5.5f) << "backing slowly";
  EXPECT_TRUE(turned);
  EXPECT_FALSE(offRoad);
  ASSERT_EQ(result, kActionDone) << frames * kStep << " s";
  const V_t at = car.GetPosition();
  EXPECT_LT(std::hypot(at.x - 0.5f, at.z + 27.0f), 2.0f);
  EXPECT_EQ(car.sim.mHold, 1);
  EXPECT_EQ(car.sim.mThrottle, 0.0f);
  Vars()->mpCarSim = nullptr;
  Vars()->mpVehicle = nullptr;
}

// Held at a wall by a kerb (heading east along west's carriageway with its side 0.3 in from
// the south kerb, or turned across the street's end by the crossroads toward either kerb), the
// car backs out with its wheel locked, or would: it stops backing before its tail comes to the
// kerb, and drives on to its goal; no corner of its body comes more than 0.1 over a kerb all
// the way. (Backing on until it had turned by 45 degrees, it swung its tail over the sidewalk.)
TEST_F(DriveToTest, ACarBackingOutFromAWallKeepsItsBodyOffTheSidewalks) {
  const struct {
    V_t at;
    f32 heading;
  } cases[] = {{{-25, 0, 3.0f - 0.9f - 0.3f}, kEastward}, {{-8, 0, 1.0f}, kEastward + 0.6f}, {{-8, 0, -1.0f}, kEastward - 0.6f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.at.x << " " << c.at.z << " heading " << c.heading);
    drivetest::DriveCar car(c.at, c.heading);
    Vars()->mpVehicle = &car;
    Vars()->mpCarSim = car.AcquireSim();
    ASSERT_NE(Vars()->mpCarSim, nullptr);
    MovDriveTo* d = To({0.5f, 0, -27}, 12.0f, 2.0f);
    bool wall = true;
    int result = kActionRunning, frames = 0, over = 0;
    V_t overAt{};
    for (; frames < 60 * 60 && result == kActionRunning; ++frames) {
      const V_t before = car.GetPosition();
      result = d->Update();
      car.Step(kStep);
      MapCellMgr::Update(kStep);
      if (wall) wall = HoldAtAWall(&car, d, before);
      // The body's corners, 0.1 in.
      const V_t at = car.GetPosition(), f = car.Forward(), side = {f.z, 0.0f, -f.x};
      for (const f32 along : {car.half_length - 0.1f, -car.half_length + 0.1f})
        for (const f32 across : {0.5f * car.width - 0.1f, -0.5f * car.width + 0.1f}) {
          const V_t corner = {at.x + along * f.x + across * side.x, at.y, at.z + along * f.z + across * side.z};
          if (!MapRoad_OnCarriageway(&corner)) {
            if (!over) overAt = corner;
            ++over;
          }
        }
    }
    EXPECT_EQ(over, 0) << "first at " << overAt.x << " " << overAt.z;
    EXPECT_EQ(result, kActionDone) << frames * kStep << " s";
    Delete(d);
    Vars()->mpCarSim = nullptr;
    Vars()->mpVehicle = nullptr;
  }
}

// The test level's crossroads (its AI map lines): from the long street west of it a right
// turn into its south street, driven with the car double to a stop at the goal.
TEST_F(DriveToTest, OnTheTestLevelsCrossroadsTheCarTurnsRightToItsGoal) {
  mMap.Release();
  std::ifstream in(Z_LEVEL_SOURCE);
  std::string line, text;
  while (std::getline(in, line))
    if (line.rfind("aimap ", 0) == 0) text += line.substr(6) + "\n";
  aitest::HeldMap level;
  ASSERT_TRUE(level.Hold(text, "aimap_roads"));
  const u32 west = level.mCell | 0, south = level.mCell | 3;
  drivetest::DriveCar car({26, 0, 26}, kEastward);
  Vars()->mpVehicle = &car;
  Vars()->mpCarSim = car.AcquireSim();
  const V_t goal = {40, 0, 18};
  MovDriveTo* d = To(goal, 10.0f, 2.0f);
  int result = kActionRunning, frames = 0;
  bool offRoad = false, routed = false;
  for (; frames < 30 * 60 && result == kActionRunning; ++frames) {
    result = d->Update();
    car.Step(kStep);
    MapCellMgr::Update(kStep);
    if (!routed && d->mRouteIndex == 1) {
      routed = true;
      EXPECT_EQ(d->maRoute[1].section, west);
      EXPECT_EQ(d->maRoute[0].section, south);
      EXPECT_EQ(d->maRoute[0].direction, 0) << "south is driven from its start at the crossroads";
      EXPECT_EQ(d->maRoute[0].viaIntersection, 1);
    }
    const V_t at = car.GetPosition();
    u8 segment = 0;
    if (!MapRoad_FindSection(&at, &segment) && !MapRoad_FindIntersection(&at)) offRoad = true;
  }
  EXPECT_TRUE(routed);
  EXPECT_FALSE(offRoad);
  ASSERT_EQ(result, kActionDone) << frames * kStep << " s";
  const V_t at = car.GetPosition();
  EXPECT_LT(std::hypot(at.x - goal.x, at.z - goal.z), 2.0f);
  Delete(d);
  level.Release();
  Vars()->mpCarSim = nullptr;
  Vars()->mpVehicle = nullptr;
}

}  // namespace
