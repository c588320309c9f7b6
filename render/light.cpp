// Lighting switch, light mask and the channel controls. Light colours and positions come with
// lighting and materials.
#include "render/gl.h"

void _glLighting_FlushChannels() {
  const GLState::Lighting& l = __gl.lighting;
  if (l.enabled)
    GXSetChanCtrl(GX_CHAN_COLOR0, 1, GX_SRC_REG, GX_SRC_REG, l.mask, 2, 2);
  else
    GXSetChanCtrl(GX_CHAN_COLOR0, 0, GX_SRC_VTX, GX_SRC_VTX, 0, 0, 2);
  GXSetChanCtrl(GX_CHAN_ALPHA0, 0, GX_SRC_VTX, GX_SRC_VTX, 0, 0, 2);
}

void _glLighting_Init() {
  GLState::Lighting& l = __gl.lighting;
  l.enabled = 0;
  l.mask = 0;
  _glLighting_FlushChannels();
  GXSetChanAmbColor(GX_CHAN_COLOR0A0, l.ambient);
}

void _glLighting_Enable() {
  if (__gl.lighting.enabled) return;
  __gl.lighting.enabled = 1;
  _glLighting_FlushChannels();
}

void _glLighting_Disable() {
  if (!__gl.lighting.enabled) return;
  __gl.lighting.enabled = 0;
  _glLighting_FlushChannels();
}

u8 _glLighting_IsEnabled() { return __gl.lighting.enabled; }

void _glLight_Add(u32 n) {
  if (n >= 32) return;
  __gl.lighting.mask |= 1u << n;
  _glLighting_FlushChannels();
}

void _glLight_Remove(u32 n) {
  if (n >= 32 || __gl.lighting.mask == 0) return;
  __gl.lighting.mask &= ~(1u << n);
  _glLighting_FlushChannels();
}

// Placeholder: stores the ambient colour, whatever the name.
void glLightModelfv(u32, const f32* v) {
  if (_gl_StoreColor(&__gl.lighting.ambient, v)) GXSetChanAmbColor(GX_CHAN_COLOR0A0, __gl.lighting.ambient);
}

void glLightModeli(u32, s32) {}
