// The script class "ai": its registration, priorities and classes changed, vision modes,
// factions, home angles, moods, leaving a car by the nearer door, attaching, and a table that
// is no agent.
#include <gtest/gtest.h>

#include <string>

#include "ai/ainpc.h"
#include "ai/aipopulousmgr.h"
#include "ai/aispatialmgr.h"
#include "person/personsim.h"
#include "physics/triggermgr.h"
#include "player/vehicle.h"
#include "resources/descmgr.h"
#include "script/dscriptmgr.h"
#include "tests/ai/agentplay.h"

namespace {

using namespace persontest;

// Door exits of the test: the left doors (0, 2) at x = -1, the right ones (1, 3) at x = 1.
struct TwoSidedCar : Vehicle {
  void GetDoorExitPos(int door, V_t* out) const override { *out = {door % 2 == 0 ? -1.0f : 1.0f, 0, 0}; }
};

class AiScriptTest : public aitest::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    mClass = {};
    mClass.range = 5.0f;
    mAgent = AiSpatialMgr::AiAlloc((int)Str_Crc32("guard"), 4);
    ASSERT_NE(mAgent, nullptr);
    mPerson = Body();
    ASSERT_NE(mPerson, nullptr);
    mAgent->PersonUse(mPerson, 0);
    mPerson->Unlock();
    mAgent->CreateClass(&mClass);
    aitest::PutInPlay(mAgent);
    VM::VarType v;
    VM::SetObject(&v, mAgent->GetNomvexTable());
    VM::SetVar(Str_Crc32("me"), &v);
  }
  void Run(const std::string& body) {
    const std::string text = "function t() " + body + " end";
    ASSERT_EQ(DScriptMgr::LoadScript(text.c_str(), (int)text.size(), "aitest.ds"), 1) << body;
    DScriptMgr::Call(Str_Crc32("t"), 0, -1);
  }
  static const VM::VarType& Global(const char* name) {
    static const VM::VarType kNil = VM::MakeValue(VM::TYPE_NIL, 0);
    const VM::VarType* v = VM::GetVar(Str_Crc32(name));
    return v ? *v : kNil;
  }
  static float Number(const char* name) { return VM::GetNumber(&Global(name)); }
  bool Said(const char* text) const { return mConsole->Contains(text); }

  AiClassDesc mClass;
  AiNpc* mAgent = nullptr;
  PersonSim* mPerson = nullptr;
};

// Each method is a native named "ai_" + its name, taking the arguments it was registered with.
TEST_F(AiScriptTest, TheClassMethodsAndTheirNames) {
  VM::VMObject* cls = mAgent->GetNomvexClass();
  ASSERT_NE(cls, nullptr);
  const struct {
    const char* name;
    int params;
  } methods[] = {{"remove", 1}, {"changegoal", 3}, {"setforcestopvehicle", 2}, {"leavecar", -1}, {"flushvo", 1}};
  for (const auto& m : methods) {
    SCOPED_TRACE(m.name);
    const VM::VarType* method = VM::GetTableVar(cls, Str_Crc32(m.name));
    ASSERT_NE(method, nullptr);
    const VM::VMObject* fn = VM::GetFunction(method);
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn->func->name, Str_Crc32((std::string("ai_") + m.name).c_str()));
    EXPECT_EQ(fn->func->params, m.params);
  }
  EXPECT_EQ(mAgent->GetNomvexClass(), cls);
  EXPECT_EQ(VM::GetTable(&Global("me"))->parent, cls);
}

// "setpriority" changes the priority only; "changeclass" with a priority sets the interval
// too, and makes a crowd agent the script's.
TEST_F(AiScriptTest, PriorityAloneOrThroughAChangedClass) {
  mAgent->SetPrio(AiNpc::kPrioLow);
  Run("me:setpriority(3)");
  EXPECT_EQ(mAgent->mPrio, 3);
  EXPECT_EQ(mAgent->mReevaluateInterval, 2000u);
  mAgent->mPopKind = AiNpc::kPopPedestrian;
  AiPopulousMgr::spAiPopulousMgr->mPedestrians = 2;
  Run("me:changeclass({ priority = 2 })");
  EXPECT_EQ(mAgent->mPrio, 2);
  EXPECT_EQ(mAgent->mReevaluateInterval, 1000u);
  EXPECT_EQ(mAgent->mPopKind, AiNpc::kPopOwned);
  EXPECT_EQ(AiPopulousMgr::spAiPopulousMgr->mPedestrians, 1);
}

