// Graphics stand-in internals: the whole GX register state, the frame buffer and the recorder hooks.
#pragma once
#include <vector>

#include "platform/gx/gx.h"
#include "platform/gx/gxstandin.h"

namespace gxsi {

constexpr int kMaxAttr = 21;  // attribute numbers 0..20 (9 position ... 13-20 texture coordinates)
constexpr int kMaxTev = 16;
constexpr int kMaxTexGen = 8;
constexpr int kMaxTexMap = 8;
constexpr int kMaxTlut = 20;
constexpr int kMaxTlutEntries = 16384;

struct TevStage {
  u32 coord, map, channel;
  u32 colorIn[4], alphaIn[4];
  u32 colorOp, colorBias, colorScale, colorOut;
  u32 alphaOp, alphaBias, alphaScale, alphaOut;
  u8 colorClamp, alphaClamp;
  u32 kColorSel, kAlphaSel;
  u32 rasSwap, texSwap;
  s32 preset;  // the GXSetTevOp mode last set, -1 once an input or operation was set by hand
};

struct TexGen {
  u32 func, src, mtx, postMtx;
  u8 normalize;
};

struct AttrFmt {
  u32 count, comp;
  u8 frac;
};

struct Channel {
  u8 enable;
  u32 ambSrc, matSrc, lightMask, diffFn, attnFn;
};

struct Tlut {
  u32 format;
  u16 entries;
  u64 hash;              // content hash of the loaded entries
  std::vector<u8> data;  // the entries as loaded (big-endian 16-bit values)
};

struct State {
  // Frame buffer and copies.
  u32 pixelFormat, depthFormat;
  GXColor clearColor;
  u32 clearZ;
  u8 copyAA, copyVFilterOn;
  u8 samplePattern[12][2];
  u8 vfilter[7];
  u16 dispSrc[4];
  u16 dispDstW, dispDstH;
  f32 dispYScale;
  u32 dispGamma;
  u16 texCopySrc[4];
  u16 texCopyDstW, texCopyDstH;
  u32 texCopyFormat;
  u8 texCopyMipmap;

  // Pixel state.
  f32 viewport[6];  // left, top, width, height, near, far
  u32 scissor[4];   // left, top, width, height
  u8 zEnable, zUpdate, zCompBefore;
  u32 zFunc;
  f32 zScale, zOffset;
  u32 alphaComp0, alphaComp1, alphaOp;
  u8 alphaRef0, alphaRef1;
  u32 blendType, blendSrc, blendDst, logicOp;
  u8 colorUpdate, alphaUpdate, dither;
  u32 cullMode, clipMode;
  u8 lineWidth, pointSize;
  u32 lineTexOffsets, pointTexOffsets;
  u32 fogType;
  f32 fogStart, fogEnd, fogNear, fogFar;
  GXColor fogColor;

  // Transform.
  u32 projType;
  f32 proj[6];
  f32 posMtx[10][3][4];
  f32 nrmMtx[10][3][4];
  f32 texMtx[10][3][4];  // texture matrices 30..57 (unloaded slots stay identity)
  u32 currentMtx;
  u8 numTexGens;
  TexGen texGen[kMaxTexGen];
  u8 texOffsetLine[kMaxTexGen], texOffsetPoint[kMaxTexGen];

  // Colour channels and lights.
  u8 numChans;
  Channel chan[4];  // colour 0, colour 1, alpha 0, alpha 1
  GXColor ambColor[2], matColor[2];
  GXLightObj light[8];

  // Textures.
  GXTexObj texMap[kMaxTexMap];
  u8 texMapLoaded[kMaxTexMap];

  // Combiner.
  u8 numTevStages, numIndStages;
  TevStage tev[kMaxTev];
  GXColorS10 tevReg[4];
  GXColor kColor[4];
  u8 swapTable[4][4];

  // Vertex formats.
  u32 vtxDesc[kMaxAttr];
  AttrFmt attrFmt[8][kMaxAttr];
  const u8* arrayBase[kMaxAttr];
  u8 arrayStride[kMaxAttr];
  u32 miscToken, miscValue;
};

extern State gState;
extern Tlut gTlut[kMaxTlut];  // palettes as loaded with GXLoadTlut

// Embedded frame buffer, stored in 8 x 8 pixel blocks of 2 x 2 pixel quads: the four pixels of a
// quad are consecutive (top-left, top-right, bottom-left, bottom-right), the 16 quads of a block
// follow row by row, and blocks run left to right, top to bottom.
extern u32* gEfbColor;  // r | g << 8 | b << 16 (alpha byte unused)
extern u32* gEfbDepth;  // 24-bit depth
inline int EfbIndex(int x, int y) {
  return (((y >> 3) * (kGXEfbWidth >> 3) + (x >> 3)) << 6) + (((y & 6) << 3) | (x & 6) << 1) + ((y & 1) << 1) + (x & 1);
}

// Whether every pixel of the frame still holds one colour and one depth since a full-frame clear
// (or the reset): draws, pokes and partial clears to other values end it. Display copies of such a
// frame fill the external frame buffer with one value, and clearing it again to the same values
// costs nothing. Whatever writes the frame buffer calls EfbTouched().
struct EfbUniform {
  bool on;
  u32 color, z;
};
extern EfbUniform gEfbUniform;
inline void EfbTouched() { gEfbUniform.on = false; }

extern bool gRasterEnabled;
extern bool gFrontClockwise;
extern u64 gTriangleCount;
extern u64 gVerticesTransformed;  // vertices transformed (not drawn from kept ones) since the reset
extern u32 gFrameCounter;    // advanced by every display copy (texture-cache validation)
extern u32 gFramesDrawn;     // advanced by the display copies made with rasterising on
extern u32 gTextureDecodes;  // advanced whenever the texture cache decodes (or drops) a texture
extern u64 gTexturesDecoded;  // textures decoded since the reset

// Recorder hooks.
extern bool gRecording;
extern bool gRecordVertices;
extern bool gRecordPrimitives;
void Record(const char* name, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

void ResetVertexState();
void ResetTextureCache();
void ReserveDecodedTexture(int width, int height);
// The check of texture images changed without a store back to its default, its counts to zero.
void ResetTextureChecks();
// Marks decoded textures whose images overlap [begin, end) as stale.
void InvalidateTexturesIn(const void* begin, const void* end);
// Marks the vertices kept from static arrays (GXStandIn_SetStaticArrays) made from memory in
// [begin, end) stale (any thread).
void InvalidateVerticesIn(const void* begin, const void* end);

// Tiled texture layout: tile size in texels and bytes per tile for a format.
struct TileInfo {
  int tw, th, bytes;
};
TileInfo TileOf(u32 format);

// Content hash of a byte range (texture and palette change detection).
u64 HashWords(const u8* p, size_t n);

}  // namespace gxsi
