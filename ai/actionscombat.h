// The person actions of the agents' plans: attacks, throws, grapples, conjuring and being
// stunned. They share one pattern (ActPerson): the person is asked to perform when the action
// becomes current; once it accepts, the agent is busy (its goals are not chosen afresh) while
// the person performs and then while the recover time runs down; a person that refuses leaves
// the action failed (the plan fails and its goal is barred a while).
#pragma once
#include "ai/actionbase.h"

class PersonSim;

class ActPerson : public ActionBase {
 public:
  enum : u8 { kPhasePerform = 0, kPhaseRecover = 1 };

  ActPerson(AiNpcVariables* vars, float recoverTime, u8 result = kActionFailedBar)
      : ActionBase(vars), mRecoverTime(recoverTime), mResult(result) {}
  // The agent is no longer busy.
  ~ActPerson() override;
  // While the result is 0: performing, then the recover time, then done (busy cleared).
  int Update() override;

  f32 mRecoverTime;
  f32 mTimer = 0.0f;
  u8 mResult;
  u8 mPhase = kPhasePerform;

 protected:
  PersonSim* Person() const;
  // Whether the person still performs the action.
  virtual bool Performing(const PersonSim* p) const = 0;
  // The person took the action: the agent busy, result 0; the timer set to the recover time
  // unless the action counts it down itself.
  void Accepted(bool setTimer = true);
  void SetBusy(bool on);
};

// Shoots at an entry or a position: at it raised by 1.0, or short of it by the miss distance,
// or aside of it (sideways). Built for an entry it starts as running, so that a shot the
// person refuses ends after the recover time like a fired one; at a position a refused shot
// fails. The recover time is counted once: a plan that starts again does not wait again.
class ActFireAt : public ActPerson {
 public:
  static constexpr f32 kAimHeight = 1.0f;
  ActFireAt(AiNpcVariables* vars, AiWorldDbEntry* entry, int sideways, float recoverTime, float missDistance);
  ActFireAt(AiNpcVariables* vars, const V_t* position, int sideways, float recoverTime, float missDistance);
  ~ActFireAt() override;
  void SwitchTo(const AiPlanSharedData* shared) override;

  AiWorldDbEntry* mpEntry = nullptr;
  V_t mPos = {0, 0, 0};
  f32 mMissDistance;
  u8 mSideways;
  V_t mAimPoint = {0, 0, 0};  // where the last shot went

 protected:
  bool Performing(const PersonSim* p) const override;
};

// The shock-wave attack; the person keeps moving.
class ActAttackComponent : public ActPerson {
 public:
  ActAttackComponent(AiNpcVariables* vars, float recoverTime) : ActPerson(vars, recoverTime) {}
  void SwitchTo(const AiPlanSharedData* shared) override;

 protected:
  bool Performing(const PersonSim* p) const override;
};

// A melee attack of the kind given, standing.
class ActAttackMelee : public ActPerson {
 public:
  ActAttackMelee(AiNpcVariables* vars, float recoverTime, int attackKind)
      : ActPerson(vars, recoverTime), mAttackKind(attackKind) {}
  void SwitchTo(const AiPlanSharedData* shared) override;

  s32 mAttackKind;

 protected:
  bool Performing(const PersonSim* p) const override;
};

// Raises the alert, standing: the person's alert plays its way in, holds for the alert time,
// then plays its way out; the recover time runs from its end.
class ActAlert : public ActPerson {
 public:
  ActAlert(AiNpcVariables* vars, float alertTime, float recoverTime)
      : ActPerson(vars, recoverTime), mAlertTime(alertTime) {}
  void SwitchTo(const AiPlanSharedData* shared) override;
  // Counts the alert time down while the person is on alert and then asks it to end.
  int Update() override;

  f32 mAlertTime;
  f32 mAlertLeft = 0.0f;

 protected:
  bool Performing(const PersonSim* p) const override;
};

// The jump attack, standing.
class ActJumpAttack : public ActPerson {
 public:
  ActJumpAttack(AiNpcVariables* vars, float recoverTime) : ActPerson(vars, recoverTime) {}
  void SwitchTo(const AiPlanSharedData* shared) override;

 protected:
  bool Performing(const PersonSim* p) const override;
};

// Conjures, standing.
class ActConjure : public ActPerson {
 public:
  ActConjure(AiNpcVariables* vars, float recoverTime) : ActPerson(vars, recoverTime) {}
  void SwitchTo(const AiPlanSharedData* shared) override;

 protected:
  bool Performing(const PersonSim* p) const override;
};

// Stands stunned for 5 seconds with the stun animation of the person's descriptor.
class ActionGetStunned : public ActPerson {
 public:
  static constexpr f32 kPlayTime = 5.0f;
  ActionGetStunned(AiNpcVariables* vars, float recoverTime) : ActPerson(vars, recoverTime) {}
  void SwitchTo(const AiPlanSharedData* shared) override;

 protected:
  bool Performing(const PersonSim* p) const override;
};

// The spin attack; Repeat starts it again (the move-and-spin macro does each time it ends).
class ActionSpinAttack : public ActPerson {
 public:
  ActionSpinAttack(AiNpcVariables* vars, float recoverTime) : ActPerson(vars, recoverTime) {}
  void SwitchTo(const AiPlanSharedData* shared) override;
  // Asks the person to spin again: accepted, the timer is the recover time, the agent busy
  // and the result 0; the phase stays. The result.
  int Repeat();

 protected:
  bool Performing(const PersonSim* p) const override;
};

// Throws at an entry or a position raised by the height offset, at the horizontal speed. An
// entry that can no longer be located ends the action at once, nothing thrown.
class ActThrowAt : public ActPerson {
 public:
  ActThrowAt(AiNpcVariables* vars, AiWorldDbEntry* entry, float speed, float heightOffset, float recoverTime);
  ActThrowAt(AiNpcVariables* vars, const V_t* position, float speed, float heightOffset, float recoverTime);
  ~ActThrowAt() override;
  void SwitchTo(const AiPlanSharedData* shared) override;

  AiWorldDbEntry* mpEntry = nullptr;
  V_t mPos = {0, 0, 0};
  f32 mSpeed;
  f32 mHeightOffset;
  V_t mAimPoint = {0, 0, 0};

 protected:
  bool Performing(const PersonSim* p) const override;
};

// Grapples the person an entry carries; done as soon as the grapple ends (no recover time).
class ActGrapple : public ActPerson {
 public:
  ActGrapple(AiNpcVariables* vars, AiWorldDbEntry* entry);
  ~ActGrapple() override;
  void SwitchTo(const AiPlanSharedData* shared) override;
  int Update() override;

  AiWorldDbEntry* mpEntry = nullptr;

 protected:
  bool Performing(const PersonSim* p) const override;
};
