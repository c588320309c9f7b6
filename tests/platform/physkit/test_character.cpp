#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/physkit/hkcharacter.h"

namespace {

constexpr f32 kDt = 1.0f / 60.0f;
constexpr f32 kRad45 = 0.78539816f;

hkVector4 Vec(f32 x, f32 y, f32 z) { return hkVector4{x, y, z, 0.0f}; }

// A rotation of the angle about a unit axis.
hkQuaternion Turn(f32 x, f32 y, f32 z, f32 angle) {
  const f32 s = std::sin(angle * 0.5f);
  return hkQuaternion{x * s, y * s, z * s, std::cos(angle * 0.5f)};
}

struct Scene {
  hkWorld* world;
  std::vector<hkCharacterProxy*> proxies;

  Scene() {
    hkWorldCinfo info;
    info.setBroadPhaseWorldSize(1000.0f);
    world = new hkWorld(info);
  }
  ~Scene() {
    for (hkCharacterProxy* p : proxies) p->removeReference();
    world->removeReference();
  }

  hkRigidBody* box(const hkVector4& half, const hkVector4& pos, hkMotion::MotionType type,
                   hkQuaternion rot = hkQuaternion::identity(), f32 mass = 1.0f) {
    hkRigidBodyCinfo info;
    info.m_shape = new hkBoxShape(half, 0.0f);
    info.m_position = pos;
    info.m_rotation = rot;
    info.m_motionType = type;
    info.m_mass = mass;
    info.m_inertiaTensor.setDiagonal(mass * (half.y * half.y + half.z * half.z) / 3.0f,
                                     mass * (half.x * half.x + half.z * half.z) / 3.0f,
                                     mass * (half.x * half.x + half.y * half.y) / 3.0f);
    info.m_restitution = 0.0f;
    hkRigidBody* body = new hkRigidBody(info);
    info.m_shape->removeReference();
    world->addEntity(body);
    body->removeReference();
    return body;
  }

  // A flat floor whose top is at y = 0.
  hkRigidBody* floor() { return box(Vec(50, 0.5f, 50), Vec(0, -0.5f, 0), hkMotion::MOTION_FIXED); }

  // A floor of triangles whose top is at y = 0, with an edge under the proxies.
  void mesh() {
    static const f32 v[] = {-20, 0, -20, 20, 0, -20, 20, 0, 20, -20, 0, 20, 0.3f, 0, 0.2f};
    static const u16 idx[] = {0, 4, 1, 1, 4, 2, 2, 4, 3, 3, 4, 0};
    hkMeshShape* m = new hkMeshShape();
    EXPECT_TRUE(m->addSubpart(hkMeshShape::Subpart{v, 12, 5, idx, 6, 4}));
    hkMoppCode* code = new hkMoppCode(nullptr, 0);
    hkRigidBodyCinfo info;
    info.m_shape = new hkMoppBvTreeShape(m, code);
    info.m_motionType = hkMotion::MOTION_FIXED;
    m->removeReference();
    code->removeReference();
    hkRigidBody* body = new hkRigidBody(info);
    info.m_shape->removeReference();
    world->addEntity(body);
    body->removeReference();
  }

  // A step of loose triangles 0.7 high (top x 0..1.5, its face at x = 0 facing -x, z -2..2)
  // on a floor of triangles at y = 0, in a list as a level's ground comes.
  void soupStep() {
    static const f32 v[] = {-20, 0, -20, 20, 0, -20, 20, 0, 20, -20, 0, 20,                      // floor
                            0, 0.7f, -2, 1.5f, 0.7f, -2, 1.5f, 0.7f, 2, 0, 0.7f, 2,               // top
                            0, 0, -2, 0, 0.7f, -2, 0, 0.7f, 2, 0, 0, 2};                         // face
    static const u16 idx[] = {0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6, 8, 9, 10, 8, 10, 11};
    hkMeshShape* m = new hkMeshShape();
    EXPECT_TRUE(m->addSubpart(hkMeshShape::Subpart{v, 12, 12, idx, 6, 6}));
    hkMoppCode* code = new hkMoppCode(nullptr, 0);
    hkShape* tree = new hkMoppBvTreeShape(m, code);
    m->removeReference();
    code->removeReference();
    hkRigidBodyCinfo info;
    info.m_shape = new hkListShape(&tree, 1);
    tree->removeReference();
    info.m_motionType = hkMotion::MOTION_FIXED;
    hkRigidBody* body = new hkRigidBody(info);
    info.m_shape->removeReference();
    world->addEntity(body);
    body->removeReference();
  }

