// Fog: the switch and its write. The fog setters come with lighting and materials.
#include "render/gl.h"

static void FlushFog() {
  const GLState::Fog& f = __gl.fog;
  GXSetFog((__gl.mode & kGLModeFog) ? f.type : 0, f.start, f.end, f.nearZ, f.farZ, f.color);
}

void _glFog_Init() {
  GLState::Fog& f = __gl.fog;
  f.color = GXColor{255, 255, 255, 255};
  f.type = 4;
  f.start = 1.0f;
  f.end = 300.0f;
  f.nearZ = 1.0f;
  f.farZ = 1.0f;
  __gl.mode &= ~kGLModeFog;
  FlushFog();
}

void _glFog_Enable() {
  if (__gl.mode & kGLModeFog) return;
  __gl.mode |= kGLModeFog;
  FlushFog();
}

void _glFog_Disable() {
  if (!(__gl.mode & kGLModeFog)) return;
  __gl.mode &= ~kGLModeFog;
  FlushFog();
}

u8 _glFog_IsEnabled() { return (__gl.mode & kGLModeFog) != 0; }
