// Shared geometric records and the point, segment, ray, plane, triangle and box tests.
//
// A plane is used in one of two sign conventions, and every function names its own:
// - offset form:   n . p + d = 0;
// - distance form: n . p = d, with the normal pointing to the outside
//                  (n . p - d > 0 is outside).
// Tolerances and return codes are relied on by their callers.
#pragma once
#include "core/qornmath.h"

struct Plane {
  V_t normal;
  float d;
};

struct Sphere {
  V_t centre;
  float radius;
};

struct Ray {
  V_t origin;
  V_t dir;  // unit length
  float length;
};

struct AABB {
  V_t min;
  V_t max;
};

struct OBBAxis {
  V_t dir;       // unit length
  float extent;  // half the box's size along dir
};

struct OBB {
  OBBAxis axis[3];
  V_t centre;
};

static_assert(sizeof(Plane) == 16);
static_assert(sizeof(Sphere) == 16);
static_assert(sizeof(Ray) == 28);
static_assert(sizeof(AABB) == 24);
static_assert(sizeof(OBB) == 60);

// Boxes.
// Grows the box to contain p.
void AABB_Update(AABB* box, const V_t* p);
// Moves every face out by r.
void AABB_Grow(AABB* box, float r);
// 1 when min <= p <= max on all three axes (the faces belong to the box).
int AABB_x_Point(const AABB* box, const V_t* p);
// 1 when the sphere touches or overlaps the box.
int AABB_x_Sphere(const AABB* box, const Sphere* s);
// The oriented box of an axis-aligned extent; a flat side gets the axis (1, 0, 0) with extent 0.
void OBB_MinMax(OBB* out, const V_t* min, const V_t* max);
void OBB_AABB(OBB* out, const AABB* box);
// Centre as a point, axes as directions, extents copied. out may be in.
void OBB_Transform(OBB* out, const OBB* in, const Mtx_t* m);

// Planes and triangles.
// Offset form: n = normalised (b - a) x (c - b), d = -(n . a).
void Set_PlaneTri(Plane* plane, const V_t* a, const V_t* b, const V_t* c);
// Normalised (b - a) x (c - b).
void Normal_PolyPoints(V_t* n, const V_t* a, const V_t* b, const V_t* c);
// Offset form: dist = n . p + d, out = p projected onto the plane.
void ClosestPointPlane(const Plane* plane, const V_t* p, V_t* out, float* dist);
// tri: three points. 1 when p lies strictly inside (a point on an edge is outside).
int InsideTriangle(const V_t* tri, const V_t* p);
// Segment p0 p1 against the triangle t0 t1 t2. Writes the plane point to hit (when not null)
// once the segment reaches the plane, even when the point turns out to lie outside the triangle.
int Line_x_Face(V_t* p0, V_t* p1, V_t* t0, V_t* t1, V_t* t2, V_t* hit);
// Distance form: 1 when n . p - d <= 0.00001 for every plane; 0 for no planes.
int Point_in_ConvexHull(const V_t* p, const Plane* planes, int count);
// Distance form: 1 when n . p - d <= tolerance for every plane, with nearest = the smallest
// |n . p - d| (at most the tolerance). 0 for no planes (nothing written).
int Point_in_ConvexHullEx(const V_t* p, const Plane* planes, int count, float tolerance, float* nearest);

// Points, lines, segments and rays.
// Squared distance from p to the segment a b; t (may be null) receives the segment parameter.
float Dist_PointSegment(const V_t* a, const V_t* b, const V_t* p, float* t);
// Squared distance from p to the unclamped line through origin along the unit dir; t may be null.
float Dist_PointLine(const V_t* origin, const V_t* dir, const V_t* p, float* t);
// Squared distance between the segments p0 + s d0 and p1 + t d1 (s, t in [0, 1]); s and t may be null.
float Dist_SegmentSegment(const V_t* p0, const V_t* d0, const V_t* p1, const V_t* d1, float* s, float* t);
// 1 when p lies on the ray from a through b within the tolerance.
int IntersectPointLine(const V_t* p, const V_t* a, const V_t* b, float tolerance);
// Intersection of the 2D segments A B and C D; writes s (along A B) and t (along C D) on a hit.
int Segment2D_x_Segment2D(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy, float* s,
                          float* t);
// Distance form: writes t = hit distance / ray length unless the ray is nearly parallel to the plane;
// 1 when the hit lies ahead of the origin and t < 1.001.
int Ray_x_Plane(const Ray* ray, const Plane* plane, float* t);
// 1 when the direction v lies between the directions a and b, seen from above (about +y).
int Line_between_2Lines(const V_t* v, const V_t* a, const V_t* b);
