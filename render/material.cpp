// Material colour and the colour-material flag.
#include "render/gl.h"

// Keeps one material colour and a colour-material flag in the shared GL state, and passes the
// colour to GX at start-up and whenever _gl_StoreColor reports true. Only face 1 with name 1 sets
// the colour; other pairs are ignored.
void _glMaterial_Init() {
  __gl.material.color = GXColor{255, 255, 255, 255};
  __gl.material.colorMaterial = 0;
  GXSetChanMatColor(GX_CHAN_COLOR0A0, __gl.material.color);
}

void _glColorMaterial_Enable() { __gl.material.colorMaterial = 1; }
void _glColorMaterial_Disable() { __gl.material.colorMaterial = 0; }
u8 _glColorMaterial_IsEnabled() { return __gl.material.colorMaterial; }

void glMaterialfv(u32 face, u32 name, const f32* v) {
  if (face != 1 || name != 1) return;
  if (_gl_StoreColor(&__gl.material.color, v)) GXSetChanMatColor(GX_CHAN_COLOR0A0, __gl.material.color);
}

void glGetMaterialfv(u32 face, u32 name, f32* out) {
  if (name == 258 && face >= 1 && face <= 3) *out = 0.0f;
}

void glMaterialf(u32, u32, f32) {}
void glColorMaterial(u32, u32) {}
