// The animation, facing, waiting and generic actions of the agents' plans: user animations,
// turning toward an angle, an entry or a position, looking around, facing the way the person
// moves, waiting, the person's mood, the agent's avoidance and goals, starting the plan
// again, calling a script function and playing a voice line.
#pragma once
#include "ai/actionbase.h"
#include "script/vm.h"

class AiNpc;
class PersonSim;

// Plays user animations: one, or up to 8 from a script table in order or at random, the
// whole set a number of times (-1: for ever). Each entry is handed to the person's user
// animation as {animation, in-animation, out-animation, count}.
class ActionPlayAnimation : public ActionBase {
 public:
  static constexpr int kMaxEntries = 8;
  enum : u8 { kSequential = 0, kRandom = 1 };
  enum : u8 { kPhasePlay = 0, kPhaseBumped = 2, kPhaseWait = 3 };
  // Keys of an animation table.
  static constexpr u32 kKeyAnimation = 0x8D5284DC;  // "animation"
  static constexpr u32 kKeyAnim2 = 0xD88D8D60;      // "anim2"
  static constexpr u32 kKeyAnim3 = 0x65BB0155;      // "anim3"
  static constexpr u32 kKeyCount = 0xAD78B6AB;      // "count"
  static constexpr f32 kBlendRate = 5.0f;

  struct Entry {
    u32 animation;
    u32 second;
    u32 third;
    s32 count;
  };

  // One animation, played once in all.
  ActionPlayAnimation(AiNpcVariables* vars, u32 animation, u32 second, u32 third, s32 count, u8 flag);
  // Each element of the table that is itself a table, the first 8 of them; loops 0 is for
  // ever.
  ActionPlayAnimation(AiNpcVariables* vars, VM::VMObject* table, u8 order, s32 loops, u8 flag);
  // The person's user animation is cancelled.
  ~ActionPlayAnimation() override;
  void SwitchTo(const AiPlanSharedData* shared) override;
  int Update() override;

  Entry maEntries[kMaxEntries] = {};
  s32 mNumEntries = 0;
  s32 mLoops = 1;
  s32 mIndex = -1;  // the entry playing, -1 before the first
  u8 mFlag = 0;     // handed to the person: a running user animation may be replaced
  u8 mOrder = kSequential;
  u8 mPhase = kPhaseWait;
  u8 mResult = kActionRunning;

 private:
  PersonSim* Person() const;
  // The entry finished: the next one, and the loops counted; result 1 after the last loop.
  void Advance();
};

// Turns the agent toward an angle, an entry or a position, plus an offset. With the finish
// flag it is done once within 0.1 rad of that; without (an entry's default) it keeps turning
// until the plan moves on. The agent turns smoothly while the action lives.
class GenFace : public ActionBase {
 public:
  enum : u8 { kAngle = 0, kEntry = 1, kPosition = 2 };
  static constexpr f32 kDoneWithin = 0.1f;
  static constexpr f32 kNearSq = 0.25f;  // an entry this near (squared, flat) is not turned to

  GenFace(AiNpcVariables* vars, float angle, float turnRate, float angleOffset, int finish = 1);
  GenFace(AiNpcVariables* vars, AiWorldDbEntry* entry, float turnRate, float angleOffset, int finish = 0);
  GenFace(AiNpcVariables* vars, const V_t* position, float turnRate, float angleOffset, int finish = 1);
  ~GenFace() override;
  int Update() override;

  u8 mKind;
  u8 mFinish;
  f32 mAngle = 0.0f;
  AiWorldDbEntry* mpEntry = nullptr;
  V_t mPos = {0, 0, 0};
  f32 mTurnRate;
  f32 mAngleOffset;
};

// Looks to one side, back, to the other side and back (angles from the yaw it starts with).
class ActionLookAround : public ActionBase {
 public:
  static constexpr f32 kRadPerDegree = 0.0174533f;
  static constexpr f32 kWithin = 0.1f;

