// Scissor test. While it is off the GX scissor follows the viewport.
#include "render/gl.h"

// The GX scissor to the viewport GX has now.
static void ScissorToViewport() {
  f32 v[6];
  GXGetViewportv(v);
  u32 r[4];
  for (int i = 0; i < 4; ++i) r[i] = v[i] > 0.0f ? (u32)v[i] : 0;  // a viewport off the left or top edge starts at 0
  GXSetScissor(r[0], r[1], r[2], r[3]);
}

static void ScissorToCache() {
  const GLState::Rect& r = __gl.scissor.rect;
  GXSetScissor(r.x, r.y, r.w, r.h);
}

void _glScissor_Init() {
  __gl.scissor.enabled = 0;
  __gl.scissor.rect = GLState::Rect{0, 0, 640, 480};
  ScissorToViewport();
}

void _glScissor_Update(u8 on) {
  on = on != 0;
  if (__gl.scissor.enabled == on) return;
  __gl.scissor.enabled = on;
  if (on)
    ScissorToCache();
  else
    ScissorToViewport();
}

u8 _glScissor_IsEnabled() { return __gl.scissor.enabled; }

void glScissor(int x, int y, u32 w, u32 h) {
  const GLState::Rect r = {(u32)x, (u32)(_gl_EfbHeight() - (y + (int)h)), w, h};
  GLState::Rect& c = __gl.scissor.rect;
  if (c.x == r.x && c.y == r.y && c.w == r.w && c.h == r.h) return;
  c = r;
  if (__gl.scissor.enabled)
    ScissorToCache();
  else
    ScissorToViewport();
}
