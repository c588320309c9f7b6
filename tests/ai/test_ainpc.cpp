// An agent taking a person from the person manager as its body, noticing its death and
// giving it back, and the game flow's calls on the AI managers.
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/actionbase.h"
#include "ai/aicallrecord.h"
#include "ai/aimanager.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/aiworlddb.h"
#include "core/guest.h"
#include "ai/maparea.h"
#include "ai/maproad.h"
#include "tests/ai/agentplay.h"
#include "tests/ai/heldblock.h"
#include "tools/aimapwriter.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "player/vehicle.h"
#include "script/dscriptmgr.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;

using AiNpcTest = aitest::AgentFixture;

// An edge count no recomputation leaves (it wraps at 3): still there, the walls were not
// recomputed.
constexpr u8 kUnsetEdges = 7;

TEST_F(AiNpcTest, AnAgentTakesAPersonAsItsBodyAndGivesItBack) {
  AiNpc* agent = AiSpatialMgr::AiAlloc((int)Str_Crc32("guard"), 1);
  ASSERT_NE(agent, nullptr);
  PersonSim* p = Body();
  ASSERT_NE(p, nullptr);
  p->SetFlag(PSF_FORCERAYCAST);
  struct Case {
    int invisible;
    float alpha;
  } cases[] = {{1, 0.0f}, {0, 1.0f}};
  for (const Case& k : cases) {
    p->Loaded();
    agent->PersonUse(p, k.invisible);
    EXPECT_EQ(p->GetAlpha(), k.alpha);
  }
  EXPECT_EQ(p->mRefCount, 3);  // the getter's lock and two uses
  EXPECT_EQ(p->mName, Str_Crc32("guard"));
  EXPECT_EQ(p->mpAiNpc, agent);
  EXPECT_FALSE(p->Is(PSF_FORCERAYCAST));
  EXPECT_TRUE(p->Is(PSF_EXTERNALGROUND));
  const V_t dest = {3, 0, 0};
  ASSERT_NE(p->mpConstraintCB, nullptr);
  EXPECT_EQ(p->mpConstraintCB(p, &dest), 1.0f);

  // The fade-out request of the death animation is taken once.
  aitest::PutInPlay(agent);
  p->ChangeStateNow(PersonSim::kStateDead);
  p->SetFlag(PSF_DEATHNOTE);
  AiManager::Update(kStep);
  EXPECT_TRUE(agent->mFlags & AiNpc::kFlagFading);
  EXPECT_EQ(agent->mTargetAlpha, 0.0f);
  EXPECT_FALSE(p->Is(PSF_DEATHNOTE));

  // Flushed, the agent lets go; the person goes once nobody holds it.
  p->Unlock();
  p->Unlock();
  AiManager::Flush();
  EXPECT_EQ(agent->mInUse, 0);
  EXPECT_EQ(agent->mFlags, 0u);
  EXPECT_EQ(p->mActive, 0);
  EXPECT_EQ(PersonSimMgr::mpMgr->maPools[0].mNumInUse, 0);
}

// What the grid holds before it places a reader, for each kind, and what an agent answers of
// its body.
TEST_F(AiNpcTest, AReaderNeverPlacedAndTheAgentSeenThroughItsBody) {
  struct Obstacle : AiSpatialReader {
    explicit Obstacle(int kind) : AiSpatialReader(kind) {}
    const V_t* GetPosition() const override { return nullptr; }
    const V_t* GetVelocity() const override { return nullptr; }
    f32 GetRadius() const override { return 0.5f; }
  };
  Obstacle player(AiSpatialReader::kKindPlayer), obstacle(AiSpatialReader::kKindObstacle);
  AiNpc* agent = AiSpatialMgr::AiAlloc(7, 1);
  ASSERT_NE(agent, nullptr);
  AiSpatialReader* readers[] = {&player, agent, &obstacle};
  for (int kind = 0; kind < 3; ++kind) {
    AiSpatialReader* r = readers[kind];
    EXPECT_EQ(r->mKind, kind);
    EXPECT_EQ(r->mCellX, -1);
    EXPECT_EQ(r->mCellZ, -1);
    EXPECT_EQ(r->mFlags, AiSpatialReader::kFlagMoving);
    EXPECT_EQ(r->mLod, -1);
    EXPECT_EQ(r->mEdgeCount, 0);
    EXPECT_EQ(r->GetAngle(), 0.0f);
    EXPECT_EQ(r->GetHullPoints(), nullptr);
    EXPECT_EQ(r->GetNumOfHullPoints(), 0);
  }
  EXPECT_EQ(agent->GetPosition(), nullptr);
  EXPECT_EQ(agent->GetVelocity(), nullptr);
  EXPECT_EQ(agent->GetRadius(), 0.0f);

  PersonSim* p = Body();
  ASSERT_NE(p, nullptr);
  agent->PersonUse(p, 0);
  p->mPos = {1.0f, 2.0f, 3.0f};
  p->mVel = {0.0f, -4.0f, 0.5f};
  const AiSpatialReader* r = agent;
  ASSERT_NE(r->GetPosition(), nullptr);
  EXPECT_EQ(r->GetPosition()->z, 3.0f);
  EXPECT_EQ(r->GetVelocity()->y, -4.0f);
  EXPECT_GT(r->GetRadius(), 0.0f);
  EXPECT_EQ(r->GetRadius(), p->GetBallRadius());
  p->Unlock();
}

TEST_F(AiNpcTest, ThePoolOfThirtyAgentsAndTheKeptRequests) {
  AiNpc* agents[AiSpatialMgr::kMaxAgents];
  for (AiNpc*& a : agents) {
    a = AiSpatialMgr::AiAlloc(7, 1);
    ASSERT_NE(a, nullptr);
  }
  EXPECT_EQ(AiSpatialMgr::AiAlloc(7, 1), nullptr);
  Mission* mission = reinterpret_cast<Mission*>(agents);
  agents[0]->AddMission(mission);
  const AiSpatialMgr::CreateArgs args = {nullptr, 2, 3, 4, 0, 0, -1, nullptr, nullptr, nullptr, nullptr, 1, 0, 0, 0};
  AiSpatialMgr::AiCreateRequestNormal(agents[0], args, 9);
  EXPECT_EQ(AiSpatialMgr::saRequests[0].marker, 9);
  AiSpatialMgr::AiCreateRequestPurgeMission(mission);
  EXPECT_EQ(agents[0]->mpMission, nullptr);
  AiManager::Flush();
  EXPECT_EQ(AiSpatialMgr::snRequests, 0);
  EXPECT_NE(AiSpatialMgr::AiAlloc(7, 1), nullptr);
}

