// Shock waves, so far what persons ask of them: a ring of damage that spreads from its
// container. Until it is built a shock wave's damage region is a sphere of its radius about
// its centre, with a fixed damage value. (The mesh-drawn wave is MeshShockwaveComponent.)
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class ShockwaveComponent : public Component {
 public:
  static constexpr int kType = (int)0xCA152581;

  int GetType() override { return kType; }
  // 1 when the point lies in the damage region.
  int InDamageRegion(const V_t* pos) const;
  float GetDamageValue() const { return mDamageValue; }

  V_t mCentre = {0, 0, 0};
  float mRadius = 0.0f;
  float mDamageValue = 0.0f;  // health a second
};
