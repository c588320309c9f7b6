// Point, segment, ray, plane, triangle and box tests.
#include "core/qornisect.h"

#include <algorithm>
#include <cmath>

using namespace Corvanth::Math;

namespace {
// Answers yes-or-no and distance questions about points, lines, triangles and boxes, keeping no
// state between calls. The tests return 1 or 0, while the Dist_ functions return squared
// distances, so a limit must be squared before comparing. Set_PlaneTri and ClosestPointPlane use
// the offset sign of d, but the hull tests and Ray_x_Plane use the distance sign. A plane handed
// from the first group to the second needs d negated: x = 2 is d = -2 in one and d = 2 in the
// other.
V_t Normalised(V_t v) {
  V_Norm(&v);
  return v;
}
}  // namespace

// ---- Boxes ----

void AABB_Update(AABB* box, const V_t* p) {
  // Both ends are tested on each axis, with no else, so a box that starts inverted (min huge, max
  // hugely negative) takes its first point as both corners.
  if (p->x < box->min.x) box->min.x = p->x;
  if (p->y < box->min.y) box->min.y = p->y;
  if (p->z < box->min.z) box->min.z = p->z;
  if (p->x > box->max.x) box->max.x = p->x;
  if (p->y > box->max.y) box->max.y = p->y;
  if (p->z > box->max.z) box->max.z = p->z;
}

void AABB_Grow(AABB* box, float r) {
  box->min.x -= r;
  box->min.y -= r;
  box->min.z -= r;
  box->max.x += r;
  box->max.y += r;
  box->max.z += r;
}

int AABB_x_Point(const AABB* box, const V_t* p) {
  return box->min.x <= p->x && p->x <= box->max.x && box->min.y <= p->y && p->y <= box->max.y && box->min.z <= p->z &&
                 p->z <= box->max.z
             ? 1
             : 0;
}

int AABB_x_Sphere(const AABB* box, const Sphere* s) {
  const float c[3] = {s->centre.x, s->centre.y, s->centre.z};
  const float lo[3] = {box->min.x, box->min.y, box->min.z};
  const float hi[3] = {box->max.x, box->max.y, box->max.z};
  // Sums the squared gaps on the axes where the centre lies outside. For the box 0 to 1 and the
  // centre (2, 2, 0.5) that is 2, within a radius of 1.5 (2.25) but not 1.4 (1.96).
  float d2 = 0.0f;
  for (int i = 0; i < 3; ++i) {
    if (c[i] < lo[i]) {
      const float e = c[i] - lo[i];
      d2 += e * e;
    } else if (c[i] > hi[i]) {
      const float e = c[i] - hi[i];
      d2 += e * e;
    }
  }
  return d2 <= s->radius * s->radius ? 1 : 0;
}

void OBB_MinMax(OBB* out, const V_t* min, const V_t* max) {
  const V_t lo = *min;
  const V_t size = Sub(*max, lo);
  out->centre = Add(lo, Scale(size, 0.5f));
  out->axis[0].dir = Vec(size.x, 0.0f, 0.0f);
  V_Norm(&out->axis[0].dir);
  out->axis[0].extent = 0.5f * size.x;
  out->axis[1].dir = Vec(0.0f, size.y, 0.0f);
  V_Norm(&out->axis[1].dir);
  out->axis[1].extent = 0.5f * size.y;
  out->axis[2].dir = Vec(0.0f, 0.0f, size.z);
  V_Norm(&out->axis[2].dir);
  out->axis[2].extent = 0.5f * size.z;
}

void OBB_AABB(OBB* out, const AABB* box) {
  const AABB b = *box;
  OBB_MinMax(out, &b.min, &b.max);
}

