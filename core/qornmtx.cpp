// Matrix products and builders (row vectors, translation in row 3).
#include <cmath>

#include "core/qornmath.h"

// Applies, builds and inverts 4 x 4 matrices, with no state between calls. The products read their
// inputs into locals before writing, and the inverses fill a local array first, which is what lets
// an output share memory with an input. The builders overwrite all sixteen entries, so nothing of
// the matrix's former content survives and a translation has to be written after the rotation.
void Mtx_MulV(const Mtx_t* mtx, const V_t* v, V_t* out) {
  const float* m = mtx->m;
  const float x = v->x, y = v->y, z = v->z;
  out->x = x * m[0] + y * m[4] + z * m[8] + m[12];
  out->y = x * m[1] + y * m[5] + z * m[9] + m[13];
  out->z = x * m[2] + y * m[6] + z * m[10] + m[14];
}

void Mtx_MulV3(const Mtx_t* mtx, const V_t* v, V_t* out) {
  const float* m = mtx->m;
  const float x = v->x, y = v->y, z = v->z;
  out->x = x * m[0] + y * m[4] + z * m[8];
  out->y = x * m[1] + y * m[5] + z * m[9];
  out->z = x * m[2] + y * m[6] + z * m[10];
}

// Takes the dot product of v with each axis row, which undoes Mtx_MulV3 when the rows are
// orthonormal. With a quarter turn from Mtx_EulerZ, (1, 0, 0) goes to (0, 1, 0) there and comes
// back here.
void Mtx_VMul3(const Mtx_t* mtx, const V_t* v, V_t* out) {
  const float* m = mtx->m;
  const float x = v->x, y = v->y, z = v->z;
  out->x = m[0] * x + m[1] * y + m[2] * z;
  out->y = m[4] * x + m[5] * y + m[6] * z;
  out->z = m[8] * x + m[9] * y + m[10] * z;
}

void Mtx_MulV4(const Mtx_t* mtx, const float* in, float* out) {
  const float* m = mtx->m;
  float r[4];
  // in[3] weights the translation row: 1 treats the input as a point, 0 as a direction.
  for (int c = 0; c < 4; ++c) r[c] = in[0] * m[c] + in[1] * m[4 + c] + in[2] * m[8 + c] + in[3] * m[12 + c];
  for (int c = 0; c < 4; ++c) out[c] = r[c];
}

void Mtx_Q(Mtx_t* mtx, const Q_t* q) {
  float* m = mtx->m;
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  // A rotation this close to none becomes the exact identity, without tiny off-diagonal terms. w
  // is taken by size because q and -q are the same rotation.
  if (std::fabs(x) < 0.00001f && std::fabs(y) < 0.00001f && std::fabs(z) < 0.00001f && std::fabs(w) > 0.99999f) {
    Corvanth::Math::Identity(mtx);
    return;
  }
  m[0] = 1.0f - 2.0f * (y * y + z * z);
  // The signs turn the opposite way to the Euler builders: q = (0, 0, sin(a/2), cos(a/2)) gives
  // the matrix of Mtx_EulerZ(-a).
  m[1] = 2.0f * (x * y - w * z);
  m[2] = 2.0f * (x * z + w * y);
  m[3] = 0.0f;
  m[4] = 2.0f * (x * y + w * z);
  m[5] = 1.0f - 2.0f * (x * x + z * z);
  m[6] = 2.0f * (y * z - w * x);
  m[7] = 0.0f;
  m[8] = 2.0f * (x * z - w * y);
  m[9] = 2.0f * (y * z + w * x);
  m[10] = 1.0f - 2.0f * (x * x + y * y);
  m[11] = 0.0f;
  m[12] = 0.0f;
  m[13] = 0.0f;
  m[14] = 0.0f;
  m[15] = 1.0f;
}

void Mtx_QV(Mtx_t* m, const Q_t* q, const V_t* p) {
  const V_t t = *p;  // p may live inside m
  Mtx_Q(m, q);
  m->m[12] = t.x;
  m->m[13] = t.y;
  m->m[14] = t.z;
  m->m[15] = 1.0f;
}

void Mtx_EulerZ(Mtx_t* m, float a) {
  const float c = std::cos(a), s = std::sin(a);
  Corvanth::Math::Identity(m);
  m->m[0] = c;
  m->m[1] = s;
  m->m[4] = -s;
  m->m[5] = c;
}

