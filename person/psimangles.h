// Yaw arithmetic shared by the person's states.
#pragma once
#include <cmath>

namespace psim {

// The angle folded into [-pi, pi].
inline float FoldAngle(float a) {
  constexpr float pi = 3.14159265358979f;
  a = std::fmod(a, 2.0f * pi);
  if (a > pi) a -= 2.0f * pi;
  if (a < -pi) a += 2.0f * pi;
  return a;
}

// The shortest signed difference a - b, in (-pi, pi].
inline float AngleDiff(float a, float b) {
  constexpr float pi = 3.14159265358979f;
  float d = std::fmod(a - b, 2.0f * pi);
  if (d > pi) d -= 2.0f * pi;
  if (d <= -pi) d += 2.0f * pi;
  return d;
}

}  // namespace psim
