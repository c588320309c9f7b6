// Graphics stand-in: the console's GX graphics library as the engine calls it, drawn in software
// into a 640 x 480 embedded frame buffer (colour and 24-bit depth).
//
// Codes are the library's own numbers (comparison functions, blend factors, primitive types,
// texture formats...), passed as plain integers; the named constants below are for readability.
// Drawing is synchronous: a primitive is drawn as soon as its last vertex has been written, so
// the sync calls (GXDrawDone, GXPixModeSync, GXFlush, ...) only mark points in the call order.
//
// Byte order: texture images and palettes are read in the console's big-endian order (they are
// drawn straight from loaded data). The vertex arrays registered with GXSetArray are read in host
// order: this program writes them, or converts them once when it loads a mesh. Multi-byte array
// components are host-order values: 16-bit ones (and RGB565 and RGBA4 colours, red in the top bits)
// as u16, floats as f32, RGBA6 colours as a 24-bit value in three bytes, low byte first; RGB8 and
// RGBA8 colours are bytes in the order red, green, blue, alpha. Values passed as arguments (direct
// vertex writes, matrices, colours) are host values too.
//
// How a primitive becomes pixels (gxvertex.cpp, then gxraster.cpp, then the pixel loops of
// gxrasterpixels.h in the order of ShadePair):
//  1. Vertices: position matrix, projection, colour channel 0 and alpha channel 0 (see Lighting
//     channels below), the texture coordinates the combiner uses from their generators and
//     matrices (a 3 x 4 matrix gives a projective coordinate, divided per pixel); clipped against w > 0,
//     near and far, and a guard band; then screen position (y down), 24-bit depth, 1/w, and the
//     other attributes divided by w.
//  2. Coverage: positions snapped to 1/16 pixel; a pixel is covered when its centre is inside all
//     three edges, and a centre exactly on an edge belongs to the triangle below a horizontal edge
//     and right of any other (the top-left rule in the frame's top-down y), so triangles sharing
//     an edge draw each pixel once.
//  3. Attributes: planes over the unsnapped positions; colour and texture coordinates are
//     perspective-correct (interpolated over w, divided per pixel); depth is linear on the screen.
//  4. Depth test against the 24-bit depth buffer (before texturing, or after the alpha test when
//     GXSetZCompLoc says so), written where it passes if updating.
//  5. Rasterised colour: rounded to 8 bits per channel.
//  6. Texture: nearest takes the texel the coordinate falls in; linear weighs the
//     four texels around it from texel centres, with 15-bit weights, in 1/128 level, and rounds
//     once (within 1/64 level of the exact filter). Clamp, repeat and mirror wrapping. No mipmaps
//     and no level of detail (this program uploads level 0 only): a mipmapped texture samples
//     level 0, minifying with the filter its minification mode uses within a level. A general
//     program (7) samples every map its stages name, each through its own coordinate, wrapping
//     and filter; a stage without a map (or whose map was never loaded) reads white.
//  7. Combiner. One stage with a preset (GXSetTevOp) and the default swap: modulate t x c / 255,
//     decal c (255 - ta) + t ta / 255 with c's alpha, blend c (255 - t) + 255 t / 255 with alpha
//     t x c / 255, replace, pass colour; every division rounded to nearest. Anything else is a
//     general program of up to 16 stages, each giving colour and alpha from its inputs as
//     d + (a (255 - c) + b c) / 255 (rounded to nearest; a, b and c clamped to 0..255 first, d
//     signed), or d - that for subtraction, then + bias (0, +128, -128), x scale (1, 2, 4 or 1/2
//     rounded half up), clamped to 0..255 when the stage clamps and to -1024..1023 otherwise,
//     written to its output register; comparisons give d + (a > b or a == b ? c : 0) with no bias
//     or scale. Registers start at their GXSetTevColor values for every pixel; the pixel takes the
//     previous register after the last stage, clamped to 0..255. Swap tables rearrange the
//     texture and rasterised colours per stage. A one-stage preset drawn as a general program
//     gives the same pixels.
//  8. Alpha compare (two references joined by an operation).
//  9. Fog (GXSetFog): the colour mixed toward the fog colour by the fog weight, alpha untouched;
//     in 1/128 level with a 15-bit weight, rounded once (within 1/64 level of the exact mix).
// 10. Blending (source and destination factors, or subtraction) rounded to nearest, or a logic
//     operation; the frame keeps no alpha (destination alpha reads 255); colour update switch.
// Against a reference in double precision with rounding at each of these stages, pixels inside
// primitives match except where a value lies within about 1/32 level of a rounding tie (one level
// off there).
#pragma once
#include "core/types.h"

