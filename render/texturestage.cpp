// Placeholder of the texture units: start-up, the switches and the small flushes that the
// state re-send uses. Texture objects, the per-draw flush and the combiner programs come later.
#include "render/texturestage.h"

#include "render/gl.h"

void TextureStage_t::Init(u32 unit) {
  texture = nullptr;  // the default texture object, once texture objects exist
  combineMode = TEV_MODULATE;
  swapSet = 0;
  tevStages = 0;
  texCoords = 0;
  flags &= (u8) ~(kStageTexturing | kStageShadowCapture | kStageShadowProject);
  if (!mtxStack) mtxStack = MatrixStack_New(0);
  mtxStack->dirty = 1;
  GXSetTexCoordGen2(unit, GX_MTX_3x4, GX_TG_TEX0 + unit, GX_TEXMTX0 + unit, 0, GX_PTIDENTITY);
  GXEnableTexOffsets(unit, 0, 0);
}

void _glTexturing_Init() {
  GLState::Texturing& t = __gl.texturing;
  t.enabled = 0;
  t.colorSource = 1;
  t.activeUnit = 0;
  GXSetNumChans(1);
  GXSetNumIndStages(0);
  _glTexturing_ColorMaskPalette_Init();
  glForceFixedAlphaEXT(1.0f);
  for (u32 unit = 0; unit < 3; ++unit) t.stages[unit].Init(unit);
  _glMatrix_UpdateTextureMatrix();
  t.tevStages = 1;
}

void _glTexturing_Enable() {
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
  for (int i = 0; i < 2; ++i) {
    f32(*m)[4] = __gl.texturing.genMtx[i];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
  }
}

void _glTexGen_Disable() { __gl.mode &= ~kGLModeTexGen; }

void _glTexturing_FlushColorVertex() { GXSetNumChans(1); }
void _glTexturing_IndirectStagesInit() { GXSetNumIndStages(0); }
void _glTexStageMgr_FlushBlendColor() { GXSetTevColor(GX_TEVREG2, __gl.blend.stageColor); }

void _glTexturing_ColorMaskPalette_Init() {
  __gl.texturing.paletteMask[0] = GXColor{255, 255, 0, 0};
  __gl.texturing.paletteMask[1] = GXColor{0, 0, 255, 255};
  _glTexStageMgr_FlushColorMask();
}

// Placeholder: the registers and konst colours only; the konst selections come with the
// combiner programs.
void _glTexStageMgr_FlushColorMask() {
  GXSetTevColor(GX_TEVREG0, GXColor{0, 0, 0, 0});
  GXSetTevColor(GX_TEVREG1, GXColor{0, 0, 0, 0});
  GXSetTevKColor(0, __gl.texturing.paletteMask[0]);
  GXSetTevKColor(1, __gl.texturing.paletteMask[1]);
}

// Placeholder: the combine mode of the active unit; leaving mode 16 re-sends the whole state.
void glTexEnvi(u32, u32, s32 mode) {
  TextureStage_t& stage = __gl.texturing.stages[__gl.texturing.activeUnit];
  if (stage.combineMode == (u32)mode) return;
  if (stage.combineMode == TEV_YUV) wiigl_HomeMenu_Reset();
  stage.combineMode = (u32)mode;
}
