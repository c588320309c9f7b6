/*
 * Checks culling, box, plane, triangle, distance, line and sphere routines against answers worked
 * out by hand. Small helpers build planes, boxes and a frustum whose distances come out exact, so
 * touching and just-missing cases can be told apart; the tests then run tables of cases through
 * the routines. Two plane conventions are in play: the frustum, hull and ray tests use n . p = d,
 * while Set_PlaneTri yields n . p + d = 0, so a plane of one kind needs its d negated before it
 * fits the other. Result codes also differ between routines. The tests share no mutable state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "core/qornfrustum.h"
#include "core/qornisect.h"
#include "core/qornmath.h"
#include "core/qornsphere.h"

using namespace Corvanth::Math;

namespace {

// The tolerance applies to each component separately, so the whole vector may be off by up to
// sqrt(3) * tol.
void ExpectVNear(const V_t& a, const V_t& b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Exact comparison, for values that are copied or computed without rounding. 0.0f and -0.0f count
// as equal here, and a NaN component fails even against itself.
void ExpectVEq(const V_t& a, const V_t& b) {
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.z, b.z);
}

// Builds a plane in distance form: n . p - d is the signed distance, positive on the outside. The
// corner stays at the origin, so answers expected of a frustum made this way rest on normal and d
// alone.
FrustumPlane FPlane(float nx, float ny, float nz, float d) { return FrustumPlane{{{nx, ny, nz}, d}, {0, 0, 0}}; }

// An axis-aligned pyramid stand-in whose plane distances are exact: sides at
// |x| = 1 and |y| = 1, far plane at z = -10 (the camera looks along -z).
Frustum BoxFrustum() {
  // The order left, right, down, up, far is the one Frustum_Init is checked for below. The far
  // plane must sit at index 4, because crossing it is judged differently from crossing a side.
  // Nothing bounds +z: a point at z = 5 is on the inner side of all five planes.
  Frustum f;
  f.planes[0] = FPlane(-1, 0, 0, 1);
  f.planes[1] = FPlane(1, 0, 0, 1);
  f.planes[2] = FPlane(0, -1, 0, 1);
  f.planes[3] = FPlane(0, 1, 0, 1);
  f.planes[4] = FPlane(0, 0, -1, 10);
  return f;
}

// A sphere and the frustum test's expected answer.
struct SphereCase {
  const char* what;
  V_t centre;
  float r;
  // 0 is outside, 1 is inside, and 2 is crossing a side plane.
  int expect;
};

// The extents are half sizes measured from the centre: centre x = 1 with ex = 1 spans x from 0 to
// 2.
OBB AxisBox(V_t centre, float ex, float ey, float ez) {
  OBB b;
  b.axis[0] = {{1, 0, 0}, ex};
  b.axis[1] = {{0, 1, 0}, ey};
  b.axis[2] = {{0, 0, 1}, ez};
  b.centre = centre;
  return b;
}

}  // namespace

TEST(FrustumCull, SphereAgainstThePlaneBoundaries) {
  const Frustum f = BoxFrustum();
  // The next float above 1.5 puts the centre one rounding step beyond s = r. Its distance to the
  // right plane is a hair over 0.5, which turns the answer from 2 to 0 and pins the outside test
  // as a strict s > r.
  const float justOver = std::nextafter(1.5f, 2.0f);
  const SphereCase cases[] = {
      {"well inside", {0, 0, -5}, 0.5f, 1},
      {"touching a side from inside (s = -r)", {0.5f, 0, -5}, 0.5f, 1},
      {"touching a side from outside (s = r) crosses", {1.5f, 0, -5}, 0.5f, 2},
      {"just beyond s = r is outside", {justOver, 0, -5}, 0.5f, 0},
      {"crossing a side", {1, 0, -5}, 0.5f, 2},
      {"crossing only the far plane counts as inside", {0, 0, -10}, 0.5f, 1},
      {"crossing the far plane and a side", {1, 0, -10}, 0.5f, 2},
      {"beyond the far plane", {0, 0, -11}, 0.5f, 0},
      {"enclosing everything crosses", {0, 0, -5}, 50, 2},
  };
  // With s = n . c - d, the sphere at x = 0.5 has s = -0.5 = -r and is still inside, while x = 1
  // gives s = 0 and crosses. At z = -10 the far plane also gives s = 0, yet the answer is 1; at z
  // = -11 it gives s = 1 > r and the sphere is outside. So the far plane can reject but does not
  // report a crossing.
  for (const SphereCase& c : cases) {
    const Sphere s = {c.centre, c.r};
    EXPECT_EQ(Frustum_x_Sphere(&f, &s), c.expect) << c.what;
  }
}

// The sixth plane is ignored only as a crossing; it can still reject. The centre at z = 1 is
// inside the first five planes, so its 0 can come only from the near plane, where s = 1 + 1 = 2
// exceeds 0.5.
TEST(FrustumCull, SixPlaneFormIgnoresOnlyItsSixthPlane) {
  const Frustum f5 = BoxFrustum();
  Frustum6 f;
  for (int i = 0; i < 5; ++i) f.planes[i] = f5.planes[i];
  f.planes[5] = FPlane(0, 0, 1, -1);  // near plane at z = -1
  struct Case {
    V_t centre;
    int expect;
  } cases[] = {
      {{0, 0, -5}, 1},
      {{0, 0, -10}, 2},  // crossing the fifth plane counts here
      {{0, 0, -1}, 1},   // crossing the sixth does not
      {{0, 0, 1}, 0},
  };
  for (const Case& c : cases) {
    const Sphere s = {c.centre, 0.5f};
    EXPECT_EQ(Frustum6_x_Sphere(&f, &s), c.expect) << c.centre.z;
    // A box with half size 0.5 reaches as far along each axis as the sphere of radius 0.5, so one
    // expected value serves both shapes against these axis-aligned planes.
    const OBB b = AxisBox(c.centre, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(Frustum6_x_OBB(&f, &b), c.expect) << c.centre.z;
  }
}

TEST(FrustumCull, BoxAgainstPlanes) {
  const Plane p = {{1, 0, 0}, 0};  // outside is x > 0
  // h is about 0.7071, which makes the two turned axes unit length; the box's reach along a normal
  // is only right for unit axes.
  const float h = std::sqrt(0.5f);
  OBB turned;
  turned.axis[0] = {{h, h, 0}, 1};
  turned.axis[1] = {{-h, h, 0}, 1};
  turned.axis[2] = {{0, 0, 1}, 5};
  struct Case {
    const char* what;
    OBB box;
    // These codes are not the frustum's: here 0 is straddling, 1 is inside and 2 is outside, while
    // the frustum tests return 0 for outside and 2 for crossing.
    int expect;
  } cases[] = {
      {"straddling", AxisBox({0.5f, 0, 0}, 1, 2, 3), 0},
      {"touching counts as straddling", AxisBox({1, 0, 0}, 1, 2, 3), 0},
      {"inside", AxisBox({-1.5f, 0, 0}, 1, 2, 3), 1},
      {"outside", AxisBox({1.5f, 0, 0}, 1, 2, 3), 2},
      {"negative extents act as positive", AxisBox({-1.5f, 0, 0}, -1, 2, 3), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(OBB_x_Plane(&c.box, &p), c.expect) << c.what;
  // A box turned 45 degrees reaches sqrt(2) along x.
  turned.centre = {-1.3f, 0, 0};
  // The reach along the normal sums each extent times the size of its axis's dot product with the
  // normal: 0.7071 + 0.7071 + 0 = 1.414, the third axis adding nothing despite its extent of 5.
  // From x = -1.3 the box gets to 0.114 and straddles; from x = -1.5 it stops at -0.086 and is
  // inside.
  EXPECT_EQ(OBB_x_Plane(&turned, &p), 0);
  turned.centre = {-1.5f, 0, 0};
  EXPECT_EQ(OBB_x_Plane(&turned, &p), 1);

  const Frustum f = BoxFrustum();
  struct FCase {
    V_t centre;
    int expect;
  } fcases[] = {{{0, 0, -5}, 1}, {{1, 0, -5}, 2}, {{0, 0, -10}, 1}, {{3, 0, -5}, 0}};
  for (const FCase& c : fcases) {
    const OBB b = AxisBox(c.centre, 0.5f, 0.5f, 0.5f);
    // Boxes follow the sphere rules: the one centred on the far plane still counts as inside, and
    // the one at x = 3 is 2 units past the right plane, more than its reach of 0.5.
    EXPECT_EQ(Frustum_x_OBB(&f, &b), c.expect) << c.centre.x << ", " << c.centre.z;
  }
}

TEST(FrustumInit, PlanesFromACameraMatrix) {
  // Camera turned about y, eye at (5, 1, -2), looking along its -z axis.
  Mtx_t cam;
  // cam starts uninitialised, so the rotation is built first and the eye position is written into
  // row 3 afterwards.
  Mtx_EulerY(&cam, 0.5f);
  cam.m[12] = 5;
  cam.m[13] = 1;
  cam.m[14] = -2;
  // hw and hh are half the width and height at the far end, not at unit distance. Halfway along,
  // at depth 5, the view reaches 2 to each side and 1.5 up and down.
  const float depth = 10, hw = 4, hh = 3;
  Frustum f;
  Frustum_Init(&f, &cam, depth, hw, hh);

  const V_t e = {5, 1, -2};
  // The rows of the camera matrix are its axes in world space; row 2 points backwards, which is
  // why the far corners subtract it.
  const V_t right = {cam.m[0], cam.m[1], cam.m[2]};
  const V_t up = {cam.m[4], cam.m[5], cam.m[6]};
  const V_t back = {cam.m[8], cam.m[9], cam.m[10]};
  const V_t F = Scale(back, depth), X = Scale(right, hw), Y = Scale(up, hh);
  // The order is the eye, then bottom left, bottom right, top right and top left of the far
  // rectangle. The comparison below is exact, so the sums keep a fixed order (eye, depth, width,
  // height); adding the same terms in another order could round differently and fail.
  const V_t corners[5] = {e, Sub(Sub(Sub(e, F), X), Y), Sub(Add(Sub(e, F), X), Y), Add(Add(Sub(e, F), X), Y),
                          Add(Sub(Sub(e, F), X), Y)};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Slot i just stores corner i, which need not lie on plane i: plane 1 faces right, while
    // corner 1 is at the bottom left.
    ExpectVEq(f.planes[i].corner, corners[i]);
    EXPECT_NEAR(Length(f.planes[i].plane.normal), 1.0f, 1e-6f);
    // Every corner of the pyramid lies on or inside every plane.
    for (const V_t& c : corners) EXPECT_LE(Dot(f.planes[i].plane.normal, c) - f.planes[i].plane.d, 1e-4f);
  }
  // The sides face left, right, down and up; the far plane faces away from the eye.
  EXPECT_LT(Dot(f.planes[0].plane.normal, right), 0.0f);
  EXPECT_GT(Dot(f.planes[1].plane.normal, right), 0.0f);
  EXPECT_LT(Dot(f.planes[2].plane.normal, up), 0.0f);
  EXPECT_GT(Dot(f.planes[3].plane.normal, up), 0.0f);
  ExpectVNear(f.planes[4].plane.normal, Scale(back, -1.0f), 1e-6f);
  // Any far corner gives the same n . p up to rounding, so one is enough to confirm that d is in
  // distance form and not negated.
  EXPECT_NEAR(f.planes[4].plane.d, Dot(f.planes[4].plane.normal, corners[3]), 1e-5f);

  // Places a point in camera terms: ahead along the view, x to the right, y up. It subtracts back
  // because the camera looks the opposite way.
  auto at = [&](float ahead, float x, float y) {
    return Add(Add(Sub(e, Scale(back, ahead)), Scale(right, x)), Scale(up, y));
  };
  const SphereCase cases[] = {
      {"ahead", at(5, 0, 0), 0.1f, 1},
      {"behind the eye", at(-5, 0, 0), 0.1f, 0},
      {"past the far plane", at(12, 0, 0), 0.1f, 0},
      {"across the far plane only", at(10, 0, 0), 0.5f, 1},
      {"across the right side", at(5, 2, 0), 0.5f, 2},
      {"right of the view", at(5, 4, 0), 0.5f, 0},
      {"above the view", at(5, 0, 3), 0.5f, 0},
  };
  // The point 2 to the right at depth 5 is exactly on the right plane, as 4 * 5 / 10 = 2, so it
  // crosses. At 4 to the right it is 2 * 10 / sqrt(116), about 1.86, past the plane and outside.
  // There is no near plane: a sphere 5 behind the eye is rejected by the side planes, which meet
  // at the eye and lean the other way behind it.
  for (const SphereCase& c : cases) {
    const Sphere s = {c.centre, c.r};
    EXPECT_EQ(Frustum_x_Sphere(&f, &s), c.expect) << c.what;
  }
}

TEST(Boxes, AxisAlignedBoxes) {
  // The box has to start from a real point, since updating only widens it. That is why min.z stays
  // at 1 and (1, 1, 1) remains covered after the two points are added.
  AABB box = {{1, 1, 1}, {1, 1, 1}};
  const V_t pts[] = {{3, 0, 2}, {-1, 4, 1}};
  for (const V_t& p : pts) AABB_Update(&box, &p);
  ExpectVEq(box.min, V_t{-1, 0, 1});
  ExpectVEq(box.max, V_t{3, 4, 2});
  // Each face moves out by the full amount, so every side gets longer by twice that. Halves are
  // exact in binary, which allows the exact comparison.
  AABB_Grow(&box, 0.5f);
  ExpectVEq(box.min, V_t{-1.5f, -0.5f, 0.5f});
  ExpectVEq(box.max, V_t{3.5f, 4.5f, 2.5f});

  const AABB unit = {{0, 0, 0}, {1, 1, 1}};
  struct PCase {
    V_t p;
    int expect;
  } points[] = {{{0.5f, 0.5f, 0.5f}, 1},
                {{1, 0.5f, 0.5f}, 1},
                {{0, 0, 0}, 1},
                {{1.0001f, 0.5f, 0.5f}, 0},
                {{0.5f, -0.01f, 0.5f}, 0}};
  // Faces and corners belong to the box: x = 1 is in, x = 1.0001 is out.
  for (const PCase& c : points) EXPECT_EQ(AABB_x_Point(&unit, &c.p), c.expect) << c.p.x << "," << c.p.y;

  struct SCase {
    const char* what;
    Sphere s;
    int expect;
  } spheres[] = {
      {"centre inside", {{0.5f, 0.5f, 0.5f}, 0.1f}, 1},    {"touching a face", {{2, 0.5f, 0.5f}, 1}, 1},
      {"short of a face", {{2, 0.5f, 0.5f}, 0.999f}, 0},   {"near a corner, touching", {{2, 2, 0.5f}, 1.5f}, 1},
      {"near a corner, missing", {{2, 2, 0.5f}, 1.4f}, 0},
  };
  // The test measures from the centre to the nearest point of the box. From (2, 2, 0.5) that is
  // (1, 1, 0.5), at sqrt(2) = 1.414, so radius 1.5 touches and 1.4 misses. Checking each axis
  // alone would wrongly accept 1.4, as the gap is just 1 on either axis. Equality counts as
  // touching.
  for (const SCase& c : spheres) EXPECT_EQ(AABB_x_Sphere(&unit, &c.s), c.expect) << c.what;
}

TEST(Boxes, OrientedBoxFromExtentAndTransform) {
  const V_t lo = {1, 2, 3}, hi = {3, 2, 7};  // flat in y
  OBB b;
  // The centre is the midpoint and the extents are half the sizes: (3 - 1) / 2 = 1, 0 and (7 - 3)
  // / 2 = 2. The flat y side leaves axes 0 and 1 pointing the same way, so code using this box
  // can't assume that its three directions are perpendicular.
  OBB_MinMax(&b, &lo, &hi);
  ExpectVEq(b.centre, V_t{2, 2, 5});
  ExpectVEq(b.axis[0].dir, V_t{1, 0, 0});
  EXPECT_EQ(b.axis[0].extent, 1.0f);
  ExpectVEq(b.axis[1].dir, V_t{1, 0, 0});  // the zero size turns into (1, 0, 0)
  EXPECT_EQ(b.axis[1].extent, 0.0f);
  ExpectVEq(b.axis[2].dir, V_t{0, 0, 1});
  EXPECT_EQ(b.axis[2].extent, 2.0f);

  const AABB box = {lo, hi};
  OBB c;
  OBB_AABB(&c, &box);
  // A byte comparison is stricter than comparing floats: it also tells 0 from -0, and it relies on
  // OBB having no padding, since neither box is initialised beforehand.
  EXPECT_EQ(0, memcmp(&b, &c, sizeof b));

  Mtx_t m;
  Mtx_EulerZ(&m, 1.5707964f);
  m.m[12] = 10;
  OBB t;
  OBB_Transform(&t, &b, &m);
  // With row vectors the quarter turn sends x to y and y to -x, so the centre (2, 2, 5) becomes
  // (-2, 2, 5) before 10 is added to x. Directions turn without the translation, and extents carry
  // over unchanged.
  ExpectVNear(t.centre, V_t{10 - 2, 2, 5}, 1e-5f);
  ExpectVNear(t.axis[0].dir, V_t{0, 1, 0}, 1e-6f);
  ExpectVNear(t.axis[2].dir, V_t{0, 0, 1}, 1e-6f);
  EXPECT_EQ(t.axis[2].extent, 2.0f);
  // The destination may be the source; the result must match the separate-output call byte for
  // byte.
  OBB_Transform(&b, &b, &m);
  EXPECT_EQ(0, memcmp(&b, &t, sizeof b));
}

TEST(PlanesAndTriangles, PlaneThroughThreePoints) {
  const V_t a = {0, 0, 2}, b = {1, 0, 2}, c = {0, 1, 2};
  Plane p;
  // The normal follows (b - a) x (c - a), here (1, 0, 0) x (0, 1, 0) = (0, 0, 1), so swapping two
  // points flips it.
  Set_PlaneTri(&p, &a, &b, &c);
  ExpectVEq(p.normal, V_t{0, 0, 1});
  EXPECT_EQ(p.d, -2.0f);  // offset form: n . p + d = 0
  V_t n;
  Normal_PolyPoints(&n, &a, &c, &b);  // the other winding
  ExpectVEq(n, V_t{0, 0, -1});

  const V_t q = {3, 4, 5};
  V_t out;
  float dist;
  // In offset form the signed distance is n . q + d = 5 - 2 = 3, and the closest point is q moved
  // back by 3 along the normal.
  ClosestPointPlane(&p, &q, &out, &dist);
  EXPECT_EQ(dist, 3.0f);
  ExpectVEq(out, V_t{3, 4, 2});
}

TEST(PlanesAndTriangles, InsideTriangleExcludesTheEdges) {
  const V_t ccw[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  const V_t cw[3] = {{0, 0, 0}, {0, 2, 0}, {2, 0, 0}};
  struct Case {
    const char* what;
    V_t p;
    int expect;
  } cases[] = {
      {"inside", {0.5f, 0.5f, 0}, 1}, {"inside, off the plane", {0.5f, 0.5f, 3}, 1},
      {"on an edge", {1, 0, 0}, 0},   {"on the slanted edge", {1, 1, 0}, 0},
      {"at a corner", {0, 0, 0}, 0},  {"outside", {2, 2, 0}, 0},
  };
  // The triangle acts as an endless prism along its normal, so a point 3 above it still counts as
  // inside. Callers that need the point on the plane must check that separately. Both windings
  // have to agree, which rules out a test for one fixed sign.
  for (const Case& c : cases) {
    EXPECT_EQ(InsideTriangle(ccw, &c.p), c.expect) << c.what;
    EXPECT_EQ(InsideTriangle(cw, &c.p), c.expect) << c.what << " (other winding)";
  }
}

TEST(PlanesAndTriangles, SegmentAgainstTriangle) {
  V_t t0 = {0, 0, 0}, t1 = {2, 0, 0}, t2 = {0, 2, 0};
  const V_t unset = {-99, -99, -99};
  struct Case {
    const char* what;
    V_t p0, p1;
    int expect;
    // Whether the hit point is stored. It is stored once the segment reaches the plane, even if
    // that point falls outside the triangle, so a changed hit does not mean a hit; only the return
    // value does.
    bool written;
    V_t hit;
  } cases[] = {
      {"through the inside", {0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}, 1, true, {0.5f, 0.5f, 0}},
      {"through the plane outside the triangle", {3, 3, 1}, {3, 3, -1}, 0, true, {3, 3, 0}},
      {"parallel to the plane", {0.5f, 0.5f, 1}, {1, 0.5f, 1}, 0, false, {}},
      {"stopping short of the plane", {0.5f, 0.5f, 2}, {0.5f, 0.5f, 1}, 0, false, {}},
      {"starting past the plane", {0.5f, 0.5f, -1}, {0.5f, 0.5f, -2}, 0, false, {}},
      {"ending on the plane", {0.5f, 0.5f, 1}, {0.5f, 0.5f, 0}, 1, true, {0.5f, 0.5f, 0}},
  };
  for (const Case& c : cases) {
    // hit is refilled with a marker no case can produce, so an unwanted write shows up in the
    // cases that expect none.
    V_t p0 = c.p0, p1 = c.p1, hit = unset;
    EXPECT_EQ(Line_x_Face(&p0, &p1, &t0, &t1, &t2, &hit), c.expect) << c.what;
    if (c.written) {
      ExpectVNear(hit, c.hit, 1e-6f);
    } else {
      ExpectVEq(hit, unset);
    }
    EXPECT_EQ(Line_x_Face(&p0, &p1, &t0, &t1, &t2, nullptr), c.expect) << c.what;
  }
}

TEST(PlanesAndTriangles, PointInConvexHull) {
  // The cube |x|, |y|, |z| <= 1 in the distance form.
  const Plane cube[6] = {{{1, 0, 0}, 1},  {{-1, 0, 0}, 1}, {{0, 1, 0}, 1},
                         {{0, -1, 0}, 1}, {{0, 0, 1}, 1},  {{0, 0, -1}, 1}};
  struct Case {
    const char* what;
    V_t p;
    int expect;
  } cases[] = {
      {"centre", {0, 0, 0}, 1},
      {"on a face", {1, 0, 0}, 1},
      {"0.000005 outside still counts", {1.000005f, 0, 0}, 1},
      {"0.00002 outside", {1.00002f, 0, 0}, 0},
      {"far outside the last plane", {0, 0, -3}, 0},
  };
  // The tolerance is fixed and small: 0.000005 past a face is accepted and 0.00002 is refused. The
  // point at z = -3 violates only the sixth plane, so an early exit or a short loop would be
  // caught.
  for (const Case& c : cases) EXPECT_EQ(Point_in_ConvexHull(&c.p, cube, 6), c.expect) << c.what;
  const V_t origin = {0, 0, 0};
  // With no planes nothing excludes the point, yet the answer is 0: an empty hull contains
  // nothing.
  EXPECT_EQ(Point_in_ConvexHull(&origin, cube, 0), 0);

  struct ExCase {
    const char* what;
    V_t p;
    int expect;
    // The smallest distance to any plane, starting from the tolerance and only going down. At the
    // cube's centre every face is 1 away, so 0.1 comes back; at (0.93, 0, -0.97) the gaps are 0.07
    // and 0.03, and 0.03 wins.
    float nearest;
  } ex[] = {
      {"deep inside keeps the tolerance", {0, 0, 0}, 1, 0.1f},
      {"near a face", {0.95f, 0, 0}, 1, std::fabs(0.95f - 1.0f)},
      {"outside within the tolerance", {0, 1.05f, 0}, 1, std::fabs(1.05f - 1.0f)},
      {"near two faces takes the nearer", {0.93f, 0, -0.97f}, 1, std::fabs(-0.97f * -1.0f - 1.0f)},
  };
  for (const ExCase& c : ex) {
    float nearest = -1;
    EXPECT_EQ(Point_in_ConvexHullEx(&c.p, cube, 6, 0.1f, &nearest), c.expect) << c.what;
    // Compared exactly, so the expected values repeat the float arithmetic; 1.05f - 1.0f is not
    // the same float as 0.05f.
    EXPECT_EQ(nearest, c.nearest) << c.what;
  }
  const V_t out = {1.2f, 0, 0};
  float nearest = -1;
  EXPECT_EQ(Point_in_ConvexHullEx(&out, cube, 6, 0.1f, &nearest), 0);
  // Reset because the previous call may have written to it; otherwise the untouched check below
  // would prove nothing.
  nearest = -1;
  EXPECT_EQ(Point_in_ConvexHullEx(&origin, cube, 0, 0.1f, &nearest), 0);
  EXPECT_EQ(nearest, -1.0f);  // nothing written without planes
}

TEST(Distances, PointToSegmentAndLine) {
  const V_t a = {0, 0, 0}, b = {4, 0, 0};
  struct Case {
    const char* what;
    V_t p;
    float t, d2;
  } cases[] = {
      {"before a", {-1, 1, 0}, 0, 2},
      {"beyond b", {6, 0, 3}, 1, 13},
      {"beside the middle", {1, 2, 0}, 0.25f, 4},
      {"on the segment", {2, 0, 0}, 0.5f, 0},
  };
  for (const Case& c : cases) {
    float t = -1;
    // The result is the squared distance, and t is the position along the segment clamped to 0..1.
    // For (6, 0, 3) the raw value is 6 / 4 = 1.5, clamped to 1, leaving 2 * 2 + 3 * 3 = 13. t may
    // be null.
    EXPECT_EQ(Dist_PointSegment(&a, &b, &c.p, &t), c.d2) << c.what;
    EXPECT_EQ(t, c.t) << c.what;
    EXPECT_EQ(Dist_PointSegment(&a, &b, &c.p, nullptr), c.d2) << c.what;
  }
  // The line is not clamped.
  const V_t dir = {1, 0, 0}, p = {-3, 2, 0};
  float t = 0;
  // This one takes a direction, not a second point. The nearest point is at t = -3, behind the
  // start, so the squared distance is just 2 * 2 = 4.
  EXPECT_EQ(Dist_PointLine(&a, &dir, &p, &t), 4.0f);
  EXPECT_EQ(t, -3.0f);
  EXPECT_EQ(Dist_PointLine(&a, &dir, &p, nullptr), 4.0f);
}

TEST(Distances, SegmentToSegmentKnownCases) {
  struct Case {
    const char* what;
    // Each segment is a start and a direction whose length is the segment's, so its end is p + d.
    V_t p0, d0, p1, d1;
    float d2, s, t;
  } cases[] = {
      {"crossing at the middles, one unit apart", {-1, 0, 0}, {2, 0, 0}, {0, -1, 1}, {0, 2, 0}, 1, 0.5f, 0.5f},
      {"end of one to the middle of the other", {0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {0, 2, 0}, 1, 1, 0.5f},
      {"ends nearest", {0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {0, 1, 0}, 2, 1, 0},
      {"parallel, same way, disjoint", {0, 0, 0}, {1, 0, 0}, {3, 1, 0}, {2, 0, 0}, 5, 1, 0},
      {"parallel, same way, p1 projects inside", {0, 0, 0}, {4, 0, 0}, {1, 2, 0}, {1, 0, 0}, 4, 0.25f, 0},
      {"parallel, opposite ways, facing ends", {0, 0, 0}, {1, 0, 0}, {4, 0, 0}, {-1, 0, 0}, 4, 1, 1},
      {"parallel, opposite ways, p1 behind", {0, 0, 0}, {1, 0, 0}, {-1, 1, 0}, {-1, 0, 0}, 2, 0, 0},
      // A segment of no length is a point, nearest the middle of the other.
      {"first a point beside the second", {1, 1, 0}, {0, 0, 0}, {0, 0, 0}, {2, 0, 0}, 1, 0, 0.5f},
      {"second a point beside the first", {0, 0, 0}, {4, 0, 0}, {1, 2, 0}, {0, 0, 0}, 4, 0.25f, 0},
      {"second a point past the end", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {0, 0, 0}, 4, 1, 0},
      {"both points", {0, 0, 0}, {0, 0, 0}, {0, 3, 4}, {0, 0, 0}, 25, 0, 0},
  };
  for (const Case& c : cases) {
    float s = -1, t = -1;
    // Parallel segments can have many equally near pairs, so the expected s and t pin which pair
    // is reported: for spans 0..4 and 1..2 at height 2, any s from 0.25 to 0.5 gives 4, and the
    // answer is s = 0.25, t = 0. A segment of no length reports 0 for its own parameter.
    EXPECT_NEAR(Dist_SegmentSegment(&c.p0, &c.d0, &c.p1, &c.d1, &s, &t), c.d2, 1e-6f) << c.what;
    EXPECT_NEAR(s, c.s, 1e-6f) << c.what;
    EXPECT_NEAR(t, c.t, 1e-6f) << c.what;
    EXPECT_NEAR(Dist_SegmentSegment(&c.p0, &c.d0, &c.p1, &c.d1, nullptr, nullptr), c.d2, 1e-6f) << c.what;
  }
}

TEST(Distances, SegmentToSegmentMatchesABruteForceSearch) {
  // Every region of the (s, t) square, and parallel pairs in both directions.
  std::mt19937 rng(12345);
  // The seed repeats a run with the same library, but the distribution's mapping is left to the
  // implementation, so a failing case number may differ between toolchains.
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  auto rv = [&] { return V_t{u(rng), u(rng), u(rng)}; };
  for (int i = 0; i < 600; ++i) {
    const V_t p0 = rv(), d0 = rv(), p1 = rv();
    V_t d1 = rv();
    // Parallel pairs, with scales that keep the determinant exactly 0.
    static const float kScales[] = {-2.0f, -1.0f, -0.5f, 0.5f, 1.0f, 2.0f};
    // Every third case is parallel, cycling through the six scales. A power of two changes no
    // mantissa bits, so products of the two directions round alike and cancel exactly.
    if (i % 3 == 0) d1 = Scale(d0, kScales[(i / 3) % 6]);
    float s, t;
    const float d2 = Dist_SegmentSegment(&p0, &d0, &p1, &d1, &s, &t);
    ASSERT_GE(s, 0.0f);
    ASSERT_LE(s, 1.0f);
    ASSERT_GE(t, 0.0f);
    ASSERT_LE(t, 1.0f);
    const float at = LengthSq(Sub(Add(p0, Scale(d0, s)), Add(p1, Scale(d1, t))));
    // The returned distance must be the one at the returned s and t. This bounds d2 from below,
    // and the grid search bounds it from above.
    ASSERT_NEAR(d2, at, 1e-3f * (1 + at)) << "case " << i;
    float best = 1e30f;
    const int n = 100;
    for (int a = 0; a <= n; ++a)
      for (int b = 0; b <= n; ++b) {
        const float sa = a / (float)n, tb = b / (float)n;
        best = std::min(best, LengthSq(Sub(Add(p0, Scale(d0, sa)), Add(p1, Scale(d1, tb)))));
      }
    // The 101 x 101 grid can only overestimate the true minimum, so the check is one-sided: d2 may
    // be smaller than the best sample but not noticeably larger.
    ASSERT_LE(d2, best + 1e-3f) << "case " << i;
  }
}

TEST(Lines, PointOnRayWithinTolerance) {
  const V_t a = {0, 0, 0}, b = {2, 0, 0};
  struct Case {
    const char* what;
    V_t p;
    float tol;
    int expect;
  } cases[] = {
      {"between a and b", {1, 0, 0}, 0.001f, 1},
      {"beyond b", {5, 0, 0}, 0.001f, 1},
      {"behind a", {-1, 0, 0}, 0.001f, 0},
      {"beside the ray", {3, 1, 0}, 0.01f, 0},
      {"beside the ray, generous tolerance", {3, 1, 0}, 0.2f, 1},
  };
  // The target is a ray starting at a and passing through b, so points beyond b count and points
  // behind a don't. The tolerance isn't a plain distance: (3, 1, 0) lies 1 unit off the ray and is
  // still accepted at 0.2.
  for (const Case& c : cases) EXPECT_EQ(IntersectPointLine(&c.p, &a, &b, c.tol), c.expect) << c.what;
}

TEST(Lines, Segments2D) {
  struct Case {
    const char* what;
    float ax, ay, bx, by, cx, cy, dx, dy;
    int expect;
    float s, t;
  } cases[] = {
      {"crossing in the middles", 0, 0, 2, 0, 1, -1, 1, 1, 1, 0.5f, 0.5f},
      {"meeting at their ends", 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0},
      {"meeting at both starts", 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0},
      {"parallel", 0, 0, 1, 0, 0, 1, 1, 1, 0, -1, -1},
      {"lines cross beyond the segments", 0, 0, 1, 0, 3, -1, 3, 1, 0, -1, -1},
  };
  for (const Case& c : cases) {
    float s = -1, t = -1;
    // s runs along the first segment and t along the second, with both ends included. On a miss
    // neither is written, even where the lines do cross, as at s = 3 in the last case.
    EXPECT_EQ(Segment2D_x_Segment2D(c.ax, c.ay, c.bx, c.by, c.cx, c.cy, c.dx, c.dy, &s, &t), c.expect) << c.what;
    EXPECT_EQ(s, c.s) << c.what;
    EXPECT_EQ(t, c.t) << c.what;
  }
}

TEST(Lines, RayAgainstPlane) {
  const Plane p = {{1, 0, 0}, 10};  // distance form: x = 10
  struct Case {
    const char* what;
    V_t origin, dir;
    int expect;
    float t;  // -99: untouched
  } cases[] = {
      {"hit at the end", {0, 0, 0}, {1, 0, 0}, 1, 1},
      {"hit halfway", {5, 0, 0}, {1, 0, 0}, 1, 0.5f},
      {"plane just past the end still counts", {-0.005f, 0, 0}, {1, 0, 0}, 1, 10.005f / 10},
      {"plane past the end", {-0.5f, 0, 0}, {1, 0, 0}, 0, 1.05f},
      {"plane behind", {12, 0, 0}, {1, 0, 0}, 0, -0.2f},
      {"parallel", {0, 0, 0}, {0, 1, 0}, 0, -99},
      {"nearly parallel", {0, 0, 0}, {0.0009f, 1, 0}, 0, -99},
  };
  for (const Case& c : cases) {
    const Ray r = {c.origin, c.dir, 10};
    float t = -99;
    // t is a fraction of the ray's length: from x = 5 the plane is 5 away, 5 / 10 = 0.5. A miss
    // can still write t, as 1.05 and -0.2 show, so callers must go by the return value. The end
    // has a little slack, since 1.0005 still counts. Only a nearly parallel ray leaves t alone.
    EXPECT_EQ(Ray_x_Plane(&r, &p, &t), c.expect) << c.what;
    EXPECT_NEAR(t, c.t, 1e-6f) << c.what;
  }
}

TEST(Lines, DirectionBetweenTwoDirections) {
  const V_t x = {1, 0, 0}, z = {0, 0, 1};
  struct Case {
    V_t v;
    int expect;
  } cases[] = {{{1, 0, 1}, 1}, {{1, 5, 1}, 1}, {{-1, 0, 1}, 0}, {{1, 0, -1}, 0}, {{-1, 0, -1}, 0}, {{1, 0, 0}, 0}};
  for (const Case& c : cases) {
    // The answer depends on where v falls within the plane of the two directions: (1, 5, 1) passes
    // despite its large y. Lying along one of the directions does not count as between, and their
    // order doesn't matter.
    EXPECT_EQ(Line_between_2Lines(&c.v, &x, &z), c.expect) << c.v.x << "," << c.v.z;
    EXPECT_EQ(Line_between_2Lines(&c.v, &z, &x), c.expect) << c.v.x << "," << c.v.z << " (swapped)";
  }
}

TEST(Spheres, SphereAgainstRay) {
  const Sphere s = {{10, 0, 0}, 2};
  struct Case {
    const char* what;
    V_t origin, dir;
    float length;
    int expect;
  } cases[] = {
      {"starting inside", {9, 0, 0}, {0, 1, 0}, 0.1f, 1},
      {"entering before the end", {0, 0, 0}, {1, 0, 0}, 9, 1},
      {"ending short of the entry", {0, 0, 0}, {1, 0, 0}, 8, 0},
      {"pointing away", {0, 0, 0}, {-1, 0, 0}, 100, 0},
      {"passing beside", {0, 3, 0}, {1, 0, 0}, 100, 0},
      {"grazing", {0, 2, 0}, {1, 0, 0}, 100, 1},
  };
  for (const Case& c : cases) {
    const Ray r = {c.origin, c.dir, c.length};
    // The ray along x meets the sphere at 10 - 2 = 8, and a length of exactly 8 is still a miss,
    // whereas grazing at y = 2 is a hit. A start inside the sphere counts whatever the length.
    EXPECT_EQ(Sphere_x_Ray(&s, &r), c.expect) << c.what;
  }
}

TEST(Spheres, CircleThroughThreePoints) {
  Sphere out;
  const V_t a = {0, 0, 0}, b = {2, 0, 0}, c = {0, 2, 0};
  Sphere_Exact3(&out, &a, &b, &c);
  ExpectVNear(out.centre, V_t{1, 1, 0}, 1e-6f);
  EXPECT_NEAR(out.radius, 2.0f, 1e-6f);  // the squared radius

  const V_t p = {1, 2, 3}, q = {4, -1, 0}, r = {-2, 0, 5};
  Sphere_Exact3(&out, &p, &q, &r);
  for (const V_t* v : {&p, &q, &r}) EXPECT_NEAR(LengthSq(Sub(*v, out.centre)), out.radius, 1e-3f);

  const V_t l0 = {1, 1, 1}, l1 = {2, 2, 2}, l2 = {4, 4, 4};
  Sphere_Exact3(&out, &l0, &l1, &l2);
  // Points on one line have no circle through them. The fallback is the origin with a squared
  // radius of 1e8, a radius of 10000, so a caller gets a huge sphere instead of a division by
  // zero.
  ExpectVEq(out.centre, V_t{0, 0, 0});
  EXPECT_EQ(out.radius, 100000000.0f);
}