typedef f32 Mtx[3][4];
typedef f32 Mtx44[4][4];

struct GXColor {
  u8 r, g, b, a;
};
struct GXColorS10 {
  s16 r, g, b, a;
};

// Texture, palette and light objects: plain records filled by the GXInit* calls.
struct GXTexObj {
  const void* image;
  u16 width, height;
  u32 format;  // texture format (colour-index formats: 8, 9, 10)
  u32 wrapS, wrapT;
  u32 minFilter, magFilter;
  u8 mipmap;
  u8 colorIndex;  // initialised by GXInitTexObjCI
  u32 tlutName;
  f32 minLod, maxLod, lodBias;
};
struct GXTlutObj {
  const void* lut;
  u32 format;  // 0 IA8, 1 RGB565, 2 RGB5A3
  u16 entries;
};
struct GXLightObj {
  f32 pos[3];
  f32 dir[3];
  GXColor color;
};
struct GXFifoObj {
  void* base;
  u32 size;
};

// Video render mode, in the library's record layout.
struct GXRenderModeObj {
  u32 tvMode;
  u16 fbWidth;
  u16 efbHeight;
  u16 xfbHeight;
  u16 viXOrigin;
  u16 viYOrigin;
  u16 viWidth;
  u16 viHeight;
  u32 xfbMode;
  u8 fieldRendering;
  u8 aa;
  u8 samplePattern[12][2];
  u8 vfilter[7];
};

// ---- Named codes -------------------------------------------------------------------------
// Primitive types.
constexpr u32 GX_PRIM_QUADS = 0x80, GX_PRIM_TRIANGLES = 0x90, GX_PRIM_TRIANGLESTRIP = 0x98, GX_PRIM_TRIANGLEFAN = 0xA0,
              GX_PRIM_LINES = 0xA8, GX_PRIM_LINESTRIP = 0xB0, GX_PRIM_POINTS = 0xB8;
// Vertex attributes and how they are sent.
constexpr u32 GX_ATTR_POS = 9, GX_ATTR_NRM = 10, GX_ATTR_CLR0 = 11, GX_ATTR_CLR1 = 12, GX_ATTR_TEX0 = 13;
constexpr u32 GX_DESC_NONE = 0, GX_DESC_DIRECT = 1, GX_DESC_INDEX8 = 2, GX_DESC_INDEX16 = 3;
// Component counts and types of GXSetVtxAttrFmt.
constexpr u32 GX_CNT_POS_XY = 0, GX_CNT_POS_XYZ = 1, GX_CNT_NRM_XYZ = 0, GX_CNT_CLR_RGB = 0, GX_CNT_CLR_RGBA = 1,
              GX_CNT_TEX_S = 0, GX_CNT_TEX_ST = 1;
constexpr u32 GX_COMP_U8 = 0, GX_COMP_S8 = 1, GX_COMP_U16 = 2, GX_COMP_S16 = 3, GX_COMP_F32 = 4;
constexpr u32 GX_COMP_RGB565 = 0, GX_COMP_RGB8 = 1, GX_COMP_RGBX8 = 2, GX_COMP_RGBA4 = 3, GX_COMP_RGBA6 = 4,
              GX_COMP_RGBA8 = 5;
// Comparison functions (depth and alpha).
constexpr u32 GX_CMP_NEVER = 0, GX_CMP_LESS = 1, GX_CMP_EQUAL = 2, GX_CMP_LEQUAL = 3, GX_CMP_GREATER = 4,
              GX_CMP_NEQUAL = 5, GX_CMP_GEQUAL = 6, GX_CMP_ALWAYS = 7;
