// Graphics stand-in internals: the triangle rasteriser.
#pragma once
#include "platform/gx/gxstate.h"

namespace gxsi {

// A vertex in screen space: pixel position (y down), depth in 24-bit units, 1/w, and the colour
// and texture coordinate (s, t, q) already divided by w for perspective-correct interpolation.
// A general combiner program carries the further coordinates it uses in `more`.
constexpr int kMaxCoordSlots = 8;
struct ScreenVertex {
  f32 x, y, z, iw;
  f32 c[4];
  f32 s, t, q;
  f32 more[kMaxCoordSlots - 1][3];
};

struct DecodedTexture;

// A general combiner program as the pixel loops run it, worked out once per draw from the state.
// Texture coordinates are numbered by slot (the coordinates the program uses, in order of first
// use: slot 0 in s, t, q, the others in `more`), textures by unit (each map and coordinate pair).
struct TevUnit {
  int slot;
  u32 map;
  const DecodedTexture* tex;
  u32 wrapS, wrapT;
  bool minLinear, magLinear;
};
// Where the pixel loops keep the values a stage can read, one entry per channel: the registers
// (previous, 0, 1, 2; four channels each), the rasterised colour, zero, one and a half, each
// stage's konst colour and alpha, and each texture unit's texel.
enum {
  kBankReg = 0,
  kBankRas = 16,
  kBankZero = 20,
  kBankOne,
  kBankHalf,
  kBankKonst,
  kBankTex = kBankKonst + 4 * kMaxTev,
  kBankSize = kBankTex + 4 * kMaxTev
};
enum TevForm : u8 { kFormGeneral, kFormA, kFormB, kFormBC, kFormZero };
struct TevStep {
  s8 unit;  // texture unit read by the texture inputs, -1: white
  u8 colorIn[4], alphaIn[4];
  u8 in[4][4];  // inputs a, b, c, d: the bank entry of each channel (colour, then alpha)
  // For colour and alpha: how (a (255 - c) + b c) / 255 reduces (a TevForm), and which of a, b
  // and c read a register (bits 0 to 2), which may lie outside 0..255 and is clamped.
  u8 form[2], clampIn[2];
  u8 colorOp, alphaOp, colorScale, alphaScale, colorOut, alphaOut;
  bool colorClamp, alphaClamp;
  s32 colorBias, alphaBias;
  u8 texSwap[4], rasSwap[4];  // source channel of each output channel
  s32 konst[4];               // the selected konst colour and alpha
  bool ras;                   // the stage has a colour channel (else rasterised inputs read 0)
};
// What the pixel loops sample: each unit's texture, or (the shortcut for intensity maps) one texture
// holding up to four units' maps of one size under one coordinate, a channel each. `channel` of a
// unit: the channel of its sample that holds its value in every channel, -1 the whole texel.
struct TevProgram {
  int numStages, numUnits, numSlots, numSamples;
  u32 slotCoord[kMaxCoordSlots];  // texture coordinate of each slot
  bool slotProjective[kMaxCoordSlots];
  TevUnit unit[kMaxTev];
  TevUnit sample[kMaxTev];
  s8 unitSample[kMaxTev], unitChannel[kMaxTev];
  // The movie's YUV program (see MatchYuv), drawn by its own arithmetic: the texture inputs of
  // stages 0 to 2 per channel, as sample x 4 + channel.
  bool yuv;
  u8 yuvIn[3][4];
  // When each plane is one channel of its sample (see YuvNeighbourhoods): for every texel of the Y
  // sample, the Y values of it, its right neighbour, the one below and the one below right (a byte
  // each, in that order), and the same for U (low word) and V (high word) from the U and V sample;
  // indexed as the samples' texels. Null: the planes are sampled as any texture.
  const u32* yuvY;
  const u64* yuvUV;
  s8 yuvSampleY, yuvSampleUV;
  // The program's constants in 16-bit lanes, eight of one channel then eight of another: register 0
  // (red | green, blue | alpha), stage 0's konst (the same), stage 1's, and stage 3's (red | green,
  // blue | blue).
  s16 yuvLanes[8][16];
  // The detail program (see MatchDetail): texture 0 modulated by the rasterised colour, texture 1
  // laid over it by its alpha; drawn by the simple loops where the rest of the state allows.
  bool detail;
  TevStep step[kMaxTev];
  s32 reg[4][4];  // registers at the start: previous, 0, 1, 2
};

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
  s32 alphaMin;  // the alpha test passes exactly the alphas from this one up (1..255), else -1
  u32 alphaComp0, alphaComp1, alphaOp;
  s32 alphaRef0, alphaRef1;
  u32 blendType, blendSrc, blendDst, logicOp;
  bool colorUpdate;
  s32 scissor[4];  // x0, y0, x1, y1 (exclusive), clipped to the frame
  f32 texW, texH;
  u32 cull;  // cull mode for triangles (lines and points draw with none)
  // Fog: linear in the view distance d, the weight of the fog colour clamp((d - start) x scale, 0, 1).
  bool fog;
  f32 fogStart, fogScale;
  f32 fogNear, fogFar;  // the distances of depth 0 and depth 1
  u32 fogColor;         // r | g << 8 | b << 16
  f64 fogClearAbove;    // 1 / d above which the fog weight is zero (infinite: never)
  f64 fogInvNear, fogK;  // 1 / d = fogInvNear - fogK x depth (see FillTriangle)
  // A general combiner program (anything but one preset stage), or null.
  const TevProgram* program;
  bool colorChannel;  // the rasterised colour is used (else it is 0)
  // Set by RasterSetModes: the texture takes the per-pixel wrapping path, the kind of pixel loop
  // apart from what each triangle adds (see WalkPixels), and whether a triangle in perspective
  // takes the detail program's loops.
  bool texGeneral;
  int mode;
  bool detailLoops;
  // A preset over a texture of one texel: every sample is that texel, so a triangle of one colour
  // (or any, replaced) is one colour after the combiner too, and takes the untextured loops of this
  // kind, as does a colour that white modulates (else -1).
  int flatMode = -1;
  // Triangles whose colour the loops round to one level at every pixel take the loops without colour
  // planes, and an alpha test that every pixel passes is left out (see KeepSteadyColour).
  bool steadyColours = true;
  // A texture modulated by white (255 in every channel, alpha too) is the texture: the textured
  // loops take such a triangle's preset as replace (see Walk).
  bool whiteReplaces = true;
  // A backdrop drawn late (see RasterQueueContext): its triangles are held back (`held`), then drawn
  // only over the pixels that nothing wrote since the frame's last full clear (`untouchedOnly`).
  bool held = false;
  bool untouchedOnly = false;
};

