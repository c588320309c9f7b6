// Depth offset (capability 9): pulls drawing toward the camera by a fixed depth.
#include "render/gl.h"

void glPolygonOffset(f32 factor, f32) {
  const f32 offset = 0.0002f * factor;
  GLState::CameraOffset& c = __gl.cameraOffset;
  if (c.offset == offset) return;
  c.offset = offset;
  if (c.enabled) GXSetZScaleOffset(1.0f, offset);
}

void _glCameraOffset_Set(bool on) {
  GLState::CameraOffset& c = __gl.cameraOffset;
  if (c.enabled == on) return;
  c.enabled = on;
  GXSetZScaleOffset(1.0f, on ? c.offset : 0.0f);
}

u8 _glCameraOffset_IsEnabled() { return __gl.cameraOffset.enabled; }
