#include "components/presentation/railcameracomponent.h"

#include <algorithm>

void RailCameraComponent::GetPositionAtTime(V_t* out, float t) const {
  t = std::clamp(t, 0.0f, 1.0f);
  *out = {mStart.x + (mEnd.x - mStart.x) * t, mStart.y + (mEnd.y - mStart.y) * t, mStart.z + (mEnd.z - mStart.z) * t};
}

void RailCameraComponent::Track(const V_t* pos) {
  const V_t d = {mEnd.x - mStart.x, mEnd.y - mStart.y, mEnd.z - mStart.z};
  const float dd = d.x * d.x + d.y * d.y + d.z * d.z;
  float t = 0.0f;
  if (pos && dd > 0.0f)
    t = ((pos->x - mStart.x) * d.x + (pos->y - mStart.y) * d.y + (pos->z - mStart.z) * d.z) / dd;
  mNearestTime = std::clamp(t, 0.0f, 1.0f);
  if (mTrackedTime < 0.0f) {
    mTrackedTime = mNearestTime;
    return;
  }
  const float step = std::clamp(mNearestTime - mTrackedTime, -mSpeed, mSpeed);
  mTrackedTime += step;
}

void RailCameraComponent::GetClosestPosition(V_t* out, const V_t* pos) {
  Track(pos);
  GetPositionAtTime(out, mTrackedTime);
}

float RailCameraComponent::GetClosestTime(const V_t* pos) {
  if (mTrackedTime < 0.0f) Track(pos);
  return mTrackedTime;
}