// Captures the current state for the next triangles; false when nothing can be drawn.
bool RasterPrepare(DrawContext* ctx, u32 texCoordMap);
// Works out the kinds of pixel loop a draw's triangles take, once its texture coordinates are known
// (after RasterPrepare, with texProjective and the program's projective slots set).
void RasterSetModes(DrawContext* ctx);
// The context a primitive's triangles are drawn with, once it is complete: `ctx` itself when they
// are drawn at once, else a copy kept (with its program) while they wait in the queue.
const DrawContext& RasterQueueContext(const DrawContext& ctx);
// Draws a triangle, or queues it for the bands' workers.
void RasterTriangle(const DrawContext& ctx, const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2);
// The end of a primitive: its queued triangles go to the workers.
void RasterEndPrimitive();
// Sets pixels x0 to x1 - 1 of rows y0 to y1 - 1 (within the frame) to a colour and a depth: at once,
// or queued after the triangles before it.
void RasterClear(int x0, int y0, int x1, int y1, u32 color, u32 z);
// Waits until every queued triangle is drawn (before the frame buffer is read or written
// otherwise, or anything a queued draw points at changes).
void RasterSync();
// Runs fn(arg, 0) to fn(arg, count - 1), on the caller and on whichever rasterising workers are
// free to take some, and returns when all have run. Only between syncs: nothing may be queued.
void RasterParallel(int count, void (*fn)(const void* arg, int part), const void* arg);
// At the end of a frame: syncs, and sets the bands from the time each took.
void RasterBalanceBands();
constexpr int kMaxRasterThreads = 8;
void SetRasterThreads(int n);
int RasterThreads();

// Decoded texture (texels r | g << 8 | b << 16 | a << 24, rows top first), with one extra column
// and row holding the texels that wrapping puts after the last ones (stride = width + 1).
// `uniform`: every texel is the first one; `rowsUniform`: every texel is the first one of its row
// (a gradient down the texture), when `rowPairs` holds each row's colour beside the next one's
// (below the last row, the one wrapping puts there): one 8-byte value a row; `minAlpha`: no texel's
// alpha is below it (0: not worked out).
struct DecodedTexture {
  const u32* texels;
  int width, height, stride;
  bool uniform = false;
  bool rowsUniform = false;
  u8 minAlpha = 0;
  const u64* rowPairs = nullptr;
};
// The colour a one-stage preset gives from a texel and a rasterised colour, with the pixel loops'
// arithmetic.
u32 PresetColor(u32 preset, u32 texel, u32 color);
// The decoded form of a loaded texture map for the given wrap modes, from the cache; null when it
// cannot be decoded.
const DecodedTexture* LookupTexture(const GXTexObj& obj, u32 wrapS, u32 wrapT);

