// Small helpers shared by the graphics and video stand-in tests.
#pragma once
#include <cstdlib>

#include "core/types.h"
#include "platform/gx/gx.h"
#include "platform/gx/gxstandin.h"

inline u32 PackRgba(u32 r, u32 g, u32 b, u32 a = 255) { return r | g << 8 | b << 16 | a << 24; }
inline int Chan(u32 c, int i) { return (int)((c >> (8 * i)) & 0xFF); }
// True when every channel of a and b (alpha included) differs by at most tol.
inline bool Near(u32 a, u32 b, int tol) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(Chan(a, i) - Chan(b, i)) > tol) return false;
  return true;
}