// Extents are copied and directions are not renormalised, so m should be a rotation with
// translation: a matrix that scales by 2 would leave axes of length 2.
void OBB_Transform(OBB* out, const OBB* in, const Mtx_t* m) {
  OBB r;
  Mtx_MulV(m, &in->centre, &r.centre);
  for (int i = 0; i < 3; ++i) {
    Mtx_MulV3(m, &in->axis[i].dir, &r.axis[i].dir);
    r.axis[i].extent = in->axis[i].extent;
  }
  *out = r;
}

// ---- Planes and triangles ----

void Normal_PolyPoints(V_t* n, const V_t* a, const V_t* b, const V_t* c) {
  *n = Normalised(Cross(Sub(*b, *a), Sub(*c, *b)));
}

void Set_PlaneTri(Plane* plane, const V_t* a, const V_t* b, const V_t* c) {
  V_t n;
  Normal_PolyPoints(&n, a, b, c);
  plane->d = -Dot(n, *a);
  plane->normal = n;
}

void ClosestPointPlane(const Plane* plane, const V_t* p, V_t* out, float* dist) {
  // Signed distance, positive on the side the normal points to. With the normal (0, 1, 0), d = -2
  // and p = (1, 5, 0), s is 3 and out is (1, 2, 0).
  const float s = Dot(plane->normal, *p) + plane->d;
  *out = Sub(*p, Scale(plane->normal, s));
  *dist = s;
}

int InsideTriangle(const V_t* tri, const V_t* p) {
  const V_t& t0 = tri[0];
  const V_t& t1 = tri[1];
  const V_t& t2 = tri[2];
  const V_t n = Normalised(Cross(Sub(t1, t0), Sub(t2, t1)));
  // Each cross product points along n when p is on the inner side of that edge. n follows the
  // winding, so either corner order works, and an offset of p along n drops out: p need not lie in
  // the plane.
  if (!(Dot(n, Cross(Sub(t0, *p), Sub(t1, t0))) > 0.0f)) return 0;
  if (!(Dot(n, Cross(Sub(t1, *p), Sub(t2, t1))) > 0.0f)) return 0;
  if (!(Dot(n, Cross(Sub(t2, *p), Sub(t0, t2))) > 0.0f)) return 0;
  return 1;
}

int Line_x_Face(V_t* p0, V_t* p1, V_t* t0, V_t* t1, V_t* t2, V_t* hit) {
  const V_t n = Normalised(Cross(Sub(*t1, *t0), Sub(*t2, *t0)));
  const V_t dir = Sub(*p1, *p0);
  const float den = Dot(n, dir);
  if (std::fabs(den) < 0.00001f) return 0;
  const float u = -(Dot(n, *p0) - Dot(n, *t0)) / den;
  if (u < 0.0f || u > 1.0f) return 0;
  const V_t point = Add(*p0, Scale(dir, u));
  if (hit) *hit = point;
  // For a point inside, the three cross products point the same way. A point exactly on an edge
  // makes one of them zero, which >= lets pass, whereas InsideTriangle rejects it.
  const V_t k0 = Cross(Normalised(Sub(point, *t0)), Normalised(Sub(*t1, *t0)));
  const V_t k1 = Cross(Normalised(Sub(point, *t1)), Normalised(Sub(*t2, *t1)));
  const V_t k2 = Cross(Normalised(Sub(point, *t2)), Normalised(Sub(*t0, *t2)));
  return Dot(k0, k1) >= 0.0f && Dot(k0, k2) >= 0.0f && Dot(k1, k2) >= 0.0f ? 1 : 0;
}

int Point_in_ConvexHull(const V_t* p, const Plane* planes, int count) {
  if (count <= 0) return 0;
  for (int i = 0; i < count; ++i) {
    if (Dot(planes[i].normal, *p) - planes[i].d > 0.00001f) return 0;
  }
  return 1;
}

