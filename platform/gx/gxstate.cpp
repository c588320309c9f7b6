// Graphics stand-in: start-up, state setters and the call recorder.
#include "platform/gx/gxstate.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/gx/gxraster.h"
#include "platform/os/consolemem.h"

namespace gxsi {

// Turns GX calls into writes on plain global state. A setter first hands its name and arguments to
// the recorder when that is on, then masks or range-checks some of its values and stores them in
// gState, where they stay until the next call or reset. Nothing is drawn here: a setter's effect
// shows only when other code reads gState. GXInit and GXStandIn_Reset rebuild the power-on state,
// and the reset waits for the rasterising threads before it touches what they share.
State gState;
Tlut gTlut[kMaxTlut];
bool gRasterEnabled = true;
bool gFrontClockwise = true;
u64 gTriangleCount = 0;
u64 gVerticesTransformed = 0;
u32 gFrameCounter = 1;
u32 gFramesDrawn = 1;
u32 gTextureDecodes = 0;
// The count that GXStandIn_TextureDecodeCount returns and GXStandIn_Reset zeroes; gTextureDecodes
// above is a separate counter.
u64 gTexturesDecoded = 0;
bool gRecording = false;
// GXRecord_Stop leaves this and gRecordPrimitives as they were, so either may still be true while
// gRecording is off.
bool gRecordVertices = false;
bool gRecordPrimitives = false;

// A record keeps the name as the pointer it was given, not as a copy, so names must outlive the
// table; string literals do.
static std::vector<GXCallRecord> sCalls;

// Appends one call to sCalls. It does not test gRecording itself: REC and the matrix loaders do
// that first, so no text is formatted while the recorder is off.
void Record(const char* name, const char* fmt, ...) {
  ConsoleMem::HostAllocScope host;  // the recorder's text and table stay out of the game's heaps
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  // The first vsnprintf uses up ap, so a second pass over the same arguments needs a copy taken
  // beforehand.
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::string args;
  // vsnprintf returns the length the whole text needs, without the terminator. At n = 1024 the
  // buffer holds only 1023 characters and the terminator, so equality already means the text was
  // cut.
  if (n >= (int)sizeof buf) {
    // Long records (a primitive with many vertices) are kept whole.
    args.resize((size_t)n + 1);
    std::vsnprintf(args.data(), args.size(), fmt, again);
    // The extra character gave vsnprintf room for its terminator; dropping it makes the string's
    // length the text's own.
    args.resize((size_t)n);
  } else {
    // A negative n is a formatting error and leaves the arguments empty; the call is still
    // recorded by name.
    args = n > 0 ? buf : "";
  }
  va_end(again);
  sCalls.push_back(GXCallRecord{name, std::move(args)});
}

static void Identity34(f32 m[3][4]) {
  std::memset(m, 0, sizeof(f32) * 12);
  m[0][0] = m[1][1] = m[2][2] = 1.0f;
}

// Rebuilds gState from nothing. The default combiner stages are set through GXSetTevOp, which
// records like any other call, so the caller switches the recorder off first.
static void ResetState() {
  // The palettes live outside gState, so the assignment below would not reach them.
  for (Tlut& t : gTlut) {
    t.format = 0;
    t.entries = 0;
    t.hash = 0;
    t.data.clear();
  }
  // Fields not named below keep the value State{} gives them; only the others need a line here.
  gState = State{};
  State& s = gState;
  s.pixelFormat = GX_PF_RGB8_Z24;
  s.clearColor = GXColor{0, 0, 0, 255};
  // The largest 24-bit depth: with the LEQUAL test set below, any 24-bit depth passes against a
  // frame cleared to it.
  s.clearZ = 0xFFFFFF;
  // Rectangles are stored as left, top, width, height, so elements 2 and 3 are the size: the whole
  // frame by default.
  s.dispSrc[2] = kGXEfbWidth;
  s.dispSrc[3] = kGXEfbHeight;
  s.dispDstW = kGXEfbWidth;
  s.dispDstH = kGXEfbHeight;
  s.dispYScale = 1.0f;
  s.texCopySrc[2] = kGXEfbWidth;
  s.texCopySrc[3] = kGXEfbHeight;
  s.texCopyFormat = GX_TF_RGBA8;

  s.viewport[2] = kGXEfbWidth;
  s.viewport[3] = kGXEfbHeight;
  s.viewport[5] = 1.0f;
  s.scissor[2] = kGXEfbWidth;
  s.scissor[3] = kGXEfbHeight;
  s.zEnable = 1;
  s.zUpdate = 1;
  s.zFunc = GX_CMP_LEQUAL;
  s.zCompBefore = 1;
  s.zScale = 1.0f;
  s.alphaComp0 = s.alphaComp1 = GX_CMP_ALWAYS;
  s.blendType = GX_BM_NONE;
  s.blendSrc = GX_BL_ONE;
  s.blendDst = GX_BL_ZERO;
  s.logicOp = 5;
  s.colorUpdate = s.alphaUpdate = 1;
  s.cullMode = GX_CULL_BACK;
  // Sizes are in sixths of a pixel, so 6 is one pixel.
  s.lineWidth = s.pointSize = 6;
  s.fogColor = GXColor{255, 255, 255, 255};

  s.projType = GX_PROJ_ORTHOGRAPHIC;
  // proj packs the six matrix entries that matter: 0, 2 and 4 are the diagonal scales, 1 and 3 the
  // x and y offsets, 5 the depth offset. GXSetProjection fills it in the same order.
  s.proj[0] = 1.0f;
  s.proj[2] = 1.0f;
  s.proj[4] = 1.0f;
  for (int i = 0; i < 10; ++i) {
    Identity34(s.posMtx[i]);
    Identity34(s.nrmMtx[i]);
    Identity34(s.texMtx[i]);
  }
  s.numTexGens = 1;
  // Each coordinate passes its own input through: coordinate 3 reads GX_TG_TEX0 + 3 with the
  // identity matrix, and no normalising or second transform.
  for (int i = 0; i < kMaxTexGen; ++i)
    s.texGen[i] = TexGen{GX_MTX_2x4, GX_TG_TEX0 + (u32)i, GX_IDENTITY, GX_PTIDENTITY, 0};

  s.numChans = 1;
  // Lighting is off and the material comes from the vertex, so a channel gives the vertex colour
  // as it is. The members run in GXSetChanCtrl's order, from enable to attenuation.
  for (Channel& c : s.chan) c = Channel{0, GX_SRC_REG, GX_SRC_VTX, 0, 0, 2};
  for (int i = 0; i < 2; ++i) {
    s.ambColor[i] = GXColor{0, 0, 0, 0};
    s.matColor[i] = GXColor{255, 255, 255, 255};
  }

  s.numTevStages = 1;
  for (int i = 0; i < kMaxTev; ++i) {
    TevStage& t = s.tev[i];
    // Stages 0 to 7 pair coordinate i with map i; from stage 8 on there is neither.
    t.coord = (u32)(i < 8 ? i : GX_TEXCOORD_NULL);
    t.map = (u32)(i < 8 ? i : GX_TEXMAP_NULL);
    t.channel = GX_CHAN_COLOR0A0;
    t.colorScale = t.alphaScale = 0;
    t.colorClamp = t.alphaClamp = 1;
    t.kColorSel = 0;
    t.kAlphaSel = 0;
  }
  // With every stage passing colour, stage 0 outputs the rasterised colour and later ones hand it
  // on, so raising the stage count alone changes nothing.
  for (int i = 0; i < kMaxTev; ++i) GXSetTevOp((u32)i, GX_TEV_PASSCLR);
  // Each row lists which source channel feeds red, green, blue and alpha. Row 0 leaves them in
  // place; rows 1 to 3 spread red, green or blue over all three colours and keep alpha.
  static const u8 kSwap[4][4] = {{0, 1, 2, 3}, {0, 0, 0, 3}, {1, 1, 1, 3}, {2, 2, 2, 3}};
  std::memcpy(s.swapTable, kSwap, sizeof kSwap);
  for (int i = 0; i < 4; ++i) s.kColor[i] = GXColor{255, 255, 255, 255};

  for (int f = 0; f < 8; ++f)
    for (int a = 0; a < kMaxAttr; ++a) s.attrFmt[f][a] = AttrFmt{1, GX_COMP_F32, 0};
}

}  // namespace gxsi