// An agent made invisible (one made in the view) fades in: with a fade "time" of 2 its person
// is half seen after a quarter of a second and whole after half a second, and stays so.
TEST_F(AiNpcTest, AnAgentMadeInvisibleFadesInAtTheClasssRate) {
  AiClassDesc cls{};
  cls.fadeTime = 2.0f;
  AiNpc* agent = AiSpatialMgr::AiAlloc((int)Str_Crc32("guard"), 1);
  ASSERT_NE(agent, nullptr);
  PersonSim* p = Body();
  ASSERT_NE(p, nullptr);
  agent->PersonUse(p, 1);
  agent->mVars.mpClass = &cls;
  EXPECT_EQ(p->GetAlpha(), 0.0f);
  const int quarter = (int)std::lround(0.25f / kStep);
  for (int frame = 1; frame <= 4 * quarter; ++frame) {
    agent->Update(0, kStep);
    if (frame == quarter) {
      EXPECT_NEAR(p->GetAlpha(), 0.5f, 1e-3f);
    }
  }
  EXPECT_EQ(p->GetAlpha(), 1.0f);
  EXPECT_FALSE(agent->mFlags & AiNpc::kFlagFading);
}

// A dying agent: dead once, perception off, goals dropped, a mission agent recorded; with a
// fade "time" of 2 its person goes from opaque to invisible in half a second, with 0 or less
// at once.
TEST_F(AiNpcTest, ADeadBodyIsHandledOnceAndFadesAtTheClasssRate) {
  static std::vector<u32> saved;
  saved.clear();
  AiNpc::spDeadAiSave = [](Mission*, u32 identity) { saved.push_back(identity); };
  AiClassDesc cls{};
  Mission* mission = reinterpret_cast<Mission*>(&cls);
  const char* eval = "function deadeval(self, r) thought = 1 end";
  ASSERT_EQ(DScriptMgr::LoadScript(eval, (int)std::strlen(eval), "dead.ds"), 1);
  struct Case {
    u8 kind;
    bool withMission;
    size_t saves;
    f32 fadeTime;
    f32 alphaAt16;
  } cases[] = {{AiNpc::kPopOwned, true, 1, 2.0f, 0.5f},
               {AiNpc::kPopOwned, false, 0, 2.0f, 0.5f},
               {AiNpc::kPopPedestrian, true, 0, 2.0f, 0.5f},
               {AiNpc::kPopCar, false, 0, 0.0f, 0.0f},
               {AiNpc::kPopCar, false, 0, -1.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 10 + c.withMission);
    SCOPED_TRACE(c.fadeTime);
    cls.fadeTime = c.fadeTime;
    saved.clear();
    AiNpc* agent = AiSpatialMgr::AiAlloc((int)Str_Crc32("guard"), 1);
    ASSERT_NE(agent, nullptr);
    PersonSim* p = Body();
    ASSERT_NE(p, nullptr);
    agent->PersonUse(p, 0);
    agent->mVars.mpClass = &cls;
    agent->mPopKind = c.kind;
    if (c.withMission) agent->AddMission(mission);
    agent->mGoalMgr.Init(agent, (int)Str_Crc32("deadeval"), 0);
    agent->mWorldDb.ListenerAdd();
    p->ChangeStateNow(PersonSim::kStateDead);
    p->mDeadSubState = 2;
    // The first frame notices the death; the fade runs from the next one on.
    for (int frame = 1; frame <= 31; ++frame) {
      agent->Update(0, kStep);
      if (frame == 16) {
        EXPECT_NEAR(p->GetAlpha(), c.alphaAt16, 1e-4f);
      }
    }
    EXPECT_NEAR(p->GetAlpha(), 0.0f, 1e-5f);
    agent->Update(0, kStep);
    agent->Update(0, kStep);
    EXPECT_EQ(p->GetAlpha(), 0.0f);
    EXPECT_FALSE(agent->mFlags & AiNpc::kFlagFading);
    EXPECT_TRUE(agent->mFlags & AiNpc::kFlagDead);
    EXPECT_EQ(agent->mWorldDb.IsListening(), false);
    EXPECT_EQ(agent->mGoalMgr.mState, AiGoalMgr::kStateInit);
    EXPECT_EQ(VM::GetVar(Str_Crc32("thought")), nullptr);  // a dead body's agent never evaluates
    EXPECT_EQ(saved.size(), c.saves);
    p->Unlock();
    AiManager::Flush();
  }
  AiNpc::spDeadAiSave = nullptr;
}