int Point_in_ConvexHullEx(const V_t* p, const Plane* planes, int count, float tolerance, float* nearest) {
  if (count <= 0) return 0;
  *nearest = tolerance;
  for (int i = 0; i < count; ++i) {
    const float s = Dot(planes[i].normal, *p) - planes[i].d;
    if (s > tolerance) return 0;
    // With tolerance 0.5, plane values of -3, -0.2 and 0.1 end at 0.1. A later plane can still
    // return 0, so nearest is meaningful only with a result of 1.
    if (std::fabs(s) <= *nearest) *nearest = std::fabs(s);
  }
  return 1;
}

// ---- Points, lines, segments and rays ----

float Dist_PointSegment(const V_t* a, const V_t* b, const V_t* p, float* t) {
  const V_t ab = Sub(*b, *a);
  const float k = Dot(ab, Sub(*p, *a));
  // k is the projection times the squared length, so both ends are settled before the division
  // below. A segment of no length has k = 0 and returns here. For a = (0, 0, 0), b = (4, 0, 0), p
  // = (1, 3, 0), k is 4 of 16, giving t = 0.25 and the result 9.
  if (k <= 0.0f) {
    if (t) *t = 0.0f;
    return LengthSq(Sub(*p, *a));
  }
  const float len2 = LengthSq(ab);
  if (k >= len2) {
    if (t) *t = 1.0f;
    return LengthSq(Sub(*p, *b));
  }
  const float u = k / len2;
  if (t) *t = u;
  return LengthSq(Sub(*p, Add(*a, Scale(ab, u))));
}

float Dist_PointLine(const V_t* origin, const V_t* dir, const V_t* p, float* t) {
  const float u = Dot(*dir, Sub(*p, *origin));
  if (t) *t = u;
  return LengthSq(Sub(Add(*origin, Scale(*dir, u)), *p));
}

