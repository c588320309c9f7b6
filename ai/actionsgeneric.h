// Generic plan actions. So far only what the movement macros hold: the facing action.
#pragma once
#include "ai/actionbase.h"

// Turns the agent toward an angle, an entry or a position. So far it only keeps its target
// and keeps reporting "running": the move it is paired with decides when the pair ends.
class GenFace : public ActionBase {
 public:
  GenFace(AiNpcVariables* vars, const V_t* target, float turnRate, float angleOffset)
      : ActionBase(vars), mTarget(target ? *target : V_t{0, 0, 0}), mTurnRate(turnRate), mAngleOffset(angleOffset) {}
  int Update() override { return kActionRunning; }

  V_t mTarget;
  f32 mTurnRate;
  f32 mAngleOffset;
};
