// Frustum building and culling.
#include "core/qornfrustum.h"

#include <cmath>

using namespace Corvanth::Math;

namespace {

// The normal is u x v, so the order of the two edges decides which side is outside; swapping them
// would turn the plane round. Any point of the plane serves as onPlane.
void SetPlane(FrustumPlane* out, const V_t& u, const V_t& v, const V_t& onPlane, const V_t& corner) {
  V_t n = Cross(u, v);
  V_Norm(&n);
  out->plane.normal = n;
  out->plane.d = Dot(n, onPlane);
  out->corner = corner;
}

// flags: 1 some plane has the volume inside it, 2 some plane (other than the last) is crossed.
int SphereWalk(const FrustumPlane* planes, int n, const Sphere* s) {
  int flags = 0;
  const float r = s->radius;
  for (int i = 0; i < n; ++i) {
    const float d = Dot(planes[i].plane.normal, s->centre) - planes[i].plane.d;
    // One plane with the sphere wholly beyond it settles the answer, whatever the earlier planes
    // gave.
    if (d > r) return 0;
    if (d <= -r) {
      flags |= 1;
    } else if (i < n - 1) {
      flags |= 2;
    }
  }
  // Flags 0 and 1 both give inside: with radius 2, distances of -5 to the side planes and 1 to the
  // last plane still return 1.
  return flags < 2 ? 1 : 2;
}

int BoxWalk(const FrustumPlane* planes, int n, const OBB* box) {
  int flags = 0;
  for (int i = 0; i < n; ++i) {
    const int side = OBB_x_Plane(box, &planes[i].plane);
    if (side == 2) return 0;
    if (side == 1) {
      flags |= 1;
    } else if (i < n - 1) {
      flags |= 2;
    }
  }
  return flags < 2 ? 1 : 2;
}

}  // namespace

void Frustum_Init(Frustum* f, const Mtx_t* camera, float depth, float halfWidth, float halfHeight) {
  const float* m = camera->m;
  const V_t e = Vec(m[12], m[13], m[14]);
  const V_t F = Scale(Vec(m[8], m[9], m[10]), depth);
  const V_t X = Scale(Vec(m[0], m[1], m[2]), halfWidth);
  const V_t Y = Scale(Vec(m[4], m[5], m[6]), halfHeight);
  const V_t eF = Sub(e, F);
  const V_t A = Sub(Sub(eF, X), Y);
  const V_t B = Sub(Add(eF, X), Y);
  const V_t C = Add(Add(eF, X), Y);
  const V_t D = Add(Sub(eF, X), Y);
  const V_t eA = Sub(A, e), eB = Sub(B, e), eC = Sub(C, e), eD = Sub(D, e);
  SetPlane(&f->planes[0], eD, eA, e, e);
  SetPlane(&f->planes[1], eB, eC, e, A);
  SetPlane(&f->planes[2], eA, eB, e, B);
  SetPlane(&f->planes[3], eC, eD, e, C);
  // The far plane does not pass through the eye, so the corner C fixes it; this order of edges
  // turns the normal away from the eye.
  SetPlane(&f->planes[4], Sub(B, C), Sub(D, C), C, D);
}

int Frustum_x_Sphere(const Frustum* f, const Sphere* s) { return SphereWalk(f->planes, 5, s); }
int Frustum6_x_Sphere(const Frustum6* f, const Sphere* s) { return SphereWalk(f->planes, 6, s); }
int Frustum_x_OBB(const Frustum* f, const OBB* box) { return BoxWalk(f->planes, 5, box); }
int Frustum6_x_OBB(const Frustum6* f, const OBB* box) { return BoxWalk(f->planes, 6, box); }

int OBB_x_Plane(const OBB* box, const Plane* plane) {
  const V_t& n = plane->normal;
  const float s = Dot(n, box->centre) - plane->d;
  // r is the box's reach along the normal: with normal (1, 0, 0), d 0 and extents 2, 1, 1 on
  // matching axes it is 2, so a centre at x = 3 is outside, at -3 inside and at 2 straddling.
  const float r = std::fabs(box->axis[0].extent * Dot(n, box->axis[0].dir)) +
                  std::fabs(box->axis[1].extent * Dot(n, box->axis[1].dir)) +
                  std::fabs(box->axis[2].extent * Dot(n, box->axis[2].dir));
  if (std::fabs(s) <= r) return 0;
  return s < 0.0f ? 1 : 2;
}