// The class fields: a new name, a known class (goals, masks and radius), an unknown one kept
// with a line, vision modes by name, and the callbacks.
TEST_F(AiScriptTest, ChangeClassFields) {
  Run("me:changeclass({ name = 'captain', aiclass = 'aiclass_nowhere' })");
  EXPECT_EQ(mAgent->mVars.mNameId, Str_Crc32("captain"));
  EXPECT_EQ(mPerson->mName, Str_Crc32("captain"));
  EXPECT_EQ(mAgent->mVars.mpClass, &mClass);
  EXPECT_TRUE(Said("the agent keeps its class"));

  AiDesc_Register();
  const std::string ddf = R"(<descriptors><aiclass name="aiclass_watch"><worlddb range="12"/>
      <enemies faction="player"/><goals function="watch_goals"/></aiclass></descriptors>)";
  DescMgr::AddXML(ddf.data(), (int)ddf.size(), 1);
  Run("me:changeclass({ aiclass = 'aiclass_watch' })");
  const auto* watch = static_cast<const AiClassDesc*>(DescMgr::FindID(Str_Crc32("aiclass_watch"), -1));
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(mAgent->mVars.mpClass, watch);
  EXPECT_EQ(mAgent->mGoalMgr.mEvaluation, Str_Crc32("watch_goals"));
  const TriggerListener* l = mAgent->mWorldDb.mpListener;
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->mRadius, 12.0f);
  EXPECT_EQ(l->maMasks[1].active, (u32)watch->enemiesFaction);

  struct Case {
    const char* value;
    bool simple;
    const char* said;
  } cases[] = {{"0x8C65590E", true, nullptr},  // the simple mode's key
               {"'squint'", false, "table.visionmode unrecognized mode!"},
               {"0x8C65590E", true, nullptr},
               {"5", true, "table.visionmode must be a userdata / crc32"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    mConsole->Clear();
    VM::ForgetRepeatedErrors();
    Run(std::string("me:changeclass({ visionmode = ") + c.value + " })");
    EXPECT_EQ(mAgent->mWorldDb.mpVisionTest == &AiWorldDb::InFOVSimple, c.simple);
    if (c.said) {
      EXPECT_TRUE(Said(c.said));
    }
  }
  EXPECT_FALSE(Said("table.name must be a userdata"));
  Run("me:changeclass({ name = 5 })");
  EXPECT_TRUE(Said("Mission::DChangeClass - Error, table.name must be a userdata"));
}

// Factions: a text is parsed as a collision filter, a userdata gives its bits; removal clears
// them; both wait for the next perception update.
TEST_F(AiScriptTest, FactionsFromTextOrBits) {
  const TriggerListener* l = mAgent->mWorldDb.mpListener;
  ASSERT_NE(l, nullptr);
  const u32 player = TriggerMgr::ParseCollisionFilterStr("player");
  ASSERT_NE(player, 0u);
  Run("me:addfactionenemies(\"player\") me:addfactionneutral(0x10)");
  EXPECT_EQ(l->maMasks[1].pending, player);
  EXPECT_EQ(l->maMasks[2].pending, 0x10u);
  EXPECT_EQ(l->maMasks[1].active, 0u);
  EXPECT_TRUE(mAgent->mWorldDb.mFlags & AiWorldDb::kFlagFactionsChanged);
  Run("me:remfactionenemies(\"player\")");
  EXPECT_EQ(l->maMasks[1].pending, 0u);
}

TEST_F(AiScriptTest, HomeAnglesInDegrees) {
  Run("me:sethomeangle(450) a = me:gethomeangle()");
  EXPECT_NEAR(Number("a"), 90.0f, 1e-3f);
  Run("me:sethomeangle({ x = 1, y = 2, z = 3, angle = -30 }) b = me:gethomeangle() h = me:gethomeposition()");
  EXPECT_NEAR(Number("b"), -30.0f, 1e-3f);
  VM::VMObject* h = VM::GetTable(&Global("h"));
  ASSERT_NE(h, nullptr);
  EXPECT_NEAR(VM::GetNumber(VM::GetTableVar(h, Str_Crc32("angle"))), -30.0f, 1e-3f);
  mPerson->mAngle = 3.0f;
  mAgent->mVars.mHomeAngle = -3.0f;  // 6 apart one way, 0.28 the other
  Run("d = me:home2angledif()");
  EXPECT_NEAR(Number("d"), (2.0f * 3.14159265f - 6.0f) * 57.29578f, 1e-2f);
  Run("me:sethomeangle(\"north\")");
  EXPECT_TRUE(Said("ERROR: no number or position table passed in!"));
}