// Alpha-compare joining operations.
constexpr u32 GX_AOP_AND = 0, GX_AOP_OR = 1, GX_AOP_XOR = 2, GX_AOP_XNOR = 3;
// Blend types and factors (factor 2/3 read the destination colour as a source factor and the
// source colour as a destination factor).
constexpr u32 GX_BM_NONE = 0, GX_BM_BLEND = 1, GX_BM_LOGIC = 2, GX_BM_SUBTRACT = 3;
constexpr u32 GX_BL_ZERO = 0, GX_BL_ONE = 1, GX_BL_CLR = 2, GX_BL_INVCLR = 3, GX_BL_SRCALPHA = 4, GX_BL_INVSRCALPHA = 5,
              GX_BL_DSTALPHA = 6, GX_BL_INVDSTALPHA = 7;
// Cull modes.
constexpr u32 GX_CULL_NONE = 0, GX_CULL_FRONT = 1, GX_CULL_BACK = 2, GX_CULL_ALL = 3;
// Texture formats (0x11 is the 8-bit depth format of texture copies).
constexpr u32 GX_TF_I4 = 0, GX_TF_I8 = 1, GX_TF_IA4 = 2, GX_TF_IA8 = 3, GX_TF_RGB565 = 4, GX_TF_RGB5A3 = 5,
              GX_TF_RGBA8 = 6, GX_TF_C4 = 8, GX_TF_C8 = 9, GX_TF_C14X2 = 10, GX_TF_CMPR = 14, GX_TF_Z8 = 0x11;
constexpr u32 GX_TL_IA8 = 0, GX_TL_RGB565 = 1, GX_TL_RGB5A3 = 2;
constexpr u32 GX_WRAP_CLAMP = 0, GX_WRAP_REPEAT = 1, GX_WRAP_MIRROR = 2;
constexpr u32 GX_FILTER_NEAR = 0, GX_FILTER_LINEAR = 1;
// Projection kinds.
constexpr u32 GX_PROJ_PERSPECTIVE = 0, GX_PROJ_ORTHOGRAPHIC = 1;
// Matrix slots: position/normal matrices 0, 3, ... 27; texture matrices 30, 33, ... 57;
// GX_IDENTITY (60) names the identity for texture-coordinate generation.
constexpr u32 GX_PNMTX0 = 0, GX_TEXMTX0 = 30, GX_IDENTITY = 60, GX_PTIDENTITY = 125;
constexpr u32 GX_MTX_3x4 = 0, GX_MTX_2x4 = 1;
// Texture-coordinate generation sources: 0 position, 1 normal, 4 + n texture coordinate n.
constexpr u32 GX_TG_POS = 0, GX_TG_NRM = 1, GX_TG_TEX0 = 4;
constexpr u32 GX_TEXCOORD0 = 0, GX_TEXMAP0 = 0;
// Combiner presets of GXSetTevOp.
constexpr u32 GX_TEV_MODULATE = 0, GX_TEV_DECAL = 1, GX_TEV_BLEND = 2, GX_TEV_REPLACE = 3, GX_TEV_PASSCLR = 4;
// Combiner registers (GXSetTevColor, GXSetTevColorS10 and the output register of the operations).
constexpr u32 GX_TEVPREV = 0, GX_TEVREG0 = 1, GX_TEVREG1 = 2, GX_TEVREG2 = 3;
// Colour inputs (GXSetTevColorIn): previous colour and alpha, registers 0 to 2 colour and alpha,
// texture colour and alpha, rasterised colour and alpha, one, half, konst, zero.
constexpr u32 GX_CC_CPREV = 0, GX_CC_APREV = 1, GX_CC_C0 = 2, GX_CC_A0 = 3, GX_CC_C1 = 4, GX_CC_A1 = 5, GX_CC_C2 = 6,
              GX_CC_A2 = 7, GX_CC_TEXC = 8, GX_CC_TEXA = 9, GX_CC_RASC = 10, GX_CC_RASA = 11, GX_CC_ONE = 12,
              GX_CC_HALF = 13, GX_CC_KONST = 14, GX_CC_ZERO = 15;
