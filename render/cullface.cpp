// Face culling. While a shadow capture is active culling stays as the capture set it.
#include "render/gl.h"

void _glCullFace_Init() {
  __gl.cullFace.enabled = 0;
  __gl.cullFace.mode = GX_CULL_FRONT;
  GXSetCullMode(GX_CULL_NONE);
}

void _glCullFace_Enable() {
  if (__gl.mode & kGLModeShadowCapture) return;
  if (__gl.cullFace.enabled) return;
  __gl.cullFace.enabled = 1;
  GXSetCullMode(__gl.cullFace.mode);
}

void _glCullFace_Disable() {
  if (__gl.mode & kGLModeShadowCapture) return;
  if (!__gl.cullFace.enabled) return;
  __gl.cullFace.enabled = 0;
  GXSetCullMode(GX_CULL_NONE);
}

u8 _glCullFace_IsEnabled() { return __gl.cullFace.enabled; }

void glCullFace(u32 mode) {
  if (__gl.cullFace.mode == mode) return;
  __gl.cullFace.mode = mode;
  GXSetCullMode(__gl.cullFace.enabled ? mode : GX_CULL_NONE);
}
