// The movement actions on a walking map held by the AI map cells, with a real person walking
// on fixed ground: routes walked straight and through portals, failure off the map, a
// moving target entry, being stuck against a wall, jumping across a gap, the target setters
// and the speed rules of the family; on corridors that lead away and back and on generated
// walled maps, moves judged by their progress along their routes: reachable goals reached in
// good time, unreachable ones given up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ai/actionscombat.h"
#include "ai/actionsgeneric.h"
#include "ai/actionsmove.h"
#include "ai/aiworlddb.h"
#include "ai/mapcellmgr.h"
#include "person/personsimdesc.h"
#include "tests/ai/agentplay.h"
#include "tests/ai/heldmap.h"

namespace {

using Corvanth::Math::Length;
using Corvanth::Math::LengthSq;
using Corvanth::Math::Sub;
using persontest::kStep;

// Cell 5: west | east joined at x = 0; north above west and ne above east, joined to each
// other only; beyond east a gap (x 10 to 13) that the jump sector "hop" spans to "far".
const char* kYard = R"(cell yard 5
box -50 -5 -50 50 10 50
sector west walk floor 0 ceiling 3 outline -10 -4 0 -4 0 4 -10 4
sector east walk floor 0 ceiling 3 outline 0 -4 10 -4 10 4 0 4
sector north walk floor 0 ceiling 3 outline -10 4 0 4 0 12 -10 12
sector ne walk floor 0 ceiling 3 outline 0 4 10 4 10 12 0 12
sector hop jump floor 0 ceiling 3 outline 10 -4 13 -4 13 4 10 4
lands far
sector far walk floor 0 ceiling 3 outline 13 -4 20 -4 20 4 13 4
portal west east 0 0 -4 0 0 4
portal west north -10 0 4 0 0 4
portal north ne 0 0 4 0 0 12
portal east hop 10 0 -4 10 0 4
portal hop far 13 0 -4 13 0 4
)";
constexpr u32 kWest = 5u << 16, kEast = kWest | 1, kNorth = kWest | 2, kNe = kWest | 3, kHop = kWest | 4,
              kFar = kWest | 5;

class MoveTest : public aitest::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(MapCellMgr::Create(), nullptr);
    ASSERT_TRUE(mMap.Hold(kYard));
    AddFixedBox({-10, -0.5f, 4}, {20, 0.5f, 8});  // x -30..10, z -4..12
    AddFixedBox({16.5f, -0.5f, 0}, {3.5f, 0.5f, 4});  // far: x 13..20
    mpAgent = AiSpatialMgr::AiAlloc(7, 1);
    ASSERT_NE(mpAgent, nullptr);
  }
  void TearDown() override {
    if (mpAction) ActionMemPool::DeleteAction(mpAction);
    mMap.Release();
    MapCellMgr::Destroy();
    AgentFixture::TearDown();
  }
  // The agent's body standing at the point, on the walking map.
  PersonSim* Stand(V_t at) {
    PersonSim* p = Body(at);
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    mpAgent->PersonUse(p, 0);
    mpAgent->ConnectToAreaMap(&at);
    Frames(1);
    return p;
  }
  AiNpcVariables* Vars() { return &mpAgent->mVars; }
  // Takes the action into the test's slot (freed at the end) and switches to it.
  template <class T>
  T* Start(T* action, const AiPlanSharedData& shared) {
    EXPECT_NE(action, nullptr);
    mpAction = action;
    action->SwitchTo(&shared);
    return action;
  }
  static AiPlanSharedData To(V_t target, AiWorldDbEntry* entry = nullptr) { return {1, target, entry}; }
  // One frame: the world, the person, the action (its facing applied), the map cells.
  int Frame() {
    PersonSim* p = Vars()->mpPerson;
    HavokPhysics::Update(kStep);
    p->Update(kStep);
    Vars()->mFrameTime = kStep;
    const int r = mpAction ? mpAction->Update() : 0;
    p->SetAngle(Vars()->mTargetYaw, 1);
    MapCellMgr::Update(kStep);
    return r;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      HavokPhysics::Update(kStep);
      Vars()->mpPerson->Update(kStep);
    }
  }
  // Frames until the action reports; the result, the frames in *frames.
  int RunAction(int maxFrames, int* frames = nullptr, bool* alwaysInSector = nullptr) {
    int r = 0, n = 0;
    while (r == 0 && n < maxFrames) {
      r = Frame();
      ++n;
      if (alwaysInSector &&
          MapArea_SectorFind(&Vars()->mpPerson->mPos, nullptr, nullptr, 0) == kAiMapNone &&
          Vars()->mpPerson->mState != PersonSim::kStateAir && Vars()->mpPerson->mState != PersonSim::kStateJump)
        *alwaysInSector = false;
    }
    if (frames) *frames = n;
    return r;
  }

  aitest::HeldMap mMap;
  AiNpc* mpAgent = nullptr;
  ActionBase* mpAction = nullptr;
};