  // A phantom of the shape at the position, in the world; takes over the shape's reference.
  hkShapePhantom* phantom(hkShape* shape, const hkVector4& pos) {
    hkTransform t;
    t.setIdentity();
    t.m_translation = pos;
    hkShapePhantom* phantom = new hkCachingShapePhantom(shape, t);
    shape->removeReference();
    world->addPhantom(phantom);
    phantom->removeReference();
    return phantom;
  }

  // A ball phantom of radius 0.4 at the position, in the world.
  hkShapePhantom* ball(const hkVector4& pos) { return phantom(new hkSphereShape(0.4f), pos); }

  // A capsule proxy from (0, 0, 0) to (0, 1, 0) about its origin, in the world.
  hkCharacterProxy* proxy(const hkVector4& pos, f32 radius = 0.4f) {
    hkShapePhantom* phantom = this->phantom(new hkCapsuleShape(Vec(0, 0, 0), Vec(0, 1, 0), radius), pos);
    hkCharacterProxyCinfo info;
    info.m_position = pos;
    info.m_shapePhantom = phantom;
    hkCharacterProxy* p = new hkCharacterProxy(info);
    proxies.push_back(p);
    return p;
  }

  // One world step, then every proxy with its velocity held at the given one.
  void step(const std::vector<hkVector4>& held, f32 dt = kDt) {
    world->stepDeltaTime(dt);
    hkStepInfo info;
    info.m_deltaTime = dt;
    info.m_invDeltaTime = 1.0f / dt;
    for (size_t i = 0; i < proxies.size(); ++i) {
      proxies[i]->setLinearVelocity(held[i < held.size() ? i : held.size() - 1]);
      proxies[i]->integrate(info, world->getGravity());
    }
  }
};

hkSurfaceInfo::SupportedState Support(hkCharacterProxy* p) {
  hkSurfaceInfo info;
  p->checkSupport(Vec(0, -1, 0), info);
  return info.m_supportedState;
}

struct Counter : hkCharacterProxyListener {
  int added = 0, removed = 0, interactions = 0, pushes = 0;
  hkCharacterProxy* other = nullptr;
  bool zeroImpulse = false;
  bool wall = false;
  f32 wallX = 0.0f;
  void contactPointAddedCallback(const hkRootCdPoint&) override { ++added; }
  void contactPointRemovedCallback(const hkRootCdPoint&) override { ++removed; }
  void characterInteractionCallback(hkCharacterProxy*, hkCharacterProxy* o, const hkContactPoint&) override {
    ++interactions;
    other = o;
  }
  void objectInteractionCallback(hkCharacterProxy*, const hkCharacterObjectInteractionEvent&,
                                 hkCharacterObjectInteractionResult& result) override {
    ++pushes;
    if (zeroImpulse) result.m_objectImpulse.setZero();
  }
  // A wall facing -x at wallX (the proxy's radius in front of it).
  void processConstraintsCallback(const hkArray<hkRootCdPoint>&, hkSimplexSolverInput& input) override {
    if (!wall) return;
    hkSurfaceConstraintInfo plane;
    plane.m_plane = Vec(-1, 0, 0);
    plane.m_plane.w = wallX - 0.4f - input.m_position.x;
    plane.m_velocity.setZero();
    EXPECT_TRUE(input.addConstraint(plane));
  }
};

}  // namespace

