// Trampolines, so far what persons ask of them. Until the gameplay components are built
// a trampoline bounces whatever lands on it falling with the speed it gives back, times
// its bounce factor, straight up.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class TrampolineComponent : public Component {
 public:
  static constexpr int kType = (int)0xD44DAD70;

  int GetType() override { return kType; }
  // Non-zero when the landing at that velocity bounces, with the boost velocity.
  int Hit(const V_t& velocity, float gravity, V_t& boost);

  float mBounce = 1.0f;
  int mHits = 0;
  float mLastGravity = 0.0f;
};