// Eberly's closest points of two segments: the minimum of the quadratic
// Q(s, t) = |p0 + s d0 - p1 - t d1|² = a00 s² + 2 a01 s t + a11 t² + 2 b0 s + 2 b1 t + c
// over the unit square. Without parallel directions the unconstrained minimum
// is found first; when it lies outside the square, the region it lies in picks
// the edge (or, at a corner region, one of the two edges) that holds the minimum.
float Dist_SegmentSegment(const V_t* p0, const V_t* d0, const V_t* p1, const V_t* d1, float* sOut, float* tOut) {
  const V_t diff = Sub(*p0, *p1);
  const float a00 = LengthSq(*d0);
  const float a01 = -Dot(*d0, *d1);
  const float a11 = LengthSq(*d1);
  const float b0 = Dot(diff, *d0);
  const float c = LengthSq(diff);
  const float det = std::fabs(a00 * a11 - a01 * a01);
  // b1 is set later, in the branches that use it. The edge lambdas capture it by reference, so it
  // must hold its value before one of them is called.
  float b1, s, t, dist;

  // A segment of no length is a point: its distance to the other segment (the parallel
  // case below would only compare ends).
  constexpr float kPointLength = 1e-12f;
  if (a00 <= kPointLength || a11 <= kPointLength) {
    s = t = 0.0f;
    if (a11 > kPointLength)
      t = std::clamp(Dot(diff, *d1) / a11, 0.0f, 1.0f);
    else if (a00 > kPointLength)
      s = std::clamp(-b0 / a00, 0.0f, 1.0f);
    const V_t between = Sub(Add(*p0, Scale(*d0, s)), Add(*p1, Scale(*d1, t)));
    if (sOut) *sOut = s;
    if (tOut) *tOut = t;
    return LengthSq(between);
  }

  // The minimum along one edge of the square, the other parameter clamped to [0, 1].
  auto edgeT0 = [&] {
    t = 0.0f;
    if (b0 >= 0.0f) {
      s = 0.0f;
      dist = c;
    } else if (-b0 >= a00) {
      s = 1.0f;
      dist = a00 + 2.0f * b0 + c;
    } else {
      // Where the slope of a00 s² + 2 b0 s + c is zero; putting that s back in leaves b0 s + c.
      // With a00 = 4, b0 = -2 and c = 5, s is 0.5 and dist is 4.
      s = -b0 / a00;
      dist = b0 * s + c;
    }
  };
  auto edgeT1 = [&] {
    t = 1.0f;
    const float tmp = a01 + b0;
    if (tmp >= 0.0f) {
      s = 0.0f;
      dist = a11 + 2.0f * b1 + c;
    } else if (-tmp >= a00) {
      s = 1.0f;
      dist = a00 + a11 + c + 2.0f * (b1 + tmp);
    } else {
      s = -tmp / a00;
      dist = tmp * s + a11 + 2.0f * b1 + c;
    }
  };
  auto edgeS0 = [&] {
    s = 0.0f;
    if (b1 >= 0.0f) {
      t = 0.0f;
      dist = c;
    } else if (-b1 >= a11) {
      t = 1.0f;
      dist = a11 + 2.0f * b1 + c;
    } else {
      t = -b1 / a11;
      dist = b1 * t + c;
    }
  };
  auto edgeS1 = [&] {
    s = 1.0f;
    const float tmp = a01 + b1;
    if (tmp >= 0.0f) {
      t = 0.0f;
      dist = a00 + 2.0f * b0 + c;
    } else if (-tmp >= a11) {
      t = 1.0f;
      dist = a00 + a11 + c + 2.0f * (b0 + tmp);
    } else {
      t = -tmp / a11;
      dist = tmp * t + a00 + 2.0f * b0 + c;
    }
  };

  if (det >= 0.000001f) {
    // Not parallel: s and t below are the line minimum scaled by det.
    b1 = -Dot(diff, *d1);
    s = a01 * b1 - a11 * b0;
    t = a01 * b0 - a00 * b1;
    if (s >= 0.0f && s <= det && t >= 0.0f && t <= det) {
      // Inside the square: the closest points of the two lines.
      const float inv = 1.0f / det;
      s *= inv;
      t *= inv;
      dist = s * (a00 * s + a01 * t + 2.0f * b0) + t * (a01 * s + a11 * t + 2.0f * b1) + c;
    } else if (s >= 0.0f && s <= det) {
      if (t > det) {
        edgeT1();
      } else {
        edgeT0();
      }
    } else if (s > det) {
      if (t >= 0.0f && t <= det) {
        edgeS1();
      } else if (t > det) {
        // Corner s = 1, t = 1: along t = 1 when Q falls towards s = 0 there.
        if (-(a01 + b0) <= a00) {
          edgeT1();
        } else {
          edgeS1();
        }
      } else {
        // Corner s = 1, t = 0.
        if (-b0 < a00) {
          // a00 + b0 is half the slope of Q along s at this corner. Above zero, Q falls back
          // towards s = 0, so the minimum is on the edge t = 0.
          edgeT0();
        } else {
          edgeS1();
        }
      }
    } else {
      if (t >= 0.0f && t <= det) {
        edgeS0();
      } else if (t > det) {
        // Corner s = 0, t = 1.
        if (a01 + b0 < 0.0f) {
          edgeT1();
        } else {
          edgeS0();
        }
      } else {
        // Corner s = 0, t = 0.
        if (b0 < 0.0f) {
          edgeT0();
        } else {
          edgeS0();
        }
      }
    }
  } else {
    // Parallel: end against end, by which way the directions point.
    if (a01 > 0.0f) {
      // Opposite directions.
      if (b0 >= 0.0f) {
        // With b0 >= 0 the first segment leads away from p1 and the second leads away from p0, so
        // the two starts are closest.
        s = 0.0f;
        t = 0.0f;
        dist = c;
      } else if (-b0 <= a00) {
        s = -b0 / a00;
        t = 0.0f;
        dist = b0 * s + c;
      } else {
        b1 = -Dot(diff, *d1);
        s = 1.0f;
        const float tmp = a00 + b0;
        if (-tmp >= a01) {
          t = 1.0f;
          dist = a00 + a11 + c + 2.0f * (a01 + b0 + b1);
        } else {
          // p1 lies beyond the end of the first segment and the second runs back towards it. Along
          // x, p0 = 0, d0 = 2, p1 = 5, d1 = -4 give tmp = -6, a01 = 8 and t = 0.75, the point x =
          // 2.
          t = -tmp / a01;
          dist = a00 + 2.0f * b0 + c + t * (a11 * t + 2.0f * (a01 + b1));
        }
      }
    } else {
      // The same direction.
      if (-b0 >= a00) {
        s = 1.0f;
        t = 0.0f;
        dist = a00 + 2.0f * b0 + c;
      } else if (b0 <= 0.0f) {
        s = -b0 / a00;
        t = 0.0f;
        dist = b0 * s + c;
      } else {
        b1 = -Dot(diff, *d1);
        s = 0.0f;
        if (b0 >= -a01) {
          t = 1.0f;
          dist = a11 + 2.0f * b1 + c;
        } else {
          t = -b0 / a01;
          dist = c + t * (2.0f * b1 + a11 * t);
        }
      }
    }
  }

  if (sOut) *sOut = s;
  if (tOut) *tOut = t;
  // Rounding can push the expanded polynomial slightly below zero when the segments touch.
  return std::fabs(dist);
}

