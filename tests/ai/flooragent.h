// An agent with a body standing on a flat floor, no walking map, thinking as the agent does
// each frame: the world and its person step, then the agent (its plan, its turning). Plans
// come from the test (Give) or from goal scripts compiled from source (Goals).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "ai/aiplan.h"
#include "core/qorncrc32.h"
#include "script/dscriptmgr.h"
#include "tests/ai/agentplay.h"

namespace aitest {

class FloorAgent : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    AddFixedBox({0, -0.5f, 0}, {60, 0.5f, 60});
    mpAgent = AiSpatialMgr::AiAlloc((int)Str_Crc32("floor_agent"), 1);
    ASSERT_NE(mpAgent, nullptr);
    // The evaluation of given plans: it keeps what the plan reported (the "ur_" value), the
    // first that is not 0 (the goal manager evaluates again within the frame).
    static const char kEval[] =
        "function floor_eval(self, r) if floor_result == nil or floor_result == 0 then floor_result = r end end\n";
    ASSERT_EQ(DScriptMgr::LoadScript(kEval, (int)sizeof kEval - 1, "floor_eval.ds"), 1);
  }

  // The agent's body at the point, facing the angle, settled on the floor.
  PersonSim* Stand(V_t at = {0, 0, 0}, float angle = 0.0f) {
    PersonSim* p = Body(at);
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    p->SetAngle(angle, 0);
    mpAgent->mVars.mHome = at;
    mpAgent->PersonUse(p, 0);
    mpAgent->ConnectToPosition(&at);
    mpAgent->mVars.mTargetYaw = angle;
    for (int i = 0; i < 10; ++i) {
      HavokPhysics::Update(persontest::kStep);
      p->Update(persontest::kStep);
    }
    return p;
  }
  AiNpcVariables* Vars() { return &mpAgent->mVars; }
  PersonSim* Person() { return mpAgent->mVars.mpPerson; }
  AiPlan& Plan() { return mpAgent->mGoalMgr.mPlan; }

  // The plan of the actions given, running, the goals held so that only it runs.
  void Give(std::initializer_list<ActionBase*> actions) {
    mpAgent->mGoalMgr.Init(mpAgent, (int)Str_Crc32("floor_eval"), 0);
    ClearResult();
    for (ActionBase* a : actions) {
      EXPECT_NE(a, nullptr);
      Plan().AddAction(a);
    }
    mpAgent->mVars.mFlags |= kAiVarHoldGoals;
    mpAgent->mGoalMgr.mState = AiGoalMgr::kStateRun;
  }
  // The goal functions of a script compiled from source: the evaluation and init functions
  // by name (init may be null); the goals are chosen by the scripts from the next frame on.
  bool Goals(const char* source, const char* eval, const char* init = nullptr) {
    const std::string name = "goals_" + std::to_string(++mScripts) + ".ds";
    if (DScriptMgr::LoadScript(source, (int)std::strlen(source), name.c_str()) != 1) return false;
    ClearResult();
    mpAgent->mGoalMgr.Init(mpAgent, (int)Str_Crc32(eval), init ? (int)Str_Crc32(init) : 0);
    mpAgent->mVars.mFlags &= (u16)~kAiVarHoldGoals;
    return true;
  }
  // One frame of the world, the person and the agent.
  void Think() {
    HavokPhysics::Update(persontest::kStep);
    if (PersonSim* p = Person()) p->Update(persontest::kStep);
    mpAgent->mClock += (u32)(persontest::kStep * 1000.0f);
    mpAgent->Update(0, persontest::kStep);
  }
  // What the evaluation last heard of the plan: 0 running, 1 failed, 2 finished; -1 before
  // the first evaluation. Goal scripts keep it in "floor_result" too.
  static int LastResult() {
    const VM::VarType* v = VM::GetVar(Str_Crc32("floor_result"));
    return v && v->type == VM::TYPE_NUMBER ? (int)VM::GetNumber(v) : -1;
  }
  static void ClearResult() {
    VM::VarType nil;
    VM::SetNil(&nil);
    VM::SetVar(Str_Crc32("floor_result"), &nil);
  }
  // Frames until the plan has failed or finished (or maxFrames); the frames taken.
  int RunPlan(int maxFrames) {
    int n = 0;
    while (n < maxFrames && LastResult() < 1) {
      Think();
      ++n;
    }
    return n;
  }
  // The plan's actions, first to last.
  std::vector<ActionBase*> PlanActions() {
    std::vector<ActionBase*> out;
    for (ActionBase* a = Plan().mpFirst; a; a = a->mpNext) out.push_back(a);
    return out;
  }

  AiNpc* mpAgent = nullptr;
  int mScripts = 0;
};

}  // namespace aitest
