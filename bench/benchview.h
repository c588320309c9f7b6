// What the drawing benchmarks share: milliseconds between two clock readings, the median of
// the frames' times (bench/goal.h's), and a 640 x 480 view from an eye toward a point (60 degrees high, near
// 1, far 1000) set as the camera globals, the screen frustum and the GL layer's matrices.
#pragma once
#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/goal.h"
#include "core/qornfrustum.h"
#include "render/camera.h"
#include "render/gl.h"
#include "render/varnis.h"

namespace benchview {

inline double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

using bench::Median;

inline void SetCamera(V_t eye, V_t look) {
  Cam cam;
  Cam_Init(&cam, look.x, look.y, look.z);
  cam.kind = kCamLookAtFixed;
  cam.eye = eye;
  cam.look = look;
  cam.nearZ = 1.0f;
  cam.farZ = 1000.0f;
  cam.fovY = 60.0f;
  cam.aspect = 640.0f / 480.0f;
  Cam_Mtx(&cam, &Varnis_WorldToCamMtx, &Varnis_CamToWorldMtx);
  Cam_Perspective(&cam, &Varnis_PerspMtx);
  Frustum_Init(&Varnis_ScreenFrustum, &Varnis_CamToWorldMtx, 1000.0f, 770.0f, 577.0f);
  glViewport(0, 0, 640, 480);
  glMatrixMode(kGLProjection);
  glLoadMatrixf(Varnis_PerspMtx.m);
  glMatrixMode(kGLModelView);
  glLoadMatrixf(Varnis_WorldToCamMtx.m);
}

}  // namespace benchview