// Alpha inputs (GXSetTevAlphaIn).
constexpr u32 GX_CA_APREV = 0, GX_CA_A0 = 1, GX_CA_A1 = 2, GX_CA_A2 = 3, GX_CA_TEXA = 4, GX_CA_RASA = 5,
              GX_CA_KONST = 6, GX_CA_ZERO = 7;
// Operations: add and subtract, and the comparisons, d + (a > b or a == b ? c : 0), of the red
// channel (R8), green and red as one 16-bit value (GR16), blue, green and red as one 24-bit value
// (BGR24), or each channel on its own (RGB8; A8 for alpha). An alpha operation 8 to 13 compares the
// stage's colour inputs a and b as the colour operation would.
constexpr u32 GX_TEV_ADD = 0, GX_TEV_SUB = 1, GX_TEV_COMP_R8_GT = 8, GX_TEV_COMP_R8_EQ = 9, GX_TEV_COMP_GR16_GT = 10,
              GX_TEV_COMP_GR16_EQ = 11, GX_TEV_COMP_BGR24_GT = 12, GX_TEV_COMP_BGR24_EQ = 13, GX_TEV_COMP_RGB8_GT = 14,
              GX_TEV_COMP_RGB8_EQ = 15, GX_TEV_COMP_A8_GT = 14, GX_TEV_COMP_A8_EQ = 15;
constexpr u32 GX_TB_ZERO = 0, GX_TB_ADDHALF = 1, GX_TB_SUBHALF = 2;
constexpr u32 GX_CS_SCALE_1 = 0, GX_CS_SCALE_2 = 1, GX_CS_SCALE_4 = 2, GX_CS_DIVIDE_2 = 3;
// Konst selections (GXSetTevKColorSel, GXSetTevKAlphaSel): 0 to 7 the constants 8/8 (one) down to
// 1/8 (n/8 of 255, rounded); then konst colour k (colour selections only), its red, green, blue or
// alpha in every channel.
constexpr u32 GX_TEV_KCSEL_1 = 0, GX_TEV_KCSEL_1_2 = 4, GX_TEV_KCSEL_K0 = 12, GX_TEV_KCSEL_K1 = 13,
              GX_TEV_KCSEL_K2 = 14, GX_TEV_KCSEL_K3 = 15, GX_TEV_KCSEL_K0_R = 16, GX_TEV_KCSEL_K0_G = 20,
              GX_TEV_KCSEL_K0_B = 24, GX_TEV_KCSEL_K0_A = 28;
constexpr u32 GX_TEV_KASEL_1 = 0, GX_TEV_KASEL_1_2 = 4, GX_TEV_KASEL_K0_R = 16, GX_TEV_KASEL_K0_G = 20,
              GX_TEV_KASEL_K0_B = 24, GX_TEV_KASEL_K0_A = 28, GX_TEV_KASEL_K1_A = 29, GX_TEV_KASEL_K2_A = 30,
              GX_TEV_KASEL_K3_A = 31;
// Swap tables and their channel sources.
constexpr u32 GX_TEV_SWAP0 = 0, GX_TEV_SWAP1 = 1, GX_TEV_SWAP2 = 2, GX_TEV_SWAP3 = 3;
constexpr u32 GX_CH_RED = 0, GX_CH_GREEN = 1, GX_CH_BLUE = 2, GX_CH_ALPHA = 3;
// "None" for texture coordinates, maps and colour channels in GXSetTevOrder.
constexpr u32 GX_TEXCOORD_NULL = 0xFF, GX_TEXMAP_NULL = 0xFF, GX_COLOR_NULL = 0xFF;
// Colour channels.
constexpr u32 GX_CHAN_COLOR0 = 0, GX_CHAN_ALPHA0 = 2, GX_CHAN_COLOR0A0 = 4, GX_CHAN_RAS0 = 4;
constexpr u32 GX_SRC_REG = 0, GX_SRC_VTX = 1;
// Embedded-frame-buffer pixel formats.
constexpr u32 GX_PF_RGB8_Z24 = 0, GX_PF_RGBA6_Z24 = 1, GX_PF_RGB565_Z16 = 2;

