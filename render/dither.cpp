// Dither: a flag only; GX is not told at start-up.
#include "render/gl.h"

void _glDither_Set(u8 on) {
  on = on != 0;
  if (__gl.ditherEnabled == on) return;
  __gl.ditherEnabled = on;
  GXSetDither(on);
}

u8 _glDither_IsEnabled() { return __gl.ditherEnabled; }