TEST_F(MoveTest, WalksStraightInItsSectorAndThroughPortalsElsewhere) {
  struct Case {
    const char* what;
    V_t from, to;
    int result;
    u32 endSector;
  } cases[] = {
      {"own sector", {-8, 0, 0}, {-3, 0, 1}, MovMoveTo::kArrived, kWest},
      {"next sector", {-8, 0, 0}, {6, 0, -2}, MovMoveTo::kArrived, kEast},
      {"two portals round a corner", {-4, 0, -2}, {6, 0, 8}, MovMoveTo::kArrived, kNe},
      {"off the map", {-8, 0, 0}, {200, 0, 200}, MovMoveTo::kFailed, kWest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PersonSim* p = Stand(c.from);
    ASSERT_NE(p, nullptr);
    const V_t going = {0.6f, 0, 0};
    p->SetMoveDirection(&going);
    auto* move = Start(ActionMemPool::New<MovMoveTo>(Vars(), 1.0f, 0.5f, 0.25f), To(c.to));
    ASSERT_NE(move, nullptr);
    if (c.endSector == kWest && c.result == MovMoveTo::kArrived) {
      // In its own sector the agent is not stopped before it walks.
      EXPECT_GT(LengthSq(p->mMoveVel), 0.0f);
    }
    bool inside = true;
    int frames = 0;
    const int r = RunAction(60 * 20, &frames, &inside);
    EXPECT_EQ(r, c.result);
    if (r == MovMoveTo::kArrived) {
      EXPECT_LT(LengthSq(Sub(p->mPos, c.to)), 0.25f + 0.05f);
      EXPECT_TRUE(inside);
      EXPECT_EQ(MapArea_SectorFind(&p->mPos, nullptr, nullptr, 0), c.endSector);
      if (c.endSector == kWest) {
        EXPECT_EQ(move->mState, MovMoveTo::kStateMoveToTarget);
      }
    } else {
      EXPECT_LT(frames, 3);
    }
    move->SwitchFrom(nullptr);
    EXPECT_EQ(move->mpRequest, nullptr);
    EXPECT_EQ(LengthSq(Vars()->mDestination), 0.0f);
    ActionMemPool::DeleteAction(move);
    mpAction = nullptr;
    mpAgent->Remove();
    mpAgent = AiSpatialMgr::AiAlloc(7, 1);
    ASSERT_NE(mpAgent, nullptr);
  }
}

TEST_F(MoveTest, AMovingTargetEntryAsksForANewRoute) {
  PersonSim* p = Stand({-8, 0, 0});
  ASSERT_NE(p, nullptr);
  const V_t at = {6, 0, 0};
  AiWorldDbEntry* entry = AiWorldDbEntry::Create(1, 1.0f, 0, &at);
  ASSERT_NE(entry, nullptr);
  entry->Lock();
  auto* move = Start(ActionMemPool::New<MovMoveTo>(Vars(), 1.0f), To(at, entry));
  EXPECT_EQ(entry->mLockCount, 2);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(Frame(), 0);
  ASSERT_NE(move->mState, MovMoveTo::kStatePathWait);
  // 1.5 units: the same route.
  entry->mPosition = {6, 0, 1.5f};
  Frame();
  EXPECT_NE(move->mState, MovMoveTo::kStatePathWait);
  EXPECT_EQ(move->mTarget.z, 0.0f);
  // 2.5 units from the target: asked again, toward the new place.
  entry->mPosition = {6, 0, 2.5f};
  Frame();
  EXPECT_EQ(move->mTarget.z, 2.5f);
  EXPECT_EQ(RunAction(60 * 20), MovMoveTo::kArrived);
  EXPECT_LT(LengthSq(Sub(p->mPos, entry->mPosition)), 4.0f);
  // The entry that can no longer be located: the last target stays.
  ActionMemPool::DeleteAction(move);
  mpAction = nullptr;
  EXPECT_EQ(entry->mLockCount, 1);
  entry->UnLock();
}

TEST_F(MoveTest, PressedAgainstAWallItIsStuckAfterAPeriod) {
  PersonSim* p = Stand({-8, 0, 0});
  ASSERT_NE(p, nullptr);
  AddFixedBox({-7.2f, 1, 0}, {0.2f, 1, 4});  // a wall the walking map does not know
  const V_t into = {0.6f, 0, 0};
  for (int i = 0; i < 60; ++i) {
    p->SetMoveDirection(&into);
    Frames(1);
  }
  ASSERT_LT(p->mPos.x, -7.3f);
  auto* move = Start(ActionMemPool::New<MovMoveTo>(Vars(), 1.0f), To({-2, 0, 0}));
  int frames = 0;
  EXPECT_EQ(RunAction(60 * 5, &frames), MovMoveTo::kStuck);
  EXPECT_TRUE(Vars()->mFlags & kAiVarStuck);
  EXPECT_GE(frames, 66);  // one period of 1.1 s after the first look
  EXPECT_LE(frames, 70);
  // A new move clears the flag.
  move->SwitchFrom(nullptr);
  move->SwitchTo(nullptr);
  EXPECT_FALSE(Vars()->mFlags & kAiVarStuck);
}

TEST_F(MoveTest, AcrossTheGapItJumpsAndLandsBeyond) {
  PersonSim* p = Stand({4, 0, 0});
  ASSERT_NE(p, nullptr);
  auto* move = Start(ActionMemPool::New<MovMoveTo>(Vars(), 1.0f), To({17, 0, 0}));
  bool jumped = false, busy = false;
  int r = 0;
  for (int n = 0; r == 0 && n < 60 * 20; ++n) {
    r = Frame();
    jumped = jumped || p->mState == PersonSim::kStateJump;
    busy = busy || (Vars()->mFlags & kAiVarBusy);
  }
  EXPECT_EQ(r, MovMoveTo::kArrived);
  EXPECT_TRUE(jumped);
  EXPECT_TRUE(busy);
  EXPECT_FALSE(Vars()->mFlags & kAiVarBusy);
  EXPECT_EQ(Vars()->mpTurnOwner, nullptr);
  EXPECT_EQ(MapArea_SectorFind(&p->mPos, nullptr, nullptr, 0), kFar);
  EXPECT_GT(p->mPos.y, -0.5f);

  // Switched from in the middle of a jump, the move lets go of the agent's busy flag and turn.
  move->SwitchFrom(nullptr);
  ActionMemPool::DeleteAction(move);
  mpAction = nullptr;
  move = Start(ActionMemPool::New<MovMoveTo>(Vars(), 1.0f), To({4, 0, 0}));
  r = 0;
  for (int n = 0; r == 0 && !(Vars()->mFlags & kAiVarBusy) && n < 60 * 20; ++n) r = Frame();
  ASSERT_TRUE(Vars()->mFlags & kAiVarBusy);
  EXPECT_EQ(Vars()->mpTurnOwner, move);
  move->SwitchFrom(nullptr);
  EXPECT_FALSE(Vars()->mFlags & kAiVarBusy);
  EXPECT_EQ(Vars()->mpTurnOwner, nullptr);
}

TEST_F(MoveTest, RequestsThatCannotBeServed) {
  PersonSim* p = Stand({-8, 0, 0});
  ASSERT_NE(p, nullptr);
  // Every request page taken: the move fails at once.
  std::vector<MRAPath*> taken;
  for (MRAPath* r = MRAPath::Create(); r; r = MRAPath::Create()) taken.push_back(r);
  auto* move = Start(ActionMemPool::New<MovMoveTo>(Vars(), 1.0f), To({6, 0, 0}));
  EXPECT_EQ(Frame(), MovMoveTo::kFailed);
  ActionMemPool::DeleteAction(move);
  mpAction = nullptr;
  // A full queue: the move waits and queues its request once there is room.
  MRAPath::Destroy(taken.back());
  taken.pop_back();
  for (MRAPath* r : taken) {
    r->Setup(nullptr, 12, kWest, kWest, nullptr, nullptr);
    MapCellMgr::AddMapRequest(r);
  }
  MapCellMgr::spMapCellMgr->mNumRequests = MapCellMgr::kMaxRequests;  // one slot stands for the rest
  move = Start(ActionMemPool::New<MovMoveTo>(Vars(), 1.0f), To({6, 0, 0}));
  EXPECT_EQ(move->mpRequest->mQueued, 0);
  MapCellMgr::spMapCellMgr->mNumRequests = (u8)taken.size();
  EXPECT_EQ(RunAction(60 * 20), MovMoveTo::kArrived);
  for (MRAPath* r : taken) MRAPath::Destroy(r);
}

TEST_F(MoveTest, BackingOffScoresFiveCandidates) {
  PersonSim* p = Stand({-3, 0, 0});
  ASSERT_NE(p, nullptr);
  const V_t e = {-5, 0, 0};
  AiWorldDbEntry* entry = AiWorldDbEntry::Create(1, 1.0f, 0, &e);
  ASSERT_NE(entry, nullptr);
  entry->Lock();
  struct Case {
    const char* what;
    u32 agentSector;
    f32 distance;
    int result;
    std::vector<s32> scores;  // side, diagonal, away, other diagonal, other side
  } cases[] = {
      // Away lands in east, the other side in north: both see the entry through portals.
      // The other diagonal lands in ne, which sees the entry through no portal of its own.
      {"from west", kWest, 10.0f, 1, {0, 0, 6, -95, 6}},
      {"from north", kNorth, 10.0f, 1, {0, 0, 6, -95, 8}},
      {"under two units to go", kWest, 3.9f, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vars()->mAreaSector = (s32)c.agentSector;
    MovSetPosBackOff back(Vars(), entry, c.distance);
    EXPECT_EQ(back.Update(), c.result);
    if (c.result != 1) continue;
    EXPECT_EQ(std::vector<s32>(back.maScores, back.maScores + 5), c.scores);
    AiPlanSharedData shared;
    back.SwitchFrom(&shared);
    EXPECT_EQ(shared.mSet, 1);
    EXPECT_EQ(shared.mpTargetEntry, nullptr);
    const bool away = LengthSq(Sub(shared.mTarget, {5, 0.1f, 0})) < 1e-3f;
    const bool aside = LengthSq(Sub(shared.mTarget, {-3, 0.1f, 8})) < 1e-3f;
    if (c.agentSector == kNorth) {
      EXPECT_TRUE(aside);
    } else {
      EXPECT_TRUE(away || aside);
    }
  }
  // An entry that can no longer be located.
  entry->mFlags &= (u8)~AiWorldDbEntry::kFlagOwnPosition;
  MovSetPosBackOff lost(Vars(), entry, 10.0f);
  EXPECT_EQ(lost.Update(), 2);
  entry->UnLock();
  (void)p;
}

TEST_F(MoveTest, TargetSettersHandTheirPointOn) {
  PersonSim* p = Stand({-8, 0, 0});
  ASSERT_NE(p, nullptr);
  Vars()->mHome = {-6, 0, 2};
  const V_t e = {4, 0, 1};
  AiWorldDbEntry* entry = AiWorldDbEntry::Create(1, 1.0f, 0, &e);
  ASSERT_NE(entry, nullptr);
  entry->Lock();
  const V_t outside = {-8, 0, 30};  // beyond north, off the walking map
  struct Case {
    const char* what;
    ActionBase* action;
    int result;
    V_t target;
    AiWorldDbEntry* entry;
  };
  MovSetPos byEntry(Vars(), entry);
  const V_t spot = {1, 2, 3};
  MovSetPos byPos(Vars(), &spot);
  ActionSetPosHome home(Vars());
  MovSetPosClosest closestIn(Vars(), entry, 0);
  MovSetPosClosest closestOut(Vars(), &outside, 0);  // the ray from it meets north's far wall
  MovSetPosClosest sideOut(Vars(), &e, 1);  // toward east: half a unit short of west's side at x = 0
  const V_t inWest = {-5, 0, 1};
  MovSetPosClosest sideStays(Vars(), &inWest, 1);  // no side on the way: where the agent stands
  const V_t southOut = {-8, 0, -10};
  MovSetPosClosest sideWall(Vars(), &southOut, 1);  // west's south wall at z = -4
  const Case cases[] = {
      {"set by entry", &byEntry, 1, e, entry},
      {"set by position", &byPos, 1, spot, nullptr},
      {"home", &home, 1, {-6, 0, 2}, nullptr},
      {"closest: the entry stands on the map", &closestIn, 1, e, entry},
      {"closest: off the map, where the ray comes in", &closestOut, 1, {-8, 0, 12}, nullptr},
      {"side: toward the portal's wall", &sideOut, 1, {-0.4983f, p->mPos.y, 0.6251f}, nullptr},
      {"side: no wall on the way", &sideStays, 1, p->mPos, nullptr},
      {"side: the wall", &sideWall, 1, {-8, p->mPos.y, -3.5f}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.action->Update(), c.result);
    AiPlanSharedData shared;
    c.action->SwitchFrom(&shared);
    EXPECT_EQ(shared.mSet, 1);
    EXPECT_NEAR(shared.mTarget.x, c.target.x, 0.02f);
    EXPECT_NEAR(shared.mTarget.y, c.target.y, 0.02f);
    EXPECT_NEAR(shared.mTarget.z, c.target.z, 0.02f);
    EXPECT_EQ(shared.mpTargetEntry, c.entry);
  }
  EXPECT_EQ(entry->mLockCount, 3);  // the test's, byEntry's, closestIn's
  // An entry gone: 4 from MovSetPos, 2 from the closest point.
  entry->mFlags &= (u8)~AiWorldDbEntry::kFlagOwnPosition;
  EXPECT_EQ(byEntry.Update(), 4);
  EXPECT_EQ(closestIn.Update(), 2);
  // The interact spot without a loaded world or without the component: 2.
  MovSetPosInteract interact(Vars(), Str_Crc32("no_such_lever"));
  EXPECT_EQ(interact.Update(), 2);
  // Interacting with nothing ends at once.
  MovInteract use(Vars(), Str_Crc32("no_such_lever"));
  use.SwitchTo(nullptr);
  EXPECT_EQ(use.Update(), 1);
  EXPECT_NE(p->mState, PersonSim::kStateInteract);
}

TEST_F(MoveTest, SpeedRulesOfTheFamily) {
  PersonSim* p = Stand({-8, 0, 0});
  ASSERT_NE(p, nullptr);
  // Running away: full speed near, the least far, linear between.
  MovRunAwayTo run(Vars(), 0.2f, 2.0f, 10.0f);
  const struct {
    f32 d, speed;
  } runs[] = {{0.0f, 1.0f}, {2.0f, 1.0f}, {6.0f, 0.6f}, {8.0f, 0.4f}, {10.0f, 0.2f}, {40.0f, 0.2f}};
  for (const auto& r : runs) EXPECT_NEAR(run.SpeedAt(r.d), r.speed, 1e-5f) << r.d;
  AiPlanSharedData near = To({-2, 0, 0});
  run.SwitchTo(&near);
  run.Update();
  EXPECT_NEAR(run.mMoveVars.mSpeed, 0.6f, 0.02f);  // 6 away
  run.SwitchFrom(nullptr);

  // Flexible: within the root of 30 the speed halves, to 0.25 at the least.
  const struct {
    f32 speed;
    V_t to;
    f32 expect;
  } flex[] = {{1.0f, {-3, 0, 0}, 0.5f}, {0.4f, {-3, 0, 0}, 0.25f}, {1.0f, {-2, 0, 0}, 1.0f}};
  for (const auto& f : flex) {
    MovMoveToFlexible m(Vars(), f.speed);
    AiPlanSharedData s = To(f.to);
    m.SwitchTo(&s);
    EXPECT_FLOAT_EQ(m.mMoveVars.mSpeed, f.expect) << f.speed << " " << f.to.x;
    m.SwitchFrom(nullptr);
  }

  // Straight at the target, no route.
  ActionDirectMoveTo direct(Vars(), 1.0f);
  AiPlanSharedData s = To({-5, 0, 0});
  direct.SwitchTo(&s);
  mpAction = nullptr;
  int r = 0;
  for (int n = 0; r == 0 && n < 300; ++n) {
    HavokPhysics::Update(kStep);
    p->Update(kStep);
    r = direct.Update();
  }
  EXPECT_EQ(r, 1);
  EXPECT_LT(LengthSq(Sub(p->mPos, {-5, 0, 0})), 4.0f);
  direct.SwitchFrom(nullptr);
}

TEST_F(MoveTest, MacrosEndWithTheMove) {
  PersonSim* p = Stand({-8, 0, 0});
  ASSERT_NE(p, nullptr);
  // A face without the finish flag never finishes: the move arriving ends the pair.
  const V_t look = {0, 0, 5};
  auto* face = ActionMemPool::New<MacroMoveToFace>(Vars(), ActionMemPool::New<MovMoveTo>(Vars(), 1.0f),
                                                   ActionMemPool::New<GenFace>(Vars(), &look, 1.0f, 0.0f, 0));
  Start(face, To({-5, 0, 0}));
  EXPECT_EQ(RunAction(600), 1);
  EXPECT_EQ(face->mOtherActive, 1);
  ActionMemPool::DeleteAction(face);
  mpAction = nullptr;

  // The spin is started again each time it ends, until the move ends; the agent turns
  // smoothly meanwhile.
  auto* spin = ActionMemPool::New<ActionSpinAttack>(Vars(), 0.5f);
  auto* macro = ActionMemPool::New<MacroMoveToSpin>(Vars(), ActionMemPool::New<MovMoveTo>(Vars(), 1.0f), spin);
  EXPECT_TRUE(Vars()->mFlags & kAiVarSmoothTurn);
  Start(macro, To({-8, 0, 0}));
  int frames = 0;
  EXPECT_EQ(RunAction(600, &frames), 1);
  EXPECT_EQ(macro->mOtherActive, 1);
  const int free = ActionMemPool::mActionMem.NumFree();
  ActionMemPool::DeleteAction(macro);
  mpAction = nullptr;
  EXPECT_EQ(ActionMemPool::mActionMem.NumFree(), free + 3);  // the macro and both inner actions
  EXPECT_FALSE(Vars()->mFlags & kAiVarSmoothTurn);
}

// ---- Routes that lead away before they come back ---------------------------------------------

// A walking map of 2 x 2 sectors on a grid (cell 6, at most 32 x 32 sectors, named m<x>_<z>
// and numbered by rows of x), with the sectors and the portals between neighbours given.
struct GridMap {
  std::vector<std::pair<int, int>> sectors;                         // (x, z)
  std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> portals;  // neighbours joined
};

std::string GridText(const GridMap& g) {
  constexpr float size = 2.0f;
  std::string t = "cell grid 6\nbox 0 -5 0 64 10 64\n";
  char line[160];
  for (const auto& [x, z] : g.sectors) {
    const float x0 = (float)x * size, z0 = (float)z * size, x1 = x0 + size, z1 = z0 + size;
    std::snprintf(line, sizeof line, "sector m%d_%d walk floor 0 ceiling 3 outline %g %g %g %g %g %g %g %g\n", x, z, x0,
                  z0, x1, z0, x1, z1, x0, z1);
    t += line;
  }
  for (const auto& [a, b] : g.portals) {
    // The shared side of two neighbours.
    const float x0 = (float)std::max(a.first, b.first) * size, z0 = (float)std::max(a.second, b.second) * size;
    const float x1 = a.first == b.first ? x0 + size : x0, z1 = a.second == b.second ? z0 + size : z0;
    std::snprintf(line, sizeof line, "portal m%d_%d m%d_%d %g 0 %g %g 0 %g\n", a.first, a.second, b.first, b.second, x0,
                  z0, x1, z1);
    t += line;
  }
  return t;
}

// A walled 64 x 64 map: 32 x 32 sectors, a wall down the middle at x = 32 that no portal
// crosses, and of the other neighbours' portals one in three left out (walls), picked by a
// fixed generator from the seed.
std::string MazeText(u32 seed = 12345) {
  constexpr int n = 32;
  GridMap g;
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) g.sectors.push_back({x, z});
  auto open = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 16) % 3 != 0;
  };
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) {
      if (x + 1 < n && x + 1 != n / 2 && open()) g.portals.push_back({{x, z}, {x + 1, z}});
      if (z + 1 < n && open()) g.portals.push_back({{x, z}, {x, z + 1}});
    }
  return GridText(g);
}

