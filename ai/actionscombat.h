// Combat plan actions. So far only what the movement macros hold: the spin attack.
#pragma once
#include "ai/actionbase.h"

// The agent's spin attack. So far a spin that ends at once: every update reports done, and
// Repeat starts it again (counted).
class ActionSpinAttack : public ActionBase {
 public:
  ActionSpinAttack(AiNpcVariables* vars, float recoverTime) : ActionBase(vars), mRecoverTime(recoverTime) {}
  int Update() override { return kActionDone; }
  // Starts the spin again; 0 (the phase does not change).
  int Repeat() {
    ++mRepeats;
    return kActionRunning;
  }

  f32 mRecoverTime;
  s32 mRepeats = 0;
};
