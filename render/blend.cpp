// Blending and the logic operation.
#include "render/gl.h"

// Blending wins over the logic operation: with both enabled, the logic operation stays cached and
// takes effect once blending is switched off. With neither, the source colour is written
// unchanged.
void _glBlend_Flush() {
  const GLState::Blend& b = __gl.blend;
  if (b.enabled)
    GXSetBlendMode(b.mode, b.src, b.dst, 5);
  else if (b.logicOpEnabled)
    GXSetBlendMode(GX_BM_LOGIC, b.src, b.dst, b.logicOp);
  else
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, 5);
}

// Fills the whole cache before the flush, which reads it: ordinary source-alpha blending is
// prepared but left off.
void _glBlend_Init() {
  GLState::Blend& b = __gl.blend;
  b.enabled = 0;
  b.mode = GX_BM_BLEND;
  b.src = GX_BL_SRCALPHA;
  b.dst = GX_BL_INVSRCALPHA;
  b.stageColor = GXColor{255, 255, 255, 255};
  b.logicOp = 5;  // no-op
  b.logicOpEnabled = 0;
  _glBlend_Flush();
}

void _glBlend_Set(bool on) {
  if (__gl.blend.enabled == on) return;
  __gl.blend.enabled = on;
  _glBlend_Flush();
}

u8 _glBlend_IsEnabled() { return __gl.blend.enabled; }

void _glLogicOp_Set(bool on) {
  if (__gl.blend.logicOpEnabled == on) return;
  __gl.blend.logicOpEnabled = on;
  _glBlend_Flush();
}

u8 _glLogicOp_IsEnabled() { return __gl.blend.logicOpEnabled; }

// The factors are cached even while blending is off, and the next flush after enabling sends them.
// Only active blending needs the hardware call at once.
void glBlendFunc(u32 src, u32 dst) {
  GLState::Blend& b = __gl.blend;
  if (b.src == src && b.dst == dst) return;
  b.src = src;
  b.dst = dst;
  if (b.enabled) GXSetBlendMode(b.mode, src, dst, 5);
}

// The colour is not used: the current vertex colour becomes white with the given alpha.
void glBlendColorEXT(f32, f32, f32, f32 a) {
  u8* c = __gl.vertex.color;
  c[0] = c[1] = c[2] = 0xFF;
  c[3] = _gl_FloatToByte(a * 255.0f);
}