// A U-shaped corridor one sector wide: an arm of `arm` sectors along x (z 0 to 2) from the
// start's sector, a sector that turns (z 2 to 4) and an arm back (z 4 to 6) to the goal's
// sector, beside the start. The walk from the start's middle (1, 1) to the goal's (1, 5)
// through the middles of the sectors is 4 x arm long. Closed: the portal from the turn into
// the arm back left out.
std::string CorridorText(int arm, bool closed = false) {
  GridMap g;
  for (int x = 0; x < arm; ++x) g.sectors.push_back({x, 0});
  g.sectors.push_back({arm - 1, 1});
  for (int x = 0; x < arm; ++x) g.sectors.push_back({x, 2});
  for (int x = 0; x + 1 < arm; ++x) {
    g.portals.push_back({{x, 0}, {x + 1, 0}});
    g.portals.push_back({{x, 2}, {x + 1, 2}});
  }
  g.portals.push_back({{arm - 1, 0}, {arm - 1, 1}});
  if (!closed) g.portals.push_back({{arm - 1, 1}, {arm - 1, 2}});
  return GridText(g);
}

class RouteMoveTest : public MoveTest {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(MapCellMgr::Create(), nullptr);
    AddFixedBox({32, -0.5f, 32}, {34, 0.5f, 34});
    mpAgent = AiSpatialMgr::AiAlloc(7, 1);
    ASSERT_NE(mpAgent, nullptr);
  }
  // The walking map of the text in place of the last.
  bool Use(const std::string& text) {
    mMap.Release();
    return mMap.Hold(text);
  }
  // A move at walking speed from one point to the other, at most two minutes: its result, the
  // seconds it took.
  int Walk(V_t from, V_t to, float* seconds) {
    int r = 0, frames = 0;
    if (PersonSim* p = Stand(from)) {
      p->Unlock();  // the agent's use holds it, and gives it back when the agent goes
      auto* move = Start(ActionMemPool::New<MovMoveTo>(Vars(), 1.0f, 0.5f, 0.25f), To(to));
      if (move) {
        r = RunAction(60 * 120, &frames);
        move->SwitchFrom(nullptr);
        ActionMemPool::DeleteAction(move);
        mpAction = nullptr;
      }
      mSpeed = (float)p->mpDesc->speedMax;
    }
    // The agent back to the pool's free list, for the next walk.
    mpAgent->Remove();
    mpAgent->mInUse = 0;
    Mgr()->mapFree[Mgr()->mFreeCount++] = mpAgent;
    mpAgent = AiSpatialMgr::AiAlloc(7, 1);
    EXPECT_NE(mpAgent, nullptr);
    *seconds = (float)frames / 60.0f;
    return r;
  }
  float mSpeed = 0.0f;  // the walking speed of the last body
};

