// View frustums and culling. Planes are in the distance form (n . p = d) with
// normals pointing out of the volume.
//
// Return codes: the frustum tests give 0 outside, 1 inside, 2 intersecting;
// OBB_x_Plane gives 0 straddling, 1 inside, 2 outside.
#pragma once
#include "core/qornisect.h"

struct FrustumPlane {
  Plane plane;
  V_t corner;  // a point of the plane (kept for debugging; no test reads it)
};
static_assert(sizeof(FrustumPlane) == 28);

// Four side planes through the eye (0 to 3) and the far plane (4); no near plane.
struct Frustum {
  FrustumPlane planes[5];
};

struct Frustum6 {
  FrustumPlane planes[6];
};

// camera: rows 0 to 2 the camera's x, y and z axes, row 3 its eye point; it
// looks along -z. The far rectangle lies depth along the view axis with the
// given half width and half height.
void Frustum_Init(Frustum* f, const Mtx_t* camera, float depth, float halfWidth, float halfHeight);

// Crossing the last plane (the far plane of a Frustum) does not count as intersecting.
int Frustum_x_Sphere(const Frustum* f, const Sphere* s);
int Frustum6_x_Sphere(const Frustum6* f, const Sphere* s);
int Frustum_x_OBB(const Frustum* f, const OBB* box);
int Frustum6_x_OBB(const Frustum6* f, const OBB* box);

// 0 when the box straddles the plane (|s| <= r), 1 when inside, 2 when outside.
int OBB_x_Plane(const OBB* box, const Plane* plane);