TEST(CharacterProxy, FallsOntoFloorAndRestsKeepDistanceAboveItIdenticallyEachRun) {
  std::vector<f32> runs[3];
  for (std::vector<f32>& heights : runs) {
    Scene s;
    if (&heights == &runs[2])
      s.mesh();
    else
      s.floor();
    hkCharacterProxy* p = s.proxy(Vec(0.3f, 3.0f, 0.2f));
    for (int i = 0; i < 120; ++i) {
      s.step({Vec(0.0f, -5.0f, 0.0f)});
      heights.push_back(p->getPosition().y);
      heights.push_back(p->getPosition().x);
    }
    EXPECT_NEAR(p->getPosition().y, 0.41f, 0.005f);
    EXPECT_NEAR(p->getPosition().x, 0.3f, 1e-4f);
    EXPECT_NEAR(p->getLinearVelocity().y, 0.0f, 0.5f);
    EXPECT_EQ(Support(p), hkSurfaceInfo::SUPPORTED);
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  ASSERT_EQ(runs[0].size(), runs[2].size());
  EXPECT_EQ(0, std::memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(f32)));
}

TEST(CharacterProxy, SupportIsSlidingOnASlopeAndUnsupportedInTheAir) {
  Scene s;
  // A slope of 45 degrees rising towards -x through the origin.
  s.box(Vec(20, 0.5f, 5), Vec(0, -0.5f * std::sqrt(2.0f), 0), hkMotion::MOTION_FIXED, Turn(0, 0, 1, -kRad45));
  hkCharacterProxy* onSlope = s.proxy(Vec(0, 2, 0));
  hkCharacterProxy* inAir = s.proxy(Vec(30, 5, 0));
  for (int i = 0; i < 40; ++i) s.step({Vec(0, -3, 0)});
  EXPECT_EQ(Support(onSlope), hkSurfaceInfo::SLIDING);
  EXPECT_GT(onSlope->getPosition().x, 0.0f);  // slid down the slope
  // Not through it: the lower sphere's centre stays a radius above the surface.
  const hkVector4 c = onSlope->getPosition();
  EXPECT_GT((c.x + c.y) / std::sqrt(2.0f), 0.39f);
  EXPECT_EQ(Support(inAir), hkSurfaceInfo::UNSUPPORTED);
}

TEST(CharacterProxy, SlopeLimitMakesASteepSlopeAWall) {
  for (f32 maxSlope : {1.5707963f, 0.5f}) {
    Scene s;
    s.floor();
    // A ramp of 45 degrees rising along +x from x = 2.
    const f32 r = std::sqrt(0.5f);
    s.box(Vec(20, 0.5f, 5), Vec(2 + 20 * r + 0.5f * r, 20 * r - 0.5f * r, 0), hkMotion::MOTION_FIXED,
          Turn(0, 0, 1, kRad45));
    hkCharacterProxy* p = s.proxy(Vec(0, 0.41f, 0));
    p->m_maxSlopeCosine = maxSlope < 1.5f ? std::cos(maxSlope) : 0.0f;
    for (int i = 0; i < 120; ++i) s.step({Vec(3, 0, 0)});
    if (maxSlope > 1.5f)
      EXPECT_GT(p->getPosition().y, 1.0f);  // walked up it
    else
      EXPECT_LT(p->getPosition().y, 0.42f);  // held at its foot
  }
}

TEST(CharacterProxy, FastProxySlidesAlongAWallAt45DegreesAndNeverPassesIt) {
  Scene s;
  // A wall whose face x + z = 3 faces the proxy.
  s.box(Vec(0.5f, 5, 20), Vec(3 + 0.5f / std::sqrt(2.0f), 0, 0.5f / std::sqrt(2.0f)), hkMotion::MOTION_FIXED,
        Turn(0, 1, 0, -kRad45));
  hkCharacterProxy* p = s.proxy(Vec(0, 0, 0));
  for (int i = 0; i < 20; ++i) {
    s.step({Vec(10, 0, 0)}, 0.1f);
    const hkVector4 c = p->getPosition();
    ASSERT_LT((c.x + c.z) / std::sqrt(2.0f), 3.0f / std::sqrt(2.0f) - 0.39f) << "step " << i;
  }
  EXPECT_LT(p->getPosition().z, -5.0f);  // slid along it
}

