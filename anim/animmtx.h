// Matrix helpers shared by the skeleton and skinning code.
#pragma once
#include "core/qornmath.h"

// out = a x b (a applies first); out may be a or b.
inline void Anim_MtxMul(Mtx_t* out, const Mtx_t* a, const Mtx_t* b) {
  Mtx_t r;
  for (int row = 0; row < 4; ++row) Mtx_MulV4(b, &a->m[4 * row], &r.m[4 * row]);
  *out = r;
}