int IntersectPointLine(const V_t* p, const V_t* a, const V_t* b, float tolerance) {
  const V_t u = Normalised(Sub(*b, *a));
  const V_t v = Sub(*p, *a);
  // The slack is length minus projection, not the distance across the ray: for a ray along x from
  // the origin and p = (3, 4, 0), the tolerance must reach 5 - 3 = 2. b gives just the direction,
  // so p may lie past it.
  return Dot(v, u) >= Length(v) - tolerance ? 1 : 0;
}

int Segment2D_x_Segment2D(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy, float* s,
                          float* t) {
  const float denom = (ax - bx) * (cy - dy) - (ay - by) * (cx - dx);
  if (std::fabs(denom) < 0.00001f) return 0;
  const float u = ((cx - dx) * (cy - ay) - (cy - dy) * (cx - ax)) / denom;
  const float v = ((ax - bx) * (cy - ay) - (ay - by) * (cx - ax)) / denom;
  if (!(u >= 0.0f && u <= 1.0f) || !(v >= 0.0f && v <= 1.0f)) return 0;
  *s = u;
  *t = v;
  return 1;
}

int Ray_x_Plane(const Ray* ray, const Plane* plane, float* t) {
  const float dn = Dot(ray->dir, plane->normal);
  if (std::fabs(dn) < 0.001f) return 0;
  const float k = (plane->d - Dot(ray->origin, plane->normal)) / dn;
  const float u = k / ray->length;
  *t = u;
  // The sign of dn is not tested, so the plane is hit from either side; an origin on the plane has
  // k = 0 and misses. From z = 10 straight down to the plane z = 2 with length 16, k is 8 and t is
  // 0.5.
  return k > 0.0f && u < 1.001f ? 1 : 0;
}

int Line_between_2Lines(const V_t* v, const V_t* a, const V_t* b) {
  const V_t up = Vec(0.0f, 1.0f, 0.0f);
  V_t ca = Cross(up, *a);
  V_t cb = Cross(up, *b);
  // Crossing with up drops the heights and gives sideways vectors; the turn from a to b decides
  // which one is flipped, so that both face into the smaller angle. Swapping a and b changes
  // nothing, and a v along either of them gives 0.
  if (Cross(*a, *b).y > 0.0f) {
    cb = Scale(cb, -1.0f);
  } else {
    ca = Scale(ca, -1.0f);
  }
  return Dot(ca, *v) > 0.0f && Dot(cb, *v) > 0.0f ? 1 : 0;
}