// The maze's walking map as a graph, read back from its text: each sector's portals (the
// sector beyond, the portal's middle); sectors numbered by rows of x.
using MazePortals = std::vector<std::vector<std::pair<int, V_t>>>;
MazePortals ReadMaze(const std::string& text) {
  MazePortals portals(32 * 32);
  for (size_t at = 0; (at = text.find("portal m", at)) != std::string::npos; ++at) {
    int ax, az, bx, bz;
    float x0, y0, z0, x1, y1, z1;
    if (std::sscanf(text.c_str() + at, "portal m%d_%d m%d_%d %f %f %f %f %f %f", &ax, &az, &bx, &bz, &x0, &y0, &z0, &x1,
                    &y1, &z1) != 10)
      continue;
    const V_t middle = {(x0 + x1) / 2, 0, (z0 + z1) / 2};
    portals[az * 32 + ax].push_back({bz * 32 + bx, middle});
    portals[bz * 32 + bx].push_back({az * 32 + ax, middle});
  }
  return portals;
}

// The shortest walk from p to q through the middles of the portals crossed (a little longer
// than the shortest walk of all), or -1 when no portals lead to q's sector.
float ShortestWalk(const MazePortals& portals, V_t p, V_t q) {
  auto sector = [](const V_t& v) { return (int)(v.z / 2) * 32 + (int)(v.x / 2); };
  struct Stop {
    int sector;
    V_t at;
    float walked;
    bool done;
  };
  std::vector<Stop> stops = {{sector(p), p, 0.0f, false}};
  std::map<std::pair<int, int>, size_t> found;  // a portal (its two sectors) entered from one side
  for (;;) {
    size_t next = stops.size();
    for (size_t i = 0; i < stops.size(); ++i)
      if (!stops[i].done && (next == stops.size() || stops[i].walked < stops[next].walked)) next = i;
    if (next == stops.size()) return -1.0f;
    stops[next].done = true;
    const Stop s = stops[next];
    if (s.sector == sector(q)) return s.walked + Length(Sub(q, s.at));
    for (const auto& [beyond, middle] : portals[s.sector]) {
      const float walked = s.walked + Length(Sub(middle, s.at));
      const auto [it, added] = found.emplace(std::make_pair(s.sector, beyond), stops.size());
      if (added)
        stops.push_back({beyond, middle, walked, false});
      else if (!stops[it->second].done && walked < stops[it->second].walked)
        stops[it->second].walked = walked;
    }
  }
}

