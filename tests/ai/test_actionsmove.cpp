// The movement actions on a walking map held by the AI map cells, with a real person walking
// on fixed ground: routes walked straight and through portals, failure off the map, a
// moving target entry, being stuck against a wall, jumping across a gap, the target setters
// and the speed rules of the family; on corridors that lead away and back, on maps of long
// walls and on random mazes, routes longer than a piece walked whole: reachable goals reached
// in good time, unreachable ones given up at once; and without memory for a whole route, moves
// judged by their progress along their pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ai/actionscombat.h"
#include "ai/actionsgeneric.h"
#include "ai/actionsmove.h"
#include "ai/aiworlddb.h"
#include "ai/mapcellmgr.h"
#include "core/qorncrc32.h"
#include "person/personsimdesc.h"
#include "platform/os/consolemem.h"
#include "script/dscriptmgr.h"
#include "tests/ai/agentplay.h"
#include "tests/ai/gridmaps.h"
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

// A foe of the test mission's yard that has done its one thing goes back to where it was made
// (the disc's goals, data/scripts/ai_guard.ds). One whose way back a body the walking map does
// not know bars gets stuck once and then stays where it is: it does not run on the spot, making
// the move again and again.
TEST_F(MoveTest, AFoeWhoseWayHomeIsBarredTriesOnceAndStays) {
  PersonSim* p = Stand({-8, 0, 0});
  ASSERT_NE(p, nullptr);
  AddFixedBox({-7.2f, 1, 0}, {0.2f, 1, 4});
  Vars()->mHome = {-2, 0, 0};
  std::ifstream in(std::string(Z_TEST_DISC) + "/data/scripts/ai_guard.ds", std::ios::binary);
  const std::string guard((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(guard.empty());
  ASSERT_EQ(DScriptMgr::LoadScript(guard.data(), (int)guard.size(), "ai_guard.ds"), 1);
  // The stomper after its stomp.
  static const char kEval[] = "function barred_eval(self, r) self.arena_stomped = true stomper_goals(self, r) end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(kEval, (int)sizeof kEval - 1, "barred_eval.ds"), 1);
  mpAgent->mGoalMgr.Init(mpAgent, (int)Str_Crc32("barred_eval"), 0);
  int moves = 0, standing = 0;
  const ActionBase* last = nullptr;
  for (int n = 0; n < 20 * 60; ++n) {
    HavokPhysics::Update(kStep);
    p->Update(kStep);
    mpAgent->mClock += (u32)(kStep * 1000.0f);
    mpAgent->Update(0, kStep);
    MapCellMgr::Update(kStep);
    const ActionBase* now = mpAgent->mGoalMgr.mPlan.mpCurrent;
    if (dynamic_cast<const MovMoveTo*>(now)) {
      moves += now != last;
      ++standing;
    }
    last = now;
  }
  EXPECT_EQ(moves, 1) << "went home once";
  EXPECT_LT(standing, 3 * 60) << "frames in its moves";
  EXPECT_LT(p->mPos.x, -7.3f) << "the wall held it";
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

// ---- Long routes: corridors, walled maps and mazes --------------------------------------------

using aitest::GridMap;

class RouteMoveTest : public MoveTest {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(MapCellMgr::Create(), nullptr);
    AddFixedBox({128, -0.5f, 128}, {130, 0.5f, 130});  // under every grid map up to 256 a side
    mpAgent = AiSpatialMgr::AiAlloc(7, 1);
    ASSERT_NE(mpAgent, nullptr);
  }
  // The walking map of the grid in place of the last.
  bool Use(const GridMap& g) {
    mMap.Release();
    std::string text;
    {
      ConsoleMem::HostAllocScope host;  // megabytes for the largest maps, more than the heaps spare
      text = aitest::GridText(g);
    }
    return mMap.Hold(text);
  }
  // What a walk showed: the move's result, the seconds it took, whether it walked a whole
  // route, the most sectors its whole-route search settled in a frame.
  struct Walked {
    int result = 0;
    float seconds = 0.0f;
    bool whole = false;
    u32 mostSettled = 0;
  };
  // A move at walking speed from one point to the other, at most `limit` seconds; `pieces`:
  // as if there were no memory for a whole route.
  Walked Walk(V_t from, V_t to, float limit = 120.0f, bool pieces = false) {
    Walked w;
    int frames = 0;
    if (PersonSim* p = Stand(from)) {
      p->Unlock();  // the agent's use holds it, and gives it back when the agent goes
      auto* move = Start(ActionMemPool::New<MovMoveTo>(Vars(), 1.0f, 0.5f, 0.25f), To(to));
      if (move) {
        if (pieces) move->mWhole = MovMoveTo::kWholeOff;
        while (w.result == 0 && frames < (int)(limit * 60.0f)) {
          w.result = Frame();
          ++frames;
          if (move->mpWhole) w.mostSettled = std::max(w.mostSettled, move->mpWhole->mLastSettled);
          w.whole = w.whole || move->mWhole == MovMoveTo::kWholeFound;
        }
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
    w.seconds = (float)frames / 60.0f;
    return w;
  }
  float mSpeed = 0.0f;  // the walking speed of the last body
};

// A corridor that leads away from its goal and back: its route is longer than a piece of 12
// sectors, the first of which lead away; the move walks it whole and arrives within 1.5 times
// the time of its walk. A corridor closed at the turn or before the goal has no route: the
// move fails within a second. Without memory for a whole route the move walks the pieces as
// they come, judged by its progress along them: a piece that shows the turn lengthens the way
// left, and the move walks on and arrives in the same time; the closed corridors, whose
// pieces end where the way ends, fail within 30 s.
TEST_F(RouteMoveTest, CorridorsThatLeadAwayAndBackArriveAndClosedOnesFail) {
  const V_t from = {1, 0, 1}, to = {1, 0, 5};
  for (bool pieces : {false, true}) {
    SCOPED_TRACE(pieces ? "in pieces" : "whole");
    for (int arm : {12, 20}) {
      SCOPED_TRACE(testing::Message() << "a corridor " << 4 * arm << " long");
      ASSERT_TRUE(Use(aitest::Corridor(arm)));
      const Walked w = Walk(from, to, 120.0f, pieces);
      EXPECT_EQ(w.result, MovMoveTo::kArrived) << "after " << w.seconds << " s";
      EXPECT_EQ(w.whole, !pieces);
      EXPECT_LE(w.seconds, 1.5f * 4.0f * (float)arm / mSpeed);
    }
    for (bool goalShut : {false, true}) {
      SCOPED_TRACE(goalShut ? "closed before the goal" : "closed at the turn");
      GridMap g = aitest::Corridor(20, !goalShut);
      if (goalShut) {  // the goal's sector cut off from the arm back
        const auto beside = std::find(g.portals.begin(), g.portals.end(),
                                      std::make_pair(std::make_pair(0, 2), std::make_pair(1, 2)));
        ASSERT_NE(beside, g.portals.end());
        g.portals.erase(beside);
      }
      ASSERT_TRUE(Use(g));
      const Walked w = Walk(from, to, 120.0f, pieces);
      EXPECT_EQ(w.result, MovMoveTo::kFailed) << "after " << w.seconds << " s";
      EXPECT_LE(w.seconds, pieces ? 30.0f : 1.0f);
    }
  }
}

// Routes come back from the route request 12 sectors at a time, the piece that looks best
// from where the agent stands; on walled maps such pieces lead into pockets and along walls
// away from the gap, and a target beyond a closed wall has no route at all (the request fills
// its closed list and answers with the best part it found, again and again). A route longer
// than a piece is searched whole, then walked piece by piece: over maps of three long walls
// with gaps at alternate ends (32, 64 and 128 sectors a side) and random mazes of 13 seeds,
// a reachable goal is reached within 1.5 times the time of its shortest walk through the
// portals' middles, and one that cannot be reached fails within a second, however far.
TEST_F(RouteMoveTest, OnWalledMapsAndMazesReachableGoalsArriveInGoodTimeAndUnreachableOnesFailAtOnce) {
  // The middle of the sector at (x, z) on the grid.
  const auto at = [](int x, int z) { return V_t{(float)x * 2 + 1, 0, (float)z * 2 + 1}; };
  struct Case {
    std::string map;
    std::function<GridMap()> make;  // (made when walked: the largest maps take megabytes)
    std::vector<std::pair<V_t, V_t>> walks;
  };
  std::vector<Case> cases;
  for (int n : {32, 64, 128}) {
    // Just across the last wall, whose gap is at the far end: up along it and down again. On
    // the two smaller maps also from the near corner through all three gaps to the far corner
    // beyond the last wall. With the last wall closed, the goal across it cannot be reached;
    // one beyond the second wall can.
    const int last = 3 * n / 4;
    Case open{"walls " + std::to_string(n), [n] { return aitest::WalledMap(n); }, {{at(last - 1, n / 4), at(last, n / 4)}}};
    if (n < 128) open.walks.push_back({at(0, 0), at(n - 1, 0)});
    cases.push_back(open);
    cases.push_back({"walls " + std::to_string(n) + ", the last closed",
                     [n] { return aitest::WalledMap(n, false); },
                     {{at(0, 0), at(n - 1, 0)}, {at(last - 1, n / 4), at(last, n / 4)}, {at(1, n - 2), at(n / 2, 1)}}});
  }
  // The maze of the seed 12345: on either side of the middle wall, from 8 to 73 long, and
  // beyond the wall, near it and far away; of the seed 9, a route whose first pieces lead
  // into pockets off the way.
  cases.push_back({"maze 12345",
                   [] { return aitest::Maze(12345); },
                   {{{3, 0, 3}, {27, 0, 61}},
                    {{5, 0, 61}, {29, 0, 5}},
                    {{7, 0, 41}, {13, 0, 25}},
                    {{3, 0, 43}, {21, 0, 15}},
                    {{13, 0, 61}, {25, 0, 1}},
                    {{35, 0, 13}, {51, 0, 31}},
                    {{39, 0, 57}, {33, 0, 5}},
                    {{29, 0, 33}, {35, 0, 33}},
                    {{3, 0, 3}, {61, 0, 61}},
                    {{13, 0, 57}, {61, 0, 3}},
                    {{17, 0, 3}, {63, 0, 51}},
                    {{25, 0, 55}, {39, 0, 3}}}});
  cases.push_back({"maze 9", [] { return aitest::Maze(9); }, {{{25, 0, 3}, {27, 0, 51}}}});
  // Of the seed 19, one whose route request loses its way back and fails, proving nothing.
  cases.push_back({"maze 19", [] { return aitest::Maze(19); }, {{{35, 0, 47}, {53, 0, 27}}}});
  // Ten more seeds, four walks each between sectors picked by a fixed generator: three on one
  // side of the middle wall (the side taken in turn), one across it.
  u32 pick = 2024;
  const auto next = [&pick](int below) {
    pick = pick * 1103515245u + 12345u;
    return (int)((pick >> 16) % (u32)below);
  };
  for (u32 seed = 1; seed <= 10; ++seed) {
    Case c{"maze " + std::to_string(seed), [seed] { return aitest::Maze(seed); }, {}};
    for (int k = 0; k < 4; ++k) {
      const int side = (int)(seed + (u32)k) % 2 * 16, other = k == 3 ? 16 - side : side;
      const V_t from = at(side + next(16), next(32)), to = at(other + next(16), next(32));
      c.walks.push_back({from, to});
    }
    cases.push_back(c);
  }

  int reached = 0, failed = 0;
  float slowestShare = 0.0f, slowestFail = 0.0f;
  for (const Case& c : cases) {
    // The grid and its shortest walks in the system's memory, as the map's text.
    GridMap grid;
    std::vector<float> walks;
    {
      ConsoleMem::HostAllocScope host;
      grid = c.make();
      for (const auto& [from, to] : c.walks) walks.push_back(aitest::ShortestWalk(grid, from, to));
    }
    ASSERT_TRUE(Use(grid)) << c.map;
    for (size_t i = 0; i < c.walks.size(); ++i) {
      const auto& [from, to] = c.walks[i];
      SCOPED_TRACE(testing::Message() << c.map << ": " << from.x << " " << from.z << " to " << to.x << " " << to.z);
      const float shortest = walks[i];
      const Walked w = Walk(from, to, shortest > 0.0f ? shortest + 20.0f : 60.0f);
      if (shortest > 0.0f) {
        EXPECT_EQ(w.result, MovMoveTo::kArrived) << "after " << w.seconds << " s";
        EXPECT_LE(w.seconds, 1.5f * shortest / mSpeed) << shortest;
        slowestShare = std::max(slowestShare, w.seconds * mSpeed / shortest);
        reached += w.result == MovMoveTo::kArrived;
      } else {
        EXPECT_EQ(w.result, MovMoveTo::kFailed) << "after " << w.seconds << " s";
        EXPECT_LE(w.seconds, 1.0f);
        slowestFail = std::max(slowestFail, w.seconds);
        failed += w.result == MovMoveTo::kFailed;
      }
    }
  }
  mMap.Release();
  std::printf("%d goals reached (the slowest in %.2f times its shortest walk's time), %d failed (the slowest after %.2f s)\n",
              reached, (double)slowestShare, failed, (double)slowestFail);
}

}  // namespace
