// The camera globals of a camera at `eye` whose axes are the world's (it looks along -z), with
// a screen frustum of the given half size at depth 1000.
#pragma once
#include <cstring>

#include "core/qornfrustum.h"
#include "render/varnis.h"

inline void SetAxisCamera(V_t eye, f32 halfWidth = 800.0f, f32 halfHeight = 600.0f) {
  Mtx_t& c = Varnis_CamToWorldMtx;
  std::memset(&c, 0, sizeof c);
  c.m[0] = c.m[5] = c.m[10] = c.m[15] = 1.0f;
  c.m[12] = eye.x;
  c.m[13] = eye.y;
  c.m[14] = eye.z;
  Varnis_WorldToCamMtx = c;
  Varnis_WorldToCamMtx.m[12] = -eye.x;
  Varnis_WorldToCamMtx.m[13] = -eye.y;
  Varnis_WorldToCamMtx.m[14] = -eye.z;
  Frustum_Init(&Varnis_ScreenFrustum, &c, 1000.0f, halfWidth, halfHeight);
}