TEST(CharacterProxy, GapLetsTheThinProxyThroughButNotTheWideOne) {
  const struct {
    f32 radius;
    bool passes;
  } cases[] = {{0.4f, false}, {0.2f, true}};
  for (const auto& c : cases) {
    Scene s;
    s.floor();
    // Two blocks at x = 2..3 leaving a 0.5 wide gap about z = 0.
    s.box(Vec(0.5f, 2, 5), Vec(2.5f, 2, 5.25f), hkMotion::MOTION_FIXED);
    s.box(Vec(0.5f, 2, 5), Vec(2.5f, 2, -5.25f), hkMotion::MOTION_FIXED);
    hkCharacterProxy* p = s.proxy(Vec(0, c.radius + 0.01f, 0), c.radius);
    for (int i = 0; i < 180; ++i) s.step({Vec(2, -1, 0)});
    EXPECT_EQ(p->getPosition().x > 3.0f, c.passes) << "radius " << c.radius << " x " << p->getPosition().x;
    EXPECT_LT(std::fabs(p->getPosition().z), 0.25f);
  }
}

TEST(CharacterProxy, ListenerPlaneStopsTheProxy) {
  Scene s;
  s.floor();
  hkCharacterProxy* p = s.proxy(Vec(0, 0.41f, 0));
  Counter wall;
  wall.wall = true;
  wall.wallX = 2.0f;
  p->addCharacterProxyListener(&wall);
  for (int i = 0; i < 120; ++i) s.step({Vec(3, -1, 0)});
  EXPECT_NEAR(p->getPosition().x, 2.0f - 0.4f - 0.01f, 0.01f);
}

TEST(CharacterProxy, RisingPlatformCarriesAStandingProxy) {
  Scene s;
  hkRigidBody* platform = s.box(Vec(2, 0.25f, 2), Vec(0, -0.25f, 0), hkMotion::MOTION_KEYFRAMED);
  platform->setLinearVelocity(Vec(0, 1, 0));
  hkCharacterProxy* p = s.proxy(Vec(0, 0.41f, 0));
  for (int i = 0; i < 60; ++i) s.step({Vec(0, -2, 0)});
  const f32 top = platform->getPosition().y + 0.25f;
  EXPECT_NEAR(top, 1.0f, 0.02f);
  EXPECT_NEAR(p->getPosition().y - top, 0.41f, 0.03f);
  EXPECT_NE(Support(p), hkSurfaceInfo::UNSUPPORTED);
}

TEST(CharacterProxy, RestingProxyReportsItsContactOnce) {
  Scene s;
  s.floor();
  hkCharacterProxy* p = s.proxy(Vec(0, 0.41f, 0));
  Counter count;
  p->addCharacterProxyListener(&count);
  for (int i = 0; i < 60; ++i) s.step({Vec(0, -1, 0)});
  EXPECT_EQ(count.added, 1);
  EXPECT_EQ(count.removed, 0);
  EXPECT_EQ(p->getManifold().getSize(), 1);
}

TEST(CharacterProxy, TwoProxiesMeetingReportEachOther) {
  Scene s;
  s.floor();
  hkCharacterProxy* a = s.proxy(Vec(-2, 0.41f, 0));
  hkCharacterProxy* b = s.proxy(Vec(2, 0.41f, 0));
  Counter count;
  a->addCharacterProxyListener(&count);
  for (int i = 0; i < 120; ++i) s.step({Vec(2, -1, 0), Vec(-2, -1, 0)});
  EXPECT_GE(count.interactions, 1);
  EXPECT_EQ(count.other, b);
  EXPECT_GE(b->getPosition().x - a->getPosition().x, 0.79f);  // never through each other
}

