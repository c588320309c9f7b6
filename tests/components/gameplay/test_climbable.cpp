// Climbable surfaces: the point test in front of a wall of two triangles (the reach, the
// shared diagonal, the values of a miss), the registration with the path manager, the
// climbing velocity and moves along the axes, the edges (kinds and distances of an
// off-centre surface, near tests, outward parts), a surface turned with its object and
// surfaces the component cannot use.
#include <gtest/gtest.h>

#include <string>

#include "components/gameplay/climbablecomponent.h"
#include "core/dynarray.h"
#include "physics/pathmgr.h"
#include "tests/components/gameplay/gameplayfixture.h"

namespace {

using namespace gameplaytest;
using namespace Corvanth::Math;

// "square": 2 by 2 facing +z round its object's origin; "offset": x from -1 to 3 and y
// from -0.5 to 2.5; "apart": two triangles without a shared edge; "diamond": a square
// standing on a corner, whose edges all cross the object's axes.
const char* kClimbArchetypes = R"(<archetypes>
  <archetype name="square" persistent="false">
    <component name="climbable" type="climbable">
      <bool name="isactive" value="true"/>
      <int name="0x24A9E15A" value="3"/>
      <float name="0x3A9A61B2" value="2"/>
      <float name="0xA88DEF0D" value="3"/>
      <vector name="0xFB7C19E3" value="-1 -1 0"/>
      <vector name="0x8C7B2975" value="1 -1 0"/>
      <vector name="0x157278CF" value="1 1 0"/>
      <vector name="0xFABE73D4" value="1 1 0"/>
      <vector name="0x8DB94342" value="-1 1 0"/>
      <vector name="0x14B012F8" value="-1 -1 0"/>
    </component>
  </archetype>
  <archetype name="offset" persistent="false">
    <component name="climbable" type="climbable">
      <vector name="0xFB7C19E3" value="-1 -0.5 0"/>
      <vector name="0x8C7B2975" value="3 -0.5 0"/>
      <vector name="0x157278CF" value="3 2.5 0"/>
      <vector name="0xFABE73D4" value="-1 -0.5 0"/>
      <vector name="0x8DB94342" value="3.00005 2.50005 0"/>
      <vector name="0x14B012F8" value="-1 2.5 0"/>
    </component>
  </archetype>
  <archetype name="apart" persistent="false">
    <component name="climbable" type="climbable">
      <vector name="0xFB7C19E3" value="-1 -1 0"/>
      <vector name="0x8C7B2975" value="1 -1 0"/>
      <vector name="0x157278CF" value="1 1 0"/>
      <vector name="0xFABE73D4" value="-1 -1 0"/>
      <vector name="0x8DB94342" value="1 1.001 0"/>
      <vector name="0x14B012F8" value="-1 1 0"/>
    </component>
  </archetype>
  <archetype name="diamond" persistent="false">
    <component name="climbable" type="climbable">
      <vector name="0xFB7C19E3" value="0 -2 0"/>
      <vector name="0x8C7B2975" value="2 0 0"/>
      <vector name="0x157278CF" value="0 2 0"/>
      <vector name="0xFABE73D4" value="0 -2 0"/>
      <vector name="0x8DB94342" value="0 2 0"/>
      <vector name="0x14B012F8" value="-2 0 0"/>
    </component>
  </archetype>
</archetypes>)";

class ClimbableTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    PathMgr::Create();
    Parse(kClimbArchetypes);
  }
  void TearDown() override {
    GameplayTest::TearDown();
    PathMgr::Destroy();
  }
  static ClimbableComponent* Surface(ComponentContainer* c) {
    auto* s = c ? static_cast<ClimbableComponent*>(c->GetComponentByType(ClimbableComponent::kType)) : nullptr;
    EXPECT_NE(s, nullptr);
    if (s) s->Update(kStep);
    return s;
  }
  static constexpr V_t* kNoPoint = nullptr;
  static constexpr float* kNoDist = nullptr;
  // The address of a value for the length of the call it is passed to.
  static const V_t* Ptr(const V_t& v) { return &v; }
  static void ExpectNear(const V_t& a, const V_t& b, const std::string& what, float e = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, e) << what;
    EXPECT_NEAR(a.y, b.y, e) << what;
    EXPECT_NEAR(a.z, b.z, e) << what;
  }
};