void Mtx_EulerY(Mtx_t* m, float a) {
  const float c = std::cos(a), s = std::sin(a);
  Corvanth::Math::Identity(m);
  m->m[0] = c;
  // A positive angle turns z towards x: at a quarter turn the z axis becomes (1, 0, 0) and x
  // becomes (0, 0, -1).
  m->m[2] = -s;
  m->m[8] = s;
  m->m[10] = c;
}

void Mtx_Euler(Mtx_t* mtx, float x, float y, float z) {
  const float cx = std::cos(x), sx = std::sin(x);
  const float cy = std::cos(y), sy = std::sin(y);
  const float cz = std::cos(z), sz = std::sin(z);
  float* m = mtx->m;
  // The three-matrix product written out; with x = z = 0 it reduces to Mtx_EulerY(y), and with x =
  // y = 0 to Mtx_EulerZ(z).
  m[0] = cy * cz;
  m[1] = cy * sz;
  m[2] = -sy;
  m[3] = 0.0f;
  m[4] = sx * sy * cz - cx * sz;
  m[5] = cx * cz + sx * sy * sz;
  m[6] = sx * cy;
  m[7] = 0.0f;
  m[8] = cx * sy * cz + sx * sz;
  m[9] = cx * sy * sz - sx * cz;
  m[10] = cx * cy;
  m[11] = 0.0f;
  m[12] = 0.0f;
  m[13] = 0.0f;
  m[14] = 0.0f;
  m[15] = 1.0f;
}

void Mtx_Inverse(Mtx_t* out, const Mtx_t* mtx) {
  const float* m = mtx->m;
  // Cofactors of the 3 x 3 part, already transposed into the inverse's places.
  const float c0 = m[5] * m[10] - m[6] * m[9];
  const float c1 = m[9] * m[2] - m[10] * m[1];
  const float c2 = m[1] * m[6] - m[2] * m[5];
  const float det = m[0] * c0 + m[4] * c1 + m[8] * c2;
  // A singular matrix does not fail: its cofactors are scaled by a large fixed factor.
  const float f = (det == 0.0f) ? 10000000.0f : 1.0f / det;
  float r[16];
  r[0] = c0 * f;
  r[1] = c1 * f;
  r[2] = c2 * f;
  r[3] = 0.0f;
  r[4] = (m[6] * m[8] - m[4] * m[10]) * f;
  r[5] = (m[0] * m[10] - m[2] * m[8]) * f;
  r[6] = (m[2] * m[4] - m[0] * m[6]) * f;
  r[7] = 0.0f;
  r[8] = (m[4] * m[9] - m[5] * m[8]) * f;
  r[9] = (m[1] * m[8] - m[0] * m[9]) * f;
  r[10] = (m[0] * m[5] - m[1] * m[4]) * f;
  r[11] = 0.0f;
  const float tx = m[12], ty = m[13], tz = m[14];
  // Uses the finished inverse rows, so it must follow them. For a scale of 2 with translation (6,
  // 0, 0), r[0] is 0.5 and r[12] is -3.
  r[12] = -(tx * r[0] + ty * r[4] + tz * r[8]);
  r[13] = -(tx * r[1] + ty * r[5] + tz * r[9]);
  r[14] = -(tx * r[2] + ty * r[6] + tz * r[10]);
  r[15] = 1.0f;
  for (int i = 0; i < 16; ++i) out->m[i] = r[i];
}

void Mtx_FastInverse(Mtx_t* out, const Mtx_t* mtx) {
  const float* m = mtx->m;
  float r[16];
  // The transpose stands in for the inverse, which holds for orthonormal rows only; a matrix with
  // scale needs Mtx_Inverse.
  r[0] = m[0];
  r[1] = m[4];
  r[2] = m[8];
  r[3] = 0.0f;
  r[4] = m[1];
  r[5] = m[5];
  r[6] = m[9];
  r[7] = 0.0f;
  r[8] = m[2];
  r[9] = m[6];
  r[10] = m[10];
  r[11] = 0.0f;
  const float tx = m[12], ty = m[13], tz = m[14];
  r[12] = -(tx * m[0] + ty * m[1] + tz * m[2]);
  r[13] = -(tx * m[4] + ty * m[5] + tz * m[6]);
  r[14] = -(tx * m[8] + ty * m[9] + tz * m[10]);
  r[15] = 1.0f;
  for (int i = 0; i < 16; ++i) out->m[i] = r[i];
}