TEST(CharacterProxy, PushedBoxMovesUnlessTheListenerZeroesTheImpulse) {
  for (bool zero : {false, true}) {
    Scene s;
    s.floor();
    hkRigidBody* crate = s.box(Vec(0.3f, 0.3f, 0.3f), Vec(1.5f, 0.3f, 0), hkMotion::MOTION_DYNAMIC);
    hkCharacterProxy* p = s.proxy(Vec(0, 0.41f, 0));
    Counter count;
    count.zeroImpulse = zero;
    p->addCharacterProxyListener(&count);
    for (int i = 0; i < 90; ++i) s.step({Vec(2, -1, 0)});
    EXPECT_GT(count.pushes, 0);
    if (zero) {
      EXPECT_NEAR(crate->getPosition().x, 1.5f, 1e-3f);
      EXPECT_LT(p->getPosition().x, 1.5f - 0.3f - 0.39f);
    } else {
      EXPECT_GT(crate->getPosition().x, 2.0f);
    }
  }
}

// A ball touching a mesh step's top edge (x 0, y 0.7) from the direction at the angle
// above the horizontal, 5 mm off it.
hkVector4 OffTheEdge(f32 degrees) {
  const f32 a = degrees * 3.14159265f / 180.0f, d = 0.405f;
  return Vec(-d * std::cos(a), 0.7f + d * std::sin(a), 0.0f);
}

// A ball near a step's top edge, as a mesh and as a box: a contact on the open edge itself
// keeps its direction on both; one on the edge of a triangle whose neighbour the ball is
// over (the top, the front face, the flat seam across a face) takes that face's normal, as
// the box's face contact has it.
TEST(ShapePhantom, MeshEdgeContactsKeepTheEdgesDirectionUnlessOverAFace) {
  const f32 k229 = 22.9f * 3.14159265f / 180.0f, k80 = 80.0f * 3.14159265f / 180.0f;
  const struct {
    hkVector4 at;
    hkVector4 normal;
    int meshHits;  // the mesh's contacts: the face's own and its neighbour's edge
  } cases[] = {
      {OffTheEdge(22.9f), Vec(-std::cos(k229), std::sin(k229), 0), 0},  // the open edge: a slope
      {OffTheEdge(50.0f), Vec(-0.643f, 0.766f, 0), 0},
      {OffTheEdge(80.0f), Vec(-std::cos(k80), std::sin(k80), 0), 0},
      {Vec(0.1f, 1.105f, 0), Vec(0, 1, 0), 2},     // over the top: the front's edge is the top
      {Vec(-0.405f, 0.6f, 0), Vec(-1, 0, 0), 2},   // beside the front: the top's edge is the front
      {Vec(0.7f, 1.105f, 0), Vec(0, 1, 0), 2},     // over the seam of the top's two triangles
      {Vec(-0.405f, 0.45f, 0), Vec(-1, 0, 0), 2},  // beside the seam of the front's two
  };
  for (bool mesh : {true, false}) {
    for (const auto& c : cases) {
      Scene s;
      if (mesh)
        s.soupStep();
      else
        s.box(Vec(0.75f, 0.35f, 2), Vec(0.75f, 0.35f, 0), hkMotion::MOTION_FIXED);
      hkAllCdPointCollector found;
      s.ball(c.at)->getClosestPoints(0.03f, found);
      ASSERT_TRUE(found.hasHit()) << c.at.x << " " << c.at.y;
      if (mesh && c.meshHits) {
        EXPECT_EQ(found.getNumHits(), c.meshHits) << c.at.x << " " << c.at.y;
      }
      found.sortHits();
      const f32 nearest = found.getHits()[0].m_contact.getDistance();
      for (const hkRootCdPoint& p : found.getHits()) {
        const hkVector4 n = p.m_contact.getNormal();
        EXPECT_NEAR(n.x, c.normal.x, 2e-3f) << c.at.x << " " << c.at.y << " " << mesh;
        EXPECT_NEAR(n.y, c.normal.y, 2e-3f) << c.at.x << " " << c.at.y << " " << mesh;
      }
      EXPECT_NEAR(nearest, 0.005f, 1e-3f) << c.at.x << " " << c.at.y;  // the distance stays the edge's or face's
    }
  }
}

