// Graphics stand-in: the rasteriser's pixel loops built for processors with AVX2 (gxraster.cpp
// calls them when the processor has it).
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

void avx2::WalkAll(int mode, const DrawContext& ctx, const Setup& su, const Edge e[3], int px0, int py0, int px1,
                   int py1) {
  WalkPixels(mode, ctx, su, e, px0, py0, px1, py1);
}

}  // namespace gxsi

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