// ---- Start-up and synchronisation --------------------------------------------------------
GXFifoObj* GXInit(void* fifoBase, u32 fifoSize);
void GXFlush();
void GXDrawDone();
void GXPixModeSync();
void GXInvalidateVtxCache();
void GXSetMisc(u32 token, u32 value);

// ---- Frame buffer, copies ----------------------------------------------------------------
void GXSetPixelFmt(u32 pixelFormat, u32 depthFormat);
void GXSetCopyClear(GXColor color, u32 depth);
// Copy filter of display and texture copies. The sample pattern is kept but not used (the frame is
// never anti-aliased). With the vertical filter on, each copied row mixes in the rows above and
// below it: the seven coefficients (in 1/64) are read as two for the row above, three for the row
// itself and two for the row below, so 8, 8, 10, 12, 10, 8, 8 gives (16 above + 32 row + 16 below)
// / 64, rounded; rows past the copy's source rectangle repeat its edge row. Colour only (depth
// copies are never filtered). Off, copies are exact.
void GXSetCopyFilter(u8 antiAlias, const u8 samplePattern[12][2], u8 verticalFilter, const u8 vfilter[7]);
void GXSetDispCopySrc(u16 left, u16 top, u16 width, u16 height);
void GXSetDispCopyDst(u16 width, u16 height);
u32 GXSetDispCopyYScale(f32 scale);
f32 GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight);
void GXSetDispCopyGamma(u32 gamma);
// Copies the display-copy source into the external frame buffer (YUYV 4:2:2, two bytes a pixel,
// rows of the display-copy destination width; Y per pixel, U and V of each pair's mean, after the
// gamma curve, in fixed point within half a level of the exact conversion); with clear, colour and
// depth of the source rectangle are then set to the copy-clear values.
void GXCopyDisp(void* xfb, u8 clear);
void GXSetTexCopySrc(u16 left, u16 top, u16 width, u16 height);
void GXSetTexCopyDst(u16 width, u16 height, u32 format, u8 mipmap);
// Copies the texture-copy source into a texture in the tiled layout of the destination format
// (6 RGBA8, 3 IA8 with the luminance as intensity, 1 I8, 0x11 Z8); a zero-size destination only clears.
void GXCopyTex(void* dest, u8 clear);
u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, u8 mipmap, u8 maxLod);

// ---- Pixel state --------------------------------------------------------------------------
void GXSetViewport(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ);
void GXGetViewportv(f32* viewport6);
void GXSetScissor(u32 left, u32 top, u32 width, u32 height);
void GXSetZMode(u8 enable, u32 func, u8 update);
void GXSetZCompLoc(u8 beforeTexturing);
void GXSetZScaleOffset(f32 scale, f32 offset);
void GXSetAlphaCompare(u32 comp0, u8 ref0, u32 op, u32 comp1, u8 ref1);
void GXSetBlendMode(u32 type, u32 srcFactor, u32 dstFactor, u32 logicOp);
void GXSetColorUpdate(u8 enable);
void GXSetAlphaUpdate(u8 enable);
void GXSetDither(u8 enable);
void GXSetCullMode(u32 mode);
void GXSetClipMode(u32 mode);
void GXSetLineWidth(u8 widthSixths, u32 texOffsets);
void GXSetPointSize(u8 sizeSixths, u32 texOffsets);
void GXEnableTexOffsets(u32 coord, u8 lineOffset, u8 pointOffset);
// Fog: type 0 is off; any other type draws as linear fog (the only kind this program asks for, as
// type 2): the fog colour's weight is clamp((d - start) / (end - start), 0, 1), d the view distance
// of the pixel recovered from its depth as a perspective depth from nearZ (depth 0) to farZ
// (depth 1): d = nearZ farZ / (farZ - depth (farZ - nearZ)).
void GXSetFog(u32 type, f32 start, f32 end, f32 nearZ, f32 farZ, GXColor color);

