// Matrix library: plain single-precision arithmetic. Each function builds its result in a local
// matrix first, so outputs may alias inputs.
#include "platform/gx/mtx.h"

#include <cstring>

void PSMTXConcat(const Mtx a, const Mtx b, Mtx ab) {
  Mtx r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    // A 3x4 matrix has an implied fourth row of 0 0 0 1, so b's missing row adds a[i][3] to the
    // translation column and nothing to the other three.
    r[i][3] += a[i][3];
  }
  std::memcpy(ab, r, sizeof r);
}

void PSMTX44Concat(const Mtx44 a, const Mtx44 b, Mtx44 ab) {
  Mtx44 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
  std::memcpy(ab, r, sizeof r);
}

void PSMTX44Transpose(const Mtx44 src, Mtx44 xpose) {
  Mtx44 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i][j] = src[j][i];
  std::memcpy(xpose, r, sizeof r);
}

// memmove permits src and dst to overlap or be the same matrix, which memcpy does not.
void PSMTX44Copy(const Mtx44 src, Mtx44 dst) { std::memmove(dst, src, sizeof(Mtx44)); }
void PSMTXCopy(const Mtx src, Mtx dst) { std::memmove(dst, src, sizeof(Mtx)); }

void PSMTX44Identity(Mtx44 m) {
  // The size comes from the type because an array parameter is really a pointer, so sizeof m would
  // give the pointer's size.
  std::memset(m, 0, sizeof(Mtx44));
  m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
}

void PSMTXTrans(Mtx m, f32 x, f32 y, f32 z) {
  std::memset(m, 0, sizeof(Mtx));
  m[0][0] = m[1][1] = m[2][2] = 1.0f;
  m[0][3] = x;
  m[1][3] = y;
  m[2][3] = z;
}

void PSMTX44Scale(Mtx44 m, f32 x, f32 y, f32 z) {
  std::memset(m, 0, sizeof(Mtx44));
  m[0][0] = x;
  m[1][1] = y;
  m[2][2] = z;
  m[3][3] = 1.0f;
}

u32 PSMTXInvXpose(const Mtx src, Mtx invX) {
  // The inverse transpose is the cofactor matrix divided by the determinant.
  f32 c[3][3];
  for (int i = 0; i < 3; ++i) {
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (int j = 0; j < 3; ++j) {
      const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      // Wrapping the indices builds in the cofactor sign: c[0][1] is src[1][2] * src[2][0] -
      // src[1][0] * src[2][2], with no separate negation.
      c[i][j] = src[i1][j1] * src[i2][j2] - src[i1][j2] * src[i2][j1];
    }
  }
  const f32 det = src[0][0] * c[0][0] + src[0][1] * c[0][1] + src[0][2] * c[0][2];
  // Only an exactly zero determinant is rejected; invX is then left unwritten, so callers must
  // check the result.
  if (det == 0.0f) return 0;
  const f32 inv = 1.0f / det;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) invX[i][j] = c[i][j] * inv;
    invX[i][3] = 0.0f;
  }
  return 1;
}

void C_MTXOrtho(Mtx44 m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f) {
  // Each pair of opposite bounds must differ, since their difference is a divisor.
  const f32 w = 1.0f / (r - l), h = 1.0f / (t - b), d = 1.0f / (f - n);
  std::memset(m, 0, sizeof(Mtx44));
  m[0][0] = 2.0f * w;
  m[0][3] = -(r + l) * w;
  m[1][1] = 2.0f * h;
  m[1][3] = -(t + b) * h;
  m[2][2] = -d;
  // Depth runs from -1 at z = -n to 0 at z = -f. With n = 1 and f = 11, d is 0.1, so z = -1 gives
  // 0.1 - 1.1 = -1.
  m[2][3] = -f * d;
  m[3][3] = 1.0f;
}
