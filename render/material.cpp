// Material colour and the colour-material flag.
#include "render/gl.h"

void _glMaterial_Init() {
  __gl.material.color = GXColor{255, 255, 255, 255};
  __gl.material.colorMaterial = 0;
  GXSetChanMatColor(GX_CHAN_COLOR0A0, __gl.material.color);
}

void _glColorMaterial_Enable() { __gl.material.colorMaterial = 1; }
void _glColorMaterial_Disable() { __gl.material.colorMaterial = 0; }
u8 _glColorMaterial_IsEnabled() { return __gl.material.colorMaterial; }

GXColor _gl_FloatColor(const f32* v) {
  return GXColor{_gl_FloatToByte(v[0] * 255.0f), _gl_FloatToByte(v[1] * 255.0f), _gl_FloatToByte(v[2] * 255.0f),
                 _gl_FloatToByte(v[3] * 255.0f)};
}

bool _gl_SetColor(GXColor* cached, const f32* v) {
  const GXColor c = _gl_FloatColor(v);
  if (cached->r == c.r && cached->g == c.g && cached->b == c.b && cached->a == c.a) return false;
  *cached = c;
  return true;
}

void glMaterialfv(u32 face, u32 name, const f32* v) {
  if (face != 1 || name != 1) return;
  if (_gl_SetColor(&__gl.material.color, v)) GXSetChanMatColor(GX_CHAN_COLOR0A0, __gl.material.color);
}

void glGetMaterialfv(u32 face, u32 name, f32* out) {
  if (name == 258 && face >= 1 && face <= 3) *out = 0.0f;
}

void glMaterialf(u32, u32, f32) {}
void glColorMaterial(u32, u32) {}