// The periodic work on foot: the sector every 167 ms of clock, never in the air, and the
// ground handed over; the re-evaluation interval by priority, held back while busy, and a
// forced one before the goals are set only clearing the request.
TEST_F(AiNpcTest, GroundAndReevaluationFollowTheClock) {
  AiNpc* agent = AiSpatialMgr::AiAlloc(7, 1);
  ASSERT_NE(agent, nullptr);
  PersonSim* p = Body();
  ASSERT_NE(p, nullptr);
  agent->PersonUse(p, 0);
  p->mPos = {1.0f, 5.0f, 2.0f};

  // On its feet over no world (nothing for the ground probe to meet) the person keeps the ground
  // it had; in the air it gets the plane's (level ground at 0) and 0.03.
  struct Ground {
    u32 clock;
    int state;
    bool sectorCheck;  // the walls recomputed in this frame
    float height;
  } ground[] = {{100, PersonSim::kStateIdle, false, 0.5f}, {167, PersonSim::kStateIdle, true, 0.5f},
                {300, PersonSim::kStateIdle, false, 0.5f}, {334, PersonSim::kStateAir, false, 0.03f},
                {334, PersonSim::kStateJump, false, 0.03f}, {334, PersonSim::kStateIdle, true, 0.5f},
                {4000, PersonSim::kStateIdle, true, 0.5f}};
  agent->mLastSectorCheck = 0;
  for (const Ground& g : ground) {
    SCOPED_TRACE(g.clock);
    agent->mClock = g.clock;
    p->mState = g.state;
    p->mGroundHeight = 0.5f;
    agent->mEdgeCount = kUnsetEdges;
    agent->Update(0, kStep);
    EXPECT_EQ(agent->mEdgeCount != kUnsetEdges, g.sectorCheck);
    EXPECT_FLOAT_EQ(p->mGroundHeight, g.height);
  }
  p->mState = PersonSim::kStateIdle;

  struct Prio {
    unsigned char prio;
    u32 interval;
  } prios[] = {{1, 2000}, {2, 1000}, {3, 500}, {4, 500}, {0, 500}, {5, 500}, {1, 2000}, {0, 2000}};
  for (const Prio& c : prios) {
    agent->SetPrio(c.prio);
    EXPECT_EQ(agent->mReevaluateInterval, c.interval) << (int)c.prio;
  }

  // Before the goal manager has started a forced request only clears: the goal stays, and
  // the manager's first update leaves Init for Evaluate (nothing proposed).
  AiGoal& current = agent->mGoalMgr.mCurrent;
  agent->mGoalMgr.Reset();
  current.mPriority = 3.0f;
  agent->mFlags |= AiNpc::kFlagReevaluate;
  agent->Update(0, kStep);
  EXPECT_FALSE(agent->mFlags & AiNpc::kFlagReevaluate);
  EXPECT_EQ(current.mPriority, 3.0f);
  EXPECT_EQ(agent->mGoalMgr.mState, AiGoalMgr::kStateEvaluate);
  EXPECT_EQ(agent->mGoalMgr.mLastResult, AiGoalMgr::kResultPlanFailed);

  agent->mGoalMgr.Init(agent, 1, 2);
  agent->mGoalMgr.mState = AiGoalMgr::kStateRun;
  current.mPriority = 3.0f;
  agent->mVars.mFlags |= kAiVarBusy;
  agent->mFlags |= AiNpc::kFlagReevaluate;
  agent->Update(0, kStep);
  EXPECT_TRUE(agent->mFlags & AiNpc::kFlagReevaluate);  // waits while busy
  EXPECT_EQ(agent->mGoalMgr.mState, AiGoalMgr::kStateRun);
  EXPECT_EQ(current.mPriority, 3.0f);
  agent->mVars.mFlags &= ~kAiVarBusy;
  agent->Update(0, kStep);
  EXPECT_FALSE(agent->mFlags & AiNpc::kFlagReevaluate);
  EXPECT_EQ(agent->mGoalMgr.mState, AiGoalMgr::kStateEvaluate);
  EXPECT_EQ(current.mPriority, 0.0f);  // emptied, so the next proposal counts as new

  // Periodic: once the interval has passed, without emptying the goal.
  agent->mGoalMgr.mState = AiGoalMgr::kStateRun;
  current.mPriority = 3.0f;
  agent->mClock = agent->mLastReevaluate + 1999;
  agent->Update(0, kStep);
  EXPECT_EQ(agent->mGoalMgr.mState, AiGoalMgr::kStateRun);
  agent->mClock += 1;
  agent->Update(0, kStep);
  EXPECT_EQ(agent->mGoalMgr.mState, AiGoalMgr::kStateEvaluate);
  EXPECT_EQ(current.mPriority, 3.0f);
  p->Unlock();
}

// Taking a class, freezing in and out of cut-scene mode, and when the body may be physical.
TEST_F(AiNpcTest, TheClassCutSceneModeFreezingAndPhysics) {
  AiNpc* agent = AiSpatialMgr::AiAlloc(7, 1);
  ASSERT_NE(agent, nullptr);
  PersonSim* p = Body();
  ASSERT_NE(p, nullptr);
  agent->PersonUse(p, 0);
  agent->mVars.mHome = {4, 0, 5};
  AiClassDesc cls{};
  cls.range = 30.0f;
  cls.useTurnAnimations = 1;
  cls.friendsFaction = 0x1;
  cls.friendsObjects = 0x10;
  cls.enemiesFaction = 0x2;
  cls.enemiesObjects = 0x20;
  cls.neutralObjects = 0x40;
  cls.function = 11;
  cls.init = 12;
  agent->CreateClass(&cls);
  EXPECT_EQ(agent->mVars.mpClass, &cls);
  EXPECT_TRUE(p->Is(PSF_ALLOWTURNINGANIMS));
  EXPECT_EQ(agent->mGoalMgr.mEvaluation, 11u);
  EXPECT_EQ(agent->mGoalMgr.mInit, 12u);
  EXPECT_EQ(agent->mWorldDb.IsListening(), true);
  const TriggerListener* listener = agent->mWorldDb.mpListener;
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->mRadius, 30.0f);
  EXPECT_EQ(listener->mPos.z, 5.0f);
  EXPECT_EQ(listener->mNumMasks, 3);
  EXPECT_EQ(listener->maMasks[0].active, 0x11u);
  EXPECT_EQ(listener->maMasks[1].active, 0x22u);
  EXPECT_EQ(listener->maMasks[2].active, 0x40u);
  cls.useTurnAnimations = 0;
  agent->CreateClass(&cls);
  EXPECT_FALSE(p->Is(PSF_ALLOWTURNINGANIMS));

  struct Freeze {
    bool cutscene;
    bool frozen;
  } freezes[] = {{false, true}, {true, false}};
  for (const Freeze& f : freezes) {
    if (f.cutscene) {
      const V_t at = {1, 0, 1};
      agent->EnterCutsceneMode(&at, 0.5f, 0);
      EXPECT_TRUE(p->Is(PSF_NEVERCULL));
    }
    agent->Freeze();
    EXPECT_EQ(p->Is(PSF_FROZEN), f.frozen) << f.cutscene;
    EXPECT_EQ(agent->mWorldDb.IsListening(), false);
    agent->UnFreeze();
    EXPECT_FALSE(p->Is(PSF_FROZEN));
    EXPECT_EQ(agent->mWorldDb.IsListening(), true);
  }
  agent->mFlags &= ~AiNpc::kFlagReevaluate;
  p->mPos = {2, 0, 3};
  p->mAngle = 1.5f;
  agent->ExitCutsceneMode(nullptr, 0.0f, 0);
  EXPECT_FALSE(p->Is(PSF_NEVERCULL));
  EXPECT_EQ(agent->mFlags & (AiNpc::kFlagCutscene | AiNpc::kFlagReevaluate), AiNpc::kFlagReevaluate);
  EXPECT_EQ(agent->mVars.mHome.z, 3.0f);
  EXPECT_EQ(agent->mVars.mHomeAngle, 1.5f);

  struct Physical {
    u32 flags;
    int state;
    bool can;
  } physical[] = {{0, PersonSim::kStateIdle, true},
                  {AiNpc::kFlagPhysicsOn, PersonSim::kStateIdle, false},
                  {AiNpc::kFlagPhysicsOff, PersonSim::kStateIdle, false},
                  {0, PersonSim::kStateVehicle, false}};
  for (const Physical& c : physical) {
    agent->mFlags = c.flags;
    p->mState = c.state;
    EXPECT_EQ(agent->CanBePhysical(), c.can) << c.flags << " " << c.state;
  }
  p->mState = PersonSim::kStateIdle;
  agent->mFlags = 0;
  agent->mLastPhysicsCheck = 0;
  const struct {
    u32 clock;
    bool ready;
  } checks[] = {{499, false}, {500, true}, {999, false}, {1000, true}};
  for (const auto& c : checks) {
    agent->mClock = c.clock;
    EXPECT_EQ(agent->ReadyToCheckPhysical(), c.ready) << c.clock;
  }
  p->Unlock();
}

