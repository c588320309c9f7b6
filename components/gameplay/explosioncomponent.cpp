#include "components/gameplay/explosioncomponent.h"

#include <cmath>

float ExplosionComponent::CalcExplosionDamage(float squaredDistance) const {
  if (mRadius <= 0.0f || squaredDistance >= mRadius * mRadius) return 0.0f;
  return mMaxDamage * (1.0f - std::sqrt(squaredDistance) / mRadius);
}
