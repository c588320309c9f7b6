// Vector functions on V_t.
#include <algorithm>
#include <cmath>

#include "core/qornmath.h"

float V_Norm(V_t* v) {
  const float len = Corvanth::Math::Length(*v);
  // A zero vector has no direction, so it becomes the unit x axis; the returned 0 tells the caller
  // that this happened.
  if (len == 0.0f) {
    *v = V_t{1.0f, 0.0f, 0.0f};
    return 0.0f;
  }
  v->x = v->x / len;
  v->y = v->y / len;
  v->z = v->z / len;
  return len;
}

float V_SetLength(V_t* out, const V_t* v, float length) {
  const float len = Corvanth::Math::Length(*v);
  if (len == 0.0f) {
    *out = V_t{length, 0.0f, 0.0f};
    return 0.0f;
  }
  const float k = length / len;
  *out = Corvanth::Math::Scale(*v, k);
  return len;
}

void V_Add(V_t* out, const V_t* a, float x, float y, float z) { *out = V_t{a->x + x, a->y + y, a->z + z}; }

void V_Slerp(V_t* out, const V_t* va, const V_t* vb, float t) {
  const V_t a = *va, b = *vb;
  // Rounding can push the dot product of two unit vectors just past 1, where acos would return
  // NaN.
  const float d = std::clamp(Corvanth::Math::Dot(a, b), -1.0f, 1.0f);
  const float omega = std::acos(d);
  // The sine is zero or nearly so at these angles and cannot serve as a divisor, so the result
  // stays at a for any t.
  if (omega == 0.0f || omega == 3.1415927f) {
    *out = a;
    return;
  }
  const float sinOmega = std::sin(omega);
  const float s0 = std::sin((1.0f - t) * omega) / sinOmega;
  const float s1 = std::sin(t * omega) / sinOmega;
  *out = Corvanth::Math::Add(Corvanth::Math::Scale(a, s0), Corvanth::Math::Scale(b, s1));
}