// In a vehicle the ground is the vehicle's up axis (flat past y 0.5); leaving is retried
// until the person is out, then the leave callback runs once with the seat and the
// vehicle is let go. A dead body's death callback runs once, later.
TEST_F(AiNpcTest, VehicleGroundLeavingAndTheCallbacks) {
  static std::vector<float> seats;
  static int deaths;
  seats.clear();
  deaths = 0;
  AiNpc* agent = AiSpatialMgr::AiAlloc(7, 1);
  ASSERT_NE(agent, nullptr);
  PersonSim* p = Body();
  ASSERT_NE(p, nullptr);
  agent->PersonUse(p, 0);
  Vehicle car;
  agent->VehicleUse(&car, 1, 1);
  EXPECT_EQ(car.mRefCount, 1);
  car.mMtx.m[12] = 9.0f;
  ASSERT_NE(agent->GetPosition(), nullptr);
  EXPECT_EQ(agent->GetPosition()->x, 9.0f);  // the vehicle's place, not the person's
  EXPECT_EQ(agent->mFlags & 0x1C4u, 0x1C4u);  // fetch, owned, in a vehicle, re-evaluate
  p->mPos = {1.0f, 0.0f, 2.0f};
  struct Tilt {
    V_t up;
    V_t normal;
  } tilts[] = {{{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
               {{0.6f, 0.8f, 0.0f}, {0.6f, 0.8f, 0.0f}},
               {{0.9f, 0.4f, 0.0f}, {0.0f, 1.0f, 0.0f}}};
  for (const Tilt& t : tilts) {
    SCOPED_TRACE(t.up.y);
    car.mMtx.m[4] = t.up.x;
    car.mMtx.m[5] = t.up.y;
    car.mMtx.m[6] = t.up.z;
    car.mMtx.m[12] = 0.0f;
    car.mMtx.m[13] = 2.0f;
    car.mMtx.m[14] = 0.0f;
    agent->Update(0, kStep);
    EXPECT_EQ(agent->mVars.mGndPlane.normal.x, t.normal.x);
    EXPECT_EQ(agent->mVars.mGndPlane.normal.y, t.normal.y);
    // The plane through the vehicle's position, 0.03 above it under the person.
    const f32 h = (t.normal.y * 2.0f - t.normal.x * 1.0f) / t.normal.y + 0.03f;
    EXPECT_FLOAT_EQ(p->mGroundHeight, h);
  }
  EXPECT_TRUE(agent->mFlags & AiNpc::kFlagFetchSim);  // no vehicle yields a handle yet

  VM::VMObject* leave = DScriptMgr::AddFunction("leftcar", 2, [](int, int result) {
    seats.push_back(VM::GetNumber(&VM::mpStack[1]));
    VM::ReturnNil(result);
  }, nullptr);
  ASSERT_NE(leave, nullptr);
  VM::LockObject(leave);
  agent->mVars.mpLeaveVehicleCB = leave;
  agent->VehicleLeave(2);
  for (int i = 0; i < 3; ++i) agent->Update(0, kStep);
  EXPECT_EQ(agent->mVehicleState, AiNpc::kVehicleLeaving);  // the person is not seated: retried
  EXPECT_TRUE(seats.empty());

  agent->mVehicleState = AiNpc::kVehicleLeft;
  agent->mLeftSeat = 2;
  p->mPos = {3.0f, 1.0f, 4.0f};
  agent->Update(0, kStep);
  agent->Update(0, kStep);
  ASSERT_EQ(seats.size(), 1u);
  EXPECT_EQ(seats[0], 2.0f);
  EXPECT_EQ(agent->mVars.mpLeaveVehicleCB, nullptr);
  EXPECT_EQ(agent->mVehicleState, AiNpc::kVehicleNormal);
  EXPECT_EQ(agent->mVars.mpVehicle, nullptr);
  EXPECT_EQ(car.mRefCount, 0);
  EXPECT_FALSE(agent->mFlags & (AiNpc::kFlagInVehicle | AiNpc::kFlagOwnsVehicle));
  EXPECT_FLOAT_EQ(agent->mVars.mHome.y, 1.1f);
  EXPECT_EQ(agent->mVars.mGndPlane.normal.y, 1.0f);

  VM::VMObject* died = DScriptMgr::AddFunction("agentdied", 1, [](int nargs, int result) {
    EXPECT_EQ(nargs, 1);
    ++deaths;
    VM::ReturnNil(result);
  }, nullptr);
  ASSERT_NE(died, nullptr);
  VM::LockObject(died);
  agent->mVars.mpDeathCB = died;
  p->ChangeStateNow(PersonSim::kStateDead);
  p->mDeadSubState = 2;
  for (int i = 0; i < 5; ++i) {
    agent->Update(0, kStep);
    DScriptMgr::ExecuteDelayedCalls();
  }
  EXPECT_EQ(deaths, 1);
  p->Unlock();
}

// The agent as a script object: its type, its entry table and its create callback once,
// later; removed, its delete callback runs once, every callback is let go, and the next
// agent taken from the pool starts from the reset values.
TEST_F(AiNpcTest, TheScriptObjectAndRemovalToTheResetState) {
  static int creates, deletes;
  creates = deletes = 0;
  const auto fn = [](const char* name, VM::Native native) {
    VM::VMObject* f = DScriptMgr::AddFunction(name, 1, native, nullptr);
    EXPECT_NE(f, nullptr);
    return f;
  };
  VM::VMObject* create = fn("aicreated", [](int, int result) {
    EXPECT_NE(VM::GetTable(&VM::mpStack[0]), nullptr);
    ++creates;
    VM::ReturnNil(result);
  });
  VM::VMObject* removed = fn("aideleted", [](int, int result) {
    ++deletes;
    VM::ReturnNil(result);
  });
  VM::VMObject* died = fn("aidied", [](int, int result) { VM::ReturnNil(result); });
  ASSERT_TRUE(create && removed && died);

  AiNpc* agent = AiSpatialMgr::AiAlloc(7, 1);
  ASSERT_NE(agent, nullptr);
  EXPECT_TRUE(agent->IsNomvexType((int)0x095191E5));
  EXPECT_FALSE(agent->IsNomvexType((int)Str_Crc32("person")));
  PersonSim* p = Body();
  ASSERT_NE(p, nullptr);
  agent->PersonUse(p, 0);
  agent->CreateNomvex(create, died, removed);
  VM::VMObject* table = agent->GetNomvexTable();
  ASSERT_NE(table, nullptr);
  EXPECT_NE(VM::GetTable(VM::GetTableVar(table, 0x23A7E974)), nullptr);
  DScriptMgr::ExecuteDelayedCalls();
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(creates, 1);

  AiClassDesc cls{};
  agent->CreateClass(&cls);
  agent->SetPrio(AiNpc::kPrioCritical);
  agent->mPopKind = AiNpc::kPopOwned;
  agent->mTargetAlpha = 0.0f;
  agent->mOffScreenTime = 3.0f;
  agent->mVehicleState = AiNpc::kVehicleLeaving;
  agent->mLastRayCast = agent->mLastReevaluate = agent->mLastSectorCheck = agent->mLastPhysicsCheck = 99;
  agent->mVars.mFlags = kAiVarBusy;
  const u8 index = agent->mVars.mPoolIndex;
  static std::vector<int> released;
  released.clear();
  AiNpc::spReleaseCreator = [](AiCreateComponent*, int dead) { released.push_back(dead); };
  agent->UseAiCreateComponent(reinterpret_cast<AiCreateComponent*>(&cls));
  agent->mFlags |= AiNpc::kFlagDead;
  Vehicle car;
  agent->VehicleUse(&car, 0, 0);
  // Entries the scripts hold in the agent's table: two entries, a name and a number.
  VM::VMObject* held = VM::GetTable(VM::GetTableVar(table, 0x23A7E974));
  ASSERT_NE(held, nullptr);
  AiWorldDbEntry* entries[2];
  for (int i = 0; i < 2; ++i) {
    entries[i] = AiWorldDbEntry::Create(1, 5.0f, 0, &p->mPos);
    ASSERT_NE(entries[i], nullptr);
    entries[i]->Lock();
    VM::VarType v;
    VM::SetUserdata(&v, toGuest(entries[i]));
    VM::SetTableVar(held, (u32)(i + 1), &v);
  }
  EXPECT_NE(entries[0], entries[1]);
  entries[1]->Lock();  // held elsewhere as well
  VM::VarType other;
  VM::SetUserdata(&other, Str_Crc32("guard"));
  VM::SetTableVar(held, 3, &other);
  VM::SetNumber(&other, 4.0f);
  VM::SetTableVar(held, 4, &other);
  const u32 names[] = {toGuest(entries[0]), toGuest(entries[1])};
  p->Unlock();
  AiCallRecord::Reset();
  AiManager::Flush();
  EXPECT_EQ(AiWorldDbEntry::FromUserData(names[0]), nullptr);  // returned to the pool
  ASSERT_EQ(AiWorldDbEntry::FromUserData(names[1]), entries[1]);
  EXPECT_EQ(entries[1]->mLockCount, 1);
  EXPECT_EQ(car.mRefCount, 0);
  EXPECT_EQ(released, std::vector<int>{1});  // the creator told once, with the dead flag
  EXPECT_EQ(agent->mpCreator, nullptr);
  AiNpc::spReleaseCreator = nullptr;
  // The lines of the agent's position, of its person's as the person goes, then all.
  const std::vector<const char*> calls = AiCallRecord::Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_STREQ(calls[0], "AiVoManager::Remove");
  EXPECT_STREQ(calls[1], "AiVoManager::Remove");
  EXPECT_STREQ(calls[2], "AiVoManager::Flush");
  DScriptMgr::ExecuteDelayedCalls();
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(deletes, 1);
  EXPECT_EQ(agent->mVars.mpDeleteCB, nullptr);
  EXPECT_EQ(agent->mVars.mpDeathCB, nullptr);
  EXPECT_EQ(agent->mWorldDb.IsListening(), false);
  EXPECT_EQ(agent->mGoalMgr.mState, AiGoalMgr::kStateInit);

  AiNpc* next = AiSpatialMgr::AiAlloc(8, 1);
  ASSERT_EQ(next, agent);  // the first free agent again
  EXPECT_EQ(next->mVars.mNameId, 8u);
  EXPECT_EQ(next->mVars.mPoolIndex, index);
  EXPECT_EQ(next->mVars.mpPerson, nullptr);
  EXPECT_EQ(next->mVars.mpClass, nullptr);
  EXPECT_EQ(next->mVars.mFlags, 0);
  EXPECT_EQ(next->mFlags, 0u);
  EXPECT_EQ(next->mPrio, 0);
  EXPECT_EQ(next->mPopKind, 0);
  EXPECT_EQ(next->mReevaluateInterval, 5000u);
  EXPECT_EQ(next->mVehicleState, AiNpc::kVehicleNormal);
  EXPECT_EQ(next->mTargetAlpha, 1.0f);
  EXPECT_EQ(next->mOffScreenTime, 0.0f);
  EXPECT_EQ(next->mClock, index * 33u);
  EXPECT_EQ(next->mLastRayCast + next->mLastReevaluate + next->mLastSectorCheck + next->mLastPhysicsCheck, 0u);
  EXPECT_EQ(next->mpMission, nullptr);
}

// A walking map of one cell handed to the AI map cells: "west" and "east" joined by a
// portal at x = 0, and "ledge", 2 units up and joined to nothing, north of them.
class AiNpcMapTest : public AiNpcTest {
 protected:
  static constexpr u32 kWest = 5u << 16, kEast = kWest | 1, kLedge = kWest | 2;
  void SetUp() override {
    AiNpcTest::SetUp();
    if (HasFatalFailure()) return;
    aimap::Map map;
    std::string error;
    ASSERT_TRUE(aimap::Parse("cell yard 5\nbox -10 -5 -10 10 10 10\n"
                             "sector west walk floor 0 ceiling 3 outline -4 -2 0 -2 0 2 -4 2\n"
                             "sector east walk floor 0 ceiling 3 outline 0 -2 4 -2 4 2 0 2\n"
                             "sector ledge walk floor 2 ceiling 5 outline -4 4 4 4 4 8 -4 8\n"
                             "portal west east 0 0 -2 0 0 2\n",
                             &map, &error))
        << error;
    const vaps::ByteVec bytes = aimap::BlockBytes(map, 0);
    mRecord.reset(new u8[bytes.size()]);
    std::memcpy(mRecord.get(), bytes.data(), bytes.size());
    ASSERT_NE(MapCellMgr::Create(), nullptr);
    mpBlock = new HeldAiMapBlock(Str_Crc32("yard"), mRecord.get(), (u32)bytes.size());
    mpBlock->HandTo(MapCellMgr::spMapCellMgr);
    MapCellMgr::Update(0.0f);
    ASSERT_NE(MapCellMgr::GetCellArea(kWest), nullptr);
  }
  void TearDown() override {
    if (MapCellMgr::spMapCellMgr) {
      HeldAiMapBlock::TakeBack(MapCellMgr::spMapCellMgr);
      MapCellMgr::Destroy();
    }
    delete mpBlock;
    AiNpcTest::TearDown();
  }
  std::unique_ptr<u8[]> mRecord;
  HeldAiMapBlock* mpBlock = nullptr;
};

// Where an agent is put on the maps, and what its constraint lets its person do there.
TEST_F(AiNpcMapTest, ConnectionsToTheMapsAndTheMoveConstraint) {
  AiNpc* agent = AiSpatialMgr::AiAlloc(7, 1);
  ASSERT_NE(agent, nullptr);
  PersonSim* p = Body();
  ASSERT_NE(p, nullptr);
  agent->PersonUse(p, 0);
  agent->mVars.mHome = {0.0f, 1.5f, 0.0f};
  struct Area {
    V_t at;
    s32 sector;
    f32 d;  // the ground plane's distance (level ground)
  } areas[] = {{{-2, 0, 0}, (s32)kWest, 0.0f},
               {{2, 0.5f, 1}, (s32)kEast, 0.0f},
               {{0, 2, 6}, (s32)kLedge, 2.0f},
               {{0, 0, -9}, -1, 1.5f},    // in the cell, in no sector: level through home
               {{50, 0, 50}, -1, 1.5f}};  // in no cell
  for (const Area& a : areas) {
    SCOPED_TRACE(a.at.z);
    agent->mVars.mGndPlane = {{1, 0, 0}, 9.0f};
    agent->ConnectToAreaMap(&a.at);
    EXPECT_EQ(agent->mVars.mAreaSector, a.sector);
    EXPECT_EQ(agent->mVars.mGndPlane.normal.y, 1.0f);
    EXPECT_FLOAT_EQ(agent->mVars.mGndPlane.d, a.d);
  }
  // By position alone, and on a road map none of which is read yet: no sector or
  // section, level ground through home.
  agent->ConnectToAreaMap(&areas[0].at);
  agent->ConnectToPosition(&areas[2].at);
  EXPECT_EQ(agent->mVars.mAreaSector, -1);
  EXPECT_FLOAT_EQ(agent->mVars.mGndPlane.d, 1.5f);
  agent->mVars.mLane = 2;
  agent->mVars.mSidewalk = 0.5f;
  agent->mVars.mGndPlane.d = 9.0f;
  agent->ConnectToRoadMap(&areas[0].at);
  EXPECT_EQ(agent->mVars.mRoadSection, -1);
  EXPECT_EQ(agent->mVars.mLane, 0);
  EXPECT_EQ(agent->mVars.mSidewalk, 0.0f);
  EXPECT_FLOAT_EQ(agent->mVars.mGndPlane.d, 1.5f);
  agent->ConnectToRoadMap(0x50003u, 4, 0.25f, 1, -2);
  EXPECT_EQ(agent->mVars.mRoadSection, 0x50003);
  EXPECT_EQ(agent->mVars.mSegment, 4);
  EXPECT_EQ(agent->mVars.mSidewalk, 0.25f);
  EXPECT_EQ(agent->mVars.mDirection, 1);
  EXPECT_EQ(agent->mVars.mLane, -2);

  // The constraint: all of a move into the own or a joined sector, the share inside the
  // sector for a move through its wall, and everything without a sector.
  p->mPos = {-2, 0, 0};
  agent->ConnectToAreaMap(&p->mPos);
  const V_t outWall = {-2, 0, -6}, toLedge = {-2, 2, 6};
  struct Move {
    V_t to;
    float share;
  } moves[] = {{{-1, 0, 1}, 1.0f}, {{2, 0, 0}, 1.0f}, {outWall, 0.25f}, {toLedge, 0.25f}};
  for (const Move& m : moves) {
    // Walls at z = -2 and 2, 2 away of 6; the share stops 0.5 short of the wall.
    EXPECT_FLOAT_EQ(p->mpConstraintCB(p, &m.to), m.share) << m.to.x << " " << m.to.z;
  }
  agent->ConnectToPosition(&p->mPos);
  EXPECT_EQ(p->mpConstraintCB(p, &outWall), 1.0f);
  p->Unlock();
}

// On foot the sector is checked every 167 ms of clock and the ground probed every frame
// (never in the air; the probe also with physics off, the sector check not); where the probe
// meets nothing (no world here) the person keeps the ground it had, and in the air it gets the
// sector's height. In a vehicle: the simulation fetched until there is one,
// a driven moving car given its sector's ground every 167 ms, and on leaving the sector
// and ground under home, the simulation given back and an owned vehicle returned.
TEST_F(AiNpcMapTest, GroundOnFootAndInADrivenCarAndLeavingIt) {
  AiNpc* agent = AiSpatialMgr::AiAlloc(7, 1);
  ASSERT_NE(agent, nullptr);
  PersonSim* p = Body();
  ASSERT_NE(p, nullptr);
  agent->PersonUse(p, 0);
  p->mPos = {-2, 0, 0};
  agent->ConnectToAreaMap(&p->mPos);
  agent->mLastSectorCheck = agent->mLastRayCast = 0;
  p->mPos = {0, 2, 6};  // up on the ledge
  agent->mClock = 0;
  for (int n = 0; n < agent->mVars.mPoolIndex % 4; ++n) agent->Update(0, kStep);  // its turn for a first probe
  struct Step {
    u32 clock;
    int state;
    u32 flags;
    bool sectorCheck;  // the walls recomputed in this frame
    bool cast;
    f32 height;
  } steps[] = {{166, PersonSim::kStateIdle, 0, false, true, 0.5f},
               {167, PersonSim::kStateIdle, 0, true, true, 0.5f},
               {4000, PersonSim::kStateAir, 0, false, false, 2.03f},
               {4000, PersonSim::kStateJump, 0, false, false, 2.03f},
               {4000, PersonSim::kStateIdle, 0, true, true, 0.5f},
               {7999, PersonSim::kStateIdle, 0, true, true, 0.5f},
               {8000, PersonSim::kStateIdle, AiNpc::kFlagPhysicsOff, false, true, 0.5f},
               {12000, PersonSim::kStateIdle, AiNpc::kFlagForceRayCast, false, false, 2.03f}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.clock);
    agent->mClock = s.clock;
    agent->mFlags = s.flags;
    p->mState = s.state;
    p->mStepSound = 7;  // a ground cast takes the surface's sound (none here)
    p->mGroundHeight = 0.5f;
    agent->mEdgeCount = kUnsetEdges;
    agent->Update(0, kStep);
    EXPECT_EQ(agent->mEdgeCount != kUnsetEdges, s.sectorCheck);
    EXPECT_EQ(p->mStepSound == 0, s.cast);
    if (!(s.flags & AiNpc::kFlagForceRayCast)) {
      EXPECT_FLOAT_EQ(p->mGroundHeight, s.height);
    }
  }
  EXPECT_EQ(agent->mVars.mAreaSector, (s32)kLedge);
  p->mState = PersonSim::kStateIdle;
  agent->mFlags = 0;

  struct SimCar : Car {
    CarSim* AcquireSim() override {
      ++acquires;
      return acquires >= 3 ? &sim : nullptr;
    }
    void ReleaseSim() override { ++releases; }
    int IsSimActive() const override { return 1; }
    CarSim sim;
    int acquires = 0, releases = 0;
  } car;
  VehicleMgr::Create();
  car.Lock();  // the pool's hold
  agent->VehicleUse(&car, 1, 1);
  car.mapOccupants[car.GetDriverSeat()] = p;
  car.mMtx.m[12] = 2.0f;  // in "east"
  agent->mLastSectorCheck = agent->mClock = 20000;
  for (int i = 0; i < 3; ++i) agent->Update(0, kStep);
  EXPECT_EQ(car.acquires, 3);  // asked for until it answers
  EXPECT_FALSE(agent->mFlags & AiNpc::kFlagFetchSim);
  EXPECT_EQ(agent->mVars.mpCarSim, &car.sim);
  struct Drive {
    u32 clock;
    f32 speed;
    bool driver;
    f32 carX, carZ;
    s32 sector;
    f32 groundD;
  } drives[] = {{20200, 0.0f, true, 2, 0, (s32)kLedge, 0.0f},  // standing: not checked
                {20200, 5.0f, false, 2, 0, (s32)kLedge, 0.0f},  // someone else drives
                {20200, 5.0f, true, 2, 0, (s32)kEast, 0.0f},
                {20300, 5.0f, true, 0, 6, (s32)kEast, 0.0f},  // within 167 ms of the last check
                {20367, 5.0f, true, 0, 6, (s32)kLedge, 2.0f}};
  for (const Drive& d : drives) {
    SCOPED_TRACE(d.clock);
    agent->mClock = d.clock;
    car.sim.mSpeed = d.speed;
    car.mapOccupants[car.GetDriverSeat()] = d.driver ? p : nullptr;
    car.mMtx.m[12] = d.carX;
    car.mMtx.m[13] = d.groundD;
    car.mMtx.m[14] = d.carZ;
    car.mGroundPlane = {{0, 1, 0}, -7.0f};
    agent->Update(0, kStep);
    EXPECT_EQ(agent->mVars.mAreaSector, d.sector);
    const bool told = d.speed > 0.0f && d.driver && d.clock != 20300;
    EXPECT_EQ(car.mGroundPlane.d, told ? d.groundD : -7.0f);
  }

  // Out of the car on the ledge: its sector and height; the simulation given back and the
  // car back with the pool.
  agent->mVehicleState = AiNpc::kVehicleLeft;
  p->mPos = {1, 2, 6};
  agent->Update(0, kStep);
  EXPECT_EQ(agent->mVars.mAreaSector, (s32)kLedge);
  EXPECT_FLOAT_EQ(agent->mVars.mGndPlane.d, 2.0f);
  EXPECT_FLOAT_EQ(agent->mVars.mHome.y, 2.1f);
  EXPECT_EQ(agent->mVars.mRoadSection, -1);
  EXPECT_EQ(car.releases, 1);
  EXPECT_EQ(agent->mVars.mpCarSim, nullptr);
  EXPECT_EQ(car.mRefCount, 0);  // the agent's hold and the pool's
  // Out where no sector is: level ground through home.
  agent->VehicleUse(&car, 0, 0);
  agent->mVehicleState = AiNpc::kVehicleLeft;
  p->mPos = {0, 0, -9};
  agent->Update(0, kStep);
  EXPECT_EQ(agent->mVars.mAreaSector, -1);
  EXPECT_FLOAT_EQ(agent->mVars.mGndPlane.d, 0.1f);
  EXPECT_EQ(car.releases, 1);  // no simulation was held
  EXPECT_EQ(car.mRefCount, 0);
  VehicleMgr::Destroy();
  p->Unlock();
}

// The ground under a person on its feet is probed when it may have changed under it: the first
// frame (its turn among agents made together), every 4000 ms of clock standing, once it is 0.25 from where it was probed, the frame it
// is on its feet again after the air, and every frame while the probe finds nothing. Between
// probes it keeps the height probed (the floor 0.2 under the sector's plane here).
TEST_F(AiNpcMapTest, TheGroundIsProbedWhereItMayHaveChanged) {
  AddFixedBox({-2, -0.7f, 0}, {3, 0.5f, 3});  // x -5..1, its top at -0.2
  AiNpc* agent = AiSpatialMgr::AiAlloc(7, 1);
  ASSERT_NE(agent, nullptr);
  PersonSim* p = Body({-2, -0.2f, 0});
  ASSERT_NE(p, nullptr);
  agent->PersonUse(p, 0);
  agent->ConnectToAreaMap(&p->mPos);
  agent->mLastSectorCheck = agent->mLastRayCast = 0;
  // A new body waits its turn (agents made together probe over 4 frames), where it stands.
  const int waits = agent->mVars.mPoolIndex % 4;
  for (int n = 0; n < waits; ++n) {
    agent->mClock = (u32)n;
    p->mStepSound = 7;
    agent->Update(0, kStep);
    EXPECT_EQ(p->mStepSound, 7u) << n;
    EXPECT_NEAR(p->mGroundHeight, -0.2f, 1e-4f);
  }
  struct Step {
    u32 clock;
    f32 x;
    int state;
    bool cast;
    f32 height;
  } steps[] = {{100, -2.0f, PersonSim::kStateIdle, true, -0.2f},   // the first
               {200, -2.0f, PersonSim::kStateIdle, false, -0.2f},
               {4099, -2.0f, PersonSim::kStateRun, false, -0.2f},
               {4100, -2.0f, PersonSim::kStateIdle, true, -0.2f},  // 4000 ms on
               {4200, -1.8f, PersonSim::kStateRun, false, -0.2f},
               {4217, -1.7f, PersonSim::kStateRun, true, -0.2f},  // 0.3 on
               {4233, -1.6f, PersonSim::kStateAir, false, 0.03f},
               {4250, -1.6f, PersonSim::kStateIdle, true, -0.2f},  // down again
               {4267, 3.0f, PersonSim::kStateRun, true, -0.2f},     // off the floor: nothing met
               {4283, 3.0f, PersonSim::kStateIdle, true, -0.2f},
               {4300, 0.0f, PersonSim::kStateIdle, true, -0.2f},  // on it again
               {4317, 0.1f, PersonSim::kStateIdle, false, -0.2f}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.clock);
    agent->mClock = s.clock;
    p->mPos = {s.x, -0.2f, 0.0f};
    p->mState = s.state;
    p->mStepSound = 7;  // a ground cast takes the surface's sound (none here)
    agent->Update(0, kStep);
    EXPECT_EQ(p->mStepSound == 0, s.cast);
    EXPECT_NEAR(p->mGroundHeight, s.height, 1e-4f);
  }
  p->Unlock();
}

