// Viewport, cached top-down like the scissor rectangle.
#include "render/gl.h"

// Skips the hardware call when the rectangle is unchanged. While the scissor test is off, the
// scissor follows the viewport.
static void SetViewport(const GLState::Rect& r) {
  GLState::Rect& c = __gl.viewport;
  if (c.x == r.x && c.y == r.y && c.w == r.w && c.h == r.h) return;
  c = r;
  // Going through int keeps negative origins: -8, held unsigned, would otherwise become about 4.29
  // billion.
  GXSetViewport((f32)(int)r.x, (f32)(int)r.y, (f32)r.w, (f32)r.h, 0.0f, 1.0f);
  if (!__gl.scissor.enabled) GXSetScissor(r.x, r.y, r.w, r.h);
}

void _glViewport_Init() {
  const GXRenderModeObj* rm = __gl.frameBuffer.renderMode;
  SetViewport(GLState::Rect{0, 0, rm->fbWidth, rm->efbHeight});
}

void glViewport(int x, int y, u32 w, u32 h) {
  // Flips from bottom-up: at height 480, y = 0 and h = 240 give top 240.
  SetViewport(GLState::Rect{(u32)x, (u32)(_gl_EfbHeight() - (y + (int)h)), w, h});
}

void glViewport4i_Get(int* out) {
  const GLState::Rect& v = __gl.viewport;
  out[0] = (int)v.x;
  out[1] = _gl_EfbHeight() - ((int)v.y + (int)v.h);
  out[2] = (int)v.w;
  out[3] = (int)v.h;
}

void glViewport4f_Get(f32* out) {
  int v[4];
  glViewport4i_Get(v);
  for (int i = 0; i < 4; ++i) out[i] = (f32)v[i];
}
