// The engine's math records and functions: vectors, quaternions and 4 x 4 matrices.
//
// Conventions relied on by level data, the GL layer and the game code:
// - Points and directions are row vectors multiplied from the left (p' = p x M).
// - m[4r + c] is row r, column c; rows 0 to 2 hold the transformed x, y and z
//   axes, row 3 the translation (m12, m13, m14) with m15 = 1.
// - A quaternion keeps its vector part first and its scalar last.
// All arithmetic is single precision; the order of operations is part of the
// results (the build never fuses multiply-adds).
#pragma once
#include <cmath>

struct V_t {
  float x, y, z;
};

struct Q_t {
  float x, y, z, w;
};

struct Mtx_t {
  float m[16];
};

static_assert(sizeof(V_t) == 12);
static_assert(sizeof(Q_t) == 16);
static_assert(sizeof(Mtx_t) == 64);

// Products. Every output may be the same object as an input.
// Point transform (translation included).
void Mtx_MulV(const Mtx_t* m, const V_t* v, V_t* out);
// Direction transform by the 3 x 3 part.
void Mtx_MulV3(const Mtx_t* m, const V_t* v, V_t* out);
// Multiplies by the transposed 3 x 3 part (the inverse rotation of an orthonormal matrix).
void Mtx_VMul3(const Mtx_t* m, const V_t* v, V_t* out);
// Four-component row vector times the matrix.
void Mtx_MulV4(const Mtx_t* m, const float* in, float* out);

// Builders.
// Rotation matrix of q (q need not be unit length); no translation.
void Mtx_Q(Mtx_t* m, const Q_t* q);
// Rotation of q with the translation p.
void Mtx_QV(Mtx_t* m, const Q_t* q, const V_t* p);
void Mtx_EulerZ(Mtx_t* m, float a);
void Mtx_EulerY(Mtx_t* m, float a);
// X(x) Y(y) Z(z): a row vector turns about x first, then y, then z.
void Mtx_Euler(Mtx_t* m, float x, float y, float z);
// Inverse of an affine matrix; a singular 3 x 3 part is scaled by 10,000,000 in place of 1 / det.
void Mtx_Inverse(Mtx_t* out, const Mtx_t* m);
// Inverse of a rotation plus translation.
void Mtx_FastInverse(Mtx_t* out, const Mtx_t* m);

// Quaternions.
void Q_Mtx(Q_t* q, const Mtx_t* m);
void Q_MulQ(Q_t* out, const Q_t* a, const Q_t* b);
void Q_RotateV(const Q_t* q, const V_t* v, V_t* out);
// Does not take the shorter way round: callers use Q_MakeClosest first where they need it.
void Q_Slerp(Q_t* out, const Q_t* a, const Q_t* b, float t);
// Negates q when its four-component dot product with ref is below 0.
void Q_MakeClosest(Q_t* q, const Q_t* ref);

// Vectors.
// Unit length in place; returns the former length. A zero vector becomes (1, 0, 0) and 0 is returned.
float V_Norm(V_t* v);
// out = v scaled to length (a negative length reverses it); returns v's former length.
// A zero v gives (length, 0, 0).
float V_SetLength(V_t* out, const V_t* v, float length);
// out = a + (x, y, z).
void V_Add(V_t* out, const V_t* a, float x, float y, float z);
// Spherical interpolation of two unit vectors (nothing is normalised).
void V_Slerp(V_t* out, const V_t* a, const V_t* b, float t);

// The plain vector and matrix primitives that the math and geometry code is built on.
namespace Corvanth {
namespace Math {

inline V_t Vec(float x, float y, float z) { return V_t{x, y, z}; }
inline V_t Add(const V_t& a, const V_t& b) { return V_t{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V_t Sub(const V_t& a, const V_t& b) { return V_t{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V_t Scale(const V_t& a, float s) { return V_t{a.x * s, a.y * s, a.z * s}; }
inline float Dot(const V_t& a, const V_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V_t Cross(const V_t& a, const V_t& b) {
  return V_t{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float LengthSq(const V_t& a) { return Dot(a, a); }
inline float Length(const V_t& a) { return std::sqrt(Dot(a, a)); }

inline void Identity(Mtx_t* m) {
  for (int i = 0; i < 16; ++i) m->m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Row r of a matrix (0 to 2 the axes, 3 the translation), and its setter with the fourth column.
inline V_t MtxRow(const Mtx_t& m, int r) { return V_t{m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }
inline void SetMtxRow(Mtx_t* m, int r, const V_t& v, float w) {
  m->m[4 * r] = v.x;
  m->m[4 * r + 1] = v.y;
  m->m[4 * r + 2] = v.z;
  m->m[4 * r + 3] = w;
}

}  // namespace Math
}  // namespace Corvanth
