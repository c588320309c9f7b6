// Graphics stand-in internals: the triangle rasteriser.
#pragma once
#include "platform/gx/gxstate.h"

namespace gxsi {

// A vertex in screen space: pixel position (y down), depth in 24-bit units, 1/w, and the colour
// and texture coordinate (s, t, q) already divided by w for perspective-correct interpolation.
struct ScreenVertex {
  f32 x, y, z, iw;
  f32 c[4];
  f32 s, t, q;
};

struct DecodedTexture;

// Everything a draw needs that stays fixed for one primitive.
struct DrawContext {
  bool textured;
  u32 preset;  // combiner preset of stage 0
  const DecodedTexture* tex;
  u32 wrapS, wrapT;
  bool minLinear, magLinear;
  bool texProjective;  // q varies
  bool zEnable, zUpdate, zEarly;
  u32 zFunc;
  bool alphaTest;
  u32 alphaComp0, alphaComp1, alphaOp;
  s32 alphaRef0, alphaRef1;
  u32 blendType, blendSrc, blendDst, logicOp;
  bool colorUpdate;
  s32 scissor[4];  // x0, y0, x1, y1 (exclusive), clipped to the frame
  f32 texW, texH;
  u32 cull;  // cull mode for triangles (lines and points draw with none)
};

// Captures the current state for the next triangles; false when nothing can be drawn.
bool RasterPrepare(DrawContext* ctx, u32 texCoordMap);
void RasterTriangle(const DrawContext& ctx, const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2);

// Decoded texture (texels r | g << 8 | b << 16 | a << 24, rows top first), with one extra column
// and row holding the texels that wrapping puts after the last ones (stride = width + 1).
struct DecodedTexture {
  const u32* texels;
  int width, height, stride;
};
// The decoded form of a loaded texture map for the given wrap modes, from the cache; null when it
// cannot be decoded.
const DecodedTexture* LookupTexture(const GXTexObj& obj, u32 wrapS, u32 wrapT);

}  // namespace gxsi
