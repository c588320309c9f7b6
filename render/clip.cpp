// Clipping against the view volume.
#include "render/gl.h"

void _glClip_Init() {
  __gl.clipMode = 0;  // clipping on
  GXSetClipMode(0);
}