using namespace gxsi;

// The arguments are evaluated only while recording, so they must have no side effects the setter
// relies on. It expands to a bare if: an else written straight after it would bind to that if.
#define REC(name, ...) \
  if (gRecording) Record(name, __VA_ARGS__)

// Needs a buffer of at least 32 bytes; the longest text, (255, 255, 255, 255), takes 21 with its
// terminator. It returns that same buffer so that it can stand as an argument inside REC.
static const char* ColorText(GXColor c, char* buf) {
  std::snprintf(buf, 32, "(%u, %u, %u, %u)", c.r, c.g, c.b, c.a);
  return buf;
}

// ---- Stand-in controls ------------------------------------------------------------------
void GXStandIn_Reset() {
  // Must come first: the worker threads may still be drawing queued triangles into the frame
  // buffer that is cleared below.
  RasterSync();
  bool rec = gRecording;
  // Keeps the GXSetTevOp calls made by ResetState out of the record. The switch is put back at the
  // end, and calls recorded before the reset stay in the table.
  gRecording = false;
  ResetState();
  ResetVertexState();
  ResetTextureCache();
  gTriangleCount = 0;
  gVerticesTransformed = 0;
  gTexturesDecoded = 0;
  ResetTextureChecks();
  for (int i = 0; i < kGXEfbWidth * kGXEfbHeight; ++i) {
    gEfbColor[i] = 0;
    gEfbDepth[i] = 0xFFFFFF;
  }
  // Notes that the whole frame holds one colour and one depth. These must be the values the loop
  // above stored, so change the two together.
  gEfbUniform = EfbUniform{true, 0, 0xFFFFFF};
  gRecording = rec;
}