TEST_F(ClimbableTest, APositionCountsInFrontOfTheWallWithinHalfAUnit) {
  ComponentContainer* c = Object("square", "net", At(5, 1, 0));
  ClimbableComponent* s = Surface(c);
  ASSERT_NE(s, nullptr);
  // The axes of a wall facing +z: side +x, along -y.
  ExpectNear(s->maAxes[0], {1, 0, 0}, "side");
  ExpectNear(s->maAxes[1], {0, -1, 0}, "along");
  ExpectNear(s->mNormal, {0, 0, 1}, "normal");
  EXPECT_EQ(PathMgr::ISect(Ptr(Vec(5, 1, 0.2f)), nullptr, nullptr, (int)PathMgr::kTypeClimbable), s);

  struct Case {
    const char* what;
    V_t pos;
    int on;
    V_t closest;
    float dist;
  };
  const Case cases[] = {
      {"on the surface", {5.5f, 0.5f, 0}, 0, {5.5f, 0.5f, 0}, 0.0f},
      {"behind it", {5.5f, 0.5f, -0.2f}, 0, {5.5f, 0.5f, 0}, -0.2f},
      {"half a unit in front", {5.5f, 0.5f, 0.5f}, 1, {5.5f, 0.5f, 0}, 0.5f},
      {"a little farther", {5.5f, 0.5f, 0.51f}, 0, {5.5f, 0.5f, 0}, 0.51f},
      {"in front of the shared diagonal", {5.3f, 1.3f, 0.25f}, 1, {5.3f, 1.3f, 0}, 0.25f},
      {"over triangle B only", {4.5f, 1.5f, 0.25f}, 1, {4.5f, 1.5f, 0}, 0.25f},
      {"on the outer corner", {6, 2, 0.25f}, 1, {6, 2, 0}, 0.25f},
      {"beside the surface", {6.5f, 1, 0.25f}, 0, {6.5f, 1, 0}, 0.25f},
  };
  for (const Case& k : cases) {
    V_t closest = {9, 9, 9};
    float dist = 9.0f;
    EXPECT_EQ(s->TestPoint(&k.pos, &closest, &dist), k.on) << k.what;
    ExpectNear(closest, k.closest, k.what);
    EXPECT_NEAR(dist, k.dist, 1e-5f) << k.what;
  }
  // Missing arguments are no fault.
  EXPECT_EQ(s->TestPoint(nullptr, kNoPoint, kNoDist), 0);
  EXPECT_EQ(s->TestPoint(Ptr(Vec(5.5f, 0.5f, 0.5f)), kNoPoint, kNoDist), 1);
  // The other point test and the path are the base's.
  float t = 0.0f, d = 0.0f;
  EXPECT_EQ(s->TestPoint(Ptr(Vec(5.5f, 0.5f, 0.5f)), &t, &d), 0);
  EXPECT_EQ(s->GetPath(), nullptr);

  // The active word follows its two messages; nothing else reads it.
  c->SendMsg((int)ClimbableComponent::kMsgDeactivate, 0);
  EXPECT_EQ(s->IsActiveParam(), 0);
  EXPECT_EQ(s->TestPoint(Ptr(Vec(5.5f, 0.5f, 0.5f)), kNoPoint, kNoDist), 1);
  c->SendMsg((int)ClimbableComponent::kMsgActivate, 0);
  EXPECT_EQ(s->IsActiveParam(), 1);

  // Gone with its object: no longer in the registry.
  Destroy(c);
  EXPECT_EQ(PathMgr::ISect(Ptr(Vec(5, 1, 0.2f)), nullptr, nullptr, (int)PathMgr::kTypeClimbable), nullptr);
  EXPECT_EQ(DynArray_NumElements(PathMgr::mpMgr->mpSurfaces), 0);
}

