// Clear colour, colour mask and the clear of the embedded frame buffer.
#include "render/gl.h"

void _glClearColor_Init() {
  __gl.clearColor = GXColor{0, 0, 0, 0};
  GXSetCopyClear(__gl.clearColor, 0xFFFFFF);
  __gl.colorUpdate = 1;
  __gl.alphaUpdate = 1;
  GXSetColorUpdate(1);
  GXSetAlphaUpdate(1);
}

void glClearColor(f32 r, f32 g, f32 b, f32 a) {
  const GXColor c = {_gl_FloatToByte(r * 255.0f), _gl_FloatToByte(g * 255.0f), _gl_FloatToByte(b * 255.0f),
                     _gl_FloatToByte(a * 255.0f)};
  GXColor& cached = __gl.clearColor;
  if (c.r == cached.r && c.g == cached.g && c.b == cached.b && c.a == cached.a) return;
  cached = c;
  GXSetCopyClear(c, 0xFFFFFF);
}

// Green and blue are not used: red switches colour writes, alpha alpha writes.
void glColorMask(u8 r, u8, u8, u8 a) {
  __gl.colorUpdate = r;
  __gl.alphaUpdate = a;
  GXSetColorUpdate(r);
  GXSetAlphaUpdate(a);
}

// Whatever the mask, colour and depth are cleared: a copy of zero size with clear on.
void glClear(u32) {
  const GXRenderModeObj* rm = __gl.frameBuffer.renderMode;
  GXSetCopyFilter(0, nullptr, 0, nullptr);
  GXSetTexCopySrc(0, 0, rm->fbWidth, rm->efbHeight);
  GXSetTexCopyDst(0, 0, GX_TF_RGBA8, 0);
  GXCopyTex(__gl.effect.copyBuffer[0], 1);
  GXSetCopyFilter(rm->aa, rm->samplePattern, 1, rm->vfilter);
}