// This switch and the front-face winding are kept outside gState, so ResetState does not put them
// back to their defaults.
void GXStandIn_SetRasterEnabled(bool on) { gRasterEnabled = on; }
bool GXStandIn_IsRasterEnabled() { return gRasterEnabled; }
void GXStandIn_SetFrontFaceClockwise(bool clockwise) { gFrontClockwise = clockwise; }
u64 GXStandIn_TriangleCount() { return gTriangleCount; }
u64 GXStandIn_VerticesTransformed() { return gVerticesTransformed; }
u64 GXStandIn_TextureDecodeCount() { return gTexturesDecoded; }

// Starting drops whatever was recorded before, while stopping keeps it for reading.
void GXRecord_Start(bool withVertices, bool withPrimitives) {
  sCalls.clear();
  gRecording = true;
  gRecordVertices = withVertices;
  gRecordPrimitives = withPrimitives;
}
void GXRecord_Stop() { gRecording = false; }
void GXRecord_Clear() { sCalls.clear(); }
// Gives the live table, not a copy: a call recorded later may move its elements, so references
// into it do not last. GXRecord_Texts returns copies that do.
const std::vector<GXCallRecord>& GXRecord_Calls() { return sCalls; }
std::vector<std::string> GXRecord_Texts() {
  std::vector<std::string> out;
  out.reserve(sCalls.size());
  for (const GXCallRecord& c : sCalls) out.push_back(c.Text());
  return out;
}
int GXRecord_Count(const char* name) {
  int n = 0;
  for (const GXCallRecord& c : sCalls) n += std::strcmp(c.name, name) == 0;
  return n;
}

// ---- Start-up and synchronisation --------------------------------------------------------
static GXFifoObj sFifo;

// Recorded before the reset, which leaves the record alone, so GXInit shows up as a call. Every
// call returns the same static object, overwritten with the new base and size.
GXFifoObj* GXInit(void* fifoBase, u32 fifoSize) {
  REC("GXInit", "%p, %u", fifoBase, fifoSize);
  GXStandIn_Reset();
  sFifo.base = fifoBase;
  sFifo.size = fifoSize;
  return &sFifo;
}
// REC needs a format, so calls without arguments pass a single space; their text reads "GXFlush(
// )", with the space.
void GXFlush() { REC("GXFlush", " "); }
void GXDrawDone() { REC("GXDrawDone", " "); }
void GXPixModeSync() { REC("GXPixModeSync", " "); }
void GXInvalidateVtxCache() { REC("GXInvalidateVtxCache", " "); }
void GXSetMisc(u32 token, u32 value) {
  REC("GXSetMisc", "%u, %u", token, value);
  gState.miscToken = token;
  gState.miscValue = value;
}

// ---- Pixel state --------------------------------------------------------------------------
void GXSetPixelFmt(u32 pixelFormat, u32 depthFormat) {
  REC("GXSetPixelFmt", "%u, %u", pixelFormat, depthFormat);
  gState.pixelFormat = pixelFormat;
  gState.depthFormat = depthFormat;
}
void GXSetCopyClear(GXColor color, u32 depth) {
  char b[32];
  REC("GXSetCopyClear", "%s, 0x%X", ColorText(color, b), depth);
  gState.clearColor = color;
  // Depth is kept to 24 bits: 0x1FFFFFF becomes 0xFFFFFF. The record above holds the value as
  // passed, as it does for the other setters that mask.
  gState.clearZ = depth & 0xFFFFFF;
}
void GXSetCopyFilter(u8 antiAlias, const u8 samplePattern[12][2], u8 verticalFilter, const u8 vfilter[7]) {
  REC("GXSetCopyFilter", "%u, %s, %u, %s", antiAlias, samplePattern ? "pattern" : "null", verticalFilter,
      vfilter ? "filter" : "null");
  gState.copyAA = antiAlias;
  gState.copyVFilterOn = verticalFilter;
  // A null table keeps the one set earlier. The size is taken from the gState member because an
  // array parameter is only a pointer, whose sizeof would be the pointer's.
  if (samplePattern) std::memcpy(gState.samplePattern, samplePattern, sizeof gState.samplePattern);
  if (vfilter) std::memcpy(gState.vfilter, vfilter, sizeof gState.vfilter);
}
void GXSetDispCopySrc(u16 left, u16 top, u16 width, u16 height) {
  REC("GXSetDispCopySrc", "%u, %u, %u, %u", left, top, width, height);
  gState.dispSrc[0] = left;
  gState.dispSrc[1] = top;
  gState.dispSrc[2] = width;
  gState.dispSrc[3] = height;
}
void GXSetDispCopyDst(u16 width, u16 height) {
  REC("GXSetDispCopyDst", "%u, %u", width, height);
  gState.dispDstW = width;
  gState.dispDstH = height;
}
// Returns the number of lines the copy will produce, from the source height set at that moment:
// 448 lines at 1.25 give 560. Call GXSetDispCopySrc first, or the result is for the old height.
// Fractions are cut off.
u32 GXSetDispCopyYScale(f32 scale) {
  REC("GXSetDispCopyYScale", "%g", scale);
  // Written as a negated comparison so that NaN, which fails every comparison, also ends up as 1.
  if (!(scale >= 1.0f)) scale = 1.0f;  // the copy can only stretch
  gState.dispYScale = scale;
  return (u32)(gState.dispSrc[3] * scale);
}
f32 GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight) {
  // Guards the division; an empty source counts as unscaled.
  if (efbHeight == 0) return 1.0f;
  return (f32)xfbHeight / (f32)efbHeight;
}
void GXSetDispCopyGamma(u32 gamma) {
  REC("GXSetDispCopyGamma", "%u", gamma);
  gState.dispGamma = gamma;
}
void GXSetTexCopySrc(u16 left, u16 top, u16 width, u16 height) {
  REC("GXSetTexCopySrc", "%u, %u, %u, %u", left, top, width, height);
  gState.texCopySrc[0] = left;
  gState.texCopySrc[1] = top;
  gState.texCopySrc[2] = width;
  gState.texCopySrc[3] = height;
}
void GXSetTexCopyDst(u16 width, u16 height, u32 format, u8 mipmap) {
  REC("GXSetTexCopyDst", "%u, %u, %u, %u", width, height, format, mipmap);
  gState.texCopyDstW = width;
  gState.texCopyDstH = height;
  gState.texCopyFormat = format;
  gState.texCopyMipmap = mipmap;
}

