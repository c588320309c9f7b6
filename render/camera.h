// The camera record.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

struct Cam {
  u32 kind;  // 0 orbit
  V_t look;  // the point looked at
  V_t eye;
  f32 distance;      // of the eye from the look point
  f32 rotY;          // radians, about Y from +Z toward +X
  f32 fromVertical;  // radians, from +Y
  f32 nearClip, farClip;
  f32 fovY;  // degrees
};

void Cam_Init(Cam* cam, f32 x, f32 y, f32 z);
