// Lighting: the switch, the light mask and the channel controls, eight far-away lights and the
// light-model ambient colour.
#include "render/gl.h"

namespace {

// Every light is directional: it stands this far along its direction.
constexpr f32 kLightDistance = 100000.0f;

// The light's position from a direction through the normal matrix of the uploaded modelview.
void PlaceLight(u32 n, const f32* v) {
  _glMatrix_UpdateModelViewMtx();
  _glMatrix_UpdateModelViewInv();
  const f32(*m)[4] = __gl.texturing.normalMtx;
  f32 p[3];
  for (int r = 0; r < 3; ++r) p[r] = (m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2]) * kLightDistance;
  GXLightObj* light = &__gl.lighting.lights[n];
  GXInitLightPos(light, p[0], p[1], p[2]);
  GXLoadLightObjImm(light, 1u << n);
}

}  // namespace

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
  static const f32 kZero[3] = {0, 0, 0};
  for (u32 n = 0; n < 8; ++n) {
    PlaceLight(n, kZero);
    GXInitLightColor(&l.lights[n], GXColor{0, 0, 0, 255});
    GXLoadLightObjImm(&l.lights[n], 1u << n);
  }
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

void glLightfv(u32 n, u32 name, const f32* v) {
  if (n >= 8) return;  // eight light objects
  if (name == 1) {
    GXLightObj* light = &__gl.lighting.lights[n];
    GXColor c = light->color;
    _gl_StoreColor(&c, v);
    GXInitLightColor(light, c);
    GXLoadLightObjImm(light, 1u << n);
  } else if (name == 3) {
    PlaceLight(n, v);
  }
}

void glLightModelfv(u32, const f32* v) {
  if (_gl_StoreColor(&__gl.lighting.ambient, v)) GXSetChanAmbColor(GX_CHAN_COLOR0A0, __gl.lighting.ambient);
}

void glLightModeli(u32, s32) {}