void GXSetViewport(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ) {
  REC("GXSetViewport", "%g, %g, %g, %g, %g, %g", left, top, width, height, nearZ, farZ);
  f32* v = gState.viewport;
  v[0] = left;
  v[1] = top;
  v[2] = width;
  v[3] = height;
  v[4] = nearZ;
  v[5] = farZ;
}
void GXGetViewportv(f32* viewport6) { std::memcpy(viewport6, gState.viewport, sizeof gState.viewport); }
void GXSetScissor(u32 left, u32 top, u32 width, u32 height) {
  REC("GXSetScissor", "%u, %u, %u, %u", left, top, width, height);
  gState.scissor[0] = left;
  gState.scissor[1] = top;
  gState.scissor[2] = width;
  gState.scissor[3] = height;
}
void GXSetZMode(u8 enable, u32 func, u8 update) {
  REC("GXSetZMode", "%u, %u, %u", enable, func, update);
  // Any nonzero enable is stored as 1, and the comparison is cut to its three bits, so 9 is taken
  // as 1.
  gState.zEnable = enable != 0;
  gState.zFunc = func & 7;
  gState.zUpdate = update != 0;
}
void GXSetZCompLoc(u8 beforeTexturing) {
  REC("GXSetZCompLoc", "%u", beforeTexturing);
  gState.zCompBefore = beforeTexturing != 0;
}
void GXSetZScaleOffset(f32 scale, f32 offset) {
  REC("GXSetZScaleOffset", "%g, %g", scale, offset);
  gState.zScale = scale;
  gState.zOffset = offset;
}
void GXSetAlphaCompare(u32 comp0, u8 ref0, u32 op, u32 comp1, u8 ref1) {
  REC("GXSetAlphaCompare", "%u, %u, %u, %u, %u", comp0, ref0, op, comp1, ref1);
  gState.alphaComp0 = comp0 & 7;
  gState.alphaRef0 = ref0;
  gState.alphaOp = op & 3;
  gState.alphaComp1 = comp1 & 7;
  gState.alphaRef1 = ref1;
}
void GXSetBlendMode(u32 type, u32 srcFactor, u32 dstFactor, u32 logicOp) {
  REC("GXSetBlendMode", "%u, %u, %u, %u", type, srcFactor, dstFactor, logicOp);
  gState.blendType = type & 3;
  gState.blendSrc = srcFactor & 7;
  gState.blendDst = dstFactor & 7;
  gState.logicOp = logicOp & 15;
}
void GXSetColorUpdate(u8 enable) {
  REC("GXSetColorUpdate", "%u", enable);
  gState.colorUpdate = enable != 0;
}
void GXSetAlphaUpdate(u8 enable) {
  REC("GXSetAlphaUpdate", "%u", enable);
  gState.alphaUpdate = enable != 0;
}
void GXSetDither(u8 enable) {
  REC("GXSetDither", "%u", enable);
  gState.dither = enable;
}
void GXSetCullMode(u32 mode) {
  REC("GXSetCullMode", "%u", mode);
  gState.cullMode = mode & 3;
}
void GXSetClipMode(u32 mode) {
  REC("GXSetClipMode", "%u", mode);
  gState.clipMode = mode;
}
void GXSetLineWidth(u8 widthSixths, u32 texOffsets) {
  REC("GXSetLineWidth", "%u, %u", widthSixths, texOffsets);
  gState.lineWidth = widthSixths;
  gState.lineTexOffsets = texOffsets;
}
void GXSetPointSize(u8 sizeSixths, u32 texOffsets) {
  REC("GXSetPointSize", "%u, %u", sizeSixths, texOffsets);
  gState.pointSize = sizeSixths;
  gState.pointTexOffsets = texOffsets;
}
void GXEnableTexOffsets(u32 coord, u8 lineOffset, u8 pointOffset) {
  REC("GXEnableTexOffsets", "%u, %u, %u", coord, lineOffset, pointOffset);
  // A coordinate out of range is ignored, though the call has already been recorded. The combiner
  // stage setters below follow the same order.
  if (coord >= kMaxTexGen) return;
  gState.texOffsetLine[coord] = lineOffset;
  gState.texOffsetPoint[coord] = pointOffset;
}
void GXSetFog(u32 type, f32 start, f32 end, f32 nearZ, f32 farZ, GXColor color) {
  char b[32];
  REC("GXSetFog", "%u, %g, %g, %g, %g, %s", type, start, end, nearZ, farZ, ColorText(color, b));
  gState.fogType = type;
  gState.fogStart = start;
  gState.fogEnd = end;
  gState.fogNear = nearZ;
  gState.fogFar = farZ;
  gState.fogColor = color;
}