// ---- Between triangle setup and the pixel loops --------------------------------------------------

// Texture sampling state of one triangle, from a decoded texture that carries one extra column
// and row holding what wrapping puts after the last texel (so a texel and its right neighbour are
// one 8-byte load).
struct Sampler {
  const u32* texels;
  int w, h, stride;
  u32 wrapS, wrapT;
  bool linear;
  bool general;  // every texel position wrapped on its own (mirrored wrapping, huge textures)
  const u64* rows;  // every texel is the first one of its row: DecodedTexture::rowPairs (else null)
};

struct Plane {
  f32 a, dx, dy;  // value at the origin and the gradients
};

// What the pixel loops make of the values of planes p[0] to p[n - 1] at the pixel centres within the
// triangle of corners (x[i], y[i]) (offsets from the planes' origin, as their terms are worked out):
// each plane evaluated in float, divided by the plane `iw` of 1/w in perspective (null: affine),
// and rounded to a level held to 0..255 as a colour channel is packed. Gives each plane's least
// and greatest level at any of them (lo[k], hi[k]), with every rounding on the way allowed for;
// false where that cannot be bounded (1/w not clear of zero, values not finite).
bool PlaneLevels(const Plane* p, int n, const Plane* iw, const f64 x[3], const f64 y[3], int* lo, int* hi);

// Attribute planes; kFog is the reciprocal of the view distance (affine on the screen, like the depth).
enum { kZ, kIW, kR, kG, kB, kA, kS, kT, kQ, kFog, kNumPlanes };

// One triangle for the pixel loops: attribute planes over pixel positions relative to (x0, y0).
struct Setup {
  Plane p[kNumPlanes];
  f32 x0, y0;
  u32 color;  // constant colour when it does not vary (else 0)
  Sampler sampler;
  // General programs: each slot's s, t, q planes and each unit's sampler.
  Plane coord[kMaxCoordSlots][3];
  Sampler units[kMaxTev];
};

// The three edges of a triangle, one lane each: E(x, y) = a x + b y + c over 28.4 pixel centres,
// inside when E >= 0. The fourth lane is zero (inside everywhere).
struct alignas(32) Edges {
  s64 a[4], b[4], c[4];
};

// A triangle snapped to the 28.4 grid, turned clockwise, with the pixels its bounds and the
// scissor leave (inclusive; none when px0 > px1 or py0 > py1).
struct Snapped {
  const ScreenVertex* v[3];
  s32 X[3], Y[3];
  s64 area;
  int px0, py0, px1, py1;
  bool Empty() const { return px0 > px1 || py0 > py1; }
};

// Triangle set-up and the pixel loops, built for the baseline processor (gxraster.cpp) and for one
// with AVX2 (gxrasteravx2.cpp). Fill draws the rows rowLo to rowHi (inclusive, whole 8-row blocks
// but at the ends) of a snapped triangle, through the pixel loop for its kind (see WalkPixels in
// gxrasterpixels.h). Snap snaps a triangle: false when it is no triangle of the primitive's
// (outside the guard band, no area, or culled). Draw snaps a triangle and draws all of it, counting
// it as RasterTriangle does. BlendOver blends n pixels (a multiple of 8) of colours `src` (with
// their alpha) over the frame's colours `dst` by source alpha (one minus it), into `loops` as the
// blended loops work it out (in whole numbers) and into `general` as the general loop does (in
// float): the colour channels, alpha zero.
namespace base {
void Fill(const DrawContext& ctx, const Snapped& t, int rowLo, int rowHi);
bool Snap(const DrawContext& ctx, const ScreenVertex* const v[3], Snapped* out);
void Draw(const DrawContext& ctx, const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2);
void BlendOver(const u32* src, const u32* dst, u32* loops, u32* general, int n);
}  // namespace base
namespace avx2 {
void Fill(const DrawContext& ctx, const Snapped& t, int rowLo, int rowHi);
bool Snap(const DrawContext& ctx, const ScreenVertex* const v[3], Snapped* out);
void Draw(const DrawContext& ctx, const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2);
void BlendOver(const u32* src, const u32* dst, u32* loops, u32* general, int n);
}  // namespace avx2

}  // namespace gxsi
