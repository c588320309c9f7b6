/*
 * Builds a circle through three points from barycentric weights and tests a ray against a sphere
 * by its closest approach.
 */
#include "core/qornsphere.h"

#include <cmath>

using namespace Corvanth::Math;

void Sphere_Exact3(Sphere* out, const V_t* a, const V_t* b, const V_t* c) {
  const V_t u = Sub(*a, *c);
  const V_t v = Sub(*b, *c);
  const float uu = Dot(u, u), uv = Dot(u, v), vv = Dot(v, v);
  const float det = uu * vv - uv * uv;
  if (std::fabs(det) > 0.001f) {
    // For a = (2, 0, 0), b = (0, 2, 0) and c at the origin, det = 16 and s = t = 0.5, so the
    // centre is (1, 1, 0) and the squared radius 2.
    const float k = 0.5f / det;
    const float s = k * vv * (uu - uv);
    const float t = k * uu * (vv - uv);
    const V_t centre = Add(Add(Scale(*a, s), Scale(*b, t)), Scale(*c, 1.0f - s - t));
    out->radius = LengthSq(Add(Scale(u, s), Scale(v, t)));
    out->centre = centre;
  } else {
    out->centre = Vec(0.0f, 0.0f, 0.0f);
    out->radius = 100000000.0f;
  }
}

int Sphere_x_Ray(const Sphere* s, const Ray* ray) {
  const V_t v = Sub(s->centre, ray->origin);
  const float vv = Dot(v, v);
  const float r2 = s->radius * s->radius;
  if (vv < r2) return 1;
  const float vd = Dot(v, ray->dir);
  if (vd < 0.0f) return 0;
  // Squared distance from the centre to the ray's line; this holds only for a unit dir.
  const float miss2 = vv - vd * vd;
  if (miss2 > r2) return 0;
  return vd - std::sqrt(r2 - miss2) < ray->length ? 1 : 0;
}