// ---- Transform ----------------------------------------------------------------------------
static void RecordMatrix(const char* name, const f32* m, int n, u32 id, int extra) {
  // Builds the matrix as "[1 0 0 ...]", followed by the id and, unless extra is negative, a third
  // argument.
  std::string text = "[";
  char b[32];
  for (int i = 0; i < n; ++i) {
    // %g keeps six significant digits, so two matrices that differ by less than that give the same
    // text.
    std::snprintf(b, sizeof b, i ? " %g" : "%g", m[i]);
    text += b;
  }
  text += "]";
  if (extra >= 0)
    Record(name, "%s, %u, %d", text.c_str(), id, extra);
  else
    Record(name, "%s, %u", text.c_str(), id);
}

void GXSetProjection(const Mtx44 m, u32 type) {
  if (gRecording) RecordMatrix("GXSetProjection", &m[0][0], 16, type, -1);
  State& s = gState;
  s.projType = type;
  s.proj[0] = m[0][0];
  s.proj[2] = m[1][1];
  s.proj[4] = m[2][2];
  s.proj[5] = m[2][3];
  // The offsets sit in different columns: a perspective matrix multiplies them by z (column 2), an
  // orthographic one adds them as they are (column 3). The other entries are not kept.
  if (type == GX_PROJ_PERSPECTIVE) {
    s.proj[1] = m[0][2];
    s.proj[3] = m[1][2];
  } else {
    s.proj[1] = m[0][3];
    s.proj[3] = m[1][3];
  }
}
void GXSetProjectionv(const f32 v[7]) {
  REC("GXSetProjectionv", "%g, %g, %g, %g, %g, %g, %g", v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
  // The first value is the type, zero for perspective, and the other six are already in proj's
  // order, so they shift down by one.
  gState.projType = v[0] != 0.0f ? GX_PROJ_ORTHOGRAPHIC : GX_PROJ_PERSPECTIVE;
  for (int i = 0; i < 6; ++i) gState.proj[i] = v[i + 1];
}
void GXLoadPosMtxImm(const Mtx m, u32 id) {
  if (gRecording) RecordMatrix("GXLoadPosMtxImm", &m[0][0], 12, id, -1);
  // Ids count matrix rows, three to a matrix: 27 is slot 9, the last, and 30 is dropped. An id
  // between multiples falls to the slot below, so 4 loads slot 1.
  if (id / 3 < 10) std::memcpy(gState.posMtx[id / 3], m, sizeof(Mtx));
}
void GXLoadNrmMtxImm(const Mtx m, u32 id) {
  if (gRecording) RecordMatrix("GXLoadNrmMtxImm", &m[0][0], 12, id, -1);
  if (id / 3 < 10) std::memcpy(gState.nrmMtx[id / 3], m, sizeof(Mtx));
}
void GXLoadTexMtxImm(const f32 m[][4], u32 id, u32 type) {
  // Decides how much of the caller's array is read: 8 floats for a 2 x 4 matrix, which may have no
  // third row, otherwise 12.
  const int rows = type == GX_MTX_2x4 ? 2 : 3;
  if (gRecording) RecordMatrix("GXLoadTexMtxImm", &m[0][0], rows * 4, id, (int)type);
  // Texture matrices count from GX_TEXMTX0, again in steps of three; ids below it or past the
  // tenth matrix are dropped.
  if (id < GX_TEXMTX0 || (id - GX_TEXMTX0) / 3 >= 10) return;
  f32(*dst)[4] = gState.texMtx[(id - GX_TEXMTX0) / 3];
  std::memcpy(dst, m, sizeof(f32) * 4 * rows);
  if (rows == 2) {  // a 2 x 4 matrix leaves q at 1
    // The slot may still hold the third row of an earlier 3 x 4 matrix, so it has to be written
    // over.
    dst[2][0] = dst[2][1] = dst[2][3] = 0.0f;
    dst[2][2] = 1.0f;
  }
}
void GXSetCurrentMtx(u32 id) {
  REC("GXSetCurrentMtx", "%u", id);
  // Keeps the id, not the slot number. One out of range selects matrix 0, unlike the loaders,
  // which ignore it.
  gState.currentMtx = id / 3 < 10 ? id : 0;
}
void GXSetNumTexGens(u8 count) {
  REC("GXSetNumTexGens", "%u", count);
  gState.numTexGens = count;
}
void GXSetTexCoordGen2(u32 dstCoord, u32 func, u32 src, u32 mtx, u8 normalize, u32 postMtx) {
  REC("GXSetTexCoordGen2", "%u, %u, %u, %u, %u, %u", dstCoord, func, src, mtx, normalize, postMtx);
  if (dstCoord >= kMaxTexGen) return;
  gState.texGen[dstCoord] = TexGen{func, src, mtx, postMtx, normalize};
}
void GXSetTexCoordGen(u32 dstCoord, u32 func, u32 src, u32 mtx) {
  // Recorded only under the name GXSetTexCoordGen2, so counting "GXSetTexCoordGen" in the record
  // finds none of these calls.
  GXSetTexCoordGen2(dstCoord, func, src, mtx, 0, GX_PTIDENTITY);
}

// ---- Lighting channels --------------------------------------------------------------------
void GXSetNumChans(u8 count) {
  REC("GXSetNumChans", "%u", count);
  gState.numChans = count;
}
void GXSetChanCtrl(u32 chan, u8 enable, u32 ambSrc, u32 matSrc, u32 lightMask, u32 diffFn, u32 attnFn) {
  REC("GXSetChanCtrl", "%u, %u, %u, %u, %u, %u, %u", chan, enable, ambSrc, matSrc, lightMask, diffFn, attnFn);
  const Channel c{enable, ambSrc, matSrc, lightMask, diffFn, attnFn};
  // Entries 0 and 1 are the colour channels and 2 and 3 their alphas. Channel 4 sets entries 0 and
  // 2, channel 5 entries 1 and 3; higher numbers change nothing.
  if (chan < 4) gState.chan[chan] = c;
  if (chan == 4 || chan == 5) {  // colour and alpha together
    gState.chan[chan - 4] = c;
    gState.chan[chan - 2] = c;
  }
}
// dst has two colours, each shared by a colour channel and its alpha channel. Channels 0 and 1
// leave alpha alone, 2 and 3 change only alpha (3 writes dst[1].a), and 4 and 5 replace the whole
// colour.
static void SetChanColor(GXColor* dst, u32 chan, GXColor color) {
  switch (chan) {
    case 0:
    case 1:
      dst[chan].r = color.r;
      dst[chan].g = color.g;
      dst[chan].b = color.b;
      break;
    case 2:
    case 3:
      dst[chan - 2].a = color.a;
      break;
    case 4:
    case 5:
      dst[chan - 4] = color;
      break;
    default:
      break;
  }
}
void GXSetChanAmbColor(u32 chan, GXColor color) {
  char b[32];
  REC("GXSetChanAmbColor", "%u, %s", chan, ColorText(color, b));
  SetChanColor(gState.ambColor, chan, color);
}
void GXSetChanMatColor(u32 chan, GXColor color) {
  char b[32];
  REC("GXSetChanMatColor", "%u, %s", chan, ColorText(color, b));
  SetChanColor(gState.matColor, chan, color);
}
// The light initialisers fill only the caller's object and are not recorded; the lighting state
// changes when GXLoadLightObjImm copies the object.
void GXInitLightPos(GXLightObj* light, f32 x, f32 y, f32 z) {
  light->pos[0] = x;
  light->pos[1] = y;
  light->pos[2] = z;
}
void GXInitLightDir(GXLightObj* light, f32 x, f32 y, f32 z) {
  light->dir[0] = x;
  light->dir[1] = y;
  light->dir[2] = z;
}
void GXInitLightColor(GXLightObj* light, GXColor color) { light->color = color; }
void GXLoadLightObjImm(const GXLightObj* light, u32 lightBit) {
  char b[32];
  REC("GXLoadLightObjImm", "(%g, %g, %g) %s, 0x%X", light->pos[0], light->pos[1], light->pos[2],
      ColorText(light->color, b), lightBit);
  // Each set bit loads one light, so 0x5 copies the object into lights 0 and 2. Later edits to the
  // object need another load.
  for (int i = 0; i < 8; ++i)
    if (lightBit & (1u << i)) gState.light[i] = *light;
}

// ---- Combiner -----------------------------------------------------------------------------
void GXSetNumTevStages(u8 count) {
  REC("GXSetNumTevStages", "%u", count);
  gState.numTevStages = count;
}
void GXSetNumIndStages(u8 count) {
  REC("GXSetNumIndStages", "%u", count);
  gState.numIndStages = count;
}

// Colour inputs: 0 previous colour, 1 previous alpha, 2-7 registers 0-2 colour/alpha, 8 texture
// colour, 9 texture alpha, 10 rasterised colour, 11 rasterised alpha, 12 one, 13 half, 14 konst,
// 15 zero. Alpha inputs: 0 previous, 1-3 registers 0-2, 4 texture, 5 rasterised, 6 konst, 7 zero.
void GXSetTevOp(u32 stage, u32 mode) {
  REC("GXSetTevOp", "%u, %u", stage, mode);
  if (stage >= kMaxTev) return;
  // A stage computes d + a x (1 - c) + b x c, with a to d the four inputs in order. The presets
  // below are choices of those inputs.
  TevStage& t = gState.tev[stage];
  const u32 cprev = stage == 0 ? 10u : 0u;  // the first stage starts from the rasterised colour
  // Alpha input 5 is the rasterised alpha, for the same reason as the colour above.
  const u32 aprev = stage == 0 ? 5u : 0u;
  static const u32 kZero = 15, kOne = 12, kTexC = 8, kTexA = 9;
  static const u32 kAZero = 7, kATex = 4;
  switch (mode) {
    case GX_TEV_MODULATE:
      // With a and d zero only b x c is left: texture times the previous colour. Alpha is
      // multiplied likewise.
      t.colorIn[0] = kZero, t.colorIn[1] = kTexC, t.colorIn[2] = cprev, t.colorIn[3] = kZero;
      t.alphaIn[0] = kAZero, t.alphaIn[1] = kATex, t.alphaIn[2] = aprev, t.alphaIn[3] = kAZero;
      break;
    case GX_TEV_DECAL:
      // The texture's alpha mixes its colour over the previous one: at alpha 0 the previous colour
      // stays, at 255 the texel replaces it. The previous alpha goes through d unchanged.
      t.colorIn[0] = cprev, t.colorIn[1] = kTexC, t.colorIn[2] = kTexA, t.colorIn[3] = kZero;
      t.alphaIn[0] = kAZero, t.alphaIn[1] = kAZero, t.alphaIn[2] = kAZero, t.alphaIn[3] = aprev;
      break;
    case GX_TEV_BLEND:
      // Each channel of the texture colour moves the previous colour towards one: texel 0 leaves
      // it, texel 255 gives full intensity. Alpha is modulated.
      t.colorIn[0] = cprev, t.colorIn[1] = kOne, t.colorIn[2] = kTexC, t.colorIn[3] = kZero;
      t.alphaIn[0] = kAZero, t.alphaIn[1] = kATex, t.alphaIn[2] = aprev, t.alphaIn[3] = kAZero;
      break;
    case GX_TEV_REPLACE:
      t.colorIn[0] = kZero, t.colorIn[1] = kZero, t.colorIn[2] = kZero, t.colorIn[3] = kTexC;
      t.alphaIn[0] = kAZero, t.alphaIn[1] = kAZero, t.alphaIn[2] = kAZero, t.alphaIn[3] = kATex;
      break;
    default:  // pass colour
      t.colorIn[0] = kZero, t.colorIn[1] = kZero, t.colorIn[2] = kZero, t.colorIn[3] = cprev;
      t.alphaIn[0] = kAZero, t.alphaIn[1] = kAZero, t.alphaIn[2] = kAZero, t.alphaIn[3] = aprev;
      break;
  }
  // A preset also undoes earlier GXSetTevColorOp and GXSetTevAlphaOp calls: a plain add without
  // bias or scale, clamped, into output 0, which the next stage reads as its previous value.
  t.colorOp = t.alphaOp = 0;
  t.colorBias = t.alphaBias = 0;
  t.colorScale = t.alphaScale = 0;
  t.colorClamp = t.alphaClamp = 1;
  t.colorOut = t.alphaOut = 0;
  // Remembers which preset the inputs came from. An unknown mode took the default case above, so
  // it is noted as pass colour.
  t.preset = mode <= GX_TEV_PASSCLR ? (s32)mode : (s32)GX_TEV_PASSCLR;
}
void GXSetTevOrder(u32 stage, u32 coord, u32 map, u32 channel) {
  REC("GXSetTevOrder", "%u, %u, %u, %u", stage, coord, map, channel);
  if (stage >= kMaxTev) return;
  // Choosing the texture and channel does not alter the stage's formula, so the preset stays as it
  // was.
  gState.tev[stage].coord = coord;
  gState.tev[stage].map = map;
  gState.tev[stage].channel = channel;
}
void GXSetTevColorIn(u32 stage, u32 a, u32 b, u32 c, u32 d) {
  REC("GXSetTevColorIn", "%u, %u, %u, %u, %u", stage, a, b, c, d);
  if (stage >= kMaxTev) return;
  TevStage& t = gState.tev[stage];
  t.colorIn[0] = a, t.colorIn[1] = b, t.colorIn[2] = c, t.colorIn[3] = d;
  // Inputs set by hand no longer count as a preset, even if they equal one; only GXSetTevOp sets
  // it again. The three setters below do the same.
  t.preset = -1;
}
void GXSetTevAlphaIn(u32 stage, u32 a, u32 b, u32 c, u32 d) {
  REC("GXSetTevAlphaIn", "%u, %u, %u, %u, %u", stage, a, b, c, d);
  if (stage >= kMaxTev) return;
  TevStage& t = gState.tev[stage];
  t.alphaIn[0] = a, t.alphaIn[1] = b, t.alphaIn[2] = c, t.alphaIn[3] = d;
  t.preset = -1;
}
void GXSetTevColorOp(u32 stage, u32 op, u32 bias, u32 scale, u8 clamp, u32 outReg) {
  REC("GXSetTevColorOp", "%u, %u, %u, %u, %u, %u", stage, op, bias, scale, clamp, outReg);
  if (stage >= kMaxTev) return;
  TevStage& t = gState.tev[stage];
  t.colorOp = op, t.colorBias = bias, t.colorScale = scale, t.colorClamp = clamp, t.colorOut = outReg;
  t.preset = -1;
}
void GXSetTevAlphaOp(u32 stage, u32 op, u32 bias, u32 scale, u8 clamp, u32 outReg) {
  REC("GXSetTevAlphaOp", "%u, %u, %u, %u, %u, %u", stage, op, bias, scale, clamp, outReg);
  if (stage >= kMaxTev) return;
  TevStage& t = gState.tev[stage];
  t.alphaOp = op, t.alphaBias = bias, t.alphaScale = scale, t.alphaClamp = clamp, t.alphaOut = outReg;
  t.preset = -1;
}
void GXSetTevColor(u32 reg, GXColor color) {
  char b[32];
  REC("GXSetTevColor", "%u, %s", reg, ColorText(color, b));
  // Widens 0 to 255 channels to the registers' signed ones. GXSetTevColorS10 writes the same
  // registers and can also give values below 0 or above 255.
  if (reg < 4) gState.tevReg[reg] = GXColorS10{color.r, color.g, color.b, color.a};
}
void GXSetTevColorS10(u32 reg, GXColorS10 c) {
  REC("GXSetTevColorS10", "%u, (%d, %d, %d, %d)", reg, c.r, c.g, c.b, c.a);
  if (reg < 4) gState.tevReg[reg] = c;
}
void GXSetTevKColor(u32 konst, GXColor color) {
  char b[32];
  REC("GXSetTevKColor", "%u, %s", konst, ColorText(color, b));
  if (konst < 4) gState.kColor[konst] = color;
}
void GXSetTevKColorSel(u32 stage, u32 sel) {
  REC("GXSetTevKColorSel", "%u, %u", stage, sel);
  if (stage < kMaxTev) gState.tev[stage].kColorSel = sel;
}
void GXSetTevKAlphaSel(u32 stage, u32 sel) {
  REC("GXSetTevKAlphaSel", "%u, %u", stage, sel);
  if (stage < kMaxTev) gState.tev[stage].kAlphaSel = sel;
}
void GXSetTevSwapMode(u32 stage, u32 rasTable, u32 texTable) {
  REC("GXSetTevSwapMode", "%u, %u, %u", stage, rasTable, texTable);
  if (stage < kMaxTev) {
    // These pick rows of the swap table, for the rasterised colour and the texel. Only the row
    // number is stored, so a later GXSetTevSwapModeTable changes the stages that use the row.
    gState.tev[stage].rasSwap = rasTable & 3;
    gState.tev[stage].texSwap = texTable & 3;
  }
}
void GXSetTevSwapModeTable(u32 table, u32 r, u32 g, u32 b, u32 a) {
  REC("GXSetTevSwapModeTable", "%u, %u, %u, %u, %u", table, r, g, b, a);
  if (table >= 4) return;
  // The column is the output channel and the value its source: 2, 1, 0, 3 swaps red and blue.
  // Masking to two bits keeps each source within the four channels.
  gState.swapTable[table][0] = (u8)(r & 3);
  gState.swapTable[table][1] = (u8)(g & 3);
  gState.swapTable[table][2] = (u8)(b & 3);
  gState.swapTable[table][3] = (u8)(a & 3);
}
