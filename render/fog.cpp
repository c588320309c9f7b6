// Fog: one cached record written to GX as a whole, with the fog type 0 while fog is off.
#include "render/gl.h"

namespace {

void FlushFog() {
  const GLState::Fog& f = __gl.fog;
  GXSetFog((__gl.mode & kGLModeFog) ? f.type : 0, f.start, f.end, f.nearZ, f.farZ, f.color);
}

// A change reaches GX at once while fog is on, and with the next glEnable(kGLFog) otherwise.
void Changed() {
  if (__gl.mode & kGLModeFog) FlushFog();
}

}  // namespace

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

void glFogi(u32 name, u32 value) {
  if (name != 20) return;
  const u32 type = value == 1 ? 2 : value;  // 1: linear
  if (__gl.fog.type == type) return;
  __gl.fog.type = type;
  Changed();
}

void glFogf(u32 name, f32 value) {
  f32* field = name == 18 ? &__gl.fog.start : name == 19 ? &__gl.fog.end : nullptr;
  if (!field || *field == value) return;
  *field = value;
  Changed();
}

void glFogfv(u32 name, const f32* v) {
  if (name == 21 && _gl_StoreColor(&__gl.fog.color, v)) Changed();
}
