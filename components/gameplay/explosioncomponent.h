// Explosions, so far what persons ask of them. Until the gameplay components are built the
// damage falls off linearly from the maximum at the centre to 0 at the radius.
#pragma once
#include "objects/component.h"

class ExplosionComponent : public Component {
 public:
  static constexpr int kType = 0x7197611C;

  int GetType() override { return kType; }
  float CalcExplosionDamage(float squaredDistance) const;

  float mMaxDamage = 0.0f;
  float mRadius = 0.0f;
};
