#include "player/plunger.h"

#include <cmath>

void Plunger::Update(float dt, const Mtx_t* handMatrix) {
  ++mUpdates;
  if (handMatrix) mHandMtx = *handMatrix;
  if (mTotal <= 0.0f) return;
  mElapsed += dt;
  if (mRetracting && mElapsed >= mTotal) {
    mTotal = 0.0f;
    mElapsed = 0.0f;
    mRetracting = 0;
  }
}

void Plunger::Fire(const Mtx_t* target, float speed, int) {
  if (!target || speed <= 0.0f) return;
  mTarget = {target->m[12], target->m[13], target->m[14]};
  const float dx = mTarget.x - mHandMtx.m[12], dy = mTarget.y - mHandMtx.m[13], dz = mTarget.z - mHandMtx.m[14];
  mTotal = std::sqrt(dx * dx + dy * dy + dz * dz) / speed;
  mElapsed = 0.0f;
  mRetracting = 0;
}

void Plunger::Retract(float speed, int) {
  if (mTotal <= 0.0f || mRetracting || speed <= 0.0f) return;
  mRetracting = 1;
  mElapsed = 0.0f;
}