// ---- Transform ----------------------------------------------------------------------------
void GXSetProjection(const Mtx44 m, u32 type);
// Seven values: kind, then the six non-constant projection entries (x scale, x offset, y scale,
// y offset, z scale, z offset).
void GXSetProjectionv(const f32 v[7]);
void GXLoadPosMtxImm(const Mtx m, u32 id);
void GXLoadNrmMtxImm(const Mtx m, u32 id);
// type GX_MTX_3x4 takes three rows, GX_MTX_2x4 two.
void GXLoadTexMtxImm(const f32 m[][4], u32 id, u32 type);
void GXSetCurrentMtx(u32 id);
void GXSetNumTexGens(u8 count);
void GXSetTexCoordGen2(u32 dstCoord, u32 func, u32 src, u32 mtx, u8 normalize, u32 postMtx);
void GXSetTexCoordGen(u32 dstCoord, u32 func, u32 src, u32 mtx);

// ---- Lighting channels --------------------------------------------------------------------
// Colour channel 0 gives each vertex its colour and alpha channel 0 its alpha (GX_CHAN_COLOR0A0
// sets both). Material and ambient colours come from their registers or from the vertex colour,
// as the sources say. An unlit channel gives the material. A lit one gives material x clamp(ambient
// + the sum over its light mask of light colour x diffuse(N.L), 0, 255) / 255, where N is the
// vertex normal through the current normal matrix and L the direction from the vertex (in eye
// space, through the current position matrix) toward the light's position, both normalised;
// diffuse 0 (none) is 1, 1 (sign) is N.L, 2 (clamp) is max(0, N.L). There is no attenuation (the
// attenuation function and GXInitLightDir are kept but not used). The result is interpolated over
// the primitive. With GXSetNumChans(0), the rasterised colour is 0 (black, alpha 0).
void GXSetNumChans(u8 count);
void GXSetChanCtrl(u32 chan, u8 enable, u32 ambSrc, u32 matSrc, u32 lightMask, u32 diffFn, u32 attnFn);
void GXSetChanAmbColor(u32 chan, GXColor color);
void GXSetChanMatColor(u32 chan, GXColor color);
void GXInitLightPos(GXLightObj* light, f32 x, f32 y, f32 z);
void GXInitLightDir(GXLightObj* light, f32 x, f32 y, f32 z);
void GXInitLightColor(GXLightObj* light, GXColor color);
void GXLoadLightObjImm(const GXLightObj* light, u32 lightBit);

// ---- Textures -----------------------------------------------------------------------------
void GXInitTexObj(GXTexObj* obj, void* image, u16 width, u16 height, u32 format, u32 wrapS, u32 wrapT, u8 mipmap);
void GXInitTexObjCI(GXTexObj* obj, void* image, u16 width, u16 height, u32 ciFormat, u32 wrapS, u32 wrapT, u8 mipmap,
                    u32 tlutName);
void GXInitTexObjLOD(GXTexObj* obj, u32 minFilter, u32 magFilter, f32 minLod, f32 maxLod, f32 lodBias, u8 biasClamp,
                     u8 edgeLod, u32 maxAniso);
void GXLoadTexObj(const GXTexObj* obj, u32 map);
void GXInitTlutObj(GXTlutObj* obj, void* lut, u32 format, u16 entries);
void GXLoadTlut(const GXTlutObj* obj, u32 tlutName);
// Drops every decoded texture, so the next draw reads the images again.
void GXInvalidateTexAll();

// ---- Texture environment (combiner) ------------------------------------------------------
void GXSetNumTevStages(u8 count);
void GXSetNumIndStages(u8 count);
void GXSetTevOp(u32 stage, u32 mode);
void GXSetTevOrder(u32 stage, u32 coord, u32 map, u32 channel);
void GXSetTevColorIn(u32 stage, u32 a, u32 b, u32 c, u32 d);
void GXSetTevAlphaIn(u32 stage, u32 a, u32 b, u32 c, u32 d);
void GXSetTevColorOp(u32 stage, u32 op, u32 bias, u32 scale, u8 clamp, u32 outReg);
void GXSetTevAlphaOp(u32 stage, u32 op, u32 bias, u32 scale, u8 clamp, u32 outReg);
void GXSetTevColor(u32 reg, GXColor color);
void GXSetTevColorS10(u32 reg, GXColorS10 color);
void GXSetTevKColor(u32 konst, GXColor color);
void GXSetTevKColorSel(u32 stage, u32 sel);
void GXSetTevKAlphaSel(u32 stage, u32 sel);
void GXSetTevSwapMode(u32 stage, u32 rasTable, u32 texTable);
void GXSetTevSwapModeTable(u32 table, u32 r, u32 g, u32 b, u32 a);

