// Quaternions: (x, y, z) vector part, w scalar.
#include <algorithm>
#include <cmath>

#include "core/qornmath.h"

// Elements are read as m[4 * row + column], so m[0], m[5] and m[10] are the diagonal. The matrix
// must be a pure rotation; any scale in it would spoil the square roots.
void Q_Mtx(Q_t* q, const Mtx_t* mtx) {
  const float* m = mtx->m;
  const float tr = m[0] + m[5] + m[10];
  // Here s is twice w and w exceeds 0.5, so the division below is well conditioned. The identity
  // gives tr = 3, s = 2, w = 1 and a zero vector part.
  if (tr > 0.0f) {
    float s = std::sqrt(tr + 1.0f);
    const float w = 0.5f * s;
    s = 0.5f / s;
    q->x = (m[9] - m[6]) * s;
    q->y = (m[2] - m[8]) * s;
    q->z = (m[4] - m[1]) * s;
    q->w = w;
    return;
  }
  static const int kNext[3] = {1, 2, 0};
  int i = 0;
  if (m[5] > m[0]) i = 1;
  // The largest diagonal element picks the component to solve first, which keeps the divisor away
  // from zero. A half turn about x has diagonal (1, -1, -1), so i = 0, s = 2 and v[0] = 1.
  if (m[10] > m[5 * i]) i = 2;
  const int j = kNext[i];
  const int k = kNext[j];
  float v[3];
  float s = std::sqrt(m[5 * i] - (m[5 * j] + m[5 * k]) + 1.0f);
  v[i] = 0.5f * s;
  if (s != 0.0f) s = 0.5f / s;
  const float w = (m[4 * k + j] - m[4 * j + k]) * s;
  v[j] = (m[4 * j + i] + m[4 * i + j]) * s;
  v[k] = (m[4 * k + i] + m[4 * i + k]) * s;
  q->x = v[0];
  q->y = v[1];
  q->z = v[2];
  q->w = w;
}

void Q_MulQ(Q_t* out, const Q_t* a, const Q_t* b) {
  // Working on copies lets out be the same object as a or b, which Q_RotateV relies on for its
  // second product.
  const Q_t p = *a, q = *b;
  Q_t r;
  r.x = p.w * q.x + q.w * p.x + (p.y * q.z - p.z * q.y);
  r.y = p.w * q.y + q.w * p.y + (p.z * q.x - p.x * q.z);
  r.z = p.w * q.z + q.w * p.z + (p.x * q.y - p.y * q.x);
  r.w = p.w * q.w - (p.x * q.x + p.y * q.y + p.z * q.z);
  *out = r;
}

// Computes q * v * conj(q). The conjugate equals the inverse only for a unit q; another length
// scales the result by its square.
void Q_RotateV(const Q_t* q, const V_t* v, V_t* out) {
  const Q_t pure = {v->x, v->y, v->z, 0.0f};
  const Q_t conj = {-q->x, -q->y, -q->z, q->w};
  Q_t t;
  Q_MulQ(&t, q, &pure);
  Q_MulQ(&t, &t, &conj);
  out->x = t.x;
  out->y = t.y;
  out->z = t.z;
}

void Q_Slerp(Q_t* out, const Q_t* qa, const Q_t* qb, float t) {
  const Q_t a = *qa, b = *qb;
  const float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  Q_t r;
  if (1.0f + c > 0.000001f) {
    float s0, s1;
    // Close to c = 1 the sine would approach zero as a divisor, so the weights turn linear.
    if (1.0f - c > 0.000001f) {
      const float omega = std::acos(std::clamp(c, -1.0f, 1.0f));
      const float sinOmega = std::sin(omega);
      s0 = std::sin((1.0f - t) * omega) / sinOmega;
      s1 = std::sin(t * omega) / sinOmega;
    } else {
      s0 = 1.0f - t;
      s1 = t;
    }
    r.x = s0 * a.x + s1 * b.x;
    r.y = s0 * a.y + s1 * b.y;
    r.z = s0 * a.z + s1 * b.z;
    r.w = s0 * a.w + s1 * b.w;
  } else {
    // Nearly opposite: turn towards a quaternion perpendicular to a; b plays no part.
    const float s0 = std::sin((1.0f - t) * 1.5707964f);
    const float s1 = std::sin(t * 1.5707964f);
    r.x = s0 * a.x + s1 * -a.y;
    r.y = s0 * a.y + s1 * a.x;
    r.z = s0 * a.z + s1 * -a.w;
    r.w = a.z;
  }
  *out = r;
}

// q and -q are the same rotation, so flipping the sign changes only which way round a later
// Q_Slerp goes.
void Q_MakeClosest(Q_t* q, const Q_t* ref) {
  const float d = q->x * ref->x + q->y * ref->y + q->z * ref->z + q->w * ref->w;
  if (d < 0.0f) {
    q->x = -q->x;
    q->y = -q->y;
    q->z = -q->z;
    q->w = -q->w;
  }
}
