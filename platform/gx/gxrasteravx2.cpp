// Graphics stand-in: the rasteriser's triangle set-up and pixel loops built for processors with
// AVX2 (gxraster.cpp calls them when the processor has it).
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/gx/gxraster.h"

// Everything defined from here on is built with AVX2 (the headers above keep the baseline).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#define Z_PIXELS_AVX2 1
#include "platform/gx/gxrasterpixels.h"

namespace gxsi {

void avx2::Fill(const DrawContext& ctx, const Snapped& t, int rowLo, int rowHi) { FillTriangle(ctx, t, rowLo, rowHi); }
bool avx2::Snap(const DrawContext& ctx, const ScreenVertex* const v[3], Snapped* out) {
  return SnapTriangle(ctx, v, out);
}
void avx2::Draw(const DrawContext& ctx, const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2) {
  DrawTriangle(ctx, v0, v1, v2);
}
void avx2::BlendOver(const u32* src, const u32* dst, u32* loops, u32* general, int n) {
  BlendOverPixels(src, dst, loops, general, n);
}

}  // namespace gxsi

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