TEST_F(AiScriptTest, MoodsSetForcedAndUnlocked) {
  Run("me:forcemood(3) me:setmood(1)");
  EXPECT_EQ(mPerson->mMood, 3);
  EXPECT_TRUE(mAgent->mFlags & AiNpc::kFlagMoodLocked);
  Run("me:forcemood(nil)");
  EXPECT_EQ(mPerson->mMood, 3);
  EXPECT_FALSE(mAgent->mFlags & AiNpc::kFlagMoodLocked);
  Run("me:setmood(1)");
  EXPECT_EQ(mPerson->mMood, 1);
}

// The seat to leave by: the own one, or the mirror seat when its exit is nearer the given
// spot (the mirror on a tie); out of a vehicle, false.
TEST_F(AiScriptTest, LeaveCarByTheNearerDoor) {
  TwoSidedCar car;
  Run("r = me:leavecar()");
  EXPECT_FALSE(Global("r").payload);
  mPerson->mState = PersonSim::kStateVehicle;
  mPerson->mpVehicle = &car;
  struct Case {
    int seat;
    const char* call;
    int leave;
  } cases[] = {{0, "me:leavecar()", 0},
               {0, "me:leavecar({ x = 3, y = 0, z = 0 })", 1},
               {3, "me:leavecar({ x = 3, y = 0, z = 0 })", 3},
               {1, "me:leavecar({ x = -2, y = 0, z = 0 })", 0},
               {2, "me:leavecar({ x = 0, y = 0, z = 0 })", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    mPerson->mVehicleSeat = c.seat;
    mAgent->mVehicleState = AiNpc::kVehicleNormal;
    Run(std::string("r = ") + c.call);
    EXPECT_TRUE(Global("r").payload);
    EXPECT_EQ(mAgent->mSeatToLeave, c.leave);
    EXPECT_EQ(mAgent->mVehicleState, AiNpc::kVehicleLeaving);
  }
  mPerson->mState = PersonSim::kStateIdle;
  mPerson->mpVehicle = nullptr;
}

TEST_F(AiScriptTest, AttachTexts) {
  struct Case {
    const char* call;
    const char* said;
  } cases[] = {
      {"me:attach(5)", "*** DAttach - Error, syntax is ai:attach('object_name') ***"},
      {"me:attach('nowhere')", "*** DAttach - Error, Object 'nowhere' not found."},
      {"me:attach('nowhere', 1)", "syntax is player:attach('object_name', bUseOrientation) ***"},
      {"me:attach('nowhere', true, 1)",
       "syntax is player:attach('object_name', bUseOrientation, bUseVelocity) ***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    mConsole->Clear();
    VM::ForgetRepeatedErrors();
    Run(c.call);
    EXPECT_TRUE(Said(c.said));
  }
}

// A table that is no agent (here the person's own): nothing changes and no result is written.
TEST_F(AiScriptTest, ATableThatIsNoAgent) {
  const u8 prio = mAgent->mPrio;
  const int mood = mPerson->mMood;
  VM::VMObject* other = mPerson->GetNomvexTable();
  ASSERT_NE(other, nullptr);
  VM::SetObject(&VM::mpStack[0], other);
  VM::SetNumber(&VM::mpStack[1], 3.0f);
  VM::SetNumber(&VM::mpStack[2], 7.0f);
  AiNpc::DSetPriority(2, -1);
  AiNpc::DForceMood(2, -1);
  AiNpc::DGetHomeAngle(1, VM::mvBase + 2);
  AiNpc::DIsDead(1, VM::mvBase + 2);
  EXPECT_EQ(mAgent->mPrio, prio);
  EXPECT_EQ(mPerson->mMood, mood);
  EXPECT_FALSE(mAgent->mFlags & AiNpc::kFlagMoodLocked);
  EXPECT_EQ(VM::GetNumber(&VM::mpStack[2]), 7.0f);
  // Without a person, the person's methods say so.
  AiNpc* bodiless = AiSpatialMgr::AiAlloc(9, 4);
  ASSERT_NE(bodiless, nullptr);
  VM::VarType v;
  VM::SetObject(&v, bodiless->GetNomvexTable());
  VM::SetVar(Str_Crc32("none"), &v);
  Run("p = none:position()");
  EXPECT_TRUE(Said("ERROR: Ai doesn't have a person"));
  Run("none:everyoneleavecar()");
  EXPECT_TRUE(Said("ERROR: Ai doesn't have a vehicle"));
  bodiless->Remove();
}

}  // namespace
