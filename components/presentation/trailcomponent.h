// The trail drawn behind a moving object (so far what persons need of it: the multiplier
// its drawing applies, which persons set on the trail of their weapon while they attack).
#pragma once
#include "core/qorncrc32.h"
#include "objects/component.h"

class TrailComponent : public Component {
 public:
  static constexpr int kType = (int)CrcExact("trail");

  int GetType() override { return kType; }
  void Init() override { mMultiplier = 1.0f; }

  float mMultiplier = 1.0f;
};