// A proxy falling past a mesh step's top edge, pressing towards the step, goes down its
// face to the floor: the edge, met on the way down, is not a ledge to hang on.
TEST(CharacterProxy, FallingPastAMeshStepsEdgeReachesTheFloor) {
  Scene s;
  s.soupStep();
  hkCharacterProxy* p = s.proxy(Vec(-0.42f, 1.0f, 0));
  for (int i = 0; i < 60; ++i) s.step({Vec(1.0f, -4.0f, 0)});
  EXPECT_NEAR(p->getPosition().y, 0.41f, 0.01f);
  EXPECT_LT(p->getPosition().x, -0.39f);
  EXPECT_EQ(Support(p), hkSurfaceInfo::SUPPORTED);
}

TEST(ShapePhantom, ZeroLengthCastReportsPenetrationIntoACeiling) {
  Scene s;
  s.box(Vec(5, 0.5f, 5), Vec(0, 2.5f, 0), hkMotion::MOTION_FIXED);  // bottom at y = 2
  hkCharacterProxy* p = s.proxy(Vec(0, 0.8f, 0));                   // capsule top at 2.2
  hkShapePhantom* ph = p->getShapePhantom();
  hkLinearCastInput in;
  in.m_to = ph->getPosition();
  hkAllCdPointCollector cast, start;
  ph->linearCast(in, &cast, &start);
  EXPECT_FALSE(cast.hasHit());
  ASSERT_TRUE(start.hasHit());
  start.sortHits();
  EXPECT_NEAR(start.getHits()[0].m_contact.getDistance(), -0.2f, 0.01f);
  EXPECT_NEAR(start.getHits()[0].m_contact.getNormal().y, -1.0f, 0.01f);
}

namespace {

// Layers 1 and 2 never meet.
struct LayerFilter : hkCollisionFilter {
  bool isCollisionEnabled(u32 a, u32 b) const override { return !((a == 1 && b == 2) || (a == 2 && b == 1)); }
};

}  // namespace

TEST(ShapePhantom, CastHitsByFractionThroughTheFilterAndRaysHitIt) {
  Scene s;
  LayerFilter* filter = new LayerFilter();
  s.world->setCollisionFilter(filter);
  filter->removeReference();
  hkRigidBody* near = s.box(Vec(0.5f, 2, 2), Vec(3, 0, 0), hkMotion::MOTION_FIXED);  // face at x = 2.5
  hkRigidBody* hidden = s.box(Vec(0.5f, 2, 2), Vec(1.5f, 0, 0), hkMotion::MOTION_FIXED);
  hidden->getCollidableRw()->setCollisionFilterInfo(2);
  hkShape* sphere = new hkSphereShape(0.5f);
  hkTransform t;
  t.setIdentity();
  hkShapePhantom* ph = new hkSimpleShapePhantom(sphere, t, 1);
  sphere->removeReference();
  s.world->addPhantom(ph);

  hkLinearCastInput in;
  in.m_to = Vec(4, 0, 0);
  hkAllCdPointCollector cast;
  ph->linearCast(in, &cast, nullptr);
  ASSERT_EQ(cast.getNumHits(), 1);  // not the filtered body, not itself
  EXPECT_EQ(cast.getHits()[0].m_rootCollidableB, near->getCollidable());
  EXPECT_NEAR(cast.getHits()[0].m_contact.getDistance(), 2.0f / 4.0f, 0.01f);
  EXPECT_NEAR(cast.getHits()[0].m_contact.getNormal().x, -1.0f, 0.01f);
  EXPECT_EQ(ph->getPosition().x, 0.0f);

  hkWorldRayCastInput ray;
  ray.m_from = Vec(0, 5, 0);
  ray.m_to = Vec(0, -5, 0);
  hkWorldRayCastOutput out;
  s.world->castRay(ray, out);
  ASSERT_TRUE(out.hasHit());
  EXPECT_EQ(out.m_rootCollidable, ph->getCollidable());
  EXPECT_NEAR(out.m_hitFraction, 0.45f, 0.01f);

  // A bigger shape reaches further.
  hkShape* big = new hkSphereShape(1.0f);
  ph->setShape(big);
  big->removeReference();
  s.world->castRay(ray, out);
  EXPECT_NEAR(out.m_hitFraction, 0.4f, 0.01f);
  ph->removeReference();
}