TEST_F(ClimbableTest, TheInputMovesAlongTheAxesWithTheirSpeedsAndPicksTheMove) {
  ClimbableComponent* s = Surface(Object("square", "net", At(0, 0, 0)));
  ASSERT_NE(s, nullptr);
  struct Vel {
    float x, y;
    V_t vel;
  };
  // Horizontal speed 3 along side (+x), vertical speed 2 along along (-y).
  const Vel vels[] = {
      {0.004f, -0.005f, {0, 0, 0}}, {0.5f, 0.2f, {3, 0, 0}},  {-0.5f, 0.2f, {-3, 0, 0}}, {0.2f, 0.5f, {0, -2, 0}},
      {0.2f, -0.5f, {0, 2, 0}},     {0.3f, 0.3f, {0, -2, 0}}, {-0.3f, 0.3f, {0, -2, 0}}, {0.006f, 0.005f, {3, 0, 0}},
      {0.0f, 0.0f, {0, 0, 0}},
  };
  for (const Vel& k : vels) {
    V_t v = {9, 9, 9};
    s->CalcMoveVel(k.x, k.y, v);
    ExpectNear(v, k.vel, std::to_string(k.x) + "," + std::to_string(k.y), 0.0f);
  }

  struct Move {
    const char* what;
    V_t dir;
    int anim;
  };
  const Move moves[] = {
      {"no movement", {0, 0, 0}, 140},
      {"along the normal", {0, 0, 1}, 0},
      {"down the face (along)", {0, -1, 0}, 144},
      {"up the face", {0.2f, 1, 0}, 147},
      {"against the side axis", {-1, 0.3f, 0}, 146},
      {"along the side axis", {1, -0.3f, 0}, 145},
      {"a tie goes to the earlier", {1, -1, 0}, 144},
  };
  for (const Move& k : moves) EXPECT_EQ(s->MajorClimbAnim(&k.dir), k.anim) << k.what;
  EXPECT_EQ(ClimbableComponent::EdgeAnim(2), 141);
  EXPECT_EQ(ClimbableComponent::EdgeAnim(3), 142);
  EXPECT_EQ(ClimbableComponent::EdgeAnim(0), 0);
  EXPECT_EQ(ClimbableComponent::EdgeAnim(-1), 0);
}

TEST_F(ClimbableTest, EdgesOfAnOffCentreSurfaceHaveTheirKindsAndDistances) {
  ClimbableComponent* s = Surface(Object("offset", "wall", At(2, 3, 0)));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->mNumOuterEdges, 4);  // the shared corners lie within 0.0001 of each other
  // Outer edges in the order of the triangles' edges: A's a->b (bottom), b->c (right),
  // B's b->c (top), c->a (left).
  const int kinds[4] = {1, 3, 0, 2};
  const float distances[4] = {0.5f, 3.0f, 2.5f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s->maEdges[i].kind, kinds[i]) << i;
    EXPECT_NEAR(s->maEdges[i].distance, distances[i], 1e-4f) << i;
  }
  EXPECT_NEAR(s->EdgeDistance(0), 2.5f, 1e-4f);
  EXPECT_NEAR(s->EdgeDistance(1), 0.5f, 1e-4f);
  EXPECT_NEAR(s->EdgeDistance(2), 1.0f, 1e-4f);
  EXPECT_NEAR(s->EdgeDistance(3), 3.0f, 1e-4f);
  EXPECT_EQ(s->EdgeDistance(4), 0.0f);
  EXPECT_EQ(s->EdgeDistance(-1), 0.0f);

  // Distances inside each edge, measured from the object at (2, 3, 0).
  struct Case {
    const char* what;
    V_t pos;
    float top, bottom, left, right;
    int nearSide, sideEdge, nearEnd, endEdge;
  };
  const Case cases[] = {
      {"the object's origin", {2, 3, 0.3f}, 2.5f, 0.5f, 1, 3, 0, -1, 1, 1},
      {"exactly on the left edge", {1, 4, 0.3f}, 1.5f, 1.5f, 0, 4, 0, -1, 0, -1},
      {"just inside the left edge", {1.1f, 4, 0.3f}, 1.5f, 1.5f, 0.1f, 3.9f, 1, 2, 0, -1},
      {"near the right edge", {4.75f, 4, 0.3f}, 1.5f, 1.5f, 3.75f, 0.25f, 1, 3, 0, -1},
      {"outside the right edge", {5.2f, 4, 0.3f}, 1.5f, 1.5f, 4.2f, -0.2f, 0, -1, 0, -1},
      {"near the top", {2, 5.2f, 0.3f}, 0.3f, 2.7f, 1, 3, 0, -1, 1, 0},
  };
  for (const Case& k : cases) {
    EXPECT_NEAR(s->DistanceFrom(0, k.pos), k.top, 1e-4f) << k.what;
    EXPECT_NEAR(s->DistanceFrom(1, k.pos), k.bottom, 1e-4f) << k.what;
    EXPECT_NEAR(s->DistanceFrom(2, k.pos), k.left, 1e-4f) << k.what;
    EXPECT_NEAR(s->DistanceFrom(3, k.pos), k.right, 1e-4f) << k.what;
    int edge = -1;
    EXPECT_EQ(s->NearJumpEdge(k.pos, edge), k.nearSide) << k.what;
    EXPECT_EQ(edge, k.sideEdge) << k.what;
    edge = -1;
    EXPECT_EQ(s->NearTopOrBottom(k.pos, edge), k.nearEnd) << k.what;
    EXPECT_EQ(edge, k.endEdge) << k.what;
  }
  EXPECT_EQ(s->DistanceFrom(7, Vec(2, 3, 0)), 0.0f);

  // How much a vector points out over each edge.
  const V_t up = {0, 1, 0}, right = {1, 0, 0};
  EXPECT_EQ(s->DotPerpToEdge(0, up), 1.0f);
  EXPECT_EQ(s->DotPerpToEdge(1, up), -1.0f);
  EXPECT_EQ(s->DotPerpToEdge(2, right), -1.0f);
  EXPECT_EQ(s->DotPerpToEdge(3, right), 1.0f);
  EXPECT_EQ(s->DotPerpToEdge(5, right), 0.0f);
}