// ---- Vertices -----------------------------------------------------------------------------
void GXClearVtxDesc();
void GXSetVtxDesc(u32 attr, u32 type);
void GXSetVtxAttrFmt(u32 format, u32 attr, u32 count, u32 compType, u8 fracBits);
void GXSetArray(u32 attr, const void* base, u8 stride);
// Opens a primitive of `count` vertices; it is drawn when its last vertex has been written.
void GXBegin(u32 primitive, u32 format, u16 count);
void GXEnd();
// Per-vertex writes, in the order of the vertex descriptor (position, normal, colour, texture coordinates).
// A primitive drawn with rasterising off and nothing recorded only counts its values: the writes
// take all but its last value here, at once (gGXValuesToCount of them are still to come).
extern u32 gGXValuesToCount;
inline bool GXCountValue() {
  if (gGXValuesToCount <= 1) return false;
  --gGXValuesToCount;
  return true;
}
// The writes as the stand-in takes them when they are not only counted.
void GXTakePosition3f32(f32 x, f32 y, f32 z);
void GXTakePosition2f32(f32 x, f32 y);
void GXTakePosition3s16(s16 x, s16 y, s16 z);
void GXTakePosition1x16(u16 index);
void GXTakePosition1x8(u8 index);
void GXTakeNormal3f32(f32 x, f32 y, f32 z);
void GXTakeNormal1x16(u16 index);
void GXTakeColor4u8(u8 r, u8 g, u8 b, u8 a);
void GXTakeColor1u32(u32 rgba);
void GXTakeColor1x16(u16 index);
void GXTakeTexCoord2f32(f32 s, f32 t);
void GXTakeTexCoord2s16(s16 s, s16 t);
void GXTakeTexCoord1x16(u16 index);
inline void GXPosition3f32(f32 x, f32 y, f32 z) {
  if (!GXCountValue()) GXTakePosition3f32(x, y, z);
}
inline void GXPosition2f32(f32 x, f32 y) {
  if (!GXCountValue()) GXTakePosition2f32(x, y);
}
inline void GXPosition3s16(s16 x, s16 y, s16 z) {
  if (!GXCountValue()) GXTakePosition3s16(x, y, z);
}
inline void GXPosition1x16(u16 index) {
  if (!GXCountValue()) GXTakePosition1x16(index);
}
inline void GXPosition1x8(u8 index) {
  if (!GXCountValue()) GXTakePosition1x8(index);
}
inline void GXNormal3f32(f32 x, f32 y, f32 z) {
  if (!GXCountValue()) GXTakeNormal3f32(x, y, z);
}
inline void GXNormal1x16(u16 index) {
  if (!GXCountValue()) GXTakeNormal1x16(index);
}
inline void GXColor4u8(u8 r, u8 g, u8 b, u8 a) {
  if (!GXCountValue()) GXTakeColor4u8(r, g, b, a);
}
inline void GXColor1u32(u32 rgba) {
  if (!GXCountValue()) GXTakeColor1u32(rgba);
}
inline void GXColor1x16(u16 index) {
  if (!GXCountValue()) GXTakeColor1x16(index);
}
inline void GXTexCoord2f32(f32 s, f32 t) {
  if (!GXCountValue()) GXTakeTexCoord2f32(s, t);
}
inline void GXTexCoord2s16(s16 s, s16 t) {
  if (!GXCountValue()) GXTakeTexCoord2s16(s, t);
}
inline void GXTexCoord1x16(u16 index) {
  if (!GXCountValue()) GXTakeTexCoord1x16(index);
}
