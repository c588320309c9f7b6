#include "components/gameplay/trampolinecomponent.h"

int TrampolineComponent::Hit(const V_t& velocity, float gravity, V_t& boost) {
  ++mHits;
  mLastGravity = gravity;
  if (velocity.y >= 0.0f) return 0;
  boost = {0.0f, -velocity.y * mBounce, 0.0f};
  return 1;
}