// A corridor that leads away from its goal and back: its route comes in pieces of 12
// sectors, the first of which lead away, and a piece that shows the turn lengthens the way
// left; the move judged along its route walks on and arrives within 1.5 times the time of
// its walk. A corridor closed at the turn or before the goal has no route from where the
// route's pieces end: the move fails within 30 s.
TEST_F(RouteMoveTest, CorridorsThatLeadAwayAndBackArriveAndClosedOnesFail) {
  const V_t from = {1, 0, 1}, to = {1, 0, 5};
  for (int arm : {12, 20}) {
    SCOPED_TRACE(testing::Message() << "a corridor " << 4 * arm << " long");
    ASSERT_TRUE(Use(CorridorText(arm)));
    float seconds = 0.0f;
    EXPECT_EQ(Walk(from, to, &seconds), MovMoveTo::kArrived) << "after " << seconds << " s";
    EXPECT_LE(seconds, 1.5f * 4.0f * (float)arm / mSpeed);
  }
  for (bool goalShut : {false, true}) {
    SCOPED_TRACE(goalShut ? "closed before the goal" : "closed at the turn");
    std::string text = CorridorText(20, !goalShut);
    if (goalShut) {  // the goal's sector cut off from the arm back
      const std::string beside = "portal m0_2 m1_2 ";
      const size_t at = text.find(beside);
      ASSERT_NE(at, std::string::npos);
      text.erase(at, text.find('\n', at) + 1 - at);
    }
    ASSERT_TRUE(Use(text));
    float seconds = 0.0f;
    EXPECT_EQ(Walk(from, to, &seconds), MovMoveTo::kFailed) << "after " << seconds << " s";
    EXPECT_LE(seconds, 30.0f);
  }
}