TEST(CharacterProxy, BodyLeavingTheWorldLeavesTheManifold) {
  Scene s;
  hkRigidBody* floor = s.floor();
  hkCharacterProxy* p = s.proxy(Vec(0, 0.41f, 0));
  Counter count;
  p->addCharacterProxyListener(&count);
  s.step({Vec(0, -1, 0)});
  EXPECT_EQ(Support(p), hkSurfaceInfo::SUPPORTED);
  s.world->removeEntity(floor);
  EXPECT_EQ(p->getManifold().getSize(), 0);
  EXPECT_EQ(Support(p), hkSurfaceInfo::UNSUPPORTED);
  s.step({Vec(0, -1, 0)});
  EXPECT_LT(p->getPosition().y, 0.41f);

  // The proxy's phantom out of the world while a body it touched leaves, then back.
  hkRigidBody* ground = s.floor();
  p->setPosition(Vec(0, 0.41f, 0));
  s.step({Vec(0, -1, 0)});
  EXPECT_EQ(p->getManifold().getSize(), 1);
  hkShapePhantom* ph = p->getShapePhantom();
  ph->addReference();
  s.world->removePhantom(ph);
  EXPECT_EQ(p->getManifold().getSize(), 0);
  s.world->removeEntity(ground);
  s.world->addPhantom(ph);
  ph->removeReference();
  EXPECT_EQ(Support(p), hkSurfaceInfo::UNSUPPORTED);
}

TEST(CharacterProxy, SolverKeepsThreePlanesAndGivesWayOnLowPriority) {
  hkSurfaceConstraintInfo planes[4];
  const hkVector4 normals[4] = {Vec(0, 1, 0), Vec(1, 0, 0), Vec(0, 0, 1), Vec(-1, 0, 0)};
  for (int i = 0; i < 4; ++i) {
    planes[i].m_plane = normals[i];
    planes[i].m_plane.w = 0.01f;
    planes[i].m_velocity.setZero();
  }
  hkSimplexSolverInput in;
  in.m_position.setZero();
  in.m_velocity = Vec(-3, -3, -3);
  in.m_deltaTime = kDt;
  in.m_maxSurfaceVelocity = Vec(10, 10, 10);
  in.m_constraints = planes;
  in.m_numConstraints = 3;
  in.m_maxNumConstraints = 4;
  hkSimplexSolverOutput out;
  hkSimplexSolverSolve(in, 0.01f, 1.0f, out);
  EXPECT_NEAR(out.m_velocity.x, 0.0f, 1e-5f);
  EXPECT_NEAR(out.m_velocity.y, 0.0f, 1e-5f);
  EXPECT_NEAR(out.m_velocity.z, 0.0f, 1e-5f);
  // A plane moving up carries; one pressing in from both sides: the low priority gives way.
  planes[0].m_velocity = Vec(0, 1, 0);
  in.m_velocity = Vec(0, -3, 0);
  in.m_numConstraints = 1;
  hkSimplexSolverSolve(in, 0.01f, 1.0f, out);
  EXPECT_NEAR(out.m_velocity.y, 1.0f, 1e-5f);
  planes[1].m_plane.w = -0.5f;  // inside +x: pushed out along +x
  planes[3].m_plane.w = -0.5f;  // inside -x: pushed out along -x
  planes[3].m_priority = 0;
  in.m_constraints = planes + 1;
  in.m_numConstraints = 3;
  in.m_maxNumConstraints = 3;
  in.m_velocity = Vec(0, 0, 0);
  hkSimplexSolverSolve(in, 0.01f, 1.0f, out);
  EXPECT_NEAR(out.m_velocity.x, 1.0f, 1e-5f);
  EXPECT_FALSE(in.addConstraint(planes[0]));  // no room
}
