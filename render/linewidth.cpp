// Line width in sixths of a pixel.
#include "render/gl.h"

void _glLineWidth_Init() {
  __gl.lineWidth = 6;
  GXSetLineWidth(6, 5);
}

void glLineWidth(f32 w) {
  if (!(w >= 1.0f)) w = 1.0f;
  if (w > 42.5f) w = 42.5f;
  const u8 sixths = (u8)(w * 6.0f);
  if (__gl.lineWidth == sixths) return;
  __gl.lineWidth = sixths;
  GXSetLineWidth(sixths, 5);  // 5: texture offsets for lines and points
}
