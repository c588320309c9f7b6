// Corvanth::Math::Vector3: the engine's three-float vector class.
#pragma once
#include "core/qornmath.h"

namespace Corvanth {
namespace Math {

class Vector3 {
 public:
  Vector3() : x(0.0f), y(0.0f), z(0.0f) {}
  Vector3(float vx, float vy, float vz) : x(vx), y(vy), z(vz) {}
  explicit Vector3(const V_t& v) : x(v.x), y(v.y), z(v.z) {}

  // The shared zero vector.
  static const Vector3& GetZero();

  float x, y, z;
};
static_assert(sizeof(Vector3) == 12);

extern const Vector3 g_zero;

}  // namespace Math
}  // namespace Corvanth
