// Texture units: start-up, the switches, the colour source, the per-draw flush and the combiner
// programs of the combine modes (ordinary, palettised, YUV movie and shadow maps).
//
// Each enabled unit's program follows the stages of the units before it, so a layer on unit 1
// runs right after unit 0's program. Units 1 and 2 take texture coordinate 0 (the only one sent)
// through the identity.
#include "render/texturestage.h"

#include "platform/gx/mtx.h"
#include "platform/os/os.h"
#include "render/gl.h"

namespace {

// Shadow-map matrices among the texture-generation matrices: A, B, C, D, then the results.
constexpr int kGenShadowA = 2, kGenShadowB = 3, kGenShadowC = 4, kGenShadowD = 5, kGenT = 6, kGenProj0 = 7,
              kGenProj1 = 8;
// A 3x4 matrix fills three rows, so the two sit next to each other without overlapping.
constexpr u32 kShadowTexMtx0 = 42, kShadowTexMtx1 = 45;

void SetOrdinaryTexGen(u32 unit) {
  if (unit == 0)
    GXSetTexCoordGen2(0, GX_MTX_3x4, GX_TG_TEX0, GX_TEXMTX0, 0, GX_PTIDENTITY);
  else
    GXSetTexCoordGen2(unit, GX_MTX_3x4, GX_TG_TEX0, GX_IDENTITY, 0, GX_PTIDENTITY);
}

// One stage's colour and alpha: inputs a, b, c, d, then the operation with no bias into the
// previous register.
void ColorStage(u32 s, u32 a, u32 b, u32 c, u32 d, u32 op = GX_TEV_ADD, u32 scale = GX_CS_SCALE_1, u8 clamp = 0) {
  // A TEV stage computes d + (1 - c) x a + c x b, or d minus the blend with GX_TEV_SUB, and then
  // scales it. Without the clamp a result may leave 0 to 255, which the movie program needs for
  // its negative offsets.
  GXSetTevColorIn(s, a, b, c, d);
  GXSetTevColorOp(s, op, GX_TB_ZERO, scale, clamp, GX_TEVPREV);
}
void AlphaStage(u32 s, u32 a, u32 b, u32 c, u32 d, u32 op = GX_TEV_ADD, u8 clamp = 0) {
  GXSetTevAlphaIn(s, a, b, c, d);
  GXSetTevAlphaOp(s, op, GX_TB_ZERO, GX_CS_SCALE_1, clamp, GX_TEVPREV);
}

// The palette colour masks' konst selections on the four stages from `first`.
void KonstSelections(u32 first) {
  // The first two stages read the palette masks in K0 and K1; the other two read a constant 1.
  GXSetTevKColorSel(first, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(first, GX_TEV_KASEL_K0_A);
  GXSetTevKColorSel(first + 1, GX_TEV_KCSEL_K1);
  GXSetTevKAlphaSel(first + 1, GX_TEV_KASEL_K1_A);
  for (u32 s = first + 2; s < first + 4; ++s) {
    GXSetTevKColorSel(s, GX_TEV_KCSEL_1);
    GXSetTevKAlphaSel(s, GX_TEV_KASEL_1);
  }
}

// Loads a swap-table set when GX holds another one (the tables are shared by every unit), and
// points the unit's stages at its tables.
void SwapSet(u32 unit, u32 first, u32 set) {
  GLState::Texturing& t = __gl.texturing;
  // Every set's table 0 is the plain order, which is all the default set's stages use: it keeps
  // the palette tables that a palettised unit drawn with it needs.
  const bool served = set == kSwapDefault && t.swapSetLoaded == kSwapPalette;
  // swapSetLoaded mirrors what GX holds, so code that writes a swap table elsewhere must keep it
  // true or the next set may be skipped. If a palettised unit 0 is followed by an ordinary unit 1,
  // nothing is loaded.
  if (t.swapSetLoaded != set && !served) {
    t.swapSetLoaded = set;
    // Channel sources R, G, B, A of tables 0 to 3 (shadow: table 3 only).
    constexpr u32 R = GX_CH_RED, G = GX_CH_GREEN, B = GX_CH_BLUE, A = GX_CH_ALPHA;
    static const u8 kTables[4][4][4] = {
        {},
        {{R, G, B, A}, {R, A, A, A}, {B, B, B, A}, {R, G, B, A}},  // palette
        {{R, G, B, A}, {R, R, R, A}, {G, G, G, A}, {B, B, B, A}},  // default
        {{}, {}, {}, {R, R, R, R}},                                // shadow
    };
    // The shadow set starts at table 3 because its other rows are empty, and loading their zeros
    // would turn table 0 into red in every channel.
    for (u32 table = set == kSwapShadow ? 3 : 0; set != kSwapNone && table < 4; ++table) {
      const u8* c = kTables[set][table];
      GXSetTevSwapModeTable(table, c[0], c[1], c[2], c[3]);
    }
  }
  // Records the set the unit asked for, even when the tables in GX belong to another.
  t.stages[unit].swapSet = set;
  switch (set) {
    case kSwapPalette:
      GXSetTevSwapMode(first, GX_TEV_SWAP0, GX_TEV_SWAP1);
      GXSetTevSwapMode(first + 1, GX_TEV_SWAP0, GX_TEV_SWAP2);
      GXSetTevSwapMode(first + 2, GX_TEV_SWAP0, GX_TEV_SWAP0);
      GXSetTevSwapMode(first + 3, GX_TEV_SWAP0, GX_TEV_SWAP0);
      break;
    case kSwapShadow:
      // Stage numbers are fixed here because shadow projection runs on unit 0 only, whose program
      // starts at stage 0.
      for (u32 s = 0; s < 3; ++s) GXSetTevSwapMode(s, GX_TEV_SWAP0, GX_TEV_SWAP3);
      break;
    default:
      for (u32 s = first; s < first + 4; ++s) GXSetTevSwapMode(s, GX_TEV_SWAP0, GX_TEV_SWAP0);
      break;
  }
}

void SetCounts(u32 unit, int stages, int coords) {
  __gl.texturing.stages[unit].tevStages = (s8)stages;
  __gl.texturing.stages[unit].texCoords = (s8)coords;
}

// The movie's YUV to RGB conversion: Y on unit 0 (map 0), U on unit 1 (map 2), V on unit 2 (map 4).
void FlushYuv() {
  // U adds to blue and V to red in the colour channels, while green is worked out in alpha, where
  // both are subtracted. Y is then added to the two and the last stage puts green in its place.
  // With U and V at 128 the offsets nearly cancel: green gets 135 - 44 - 91 = 0, so the pixel is
  // the grey of Y.
  GXSetNumChans(0);
  GXSetTexCoordGen2(0, GX_MTX_2x4, GX_TG_TEX0, GX_IDENTITY, 0, GX_PTIDENTITY);
  GXSetTexCoordGen2(1, GX_MTX_2x4, GX_TG_TEX0, GX_IDENTITY, 0, GX_PTIDENTITY);
  // The offsets are negative, so they need the signed 10-bit form of the register.
  GXSetTevColorS10(GX_TEVREG0, GXColorS10{-90, 0, -114, 135});
  GXSetTevKColor(0, GXColor{0, 0, 226, 88});
  GXSetTevKColor(1, GXColor{179, 0, 0, 182});
  GXSetTevKColor(2, GXColor{255, 0, 255, 128});
  // Table 0 gets the plain order, which it also has in the palette and default sets, so
  // swapSetLoaded stays true.
  GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
  for (u32 s = 0; s < 4; ++s) GXSetTevSwapMode(s, GX_TEV_SWAP0, GX_TEV_SWAP0);

  GXSetTevOrder(0, 1, 2, GX_COLOR_NULL);
  GXSetTevKColorSel(0, GX_TEV_KCSEL_K0);
  GXSetTevKAlphaSel(0, GX_TEV_KASEL_K0_A);
  ColorStage(0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_C0);
  AlphaStage(0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_A0, GX_TEV_SUB);

  GXSetTevOrder(1, 1, 4, GX_COLOR_NULL);
  GXSetTevKColorSel(1, GX_TEV_KCSEL_K1);
  GXSetTevKAlphaSel(1, GX_TEV_KASEL_K1_A);
  // Doubled because a konst byte cannot exceed 1: V's factor for red is 179 / 255 = 0.70, which
  // becomes 1.40, and the offset -90 becomes -180. Alpha is not doubled, so green's constants are
  // at full size.
  ColorStage(1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV, GX_TEV_ADD, GX_CS_SCALE_2);
  AlphaStage(1, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_APREV, GX_TEV_SUB);

  GXSetTevOrder(2, 0, 0, GX_COLOR_NULL);
  ColorStage(2, GX_CC_TEXC, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV, GX_TEV_ADD, GX_CS_SCALE_1, 1);
  AlphaStage(2, GX_CA_TEXA, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV, GX_TEV_ADD, 1);

  GXSetTevOrder(3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
  GXSetTevKColorSel(3, GX_TEV_KCSEL_K2);
  // K2 is 255 in red and blue and 0 in green, so it picks the colour result for those two and the
  // alpha result for green.
  ColorStage(3, GX_CC_APREV, GX_CC_CPREV, GX_CC_KONST, GX_CC_ZERO, GX_TEV_ADD, GX_CS_SCALE_1, 1);
  AlphaStage(3, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_TEV_ADD, 1);
}

// Shadow projection on unit 0: the depth in the shadow map against the ramp, then the colour.
void FlushShadowProject() {
  GLState& gl = __gl;
  const GXColor c = {gl.vertex.color[0], gl.vertex.color[1], gl.vertex.color[2], gl.vertex.color[3]};
  // stageColor mirrors register 2, so that _glTexStageMgr_FlushBlendColor can send the same colour
  // again.
  gl.blend.stageColor = c;
  GXSetTevColor(GX_TEVREG2, c);
  GXSetNumChans(0);
  GXSetTevOrder(0, 0, 0, GX_COLOR_NULL);
  ColorStage(0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC, GX_TEV_ADD, GX_CS_SCALE_1, 1);
  AlphaStage(0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA, GX_TEV_ADD, 1);
  GXSetTevOrder(1, 1, 2, GX_COLOR_NULL);
  GXSetTevKAlphaSel(1, GX_TEV_KASEL_K1_A);
  // Compares map 0's value, kept by stage 0, with map 2's: 200 against 150 gives full colour,
  // while 100 or an equal 150 gives 0. The alpha comparison does the same with K1's alpha, 255 in
  // the palette masks. Stage 2 multiplies the result by the vertex colour, which leaves either
  // that colour or nothing.
  ColorStage(1, GX_CC_CPREV, GX_CC_TEXC, GX_CC_ONE, GX_CC_ZERO, GX_TEV_COMP_R8_GT, GX_CS_SCALE_1, 1);
  AlphaStage(1, GX_CA_APREV, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO, GX_TEV_COMP_A8_GT, 1);
  GXSetTevOrder(2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
  ColorStage(2, GX_CC_ZERO, GX_CC_C2, GX_CC_CPREV, GX_CC_ZERO, GX_TEV_ADD, GX_CS_SCALE_1, 1);
  AlphaStage(2, GX_CA_ZERO, GX_CA_A2, GX_CA_APREV, GX_CA_ZERO, GX_TEV_ADD, 1);
}

void FlushOrdinary(u32 unit, u32 s, u32 mode) {
  const u8 flags = __gl.texturing.stages[unit].flags;
  if (flags & (kStageShadowCapture | kStageShadowProject)) {
    // A higher unit with a shadow flag adds no stages of its own; its texture is still loaded by
    // _glTexStageMgr_Flush, and unit 0's projection reads map 2 from unit 1.
    if (unit != 0) {
      SetCounts(unit, 0, 0);
      return;
    }
    // Capture wins when both flags are set. It samples no texture, so it needs no swap tables.
    if (flags & kStageShadowCapture) {
      mode = TEV_SHADOW_CAPTURE;
    } else {
      mode = TEV_SHADOW_PROJECT;
      SwapSet(unit, s, kSwapShadow);
    }
  } else {
    SwapSet(unit, s, kSwapDefault);
  }
  // Each unit owns two maps, the second for a palettised texture's other lookup. This must match
  // the slot given in _glTexStageMgr_Flush.
  const u32 coord = unit, map = 2 * unit;
  switch (mode) {
    case TEV_MODULATE:
      GXSetTevOp(s, GX_TEV_MODULATE);
      GXSetTevOrder(s, coord, map, GX_CHAN_COLOR0A0);
      ColorStage(s, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
      AlphaStage(s, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
      break;
    case TEV_DECAL:
    case TEV_BLEND:
      // The preset is left as it is: on stages after the first, GXSetTevOp takes the previous
      // stage's result instead of the rasterised colour, so a layer on unit 1 goes over unit 0's.
      // The modes that set their own inputs do not.
      GXSetTevOp(s, mode);
      GXSetTevOrder(s, coord, map, GX_CHAN_COLOR0A0);
      break;
    case TEV_REPLACE:
      GXSetTevOp(s, GX_TEV_REPLACE);
      GXSetTevOrder(s, coord, map, GX_CHAN_COLOR0A0);
      ColorStage(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
      AlphaStage(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
      break;
    case TEV_PASSCLR:
      GXSetTevOp(s, GX_TEV_PASSCLR);
      GXSetTevOrder(s, coord, map, GX_CHAN_COLOR0A0);
      ColorStage(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
      AlphaStage(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
      break;
    case TEV_YUV:
      // The movie program on unit 0 samples the maps of units 1 and 2 itself, so those units only
      // supply their textures.
      if (unit != 0) {
        SetCounts(unit, 0, 0);
        return;
      }
      FlushYuv();
      SetCounts(unit, 4, 2);
      return;
    case TEV_SHADOW_CAPTURE:
      GXSetNumChans(1);
      GXSetTevOp(s, GX_TEV_PASSCLR);
      GXSetTevOrder(s, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_CHAN_COLOR0A0);
      SetCounts(unit, 1, 0);
      return;
    case TEV_SHADOW_PROJECT:
      FlushShadowProject();
      SetCounts(unit, 3, 2);
      return;
    default:
      break;
  }
  SetCounts(unit, 1, 1);
}

// Palettised textures with 32-bit palette entries: red and green from the first palette half's
// lookup, blue and alpha from the second's, put together by the konst masks.
void PaletteStagesAB(u32 unit, u32 s) {
  // A palette entry 10, 20, 30, 40 is stored as the pair (10, 20) in the first half and (30, 40)
  // in the second, and a lookup returns a pair as intensity and alpha. Swap table 1 turns the
  // first into red 10, green 20, and K0 masks out blue. Table 2 puts 30 into blue, K1 keeps only
  // that, and the sum is 10, 20, 30 with alpha 40 from the second lookup.
  const u32 coord = unit, map = 2 * unit;
  GXSetTevOrder(s, coord, map, GX_COLOR_NULL);
  ColorStage(s, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO);
  AlphaStage(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO);
  GXSetTevOrder(s + 1, coord, map + 1, GX_COLOR_NULL);
  ColorStage(s + 1, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_CPREV, GX_TEV_ADD, GX_CS_SCALE_1, 1);
  AlphaStage(s + 1, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_ZERO, GX_TEV_ADD, 1);
}

void FlushPalettised(u32 unit, u32 s, u32 mode) {
  if (mode >= 5) return;  // nothing programmed; the counts stay
  SwapSet(unit, s, kSwapPalette);
  KonstSelections(s);
  switch (mode) {
    case TEV_MODULATE:
      PaletteStagesAB(unit, s);
      // The joined texel is multiplied by the rasterised colour and then by register 2, which the
      // colour source functions fill; white there changes nothing.
      GXSetTevOrder(s + 2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_CHAN_COLOR0A0);
      ColorStage(s + 2, GX_CC_ZERO, GX_CC_CPREV, GX_CC_RASC, GX_CC_ZERO, GX_TEV_ADD, GX_CS_SCALE_1, 1);
      AlphaStage(s + 2, GX_CA_ZERO, GX_CA_APREV, GX_CA_RASA, GX_CA_ZERO, GX_TEV_ADD, 1);
      GXSetTevOrder(s + 3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
      ColorStage(s + 3, GX_CC_ZERO, GX_CC_CPREV, GX_CC_C2, GX_CC_ZERO, GX_TEV_ADD, GX_CS_SCALE_1, 1);
      AlphaStage(s + 3, GX_CA_ZERO, GX_CA_APREV, GX_CA_A2, GX_CA_ZERO, GX_TEV_ADD, 1);
      SetCounts(unit, 4, 1);
      break;
    case TEV_DECAL:
    case TEV_BLEND:
      SetCounts(unit, 0, 1);
      break;
    case TEV_REPLACE:
      PaletteStagesAB(unit, s);
      SetCounts(unit, 2, 1);
      break;
    case TEV_PASSCLR:
      GXSetTevOrder(s, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_CHAN_COLOR0A0);
      ColorStage(s, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
      AlphaStage(s, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
      SetCounts(unit, 1, 1);
      break;
    default:
      break;
  }
}

// Set before each call of _glTexStageMgr_FlushTevState, which is passed only the unit.
u32 sFirstStage;  // where the unit being flushed starts its program

}  // namespace

void TevMode_Flush(u32 unit, u32 first, u32 mode) {
  // The palette test must agree with TextureObject_t::Flush. Without a palette that loads the
  // plain default pattern into one map, and the palettised program would sample a second map that
  // was not loaded.
  const TextureObject_t* tex = __gl.texturing.stages[unit].texture;
  if (tex && tex->format == GX_TF_C8 && tex->palette && __gl.texturing.enabled)
    FlushPalettised(unit, first, mode);
  else
    FlushOrdinary(unit, first, mode);
}

void TextureStage_t::Init(u32 unit) {
  texture = _glTextureManager_GetTexObject_Default();
  combineMode = TEV_MODULATE;
  swapSet = kSwapNone;
  tevStages = 0;
  texCoords = 0;
  // Clears only these three flags; other bits survive a restart.
  flags &= (u8) ~(kStageTexturing | kStageShadowCapture | kStageShadowProject);
  // The matrix stack is made once and kept by later start-ups; marking it dirty has its matrix
  // sent again.
  if (!mtxStack) mtxStack = MatrixStack_New(0);
  mtxStack->dirty = 1;
  SetOrdinaryTexGen(unit);
  GXEnableTexOffsets(unit, 0, 0);
}

void _glTexturing_Init() {
  GLState::Texturing& t = __gl.texturing;
  t.enabled = 0;
  t.colorSource = 1;
  t.activeUnit = 0;
  t.swapSetLoaded = kSwapNone;
  // Has to run before the units are set up, because Init looks up the default texture by name.
  _glTextureManager_Init();
  GXSetNumChans(1);
  GXSetNumIndStages(0);
  _glTexturing_ColorMaskPalette_Init();
  glForceFixedAlphaEXT(1.0f);
  for (u32 unit = 0; unit < 3; ++unit) {
    t.stages[unit].Init(unit);
    // Texturing is off here, so each unit writes a pass-colour program over the same stage 0, and
    // the total set below is 1.
    sFirstStage = 0;
    _glTexStageMgr_FlushTevState(unit);
  }
  _glMatrix_UpdateTextureMatrix();
  t.tevStages = 1;
}

// ---- Switches -------------------------------------------------------------------------------

void _glTexturing_Enable() {
  // This switch is shared by the three units, while the flag belongs to the active one.
  // TevMode_Flush reads the switch to allow the palettised program; _glTexStageMgr_FlushTevState
  // reads the flag.
  __gl.texturing.enabled = 1;
  __gl.texturing.stages[__gl.texturing.activeUnit].flags |= kStageTexturing;
}

void _glTexturing_Disable() {
  __gl.texturing.enabled = 0;
  __gl.texturing.stages[__gl.texturing.activeUnit].flags &= (u8)~kStageTexturing;
}

u8 _glTexturing_IsEnabled() { return __gl.texturing.enabled; }

void _glTexGen_Enable() {
  __gl.mode |= kGLModeTexGen;
  // Only matrices 0 and 1 are reset; the shadow matrices, from index 2 on, keep their values.
  for (int i = 0; i < 2; ++i) {
    f32(*m)[4] = __gl.texturing.genMtx[i];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
  }
}

void _glTexGen_Disable() { __gl.mode &= ~kGLModeTexGen; }

void glTexGenfv(u32 coord, u32 name, const f32* plane) {
  if (name != 1 || coord > 3) return;
  MatrixStack* s = __gl.texturing.stages[__gl.texturing.activeUnit].mtxStack;
  // The plane replaces one row of the active unit's top matrix: coord 2 writes floats 8 to 11. The
  // dirty mark makes the change count.
  f32* row = s->Top() + 4 * coord;
  for (int i = 0; i < 4; ++i) row[i] = plane[i];
  s->dirty = 1;
}

void glTexEnvi(u32, u32, int mode) {
  GLState::Texturing& t = __gl.texturing;
  const u32 previous = t.stages[t.activeUnit].combineMode;
  if (previous == (u32)mode) return;
  // The YUV mode drives channels, generators and registers directly: everything is re-sent.
  if (previous == TEV_YUV) wiigl_HomeMenu_Reset();
  t.stages[t.activeUnit].combineMode = (u32)mode;
}

void glActiveTexture(u32 unit) {
  if (unit > 2) {
    OSReport("glActiveTexture: there is no texture unit %u\n", unit);
    return;
  }
  __gl.texturing.activeUnit = unit;
}

void glClientActiveTexture(u32) {}

// ---- Small flushes --------------------------------------------------------------------------

void _glTexturing_FlushColorVertex() { GXSetNumChans(1); }
void _glTexturing_IndirectStagesInit() { GXSetNumIndStages(0); }
void _glTexStageMgr_FlushBlendColor() { GXSetTevColor(GX_TEVREG2, __gl.blend.stageColor); }

void _glTexturing_ColorMaskPalette_Init() {
  __gl.texturing.paletteMask[0] = GXColor{255, 255, 0, 0};
  __gl.texturing.paletteMask[1] = GXColor{0, 0, 255, 255};
  _glTexStageMgr_FlushColorMask();
}

void _glTexStageMgr_FlushColorMask() {
  // Covers 12 stages, enough for three units of four. FlushPalettised selects again from the stage
  // where its unit really starts.
  for (u32 unit = 0; unit < 3; ++unit) KonstSelections(4 * unit);
  GXSetTevColor(GX_TEVREG0, GXColor{0, 0, 0, 0});
  GXSetTevColor(GX_TEVREG1, GXColor{0, 0, 0, 0});
  GXSetTevKColor(0, __gl.texturing.paletteMask[0]);
  GXSetTevKColor(1, __gl.texturing.paletteMask[1]);
}

// ---- Colour source --------------------------------------------------------------------------

void _glTexStageMgr_ApplyVertexColor(u32) {
  // White lets the vertex colours through unchanged where a program multiplies by register 2; only
  // the forced alpha has an effect.
  const GXColor c = {255, 255, 255, __gl.alphaTest.forcedAlphaByte};
  __gl.blend.stageColor = c;
  GXSetTevColor(GX_TEVREG2, c);
  __gl.texturing.colorSource = 0;
}

void _glTexStageMgr_ApplyCurrentColor(u32) {
  const u8* v = __gl.vertex.color;
  const GXColor c = {v[0], v[1], v[2], v[3]};
  __gl.blend.stageColor = c;
  GXSetTevColor(GX_TEVREG2, c);
  __gl.texturing.colorSource = 1;
}

// ---- Per-draw flush -------------------------------------------------------------------------

void _glTexStageMgr_FlushTevState(u32 unit) {
  GLState::Texturing& t = __gl.texturing;
  TextureStage_t& st = t.stages[unit];
  const u32 first = sFirstStage;
  if (st.flags & kStageTexturing) {
    if ((__gl.mode & kGLModeTexGen) && (st.flags & (kStageShadowCapture | kStageShadowProject))) {
      if (unit == 0) {
        // A position passes through B, then A, then C for the first coordinate or D for the
        // second. The shared product A x B must be ready before the other two, and both are
        // generated from the vertex position, not from its texture coordinate.
        PSMTXConcat(t.genMtx[kGenShadowA], t.genMtx[kGenShadowB], t.genMtx[kGenT]);
        PSMTXConcat(t.genMtx[kGenShadowC], t.genMtx[kGenT], t.genMtx[kGenProj0]);
        PSMTXConcat(t.genMtx[kGenShadowD], t.genMtx[kGenT], t.genMtx[kGenProj1]);
        GXLoadTexMtxImm(t.genMtx[kGenProj0], kShadowTexMtx0, GX_MTX_3x4);
        GXLoadTexMtxImm(t.genMtx[kGenProj1], kShadowTexMtx1, GX_MTX_3x4);
        GXSetTexCoordGen2(0, GX_MTX_3x4, GX_TG_POS, kShadowTexMtx0, 0, GX_PTIDENTITY);
        GXSetTexCoordGen2(1, GX_MTX_3x4, GX_TG_POS, kShadowTexMtx1, 0, GX_PTIDENTITY);
      }
    } else if (!(__gl.mode & kGLModeTexGen) && st.texCoords != 0) {
      SetOrdinaryTexGen(unit);
    }
    TevMode_Flush(unit, first, st.combineMode);
  } else {
    // The colour alone is drawn, so no coordinate is generated.
    if (unit == 0) GXSetNumTexGens(0);
    TevMode_Flush(unit, first, TEV_PASSCLR);
  }
}

void _glTexStageMgr_Flush() {
  GLState::Texturing& t = __gl.texturing;
  t.tevStages = t.texCoords = 0;
  for (u32 unit = 0; unit < 3; ++unit) {
    TextureStage_t& st = t.stages[unit];
    // Units are taken in a row: the first one above 0 without texturing ends the walk, so unit 2
    // counts only while unit 1 is on. Unit 0 runs even untextured, because it then passes the
    // vertex colour.
    if (unit > 0 && !(st.flags & kStageTexturing)) break;
    if (st.texture) {
      // Set on each draw, because one object may serve several units; unit 2 loads into map 4, and
      // 5 when palettised.
      st.texture->slot = 2 * unit;
      st.texture->Flush();
    }
    // Must be set before the unit's program is written. After a palettised modulate on unit 0 with
    // 4 stages, an ordinary unit 1 starts at stage 4, and the totals become 5 stages and 2
    // coordinates.
    sFirstStage = t.tevStages;
    _glTexStageMgr_FlushTevState(unit);
    t.tevStages += (u32)st.tevStages;
    t.texCoords += (u32)st.texCoords;
  }
  // Sent last, when the sums are known; this also overrides the zero generators set for an
  // untextured unit 0.
  GXSetNumTevStages((u8)t.tevStages);
  GXSetNumTexGens((u8)t.texCoords);
}