  ActionLookAround(AiNpcVariables* vars, float firstDegrees, float secondDegrees, float turnRate)
      : ActionBase(vars), mFirstDegrees(firstDegrees), mSecondDegrees(secondDegrees), mTurnRate(turnRate) {}
  void SwitchTo(const AiPlanSharedData* shared) override;
  void SwitchFrom(AiPlanSharedData* shared) override;
  int Update() override;

  void TurnToFirst();
  void ReturnToBase();
  void TurnToSecond();
  void ReturnToBase2();
  typedef void (ActionLookAround::*StepFn)();
  static const StepFn saFuncTable[4];

  f32 mFirstDegrees;
  f32 mSecondDegrees;
  f32 mTurnRate;
  f32 mBase = 0.0f;
  f32 mFirst = 0.0f;
  f32 mSecond = 0.0f;
  u8 mStep = 0;
  u8 mResult = kActionRunning;

 private:
  // Turns toward the goal; true once the person's yaw is within 0.1 rad of it.
  bool TurnTo(f32 goal);
};

// Faces the way the person moves, for as long as the plan stays here.
class ActionFaceFront : public ActionBase {
 public:
  using ActionBase::ActionBase;
  int Update() override;
};

// Waits the seconds given (0: done at the first update).
class ActionWait : public ActionBase {
 public:
  ActionWait(AiNpcVariables* vars, float seconds) : ActionBase(vars), mSeconds(seconds) {}
  void SwitchTo(const AiPlanSharedData*) override { mRemaining = mSeconds; }
  int Update() override;

  f32 mSeconds;
  f32 mRemaining = 0.0f;
};

// Sets the person's mood; a plan cut short puts the old one back.
class ActionSetMood : public ActionBase {
 public:
  ActionSetMood(AiNpcVariables* vars, int mood) : ActionBase(vars), mMood(mood) {}
  void SwitchTo(const AiPlanSharedData* shared) override;
  void Undo() override;
  int Update() override { return kActionDone; }

  s32 mMood;
  s32 mOldMood = 0;
};

// Turns the agent's avoidance off (on non-zero) or on; a plan cut short puts it back.
class GenIgnoreAvoidance : public ActionBase {
 public:
  GenIgnoreAvoidance(AiNpcVariables* vars, int on) : ActionBase(vars), mOn((u8)(on ? 1 : 0)) {}
  void SwitchTo(const AiPlanSharedData* shared) override;
  void Undo() override;
  int Update() override { return kActionDone; }

  u8 mOn;
  u8 mWasOn = 0;
};

// Asks the agent to choose its goals afresh.
class GenReevaluateGoals : public ActionBase {
 public:
  GenReevaluateGoals(AiNpcVariables* vars, AiNpc* agent) : ActionBase(vars), mpAgent(agent) {}
  void SwitchTo(const AiPlanSharedData* shared) override;
  int Update() override { return kActionDone; }

  AiNpc* mpAgent;
};

// Starts the plan again from its first action: count times and then goes on (count > 0),
// for ever (0), or not at all (below 0).
class ActionRestartPlan : public ActionBase {
 public:
  ActionRestartPlan(AiNpcVariables* vars, int count) : ActionBase(vars), mCount(count), mCounting((u8)(count > 0)) {}
  void SwitchTo(const AiPlanSharedData* shared) override;
  int Update() override { return mCount >= 0 ? kActionRestart : kActionDone; }

  s32 mCount;
  u8 mCounting;
};

// Calls a script function later, with no arguments; the function is held (script lock) as
// long as the action lives.
class GenScriptCall : public ActionBase {
 public:
  GenScriptCall(AiNpcVariables* vars, VM::VMObject* function);
  ~GenScriptCall() override;
  void SwitchTo(const AiPlanSharedData* shared) override;
  int Update() override { return kActionDone; }

  VM::VMObject* mpFunction;
};

// Plays a voice line of the agent's person; with wait, done once the person is silent.
class GenPlayVO : public ActionBase {
 public:
  GenPlayVO(AiNpcVariables* vars, u32 lineCrc, u32 wait) : ActionBase(vars), mLine(lineCrc), mWait(wait) {}
  void SwitchTo(const AiPlanSharedData* shared) override;
  int Update() override;

  u32 mLine;
  u32 mWait;
};