TEST_F(ClimbableTest, ASurfaceTurnsWithItsObject) {
  // A quarter turn about y: the face looks along +x, its side axis along -z.
  Mtx_t m = {{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 0, 0, 1}};
  ComponentContainer* c = Object("square", "turned", m);
  ClimbableComponent* s = Surface(c);
  ASSERT_NE(s, nullptr);
  ExpectNear(s->mNormal, {1, 0, 0}, "normal");
  ExpectNear(s->maAxes[0], {0, 0, -1}, "side");
  ExpectNear(s->maAxes[1], {0, -1, 0}, "along");
  V_t closest;
  float dist = 0.0f;
  EXPECT_EQ(s->TestPoint(Ptr(Vec(10.4f, 0.5f, 0.5f)), &closest, &dist), 1);
  EXPECT_NEAR(dist, 0.4f, 1e-5f);
  ExpectNear(closest, {10, 0.5f, 0.5f}, "closest");
  EXPECT_EQ(s->TestPoint(Ptr(Vec(10, 0.5f, 0.4f)), &closest, &dist), 0);  // in the old front
  // Side moves follow the turned axes; edges keep their measure.
  V_t v;
  s->CalcMoveVel(1, 0, v);
  ExpectNear(v, {0, 0, -3}, "side move");
  EXPECT_NEAR(s->DistanceFrom(3, Vec(10, 0, -0.8f)), 0.2f, 1e-5f);
  EXPECT_NEAR(s->DistanceFrom(2, Vec(10, 0, -0.8f)), 1.8f, 1e-5f);
}

TEST_F(ClimbableTest, SurfacesItCannotUseAreReportedAndHoldNobody) {
  // Triangles without a shared edge leave six outer edges.
  ClimbableComponent* apart = Surface(Object("apart", "apart", At(0, 0, 0)));
  ASSERT_NE(apart, nullptr);
  EXPECT_TRUE(mConsole->Contains("the triangles leave 6 outer edges, not 4"));
  EXPECT_FALSE(apart->IsUsable());
  for (const V_t& p : {Vec(0.5f, -0.5f, 0.3f), Vec(-0.5f, 0.5f, 0.3f)})
    EXPECT_EQ(apart->TestPoint(&p, kNoPoint, kNoDist), 0);
  for (int e = 0; e < 4; ++e) EXPECT_EQ(apart->maEdges[e].kind, -1) << e;
  int edge = 7;
  EXPECT_EQ(apart->NearJumpEdge(Vec(0, 0, 0.3f), edge), 0);
  EXPECT_EQ(edge, 7);

  // A square on its corner: every outer edge crosses an axis through the origin, so none
  // gets a kind and the edge queries see no edges.
  mConsole->Clear();
  ClimbableComponent* diamond = Surface(Object("diamond", "diamond", At(0, 0, 0)));
  ASSERT_NE(diamond, nullptr);
  EXPECT_EQ(mConsole->Count("crosses the object's origin"), 4);
  for (int e = 0; e < 4; ++e) EXPECT_EQ(diamond->maEdges[e].kind, -1) << e;
  for (int kind = -1; kind < 4; ++kind) EXPECT_EQ(diamond->EdgeDistance(kind), 0.0f) << kind;
  EXPECT_EQ(diamond->TestPoint(Ptr(Vec(0.2f, 0.2f, 0.3f)), kNoPoint, kNoDist), 1);  // still climbable
}

}  // namespace