// Routes come back 12 sectors at a time; on a walled map they often lead into walled pockets,
// and a target beyond the middle wall has no route at all (the search fills its closed list
// and answers with the best part it found, again and again). A move is judged by its progress
// along its route: a reachable goal is reached within 1.5 times the time of its shortest
// walk, far ones and those whose first pieces lead away too, and one that cannot be reached
// fails within 40 s, also from far away (once the way left has stopped falling, the window of
// 12 s that a detour may take).
TEST_F(RouteMoveTest, OnWalledMapsReachableGoalsArriveInGoodTimeAndUnreachableOnesFailWithinFortySeconds) {
  struct Case {
    u32 seed;
    V_t from, to;
  } cases[] = {
      // Reachable, on either side of the wall (from 8 to 73 long).
      {12345, {3, 0, 3}, {27, 0, 61}},
      {12345, {5, 0, 61}, {29, 0, 5}},
      {12345, {7, 0, 41}, {13, 0, 25}},
      {12345, {3, 0, 43}, {21, 0, 15}},
      {12345, {13, 0, 61}, {25, 0, 1}},
      {12345, {35, 0, 13}, {51, 0, 31}},
      {12345, {39, 0, 57}, {33, 0, 5}},
      // Its first pieces lead into pockets off the way: the way left lengthens for a while.
      {9, {25, 0, 3}, {27, 0, 51}},
      // Beyond the wall, near it and far away.
      {12345, {29, 0, 33}, {35, 0, 33}},
      {12345, {3, 0, 3}, {61, 0, 61}},
      {12345, {13, 0, 57}, {61, 0, 3}},
      {12345, {17, 0, 3}, {63, 0, 51}},
      {12345, {25, 0, 55}, {39, 0, 3}},
  };
  u32 seed = 0;
  MazePortals maze;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "map " << c.seed << ": " << c.from.x << " " << c.from.z << " to " << c.to.x
                                    << " " << c.to.z);
    if (c.seed != seed) {
      seed = c.seed;
      const std::string text = MazeText(seed);
      ASSERT_TRUE(Use(text));
      maze = ReadMaze(text);
    }
    const float shortest = ShortestWalk(maze, c.from, c.to);
    float seconds = 0.0f;
    const int r = Walk(c.from, c.to, &seconds);
    if (shortest > 0.0f) {
      EXPECT_EQ(r, MovMoveTo::kArrived) << "after " << seconds << " s";
      EXPECT_LE(seconds, 1.5f * shortest / mSpeed) << shortest;
    } else {
      EXPECT_EQ(r, MovMoveTo::kFailed) << "after " << seconds << " s";
      EXPECT_LE(seconds, 40.0f);
    }
  }
}

}  // namespace