// A crowd car's agent removed: the vehicle the pool gave it goes back to the pool once no one
// else holds it (else the pool runs dry after its cars and is never full again); a vehicle it
// was only using, or one still held, stays taken.
TEST_F(AiNpcTest, ARemovedAgentGivesThePoolsVehicleBackOnceNoOneHoldsIt) {
  VehicleMgr::Create();
  Car car;
  ASSERT_EQ(VehicleMgr::AddSlot(0, &car), 1);
  struct Case {
    bool owned;
    bool heldElsewhere;
    int inUseAfter;
  } cases[] = {{true, false, 0}, {false, false, 1}, {true, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.owned << c.heldElsewhere);
    // As the pool hands it out: the slot in use, one lock for its taker.
    VehicleMgr::mpMgr->maSlots[0][0].inUse = 1;
    VehicleMgr::mpMgr->maInUse[0] = 1;
    car.mRefCount = 1;
    if (c.heldElsewhere) car.Lock();
    AiNpc* agent = AiSpatialMgr::AiAlloc(7, 1);
    ASSERT_NE(agent, nullptr);
    agent->VehicleUse(&car, 0, c.owned);
    agent->Remove();
    EXPECT_EQ(VehicleMgr::mpMgr->maInUse[0], c.inUseAfter);
    EXPECT_EQ(VehicleMgr::mpMgr->maSlots[0][0].inUse, c.inUseAfter);
  }
  VehicleMgr::Destroy();
}

TEST(AiNpcAngle, InterpolatesTheShortWayRound) {
  constexpr f32 kPi = 3.14159265f;
  struct Case {
    f32 current, target, step, expected;
  } cases[] = {
      {0.0f, 1.0f, 0.5f, 0.5f},   {0.0f, 1.0f, 2.0f, 1.0f},             {3.0f, -3.0f, 1.0f, 3.0f + (2 * kPi - 6.0f)},
      {-3.0f, 3.0f, 0.5f, -3.0f - 0.5f * (2 * kPi - 6.0f)}, {2 * kPi + 0.5f, 0.5f, 1.0f, 0.5f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ActionUtilsInterpAngle(c.current, c.target, c.step), c.expected, 1e-4f) << c.current << " " << c.target;
  }
}

}  // namespace
