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

// Placeholder setters: store the value and write the fog while it is on.
void glFogi(u32 name, u32 value) {
  if (name != 20) return;
  const u32 type = value == 1 ? 2 : value;
  if (type == __gl.fog.type) return;
  __gl.fog.type = type;
  if (__gl.mode & kGLModeFog) FlushFog();
}

void glFogf(u32 name, f32 value) {
  f32* field = name == 18 ? &__gl.fog.start : name == 19 ? &__gl.fog.end : nullptr;
  if (!field || *field == value) return;
  *field = value;
  if (__gl.mode & kGLModeFog) FlushFog();
}

void glFogfv(u32 name, const f32* v) {
  if (name != 21) return;
  if (!_gl_StoreColor(&__gl.fog.color, v)) return;
  if (__gl.mode & kGLModeFog) FlushFog();
}
