#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/os/consolemem.h"
#include "platform/physkit/hkbroadphase.h"
#include "platform/physkit/hkworld.h"

namespace {

constexpr f32 kDt = 1.0f / 60.0f;
constexpr f32 kPi = 3.14159265f;

hkVector4 Vec(f32 x, f32 y, f32 z) { return hkVector4{x, y, z, 0.0f}; }

hkWorld* MakeWorld() {
  hkWorldCinfo info;
  info.setBroadPhaseWorldSize(5000.0f);
  return new hkWorld(info);
}

// A body of the shape (the creator's shape reference is dropped), not yet in a world.
hkRigidBody* MakeBody(hkShape* shape, const hkVector4& pos, hkMotion::MotionType type, u32 filter = 0) {
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_position = pos;
  info.m_motionType = type;
  info.m_collisionFilterInfo = filter;
  info.m_restitution = 0.0f;
  info.m_friction = 0.5f;
  hkRigidBody* body = new hkRigidBody(info);
  if (shape) shape->removeReference();
  return body;
}

// Adds the body and drops the creator's reference: the world owns it.
hkRigidBody* AddBody(hkWorld* world, hkRigidBody* body) {
  world->addEntity(body);
  body->removeReference();
  return body;
}

hkShape* Box(f32 hx, f32 hy, f32 hz) { return new hkBoxShape(Vec(hx, hy, hz), 0.02f); }

// A square of triangles 2 x half wide at height y.
hkShape* MeshFloor(f32 half, f32 y) {
  const f32 v[] = {-half, y, -half, half, y, -half, half, y, half, -half, y, half};
  const u16 idx[] = {0, 2, 1, 0, 3, 2};
  hkMeshShape* mesh = new hkMeshShape();
  hkMeshShape::Subpart part{v, 12, 4, idx, 6, 2};
  EXPECT_TRUE(mesh->addSubpart(part));
  hkMoppCode* code = new hkMoppCode(nullptr, 0);
  hkShape* tree = new hkMoppBvTreeShape(mesh, code);
  mesh->removeReference();
  code->removeReference();
  return tree;
}

// A slab of hull vertices, top at y, grown by the radius.
hkShape* HullFloor(f32 half, f32 y, f32 radius) {
  std::vector<f32> v;
  for (int i = 0; i < 8; ++i) {
    v.push_back(i & 1 ? half : -half);
    v.push_back(i & 2 ? y : y - 1.0f);
    v.push_back(i & 4 ? half : -half);
  }
  return new hkConvexVerticesShape(v.data(), 8, 12, radius);
}

void Step(hkWorld* world, int n) {
  for (int i = 0; i < n; ++i) world->stepDeltaTime(kDt);
}

struct CountedBody : hkRigidBody {
  CountedBody(const hkRigidBodyCinfo& info, int* deaths) : hkRigidBody(info), mDeaths(deaths) {}
  ~CountedBody() override { ++*mDeaths; }
  int* mDeaths;
};

struct CountedShape : hkSphereShape {
  CountedShape(int* deaths) : hkSphereShape(0.5f), mDeaths(deaths) {}
  ~CountedShape() override { ++*mDeaths; }
  int* mDeaths;
};

// ---- Objects ----------------------------------------------------------------------------------

TEST(PhysKitObjects, CountsPropertiesAndLists) {
  hkWorld* world = MakeWorld();
  int bodyDeaths = 0, shapeDeaths = 0;
  hkShape* part = new CountedShape(&shapeDeaths);
  hkShape* list = new hkListShape(&part, 1);
  part->removeReference();
  EXPECT_EQ(part->getReferenceCount(), 1);  // the list's
  hkRigidBodyCinfo info;
  info.m_shape = list;
  CountedBody* body = new CountedBody(info, &bodyDeaths);
  list->removeReference();
  // Kit objects live in host memory, 16-byte aligned, whatever heap is current.
  for (const void* p : {(const void*)world, (const void*)body, (const void*)list}) {
    EXPECT_EQ((uintptr_t)p % 16, 0u);
    EXPECT_FALSE(ConsoleMem::Contains(p));
  }
  EXPECT_EQ(world->addEntity(body), body);
  EXPECT_EQ(body->getReferenceCount(), 2);
  EXPECT_EQ(world->addEntity(body), nullptr);

  hkPropertyValue v;
  v.setInt(-5);
  body->setProperty(0x413BC13C, v);
  v.setPtr(&info);
  body->setProperty(0x3811A3EA, v);
  v.setInt(7);
  body->setProperty(0x413BC13C, v);
  EXPECT_EQ(body->getProperty(0x413BC13C).getInt(), 7);
  EXPECT_EQ(body->getProperty(0x3811A3EA).getPtr(), &info);
  EXPECT_EQ(body->getProperty(0x1234).m_data, 0u);
  EXPECT_FALSE(body->hasProperty(0x1234));
  v.setInt(-1);
  body->setProperty(1, v);
  EXPECT_EQ(body->getProperty(1).m_data, 0xFFFFFFFFFFFFFFFFull);  // sign-extended to 64 bits

  EXPECT_TRUE(world->removeEntity(body));
  EXPECT_FALSE(world->removeEntity(body));
  EXPECT_EQ(body->getReferenceCount(), 1);
  EXPECT_EQ(body->getWorld(), nullptr);
  EXPECT_EQ(shapeDeaths, 0);
  body->removeReference();
  EXPECT_EQ(bodyDeaths, 1);
  EXPECT_EQ(shapeDeaths, 1);  // the body held the list, the list its child
  world->removeReference();
}

// Removes a body from inside the step: it stays until the step ends.
struct RemovingListener : hkCollisionListener {
  hkWorld* world;
  hkRigidBody* victim;
  int calls = 0;
  int entitiesDuringCall = -1;
  void contactPointAddedCallback(hkContactPointAddedEvent&) override {
    if (calls++) return;
    EXPECT_TRUE(world->removeEntity(victim));
    EXPECT_FALSE(world->removeEntity(victim));  // already asked
    entitiesDuringCall = world->getNumEntities();
    EXPECT_EQ(victim->getWorld(), world);
  }
  void contactPointConfirmedCallback(hkContactPointConfirmedEvent&) override {}
  void contactPointRemovedCallback(hkContactPointRemovedEvent&) override {}
};

TEST(PhysKitObjects, RemovalAskedDuringAStepHappensAtItsEnd) {
  hkWorld* world = MakeWorld();
  AddBody(world, MakeBody(MeshFloor(10, 0), Vec(0, 0, 0), hkMotion::MOTION_FIXED));
  int deaths = 0;
  hkRigidBodyCinfo info;
  info.m_shape = Box(0.5f, 0.5f, 0.5f);
  info.m_position = Vec(0, 0.51f, 0);
  CountedBody* box = new CountedBody(info, &deaths);
  info.m_shape->removeReference();
  AddBody(world, box);
  RemovingListener listener;
  listener.world = world;
  listener.victim = box;
  world->addCollisionListener(&listener);
  Step(world, 10);
  EXPECT_GE(listener.calls, 1);
  EXPECT_EQ(listener.entitiesDuringCall, 2);
  EXPECT_EQ(world->getNumEntities(), 1);
  EXPECT_EQ(deaths, 1);
  world->removeCollisionListener(&listener);
  world->removeReference();
}

TEST(PhysKitObjects, MeshRefusesIndicesOutsideItsVertices) {
  const f32 v[] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
  const u16 good[] = {0, 1, 2};
  const u16 bad[] = {0, 1, 3};
  hkMeshShape* mesh = new hkMeshShape();
  EXPECT_FALSE(mesh->addSubpart(hkMeshShape::Subpart{v, 12, 3, bad, 6, 1}));
  EXPECT_FALSE(mesh->addSubpart(hkMeshShape::Subpart{v, 12, -1, good, 6, 1}));
  EXPECT_FALSE(mesh->addSubpart(hkMeshShape::Subpart{nullptr, 12, 3, good, 6, 1}));
  EXPECT_EQ(mesh->getNumSubparts(), 0);
  EXPECT_TRUE(mesh->addSubpart(hkMeshShape::Subpart{v, 12, 3, good, 6, 1}));
  EXPECT_EQ(mesh->getNumTriangles(), 1);
  mesh->build();
  EXPECT_FALSE(mesh->addSubpart(hkMeshShape::Subpart{v, 12, 3, good, 6, 1}));  // built: closed
  mesh->removeReference();
}

TEST(PhysKitObjects, ThreadMemoryReusesFreedBlocksThroughTheHooks) {
  static int allocs = 0, frees = 0;
  hkSetSystemMemoryHooks(
      [](int size, int align) -> void* {
        ++allocs;
        return hkHostAlloc((std::size_t)size, (std::size_t)align);
      },
      [](void* p) {
        ++frees;
        hkHostFree(p);
      });
  hkPoolMemory* pool = new hkPoolMemory();
  hkThreadMemory* thread = new hkThreadMemory(pool, 2);
  EXPECT_EQ(hkBaseSystem::init(pool, thread, nullptr), 1);
  pool->removeReference();
  void* a = thread->allocateChunk(64);
  void* b = thread->allocateChunk(64);
  void* c = thread->allocateChunk(64);
  thread->deallocateChunk(a, 64);
  thread->deallocateChunk(b, 64);
  thread->deallocateChunk(c, 64);  // over the cache: back to the pool
  EXPECT_EQ(allocs, 3);
  EXPECT_EQ(frees, 1);
  EXPECT_EQ(thread->allocateChunk(64), b);
  thread->deallocateChunk(b, 64);
  thread->setStackArea(c, 64);
  EXPECT_EQ(thread->getStackArea(), c);
  EXPECT_EQ(hkBaseSystem::quit(), 1);
  thread->removeReference();  // frees the cached blocks
  EXPECT_EQ(frees, 3);
  hkSetSystemMemoryHooks(nullptr, nullptr);
}

// ---- Bodies -----------------------------------------------------------------------------------

TEST(PhysKitBodies, FreeFallAndResting) {
  hkWorld* world = MakeWorld();
  hkRigidBody* ball = AddBody(world, MakeBody(new hkSphereShape(0.5f), Vec(100, 100, 100), hkMotion::MOTION_DYNAMIC));
  world->stepDeltaTime(0.0f);  // no time, no step
  world->stepDeltaTime(-kDt);
  EXPECT_EQ(ball->getLinearVelocity().y, 0.0f);
  Step(world, 60);
  EXPECT_NEAR(ball->getLinearVelocity().y, -9.8f, 1e-3f);

  // A box rests at its half height on a mesh; a hull floor's radius lifts it by that much.
  hkRigidBody* onMesh = AddBody(world, MakeBody(Box(0.5f, 0.5f, 0.5f), Vec(0, 1, 0), hkMotion::MOTION_DYNAMIC));
  AddBody(world, MakeBody(MeshFloor(5, 0), Vec(0, 0, 0), hkMotion::MOTION_FIXED));
  hkRigidBody* onHull = AddBody(world, MakeBody(Box(0.5f, 0.5f, 0.5f), Vec(20, 1, 0), hkMotion::MOTION_BOX_INERTIA));
  AddBody(world, MakeBody(HullFloor(5, 0, 0.02f), Vec(20, 0, 0), hkMotion::MOTION_FIXED));
  Step(world, 120);
  EXPECT_NEAR(onMesh->getPosition().y, 0.5f, 0.005f);
  EXPECT_NEAR(onHull->getPosition().y, 0.52f, 0.005f);
  world->removeReference();
}

// Level geometry is never awake, so the boxes resting on it fall asleep after the
// simulation's two seconds at rest and their pairs with the floor are no longer looked at.
// A sleeping box is still seen by rays; a hit that wakes it (as weapons and attacks do) or
// a body falling onto it sets it moving again.
TEST(PhysKitBodies, RestingBodiesSleepOnLevelGeometryAndWakeWhenTouched) {
  hkWorld* world = MakeWorld();
  hkRigidBody* floor = AddBody(world, MakeBody(MeshFloor(10, 0), Vec(0, 0, 0), hkMotion::MOTION_FIXED));
  hkRigidBody* ledge = AddBody(world, MakeBody(HullFloor(2, 0.5f, 0.0f), Vec(6, 0, 6), hkMotion::MOTION_FIXED));
  hkRigidBody* hit = AddBody(world, MakeBody(Box(0.3f, 0.3f, 0.3f), Vec(0, 0.5f, 0), hkMotion::MOTION_DYNAMIC));
  hkRigidBody* under = AddBody(world, MakeBody(Box(0.3f, 0.3f, 0.3f), Vec(6, 1.0f, 6), hkMotion::MOTION_DYNAMIC));
  EXPECT_FALSE(floor->isActive());
  EXPECT_FALSE(ledge->isActive());
  EXPECT_TRUE(hit->isActive());
  int awakeSteps = 0;
  for (int i = 0; i < 240; ++i) {
    world->stepDeltaTime(kDt);
    ASSERT_FALSE(floor->isActive()) << i;
    ASSERT_FALSE(ledge->isActive()) << i;
    awakeSteps += hit->isActive();
  }
  EXPECT_GT(awakeSteps, 120);  // two seconds at rest first
  EXPECT_FALSE(hit->isActive());
  EXPECT_FALSE(under->isActive());
  EXPECT_NEAR(hit->getPosition().y, 0.3f, 0.01f);
  EXPECT_NEAR(under->getPosition().y, 0.8f, 0.01f);
  // A fixed body turned dynamic and back never wakes the floor either.
  ledge->setMotionType(hkMotion::MOTION_KEYFRAMED);
  ledge->setMotionType(hkMotion::MOTION_FIXED);
  EXPECT_FALSE(ledge->isActive());

  // A ray finds the sleeping box; the hit wakes it and pushes it away.
  hkWorldRayCastInput ray;
  ray.m_from = Vec(-3, 0.3f, 0);
  ray.m_to = Vec(3, 0.3f, 0);
  hkWorldRayCastOutput out;
  world->castRay(ray, out);
  ASSERT_TRUE(out.hasHit());
  EXPECT_EQ(out.m_rootCollidable, hit->getCollidable());
  EXPECT_FALSE(hit->isActive());
  hit->activate();
  hit->getMotion()->applyPointImpulse(Vec(3, 0, 0), Vec(-0.3f, 0.3f, 0));
  // A box dropped onto the other sleeping one wakes it.
  hkRigidBody* dropped = AddBody(world, MakeBody(Box(0.3f, 0.3f, 0.3f), Vec(6, 2.0f, 6), hkMotion::MOTION_DYNAMIC));
  bool woken = false;
  for (int i = 0; i < 30; ++i) {
    world->stepDeltaTime(kDt);
    woken = woken || under->isActive();
    ASSERT_FALSE(floor->isActive()) << i;
  }
  EXPECT_TRUE(woken);
  EXPECT_GT(hit->getPosition().x, 0.5f);
  EXPECT_NEAR(dropped->getPosition().y, 1.4f, 0.02f);  // resting on the box, not in it
  world->removeReference();
}

// Taking a body out of the world wakes what rested on it or leaned against it, and nothing
// else: a stack asleep on the floor falls when its lower box goes (also when the removal is
// asked for inside a step), a box beside the stack sleeps on.
TEST(PhysKitBodies, RemovingABodyWakesWhatItHeld) {
  struct Case {
    const char* what;
    bool insideStep;  // removed from a callback of the step
  };
  const Case cases[] = {{"removed between steps", false}, {"removed inside a step", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hkWorld* world = MakeWorld();
    AddBody(world, MakeBody(MeshFloor(10, 0), Vec(0, 0, 0), hkMotion::MOTION_FIXED));
    hkRigidBody* lower = AddBody(world, MakeBody(Box(0.3f, 0.3f, 0.3f), Vec(0, 0.3f, 0), hkMotion::MOTION_DYNAMIC));
    hkRigidBody* upper = AddBody(world, MakeBody(Box(0.3f, 0.3f, 0.3f), Vec(0, 0.9f, 0), hkMotion::MOTION_DYNAMIC));
    hkRigidBody* beside = AddBody(world, MakeBody(Box(0.3f, 0.3f, 0.3f), Vec(2, 0.3f, 0), hkMotion::MOTION_DYNAMIC));
    Step(world, 240);
    ASSERT_FALSE(upper->isActive());
    ASSERT_FALSE(lower->isActive());
    ASSERT_FALSE(beside->isActive());
    ASSERT_NEAR(upper->getPosition().y, 0.9f, 0.01f);
    struct RemoveInStep : hkWorldPostCollideListener {
      hkRigidBody* body = nullptr;
      void postCollideCallback(hkWorld* w, const hkStepInfo&) override {
        if (body) w->removeEntity(body);
        body = nullptr;
      }
    } remover;
    if (c.insideStep) {
      remover.body = lower;
      world->addWorldPostCollideListener(&remover);
      world->stepDeltaTime(kDt);
      world->removeWorldPostCollideListener(&remover);
    } else {
      world->removeEntity(lower);
    }
    Step(world, 60);  // down within a second
    EXPECT_NEAR(upper->getPosition().y, 0.3f, 0.02f);
    EXPECT_FALSE(beside->isActive());
    world->removeReference();
  }
}

// Moves a body once, from inside the step.
struct MoveAfterStep : hkWorldPostCollideListener {
  hkRigidBody* body = nullptr;
  hkVector4 to;
  void postCollideCallback(hkWorld*, const hkStepInfo&) override {
    if (body) body->setPosition(to);
    body = nullptr;
  }
};

// A fixed or sleeping body placed from a callback inside the step is where rays look for it
// once the step is over, though neither moves by itself.
TEST(PhysKitBodies, BodiesPlacedInsideAStepAreFoundThereAfterIt) {
  hkWorld* world = MakeWorld();
  AddBody(world, MakeBody(MeshFloor(50, 0), Vec(0, 0, 0), hkMotion::MOTION_FIXED));
  hkRigidBody* fixed = AddBody(world, MakeBody(Box(0.5f, 0.5f, 0.5f), Vec(0, 3, 0), hkMotion::MOTION_FIXED));
  hkRigidBody* sleeper = AddBody(world, MakeBody(Box(0.3f, 0.3f, 0.3f), Vec(10, 0.3f, 0), hkMotion::MOTION_DYNAMIC));
  Step(world, 200);
  ASSERT_FALSE(sleeper->isActive());
  MoveAfterStep mover;
  world->addWorldPostCollideListener(&mover);
  auto hitAt = [world](f32 x) {
    hkWorldRayCastInput ray;
    ray.m_from = Vec(x, 10, 20);
    ray.m_to = Vec(x, 1.0f, 20);
    hkWorldRayCastOutput out;
    world->castRay(ray, out);
    return out.hasHit();
  };
  for (hkRigidBody* body : {fixed, sleeper}) {
    const f32 x = body == fixed ? -5.0f : 5.0f;
    mover.body = body;
    mover.to = Vec(x, 3, 20);
    EXPECT_FALSE(hitAt(x));
    world->stepDeltaTime(kDt);
    EXPECT_TRUE(hitAt(x)) << x;
  }
  EXPECT_FALSE(fixed->isActive());
  world->removeWorldPostCollideListener(&mover);
  world->removeReference();
}

TEST(PhysKitBodies, TwoRunsAlike) {
  auto run = [](std::vector<f32>& out) {
    hkWorld* world = MakeWorld();
    AddBody(world, MakeBody(MeshFloor(10, 0), Vec(0, 0, 0), hkMotion::MOTION_FIXED));
    std::vector<hkRigidBody*> boxes;
    for (int i = 0; i < 6; ++i) {
      hkRigidBody* b = AddBody(
          world, MakeBody(Box(0.3f, 0.3f, 0.3f), Vec(0.2f * i, 1.0f + 0.7f * i, 0.1f * i), hkMotion::MOTION_DYNAMIC));
      b->setAngularVelocity(Vec(0.3f * i, 1.0f, 0));
      boxes.push_back(b);
    }
    Step(world, 90);
    for (hkRigidBody* b : boxes) {
      const hkVector4 p = b->getPosition();
      const hkQuaternion q = b->getRotation();
      out.insert(out.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
    }
    world->removeReference();
  };
  std::vector<f32> a, b;
  run(a);
  run(b);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(f32)));
}

struct LayerFilter : hkCollisionFilter {
  bool isCollisionEnabled(u32 a, u32 b) const override {
    return !((a & 63) == 1 && (b & 63) == 2) && !((a & 63) == 2 && (b & 63) == 1);
  }
};

TEST(PhysKitBodies, FilterDecidesPairsAndRays) {
  hkWorld* world = MakeWorld();
  LayerFilter* filter = new LayerFilter();
  world->setCollisionFilter(filter);
  filter->removeReference();
  AddBody(world, MakeBody(MeshFloor(5, 0), Vec(0, 0, 0), hkMotion::MOTION_FIXED, 1));
  hkRigidBody* passes = AddBody(world, MakeBody(new hkSphereShape(0.5f), Vec(0, 1, 0), hkMotion::MOTION_DYNAMIC, 2));
  hkRigidBody* rests = AddBody(world, MakeBody(new hkSphereShape(0.5f), Vec(3, 1, 0), hkMotion::MOTION_DYNAMIC, 3));
  Step(world, 60);
  EXPECT_LT(passes->getPosition().y, -1.0f);
  EXPECT_NEAR(rests->getPosition().y, 0.5f, 0.01f);

  hkWorldRayCastInput ray;
  ray.m_from = Vec(-3, 1, 0);
  ray.m_to = Vec(-3, -1, 0);
  ray.m_filterInfo = 2;  // refused with the floor's layer
  hkWorldRayCastOutput out;
  world->castRay(ray, out);
  EXPECT_FALSE(out.hasHit());
  ray.m_filterInfo = 3;
  world->castRay(ray, out);
  ASSERT_TRUE(out.hasHit());
  EXPECT_NEAR(out.m_hitFraction, 0.5f, 1e-4f);
  world->removeReference();
}

// Holds its body up against gravity.
struct AntiGravity : hkUnaryAction {
  explicit AntiGravity(hkEntity* e) : hkUnaryAction(e) {}
  void applyAction(const hkStepInfo& step) override {
    hkRigidBody* body = static_cast<hkRigidBody*>(m_entity);
    body->activate();
    body->getMotion()->applyForce(step.m_deltaTime, Vec(0, 9.8f * body->getMotion()->getMass(), 0));
  }
};

struct ImpactListener : hkCollisionListener {
  int added = 0, confirmed = 0, removed = 0;
  f32 firstSpeed = -1.0f;
  void contactPointAddedCallback(hkContactPointAddedEvent& e) override {
    if (!added++) firstSpeed = e.m_projectedVelocity;
  }
  void contactPointConfirmedCallback(hkContactPointConfirmedEvent&) override { ++confirmed; }
  void contactPointRemovedCallback(hkContactPointRemovedEvent&) override { ++removed; }
};

TEST(PhysKitBodies, ActionsKeyFramesAndImpacts) {
  hkWorld* world = MakeWorld();
  hkRigidBody* floating = MakeBody(new hkSphereShape(0.5f), Vec(50, 10, 0), hkMotion::MOTION_DYNAMIC);
  floating->setMass(3.0f);
  AddBody(world, floating);
  AntiGravity* action = new AntiGravity(floating);
  world->addAction(action);
  action->removeReference();
  Step(world, 60);
  EXPECT_NEAR(floating->getPosition().y, 10.0f, 1e-4f);

  hkRigidBody* platform = AddBody(world, MakeBody(Box(1, 0.1f, 1), Vec(-50, 0, 0), hkMotion::MOTION_KEYFRAMED));
  const f32 s = std::sin(0.25f), c = std::cos(0.25f);
  hkKeyFrameUtility::applyHardKeyFrame(Vec(-49, 0.5f, 0.25f), hkQuaternion{0, s, 0, c}, 1.0f / kDt, platform);
  Step(world, 1);
  EXPECT_NEAR(platform->getPosition().x, -49.0f, 1e-4f);
  EXPECT_NEAR(platform->getPosition().y, 0.5f, 1e-4f);
  EXPECT_NEAR(platform->getPosition().z, 0.25f, 1e-4f);
  EXPECT_NEAR(platform->getRotation().y, s, 1e-4f);
  EXPECT_NEAR(platform->getRotation().w, c, 1e-4f);

  // Dropped from 1.25 m: about sqrt(2 g h) on impact.
  AddBody(world, MakeBody(MeshFloor(5, 0), Vec(0, 0, 0), hkMotion::MOTION_FIXED));
  hkRigidBody* ball = AddBody(world, MakeBody(new hkSphereShape(0.25f), Vec(0, 1.5f, 0), hkMotion::MOTION_DYNAMIC));
  ImpactListener impacts;
  ball->addCollisionListener(&impacts);
  Step(world, 60);
  EXPECT_NEAR(impacts.firstSpeed, 4.95f, 0.2f);
  EXPECT_GE(impacts.added, 1);
  EXPECT_EQ(impacts.confirmed, impacts.added);
  const int resting = impacts.added;
  Step(world, 60);
  EXPECT_EQ(impacts.added, resting);  // a resting point is reported once
  world->removeEntity(ball);
  EXPECT_EQ(impacts.removed, impacts.added);
  world->removeReference();
}

// ---- Ray casts --------------------------------------------------------------------------------

struct AllHits : hkRayHitCollector {
  std::vector<std::pair<const hkCollidable*, f32>> hits;
  void addRayHit(const hkCdBody& body, const hkShapeRayCastCollectorOutput& hit) override {
    hits.push_back({body.getRootCollidable(), hit.m_hitFraction});
  }
};

TEST(PhysKitRays, ClosestCollectorInsideAndPhantoms) {
  hkWorld* world = MakeWorld();
  hkRigidBody* near = AddBody(world, MakeBody(Box(1, 1, 1), Vec(0, 0, 2), hkMotion::MOTION_FIXED));
  hkRigidBody* far = AddBody(world, MakeBody(new hkSphereShape(1.0f), Vec(0, 0, 6), hkMotion::MOTION_FIXED));
  hkRigidBody* capsule = AddBody(
      world, MakeBody(new hkCapsuleShape(Vec(0, 0, 0), Vec(0, 1, 0), 0.4f), Vec(10, 0, 0), hkMotion::MOTION_FIXED));
  hkAabbPhantom* phantom = new hkAabbPhantom(hkAabb{Vec(-2, -2, -3), Vec(2, 2, -1)});
  world->addPhantom(phantom);
  phantom->removeReference();

  hkWorldRayCastInput ray;
  ray.m_from = Vec(0, 0, -5);
  ray.m_to = Vec(0, 0, 10);
  hkWorldRayCastOutput out;
  world->castRay(ray, out);
  ASSERT_TRUE(out.hasHit());
  EXPECT_EQ(out.m_rootCollidable, near->getCollidable());  // the phantom is not hit
  EXPECT_NEAR(out.m_hitFraction, 6.0f / 15.0f, 1e-4f);
  EXPECT_NEAR(out.m_normal.z, -1.0f, 1e-4f);

  AllHits all;
  world->castRay(ray, all);
  ASSERT_EQ(all.hits.size(), 2u);
  bool sawFar = false;
  for (auto& h : all.hits) sawFar |= h.first == far->getCollidable() && std::fabs(h.second - 10.0f / 15.0f) < 1e-3f;
  EXPECT_TRUE(sawFar);
  // A collector that wants nothing more after its first hit gets one.
  struct FirstOnly : AllHits {
    void addRayHit(const hkCdBody& body, const hkShapeRayCastCollectorOutput& hit) override {
      AllHits::addRayHit(body, hit);
      m_earlyOutHitFraction = 0.0f;
    }
  } first;
  world->castRay(ray, first);
  EXPECT_EQ(first.hits.size(), 1u);

  // The capsule's segment runs from its origin up by 1: a ray reaches its top at 1.4 from
  // outside, and misses it from inside.
  ray.m_from = Vec(10, 3, 0);
  ray.m_to = Vec(10, 1.2f, 0);
  out.reset();
  world->castRay(ray, out);
  ASSERT_TRUE(out.hasHit());
  EXPECT_EQ(out.m_rootCollidable, capsule->getCollidable());
  EXPECT_NEAR(out.m_hitFraction, 1.6f / 1.8f, 1e-3f);
  ray.m_from = Vec(10, 0.5f, 0);
  ray.m_to = Vec(10, 0.5f, 3);
  out.reset();
  world->castRay(ray, out);
  EXPECT_FALSE(out.hasHit());
  world->removeReference();
}

// ---- Phantoms and the broadphase ----------------------------------------------------------------

struct OverlapLog : hkPhantomOverlapListener {
  std::vector<std::pair<bool, const hkCollidable*>> events;
  void collidableAddedCallback(const hkCollidableAddedEvent& e) override { events.push_back({true, e.m_collidable}); }
  void collidableRemovedCallback(const hkCollidableRemovedEvent& e) override {
    events.push_back({false, e.m_collidable});
  }
};

TEST(PhysKitPhantoms, OverlapsBeginAndEndOnceInTheirStep) {
  hkWorld* world = MakeWorld();
  hkRigidBody* body = AddBody(world, MakeBody(new hkSphereShape(0.5f), Vec(0, 0, 0), hkMotion::MOTION_FIXED));
  AddBody(world, MakeBody(new hkSphereShape(0.5f), Vec(20, 0, 0), hkMotion::MOTION_FIXED));

  // Added over a body: reported at once.
  OverlapLog log;
  hkAabbPhantom* phantom = new hkAabbPhantom(hkAabb{Vec(-1, -1, -1), Vec(1, 1, 1)}, 5);
  phantom->addPhantomOverlapListener(&log);
  world->addPhantom(phantom);
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_TRUE(log.events[0].first);
  EXPECT_EQ(log.events[0].second, body->getCollidable());

  // Moved away: the next step reports the exit, once.
  phantom->setAabb(hkAabb{Vec(5, -1, -1), Vec(7, 1, 1)});
  EXPECT_EQ(log.events.size(), 1u);
  Step(world, 1);
  ASSERT_EQ(log.events.size(), 2u);
  EXPECT_FALSE(log.events[1].first);
  Step(world, 5);
  EXPECT_EQ(log.events.size(), 2u);

  // A body moving in is reported in the step it arrives, once.
  body->setPosition(Vec(6, 0, 0));
  Step(world, 3);
  ASSERT_EQ(log.events.size(), 3u);
  EXPECT_TRUE(log.events[2].first);
  // Removing the phantom ends its overlaps.
  world->removePhantom(phantom);
  ASSERT_EQ(log.events.size(), 4u);
  EXPECT_FALSE(log.events[3].first);
  phantom->removeReference();
  world->removeReference();
}

// A unit box at the origin with copies moved 3 away on each axis, either way (apart on that
// axis alone), and one moved half a unit (truly overlapping).
std::vector<hkAabb> BoxesAround() {
  std::vector<hkAabb> boxes;
  for (int axis = 0; axis < 3; ++axis) {
    for (f32 side : {-3.0f, 3.0f}) {
      f32 d[3] = {0, 0, 0};
      d[axis] = side;
      boxes.push_back(hkAabb{Vec(d[0] - 1, d[1] - 1, d[2] - 1), Vec(d[0] + 1, d[1] + 1, d[2] + 1)});
    }
  }
  boxes.push_back(hkAabb{Vec(-0.5f, -0.5f, -0.5f), Vec(1.5f, 1.5f, 1.5f)});
  return boxes;
}

// Whatever is added to the world (a body or a phantom, among bodies or phantoms), each
// phantom hears of it once if their boxes overlap on all three axes and not at all
// otherwise, whichever axis keeps them apart and on whichever side; a box moved diagonally
// out of the way on one axis and into the way on another begins nothing either.
TEST(PhysKitPhantoms, AddingToTheWorldBeginsOnlyTrueOverlapsOnce) {
  const hkAabb centre{Vec(-1, -1, -1), Vec(1, 1, 1)};
  auto body = [](const hkAabb& b) {
    const hkVector4 c = Vec((b.m_min.x + b.m_max.x) * 0.5f, (b.m_min.y + b.m_max.y) * 0.5f,
                            (b.m_min.z + b.m_max.z) * 0.5f);
    return MakeBody(Box(0.9f, 0.9f, 0.9f), c, hkMotion::MOTION_FIXED, 5);
  };
  for (const bool addPhantom : {false, true}) {
    for (const bool amongPhantoms : {false, true}) {
      SCOPED_TRACE(std::string(addPhantom ? "a phantom" : "a body") + " added among " +
                   (amongPhantoms ? "phantoms" : "bodies"));
      if (!addPhantom && !amongPhantoms) continue;  // no phantom to hear it
      hkWorld* world = MakeWorld();
      const std::vector<hkAabb> around = BoxesAround();
      std::vector<OverlapLog> logs(around.size());
      std::vector<hkAabbPhantom*> phantoms;
      std::vector<const hkCollidable*> others;
      for (size_t i = 0; i < around.size(); ++i) {
        if (amongPhantoms) {
          hkAabbPhantom* p = new hkAabbPhantom(around[i], 5);
          p->addPhantomOverlapListener(&logs[i]);
          world->addPhantom(p);
          phantoms.push_back(p);
          others.push_back(p->getCollidable());
        } else {
          others.push_back(AddBody(world, body(around[i]))->getCollidable());
        }
      }
      for (OverlapLog& log : logs) log.events.clear();
      OverlapLog added;
      const hkCollidable* newcomer = nullptr;
      hkAabbPhantom* newPhantom = nullptr;
      if (addPhantom) {
        newPhantom = new hkAabbPhantom(centre, 5);
        newPhantom->addPhantomOverlapListener(&added);
        world->addPhantom(newPhantom);
        newcomer = newPhantom->getCollidable();
      } else {
        newcomer = AddBody(world, body(centre))->getCollidable();
      }
      Step(world, 2);
      const size_t overlapping = around.size() - 1;
      for (size_t i = 0; i < around.size(); ++i) {
        SCOPED_TRACE(i);
        if (!amongPhantoms) continue;
        EXPECT_EQ(logs[i].events.size(), i == overlapping ? 1u : 0u);
        if (i == overlapping && logs[i].events.size() == 1u)
          EXPECT_TRUE(logs[i].events[0].first && logs[i].events[0].second == newcomer);
      }
      if (addPhantom) {
        EXPECT_EQ(added.events.size(), 1u);
        EXPECT_TRUE(!added.events.empty() && added.events[0].first && added.events[0].second == others[overlapping]);
        // Moved in one go into the way of a box on one axis and out of it on another (into
        // line with the box beyond -x, above it; then across the boxes up and down y, below
        // them all), it meets nothing.
        added.events.clear();
        newPhantom->setAabb(hkAabb{Vec(-4.5f, 2, -1), Vec(-2.5f, 4, 1)});
        Step(world, 1);
        EXPECT_EQ(added.events.size(), 1u);  // it left the overlapping box
        EXPECT_TRUE(added.events.size() == 1u && !added.events[0].first);
        added.events.clear();
        newPhantom->setAabb(hkAabb{Vec(-0.5f, -8, -1), Vec(1.5f, -6, 1)});
        Step(world, 1);
        EXPECT_EQ(added.events.size(), 0u);
        world->removePhantom(newPhantom);
        newPhantom->removeReference();
      }
      for (hkAabbPhantom* p : phantoms) {
        world->removePhantom(p);
        p->removeReference();
      }
      world->removeReference();
    }
  }
}

TEST(PhysKitPhantoms, StandaloneBroadPhaseReportsPairsAtOnce) {
  hkBroadPhase* bp = new hkBroadPhase(5000.0f, 8);
  hkBroadPhaseHandle h[3];
  hkAabb boxes[3] = {
      {Vec(0, 0, 0), Vec(1, 1, 1)}, {Vec(0.5f, 0.5f, 0.5f), Vec(2, 2, 2)}, {Vec(10, 0, 0), Vec(11, 1, 1)}};
  hkArray<hkBroadPhaseHandlePair> added, removed;
  EXPECT_TRUE(bp->addObject(&h[0], boxes[0], added));
  EXPECT_TRUE(bp->addObject(&h[2], boxes[2], added));
  EXPECT_EQ(added.getSize(), 0);
  EXPECT_TRUE(bp->addObject(&h[1], boxes[1], added));
  EXPECT_FALSE(bp->addObject(&h[1], boxes[1], added));
  ASSERT_EQ(added.getSize(), 1);
  EXPECT_TRUE((added[0].m_a == &h[0] && added[0].m_b == &h[1]) || (added[0].m_a == &h[1] && added[0].m_b == &h[0]));

  // One call moves every box: 1 leaves 0 and meets 2.
  added.clear();
  boxes[1] = hkAabb{Vec(9.5f, 0, 0), Vec(10.5f, 1, 1)};
  hkBroadPhaseHandle* all[3] = {&h[0], &h[1], &h[2]};
  bp->updateAabbs(all, boxes, 3, added, removed);
  EXPECT_EQ(added.getSize(), 1);
  EXPECT_EQ(removed.getSize(), 1);
  bp->updateAabbs(all, boxes, 3, added, removed);
  EXPECT_EQ(added.getSize(), 1);
  EXPECT_EQ(removed.getSize(), 1);

  // Leaving reports its pairs at once.
  removed.clear();
  bp->removeObject(&h[2], removed);
  ASSERT_EQ(removed.getSize(), 1);
  EXPECT_EQ(h[2].m_id, 0u);
  EXPECT_EQ(bp->getNumObjects(), 2);
  bp->removeReference();
}

// A box added next to others that overlap it on two axes but not the third begins no pair
// with them, whichever axis keeps them apart; removing it later ends only the true pairs. A
// box moved diagonally past another begins and ends nothing.
TEST(PhysKitPhantoms, StandaloneBroadPhaseAddsOnlyTrueOverlaps) {
  for (int axis = 0; axis < 3; ++axis) {
    SCOPED_TRACE(axis);
    hkBroadPhase* bp = new hkBroadPhase(5000.0f, 8);
    hkBroadPhaseHandle h[4];
    float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    hkArray<hkBroadPhaseHandlePair> added, removed;
    // Apart above and below on the axis, and one truly overlapping.
    lo[axis] = 5, hi[axis] = 6;
    EXPECT_TRUE(bp->addObject(&h[0], hkAabb{Vec(lo[0], lo[1], lo[2]), Vec(hi[0], hi[1], hi[2])}, added));
    lo[axis] = -6, hi[axis] = -5;
    EXPECT_TRUE(bp->addObject(&h[1], hkAabb{Vec(lo[0], lo[1], lo[2]), Vec(hi[0], hi[1], hi[2])}, added));
    lo[axis] = 0.5f, hi[axis] = 1.5f;
    EXPECT_TRUE(bp->addObject(&h[2], hkAabb{Vec(lo[0], lo[1], lo[2]), Vec(hi[0], hi[1], hi[2])}, added));
    EXPECT_EQ(added.getSize(), 0);
    EXPECT_TRUE(bp->addObject(&h[3], hkAabb{Vec(0, 0, 0), Vec(1, 1, 1)}, added));
    ASSERT_EQ(added.getSize(), 1);
    EXPECT_TRUE((added[0].m_a == &h[2] && added[0].m_b == &h[3]) || (added[0].m_a == &h[3] && added[0].m_b == &h[2]));
    bp->removeObject(&h[3], removed);
    EXPECT_EQ(removed.getSize(), 1);
    bp->removeReference();
  }
  // Moved in one go into line with a box on one axis and out of it on another: no pair.
  hkBroadPhase* bp = new hkBroadPhase(5000.0f, 8);
  hkBroadPhaseHandle h[2];
  hkAabb boxes[2] = {{Vec(0, 0, 0), Vec(1, 1, 1)}, {Vec(3, 0, 0), Vec(4, 1, 1)}};
  hkArray<hkBroadPhaseHandlePair> added, removed;
  EXPECT_TRUE(bp->addObject(&h[0], boxes[0], added));
  EXPECT_TRUE(bp->addObject(&h[1], boxes[1], added));
  boxes[1] = hkAabb{Vec(0, 3, 0), Vec(1, 4, 1)};
  hkBroadPhaseHandle* both[2] = {&h[0], &h[1]};
  bp->updateAabbs(both, boxes, 2, added, removed);
  EXPECT_EQ(added.getSize(), 0);
  EXPECT_EQ(removed.getSize(), 0);
  bp->removeReference();
}

struct Sensing : hkPhantomCallbackShape {
  int enters = 0, leaves = 0;
  void phantomEnterEvent(const hkCollidable*, const hkCollidable*, const void*) override { ++enters; }
  void phantomLeaveEvent(const hkCollidable*, const hkCollidable*) override { ++leaves; }
};

TEST(PhysKitPhantoms, BoundingVolumeCallbackEntersOncePerBody) {
  hkWorld* world = MakeWorld();
  AddBody(world, MakeBody(MeshFloor(5, 0), Vec(0, 0, 0), hkMotion::MOTION_FIXED));
  Sensing* sensing = new Sensing();
  hkShape* volume = new hkSphereShape(0.6f);
  hkShape* bv = new hkBvShape(volume, sensing);
  volume->removeReference();
  hkShape* solid = Box(0.5f, 0.5f, 0.5f);
  hkShape* parts[2] = {solid, bv};
  hkShape* list = new hkListShape(parts, 2);
  solid->removeReference();
  bv->removeReference();
  hkRigidBody* body = AddBody(world, MakeBody(list, Vec(0, 2, 0), hkMotion::MOTION_DYNAMIC));
  Step(world, 90);
  EXPECT_NEAR(body->getPosition().y, 0.5f, 0.01f);  // the volume does not hold it up
  EXPECT_EQ(sensing->enters, 1);
  EXPECT_EQ(sensing->leaves, 0);
  body->setPosition(Vec(0, 3, 0));
  body->setLinearVelocity(Vec(0, 0, 0));
  Step(world, 2);
  EXPECT_EQ(sensing->leaves, 1);
  sensing->removeReference();
  world->removeReference();
}

// ---- Constraints ------------------------------------------------------------------------------

TEST(PhysKitConstraints, HingeStaysWithinItsLimits) {
  hkWorld* world = MakeWorld();
  hkRigidBody* anchor = AddBody(world, MakeBody(new hkSphereShape(0.05f), Vec(0, 5, 0), hkMotion::MOTION_FIXED));
  // A bar hanging sideways from the hinge: gravity swings it past the upper limit.
  hkRigidBody* bar = AddBody(world, MakeBody(Box(0.5f, 0.05f, 0.05f), Vec(0.6f, 5, 0), hkMotion::MOTION_DYNAMIC));
  hkLimitedHingeConstraintData* hinge = new hkLimitedHingeConstraintData();
  // About -z, a downward swing of the bar turns it the positive way.
  hinge->setInBodySpace(Vec(-0.6f, 0, 0), Vec(0, 0, 0), Vec(0, 0, -1), Vec(0, 0, -1), Vec(1, 0, 0), Vec(1, 0, 0));
  hinge->setMinAngularLimit(0.0f);
  hinge->setMaxAngularLimit(kPi / 4);
  hkConstraintInstance* joint = new hkConstraintInstance(bar, anchor, hinge);
  hinge->removeReference();
  world->addConstraint(joint);
  joint->removeReference();
  f32 lo = 10, hi = -10;
  for (int i = 0; i < 180; ++i) {
    world->stepDeltaTime(kDt);
    const hkQuaternion q = bar->getRotation();
    const f32 angle = 2.0f * std::atan2(q.z, q.w);  // about z: downward is negative
    lo = std::fmin(lo, -angle);
    hi = std::fmax(hi, -angle);
  }
  EXPECT_GT(hi, kPi / 4 - 0.05f);  // it reached the limit
  EXPECT_LT(hi, kPi / 4 + 0.02f);
  EXPECT_GT(lo, -0.02f);
  EXPECT_EQ(world->getNumConstraints(), 1);
  world->removeEntity(bar);  // takes its constraint with it
  EXPECT_EQ(world->getNumConstraints(), 0);
  world->removeReference();
}

TEST(PhysKitConstraints, RagdollJointHoldsItsPivotAndCone) {
  hkWorld* world = MakeWorld();
  hkRigidBody* anchor = AddBody(world, MakeBody(new hkSphereShape(0.05f), Vec(0, 5, 0), hkMotion::MOTION_FIXED));
  hkRigidBody* bar = AddBody(world, MakeBody(Box(0.5f, 0.05f, 0.05f), Vec(0.6f, 5, 0), hkMotion::MOTION_DYNAMIC));
  hkRagdollConstraintData* joint = new hkRagdollConstraintData();
  // Twist along the bar, plane axis up.
  joint->setInBodySpace(Vec(-0.6f, 0, 0), Vec(0, 0, 0), Vec(0, 1, 0), Vec(0, 1, 0), Vec(1, 0, 0), Vec(1, 0, 0));
  joint->setConeAngularLimit(0.3f);
  joint->setPlaneMinAngularLimit(-0.3f);
  joint->setPlaneMaxAngularLimit(0.3f);
  joint->setTwistMinAngularLimit(-0.1f);
  joint->setTwistMaxAngularLimit(0.1f);
  hkConstraintInstance* instance = new hkConstraintInstance(bar, anchor, joint);
  joint->removeReference();
  world->addConstraint(instance);
  instance->removeReference();
  f32 worstDrop = 0.0f, worstGap = 0.0f;
  for (int i = 0; i < 180; ++i) {
    world->stepDeltaTime(kDt);
    const hkTransform t = bar->getTransform();
    const hkVector4 axis = t.m_rotation.col[0];  // the bar's x axis in the world
    worstDrop = std::fmax(worstDrop, std::asin(std::fmin(1.0f, std::fabs(axis.y))));
    // The pivot, 0.6 behind the bar's centre along its axis, stays at the anchor.
    const hkVector4 p = bar->getPosition();
    const f32 gap = std::hypot(p.x - 0.6f * axis.x, p.y - 0.6f * axis.y - 5.0f, p.z - 0.6f * axis.z);
    worstGap = std::fmax(worstGap, gap);
  }
  EXPECT_GT(worstDrop, 0.2f);  // it swung down to the cone
  EXPECT_LT(worstDrop, 0.35f);
  EXPECT_LT(worstGap, 0.02f);
  world->removeReference();
}

}  // namespace
