/*
 * Checks the static HavokPhysics layer from end to end: which collision layers and groups meet,
 * stepping, ray casts, shapes built from collision data, bodies, object properties, surface
 * components and the kit's heap. The world and its filter are static state, so a test that needs
 * them holds a local World, which creates them on entry and destroys them on exit; one test relies
 * on no world being left behind. Most scenes are axis-aligned boxes with round sizes, so the
 * expected ray fractions and resting heights can be worked out by hand. Bodies, shapes and
 * phantoms are reference counted: a test drops its own reference once the world or a body has
 * taken one, and the pointers it keeps afterwards are borrowed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "objects/surfacepropertiescomponent.h"
#include "physics/havokphysics.h"
#include "platform/physkit/hkbullet.h"
#include "resources/havokdata.h"
#include "tests/objects/containertestutil.h"
#include "tests/support/consolecapture.h"
#include "tools/collisionwriter.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;
// Layer 0 meets each of the 64 layers and group 0 excludes nothing, so this word lets geometry
// alone decide a test. It is computed during static initialisation, so GetCollisionFilter has to
// work before any world exists.
const u32 kFilterNone = HavokPhysics::GetCollisionFilter(0, 0);

hkVector4 Vec(float x, float y, float z) { return hkVector4{x, y, z, 0.0f}; }

// The world of one test.
struct World {
  World() { HavokPhysics::Create(); }
  ~World() { HavokPhysics::Destroy(); }
  // The world is static, so a copy would destroy it a second time when it went out of scope.
  World(const World&) = delete;
  World& operator=(const World&) = delete;
};

// A box body of the given half size at a position, added to the world; the world holds
// the only reference.
hkRigidBody* AddBox(float x, float y, float z, float half, u32 filter,
                    hkMotion::MotionType motion = hkMotion::MOTION_FIXED) {
  hkBoxShape* shape = new hkBoxShape(Vec(half, half, half), 0.0f);
  const V_t p = {x, y, z};
  hkRigidBody* body =
      HavokPhysics::CreateRigidBody(shape, &p, nullptr, filter, motion, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, nullptr, nullptr);
  // The body holds its own reference to the shape, so dropping the creator's here leaves the shape
  // to die with the body.
  shape->removeReference();
  HavokPhysics::GetWorld()->addEntity(body);
  // From here on the returned pointer is borrowed: it is good until removeEntity or the end of the
  // World, and a caller must not release it.
  body->removeReference();
  return body;
}

// A person's shape phantom: a sphere that rays hit and that never collides.
class PersonPhantom : public hkPhantom {
 public:
  // Builds the Bullet collision object by hand instead of going through a body. The constructor's
  // own reference to the sphere is kept in mShape until the destructor gives it back.
  PersonPhantom(float x, float y, float z, float radius, u32 filter) : mShape(new hkSphereShape(radius)) {
    m_collidable.m_collisionFilterInfo = filter;
    m_collidable.m_shape = mShape;
    hkbt::HostScope host;
    btCollisionObject* o = new btCollisionObject();
    o->setCollisionShape(mShape->getBulletShape());
    o->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(x, y, z)));
    // In Bullet this flag leaves the object in the collision tests but makes it push nothing.
    o->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // The user pointer leads from the Bullet object back to its collidable, and the user index
    // tags what kind of object it is. Both have to be set before the phantom is added to a world.
    o->setUserPointer(&m_collidable);
    o->setUserIndex(hkbt::kShapePhantom);
    m_collidable.m_bt = o;
  }
  // The Bullet object goes first because it still points at the sphere's Bullet shape; releasing
  // the sphere before it would leave that pointer dangling. The inner braces end the host scope
  // before the reference is dropped.
  ~PersonPhantom() override {
    {
      hkbt::HostScope host;
      delete m_collidable.m_bt;
    }
    mShape->removeReference();
  }

 private:
  hkSphereShape* mShape;
};

// Collision data as a data set hands it over.
struct Blob {
  // Members are initialised in the order they are declared, so bytes must stay declared before
  // data and size, which are read from the finished copy.
  explicit Blob(const vaps::ByteVec& from) : bytes(from), data(bytes.data()), size((u32)bytes.size()) {}
  vaps::ByteVec bytes;
  u8* data;
  u32 size;
};

// ---- Layers and the filter --------------------------------------------------------------------

// Layers as the table of the layer set lists them.
std::vector<int> ParseLayers(const std::string& text) {
  // Splits at commas and expands ranges, both ends included. "5-10, 12" gives the parts "5-10" and
  // " 12": the first yields 5 to 10, the second has no dash and yields 12 alone, its leading blank
  // being skipped by stoi.
  std::vector<int> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    const size_t dash = part.find('-');
    const int a = std::stoi(part.substr(0, dash));
    const int b = dash == std::string::npos ? a : std::stoi(part.substr(dash + 1));
    for (int l = a; l <= b; ++l) out.push_back(l);
  }
  return out;
}

// Compares the filter with the written table twice for each row: once as the raw 64-bit mask and
// once through isCollisionEnabled for each pair. Pairs are asked in both directions, so a change
// to one layer's row usually needs the partner's row changed too.
TEST(HavokPhysicsLayers, TableOfAllSixtyFourRows) {
  struct Row {
    const char* name;
    const char* meets;  // besides layer 0
  } rows[HavokPhysics::kNumLayers] = {
      {"layer_none", "0-63"},
      {"layer_static", "5-10, 12, 14, 16-24, 41-46"},
      {"layer_static_ncc", "5-10, 12, 14, 16-24, 41, 43-46"},
      {"layer_static_nlc", "5-10, 12, 14, 16-24, 41-43, 45, 46"},
      {"layer_static_nvlc", "5-10, 12, 14, 16-24, 41, 42, 45, 46"},
      {"layer_dynamic", "1-10, 12, 14, 16-24, 41-45"},
      {"layer_dynamic_ncc", "1-10, 12, 14, 16, 17, 19-24, 41, 43-45"},
      {"layer_dynamic_nvlc", "1-10, 12, 14, 16-24, 41, 42, 45"},
      {"layer_dynamic_pushbox", "1-10, 14, 17-24, 41-46"},
      {"layer_debris", "1-8, 10, 12, 17"},
      {"layer_ragdoll", "1-10, 12, 14, 16, 17, 20-24, 41, 44, 45"},
      {"layer_ragdoll_finish", "38"},
      {"layer_magic", "1-7, 9, 10, 12-14, 16-24, 41-45"},
      {"layer_magic_target", "12"},
      {"layer_grapple", "1-8, 10, 12, 15, 17"},
      {"layer_grappletarget", "14"},
      {"layer_pushbox_ray", "1-7, 10, 12, 17"},
      {"layer_projectile", "1-10, 12, 14, 16, 19-24, 41, 43-45"},
      {"layer_player", "1-5, 7, 8, 12, 18-24, 32-36"},
      {"layer_ai", "1-8, 12, 17-24, 34-36"},
      {"layer_car", "1-8, 10, 12, 17-21, 30, 33, 35, 41, 42"},
      {"layer_car_ncc", "1-8, 10, 12, 17-21, 30, 33, 35, 41"},
      {"layer_airplane", "1-8, 10, 12, 17-19, 22, 23, 40, 42"},
      {"layer_airplane_ncc", "1-8, 10, 12, 17-19, 22, 23, 40"},
      {"layer_temptation", "1-8, 10, 12, 17-19"},
      {"layer_trigger_player", "27, 28"},
      {"layer_trigger_ai", "27, 29"},
      {"layer_zone", "25, 26"},
      {"layer_eventbox_player", "25"},
      {"layer_eventbox_ai", "26"},
      {"layer_wall_car", "20, 21"},
      {"layer_wall_camera", "42"},
      {"layer_wall_player", "18"},
      {"layer_wall_playercar", "18, 20, 21"},
      {"layer_wall_person", "18, 19"},
      {"layer_wall_personcar", "18-21"},
      {"layer_wall_personcamera", "18, 19, 42"},
      {"layer_wall_vision", "43"},
      {"layer_wall_ragdoll_finish", "11"},
      {"layer_wall_bullet", "41"},
      {"layer_wall_airplane", "22, 23"},
      {"layer_bullet", "1-8, 10, 12, 17, 20, 21, 39"},
      {"layer_camera", "1, 3-5, 7, 8, 12, 20, 22, 31, 36"},
      {"layer_vision", "1-3, 5, 6, 8, 12, 17, 37"},
      {"layer_lockon", "1, 2, 5, 6, 8, 10, 12, 17"},
      {"layer_wheel", "1-8, 10, 12, 17"},
      {"layer_explosion", "1-4, 8"},
  };
  World world;
  const HavokPhysics::MyGroupFilter* f = HavokPhysics::mpGroupFilter;
  ASSERT_NE(f, nullptr);
  for (int a = 0; a < 64; ++a) {
    // Bit b stands for layer b, and bit 0 is set here because the rows leave layer 0 out. Row 25,
    // "27, 28", becomes bits 0, 27 and 28. The shifts below must be made on a u64, since layers go
    // beyond 31.
    u64 want = 1;  // layer 0
    if (a < HavokPhysics::kNumLayers) {
      EXPECT_STREQ(HavokPhysics::mapzLayers[a], rows[a].name);
      for (int b : ParseLayers(rows[a].meets)) want |= u64(1) << b;
    } else {
      want = 1;  // the unnamed layers meet layer 0 only
    }
    EXPECT_EQ(f->mLayerPairs[a], want) << "row " << a;
    for (int b = 0; b < 64; ++b) {
      // Both words carry group 0, so the group rule stays out of the way and the answer comes from
      // the layer table alone.
      EXPECT_EQ(f->isCollisionEnabled(HavokPhysics::GetCollisionFilter(a, 0), HavokPhysics::GetCollisionFilter(b, 0)),
                ((want >> b) & 1) != 0)
          << a << " against " << b;
    }
  }
}

// Covers the rule that overrides the layer table: two words with the same non-zero group never
// collide. Layer 5 meets itself in the table, yet 5/7 against 5/7 is refused while 5/0 against 5/0
// is allowed.
TEST(HavokPhysicsLayers, GroupsWordsAndNames) {
  World world;
  const HavokPhysics::MyGroupFilter* f = HavokPhysics::mpGroupFilter;
  struct Case {
    u32 layerA, groupA, layerB, groupB;
    bool collide;
  } cases[] = {
      {0, 3, 0, 3, false},  // same non-zero group
      {0, 3, 0, 4, true},   {0, 0, 0, 0, true},    {0, 3, 0, 0, true},    {5, 7, 5, 7, false},
      {5, 0, 5, 0, true},   {1, 0, 1, 0, false},  // static never meets static
      {25, 0, 27, 0, true}, {25, 0, 28, 0, true},  {25, 0, 26, 0, false}, {25, 0, 18, 0, false},
      {11, 0, 38, 0, true}, {11, 0, 10, 0, false}, {11, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    const u32 a = HavokPhysics::GetCollisionFilter(c.layerA, c.groupA);
    const u32 b = HavokPhysics::GetCollisionFilter(c.layerB, c.groupB);
    EXPECT_EQ(f->isCollisionEnabled(a, b), c.collide)
        << c.layerA << "/" << c.groupA << " " << c.layerB << "/" << c.groupB;
  }
  // Only the low six bits of the layer count.
  EXPECT_TRUE(f->isCollisionEnabled(HavokPhysics::GetCollisionFilter(64 + 25, 0), 27));

  // The group sits in the upper half of the word and the layer in the lower: 3 << 16 is 0x30000,
  // and layer 41 is 0x29.
  EXPECT_EQ(HavokPhysics::GetCollisionFilter(41, 3), 0x30029u);
  EXPECT_EQ(HavokPhysics::GetCollisionFilterLayer(HavokPhysics::GetCollisionFilter(41, 3)), 41u);
  EXPECT_EQ(HavokPhysics::Crc32ToCollisionLayer(Str_Crc32("layer_explosion")), 46u);
  // An unknown name falls back to layer 0, the layer that meets everything, so a misspelt layer
  // name makes an object collide more, not less.
  EXPECT_EQ(HavokPhysics::Crc32ToCollisionLayer(Str_Crc32("layer_nothing")), 0u);
  for (u32 l = 0; l < (u32)HavokPhysics::kNumLayers; ++l)
    EXPECT_EQ(HavokPhysics::Crc32ToCollisionLayer(HavokPhysics::CollisionLayerToCrc32(l)), l);
  EXPECT_EQ(HavokPhysics::CollisionLayerToCrc32(47), 0u);

  // A fresh world hands out groups from 1 upwards. Zero is never given out, since it means "no
  // group" and would not keep an object's parts from colliding with each other.
  EXPECT_EQ(HavokPhysics::GetNewCollisionGroup(), 1u);
  EXPECT_EQ(HavokPhysics::GetNewCollisionGroup(), 2u);
  EXPECT_EQ(HavokPhysics::GetNewCollisionGroup(), 3u);
}

// Takes the group rule through the simulation. Layer 0 meets itself, so the groups alone decide
// whether the falling box is stopped.
TEST(HavokPhysicsLayers, BodiesOfOneGroupPassThroughEachOther) {
  struct Case {
    u32 groupA, groupB;
    bool rests;
  } cases[] = {{2, 2, false}, {2, 3, true}, {0, 0, true}};
  for (const Case& c : cases) {
    World world;
    AddBox(0, 0, 0, 1.0f, HavokPhysics::GetCollisionFilter(0, c.groupA));
    // The fixed box's top is at 1 and this one's bottom starts at 1.6 - 0.5 = 1.1. Held, its
    // centre comes to rest at 1 + 0.5 = 1.5; let through, a second of free fall takes it about 4.9
    // down, well below 0.
    hkRigidBody* falling =
        AddBox(0, 1.6f, 0, 0.5f, HavokPhysics::GetCollisionFilter(0, c.groupB), hkMotion::MOTION_DYNAMIC);
    for (int i = 0; i < 60; ++i) HavokPhysics::Update(kStep);
    if (c.rests)
      EXPECT_NEAR(falling->getPosition().y, 1.5f, 0.05f) << c.groupA << " " << c.groupB;
    else
      EXPECT_LT(falling->getPosition().y, 0.0f) << c.groupA << " " << c.groupB;
  }
}

TEST(HavokPhysicsWorld, UpdateStepsOnlyForwards) {
  World world;
  hkRigidBody* body = AddBox(0, 10, 0, 0.5f, kFilterNone, hkMotion::MOTION_DYNAMIC);
  // Zero and negative times must not step at all, which is why the two checks that follow compare
  // exactly and not within a tolerance.
  HavokPhysics::Update(0.0f);
  HavokPhysics::Update(-1.0f);
  EXPECT_EQ(body->getPosition().y, 10.0f);
  EXPECT_EQ(body->getLinearVelocity().y, 0.0f);
  HavokPhysics::Update(kStep);
  EXPECT_LT(body->getPosition().y, 10.0f);
  // One step of gravity from rest: 9.8 / 60 is about 0.163 downwards.
  EXPECT_NEAR(body->getLinearVelocity().y, -9.8f * kStep, 1e-4f);
}

TEST(HavokPhysicsWorld, NoWorldMeansNothingToDo) {
  // The world is static, so this holds only if each earlier test destroyed its own. Asserting it
  // first keeps a world left behind from being mistaken for a fault in the calls below.
  ASSERT_EQ(HavokPhysics::GetWorld(), nullptr);
  HavokPhysics::Update(kStep);
  const V_t from = {0, 0, 0}, to = {0, -1, 0};
  HavokPhysics::RayCastHitObject hits[1];
  EXPECT_EQ(HavokPhysics::DoRayCast(&from, &to, kFilterNone, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(HavokPhysics::DoRayCastList(&from, &to, kFilterNone, hits, 1), 0);
  EXPECT_EQ(HavokPhysics::GetNewCollisionGroup(), 0u);
}

// ---- Ray casts --------------------------------------------------------------------------------

// The level's lowest ground: the bottom of the lowest fixed body the persons' ground probes
// meet, where it stands. What moves, and what the probes pass through, is no ground; a body
// taken out is none from the next step on.
TEST(HavokPhysicsWorld, TheLowestGroundIsTheLowestFixedBodyTheGroundProbesMeet) {
  World world;
  float y = 1.0f;
  // With no body in the world there is no ground to report, and the call says so through its
  // result.
  EXPECT_FALSE(HavokPhysics::GetLowestGround(&y));
  const u32 ground = HavokPhysics::GetCollisionFilter(1, 0);  // "layer_static"
  AddBox(0, 0, 0, 0.5f, ground);
  // The queries in this test each follow a step, because a change of bodies counts from the next
  // step on.
  HavokPhysics::Update(kStep);
  ASSERT_TRUE(HavokPhysics::GetLowestGround(&y));
  EXPECT_NEAR(y, -0.5f, 0.1f);
  struct Case {
    const char* what;
    u32 filter;
    hkMotion::MotionType motion;
    float bottom;  // the lowest ground with it
  };
  // Each extra box has its bottom at -20 - 0.5 = -20.5, far below the first box's -0.5, so the
  // expected value shows at once whether the extra one was counted. Layer 11 meets just layers 0
  // and 38, which is how the probes come to pass through it.
  const Case cases[] = {
      {"a fixed body", ground, hkMotion::MOTION_FIXED, -20.5f},
      {"a key-framed body", ground, hkMotion::MOTION_KEYFRAMED, -0.5f},
      {"a dynamic body", ground, hkMotion::MOTION_DYNAMIC, -0.5f},
      {"a fixed body the probes pass through", HavokPhysics::GetCollisionFilter(11, 0), hkMotion::MOTION_FIXED, -0.5f},
      {"a fixed body of no group's layer 0", HavokPhysics::GetCollisionFilter(0, 0), hkMotion::MOTION_FIXED, -20.5f},
  };
  for (const Case& c : cases) {
    hkRigidBody* low = AddBox(3, -20, 0, 0.5f, c.filter, c.motion);
    HavokPhysics::Update(kStep);
    ASSERT_TRUE(HavokPhysics::GetLowestGround(&y)) << c.what;
    EXPECT_NEAR(y, c.bottom, 0.1f) << c.what;
    // The world held the only reference, so low is gone after this line and must not be used
    // again. Taking it out has to bring the answer back up to -0.5: a lowest value that was merely
    // remembered would fail here.
    HavokPhysics::GetWorld()->removeEntity(low);
    HavokPhysics::Update(kStep);
    ASSERT_TRUE(HavokPhysics::GetLowestGround(&y)) << c.what;
    EXPECT_NEAR(y, -0.5f, 0.1f) << c.what << " taken out";
    // A fixed body put in next (which the simulation gives the place the last one left) is
    // measured where it stands.
    hkRigidBody* high = AddBox(6, 5, 0, 0.5f, ground);
    HavokPhysics::Update(kStep);
    ASSERT_TRUE(HavokPhysics::GetLowestGround(&y)) << c.what;
    EXPECT_NEAR(y, -0.5f, 0.1f) << c.what << ", then a body above";
    HavokPhysics::GetWorld()->removeEntity(high);
  }
}

// A single ray reports the nearest thing only if that is a body. A person phantom in front stops
// the ray and turns the result into 0, although a body stands behind it; a box phantom is passed
// through as if it were not there.
TEST(HavokPhysicsRays, ClosestHitOnlyOnBodies) {
  struct Case {
    const char* what;
    bool phantom;      // a person phantom at x = 3
    bool aabbPhantom;  // a box phantom at x = 2
    bool body;         // a body at x = 6
    int hit;
  } cases[] = {
      {"body alone", false, false, true, 1},
      {"person phantom in front of a body", true, false, true, 0},
      {"person phantom alone", true, false, false, 0},
      {"box phantoms are not hit", false, true, true, 1},
      {"nothing", false, false, false, 0},
  };
  for (const Case& c : cases) {
    World world;
    hkWorld* w = HavokPhysics::GetWorld();
    hkRigidBody* body = c.body ? AddBox(6, 0, 0, 1.0f, kFilterNone) : nullptr;
    if (c.phantom) {
      // Layer 19 meets the ray's layer 0, so the filter lets the hit through. The sphere's near
      // side is at 3 - 0.5 = 2.5, in front of the body's face at 5.
      PersonPhantom* p = new PersonPhantom(3, 0, 0, 0.5f, HavokPhysics::GetCollisionFilter(19, 0));
      w->addPhantom(p);
      p->removeReference();
    }
    if (c.aabbPhantom) {
      hkAabbPhantom* p = new hkAabbPhantom(hkAabb{Vec(1.5f, -1, -1), Vec(2.5f, 1, 1)}, kFilterNone);
      w->addPhantom(p);
      p->removeReference();
    }
    const V_t from = {0, 0, 0}, to = {10, 0, 0};
    // The start values are ones no hit could produce, so the checks on a miss can tell that the
    // fraction and the body were left untouched.
    float fraction = -1;
    V_t normal = {9, 9, 9};
    hkRigidBody* hitBody = nullptr;
    EXPECT_EQ(HavokPhysics::DoRayCast(&from, &to, kFilterNone, &fraction, &normal, &hitBody), c.hit) << c.what;
    if (c.hit) {
      // The body's near face is at 6 - 1 = 5 on a ray of length 10, hence 0.5. The normal points
      // back against the ray.
      EXPECT_NEAR(fraction, 0.5f, 1e-4f) << c.what;
      EXPECT_NEAR(normal.x, -1.0f, 1e-4f) << c.what;
      EXPECT_EQ(hitBody, body) << c.what;
      // Each of the three outputs may be null; the hit is still reported.
      EXPECT_EQ(HavokPhysics::DoRayCast(&from, &to, kFilterNone, nullptr, nullptr, nullptr), 1) << c.what;
    } else {
      EXPECT_EQ(fraction, -1.0f) << c.what;
      EXPECT_EQ(hitBody, nullptr) << c.what;
    }
  }
}

// The ray's own word goes through the filter just as a body's does: layer 19 has the static layer
// 1 in its row, while layer 25 meets only 0, 27 and 28 and passes through.
TEST(HavokPhysicsRays, FilterWordOfTheRay) {
  World world;
  AddBox(0, -1, 0, 0.5f, HavokPhysics::GetCollisionFilter(1, 0));  // static
  const V_t from = {0, 5, 0}, to = {0, -5, 0};
  EXPECT_EQ(HavokPhysics::DoRayCast(&from, &to, HavokPhysics::GetCollisionFilter(19, 0), nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(HavokPhysics::DoRayCast(&from, &to, HavokPhysics::GetCollisionFilter(25, 0), nullptr, nullptr, nullptr), 0);
}

TEST(HavokPhysicsRays, ListKeepsTheNearestSorted) {
  World world;
  // Three boxes along the ray, added far to near, and a person phantom nearest of all.
  hkRigidBody* far = AddBox(8, 0, 0, 0.5f, kFilterNone);
  hkRigidBody* mid = AddBox(5, 0, 0, 0.5f, kFilterNone);
  hkRigidBody* near = AddBox(2, 0, 0, 0.5f, kFilterNone);
  // Unlike in the single cast, this phantom neither ends the ray nor takes up a slot: even with
  // room for one hit, the list holds the near box.
  PersonPhantom* p = new PersonPhantom(1, 0, 0, 0.2f, kFilterNone);
  HavokPhysics::GetWorld()->addPhantom(p);
  p->removeReference();
  const V_t from = {0, 0, 0}, to = {10, 0, 0};
  // The list is cut to the nearest hits when it is short and stays at three when there is room for
  // five. As the boxes were added far to near, filling it in the order of discovery would not
  // pass.
  struct Case {
    int max;
    std::vector<hkRigidBody*> bodies;
  } cases[] = {{1, {near}}, {2, {near, mid}}, {3, {near, mid, far}}, {5, {near, mid, far}}};
  for (const Case& c : cases) {
    HavokPhysics::RayCastHitObject hits[5] = {};
    const int n = HavokPhysics::DoRayCastList(&from, &to, kFilterNone, hits, c.max);
    ASSERT_EQ(n, (int)c.bodies.size()) << c.max;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(hits[i].mpBody, c.bodies[i]) << c.max << " hit " << i;
      EXPECT_NEAR(hits[i].mNormal.x, -1.0f, 1e-4f);
      if (i) {
        EXPECT_LT(hits[i - 1].mFraction, hits[i].mFraction);
      }
    }
    // The near box's face is at 2 - 0.5 = 1.5, and 1.5 of 10 is 0.15.
    EXPECT_NEAR(hits[0].mFraction, 0.15f, 1e-4f);
  }
}

TEST(HavokPhysicsRays, FullListKeepsNearerHitsWhateverTheOrder) {
  // The collector on its own, fed hits in every order.
  HavokPhysics::RayHitCollector c;
  hkRigidBody* bodies[3];
  // The collector needs only collidables to tell hits apart, so these bodies have no shape and
  // never enter a world.
  for (hkRigidBody*& b : bodies) b = new hkRigidBody(hkRigidBodyCinfo());
  const float fractions[3] = {0.2f, 0.5f, 0.8f};
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  const V_t from = {0, 0, 0}, to = {1, 0, 0};
  for (const auto& order : orders) {
    HavokPhysics::RayCastHitObject hits[2] = {};
    c.reset(hits, 2, &from, &to);
    for (int i : order) {
      hkShapeRayCastCollectorOutput out{fractions[i], Vec(-1, 0, 0)};
      // Stands in for the caller's early out: a hit at or beyond the collector's fraction is not
      // handed over. Fed 0.8, 0.5, 0.2, the first two fill both slots and 0.2 must then displace
      // 0.8; fed 0.2, 0.5, 0.8, the last is skipped here.
      if (fractions[i] < c.m_earlyOutHitFraction) c.addRayHit(*bodies[i]->getCollidable(), out);
    }
    ASSERT_EQ(c.mNumHits, 2);
    // The two nearer ones stay, in any order until sorted; hits beyond them are skipped.
    EXPECT_TRUE((hits[0].mpBody == bodies[0] && hits[1].mpBody == bodies[1]) ||
                (hits[0].mpBody == bodies[1] && hits[1].mpBody == bodies[0]))
        << order[0] << order[1] << order[2];
    // Once the list is full the early-out fraction is that of the farthest hit kept, 0.5. If it
    // stayed higher, farther hits would go on arriving; if it were lower, nearer ones could be
    // lost.
    EXPECT_EQ(c.m_earlyOutHitFraction, 0.5f) << order[0] << order[1] << order[2];
  }
  for (hkRigidBody* b : bodies) b->removeReference();
}

// Casts a list ray from inside the world's filter, as a hit callback would.
struct NestingFilter : hkCollisionFilter {
  bool isCollisionEnabled(u32, u32) const override {
    const V_t from = {0, 0, 0}, to = {10, 0, 0};
    HavokPhysics::RayCastHitObject hits[1];
    // The inner cast has to be refused before it consults the filter. Otherwise it would come back
    // into this method and recurse without end.
    nested = HavokPhysics::DoRayCastList(&from, &to, kFilterNone, hits, 1);
    ++calls;
    return true;
  }
  // Mutable because the overridden method is const. The -1 tells "never ran" apart from the 0 that
  // a refused cast returns.
  mutable int nested = -1;
  mutable int calls = 0;
};

TEST(HavokPhysicsRays, ListCastInsideAnotherIsRefused) {
  World world;
  AddBox(5, 0, 0, 0.5f, kFilterNone);
  NestingFilter* filter = new NestingFilter();
  HavokPhysics::GetWorld()->setCollisionFilter(filter);
  ConsoleCapture console;
  const V_t from = {0, 0, 0}, to = {10, 0, 0};
  HavokPhysics::RayCastHitObject hits[2];
  // The refusal concerns the inner cast only: the outer one carries on and still finds its box.
  EXPECT_EQ(HavokPhysics::DoRayCastList(&from, &to, kFilterNone, hits, 2), 1);
  EXPECT_GT(filter->calls, 0);
  EXPECT_EQ(filter->nested, 0);
  EXPECT_TRUE(console.Contains("refused inside another list ray cast"));
  // The outer cast is over: the next one runs.
  HavokPhysics::GetWorld()->setCollisionFilter(HavokPhysics::mpGroupFilter);
  EXPECT_EQ(HavokPhysics::DoRayCastList(&from, &to, kFilterNone, hits, 2), 1);
  // The creator's reference is given up last, after the world has been put back on its own group
  // filter, so the filter cannot die while it is in use.
  filter->removeReference();
}

// ---- Shapes from collision data ---------------------------------------------------------------

vaps::CollisionData HullData() {
  vaps::CollisionData d;
  d.centre = {1.5f, -2.0f, 3.25f};
  // Nine different values, 10 to 18, so a matrix read with rows and columns swapped cannot pass
  // unnoticed.
  for (int i = 0; i < 9; ++i) d.inertia[i] = (float)(10 + i);
  d.hulls.push_back(vaps::BoxHull({-1, -1, -1}, {1, 1, 1}));
  return d;
}

// A lone hull comes back as itself, not wrapped in a list. For the inertia, row 1 and column 2 is
// float 3 x 1 + 2 = 5 of the data, which is 15, and it must land in col[2](1).
TEST(HavokPhysicsShapes, OneHullIsThatHullWithCentreAndInertia) {
  Blob blob(vaps::CollisionBlob(HullData()));
  ASSERT_EQ(HavokData_Check(blob.data, blob.size), nullptr);
  // Filled with nines so that the check of w shows it is written as 0 and not merely left alone.
  hkVector4 v = {9, 9, 9, 9};
  hkMatrix3 m = {};
  hkShape* shape = HavokPhysics::CreateShapeFromStream(blob.data, &v, &m, blob.size);
  ASSERT_NE(shape, nullptr);
  // The caller receives the one reference there is and has to release it.
  EXPECT_EQ(shape->getReferenceCount(), 1);
  ASSERT_EQ(shape->getType(), hkShape::SHAPE_CONVEX_VERTICES);
  EXPECT_EQ(static_cast<hkConvexVerticesShape*>(shape)->getNumVertices(), 8);
  EXPECT_EQ(v.x, 1.5f);
  EXPECT_EQ(v.y, -2.0f);
  EXPECT_EQ(v.z, 3.25f);
  EXPECT_EQ(v.w, 0.0f);
  // Row by row: element (r, c) is float 3r + c.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m.col[c](r), (float)(10 + 3 * r + c)) << r << "," << c;
  shape->removeReference();

  // The centre and the inertia are optional outputs, and the size may be left out too.
  hkShape* bare = HavokPhysics::CreateShapeFromStream(blob.data, nullptr, nullptr);
  ASSERT_NE(bare, nullptr);
  bare->removeReference();
}

TEST(HavokPhysicsShapes, HullAndSoupMakeAListThatRaysHit) {
  vaps::CollisionData d;
  d.hulls.push_back(vaps::BoxHull({4, 0, 4}, {6, 2, 6}));
  d.soups.push_back(vaps::FloorSoup(10.0f, 0.0f));
  d.soups[0].mopp = {1, 2, 3, 4, 5};
  Blob blob(vaps::CollisionBlob(d));
  ASSERT_EQ(HavokData_Check(blob.data, blob.size), nullptr);
  hkShape* shape = HavokPhysics::CreateShapeFromStream(blob.data, nullptr, nullptr, blob.size);
  ASSERT_NE(shape, nullptr);
  ASSERT_EQ(shape->getType(), hkShape::SHAPE_LIST);
  hkListShape* list = static_cast<hkListShape*>(shape);
  // Hulls come first in the list and soups after them. The probes further down rely on both
  // children being reachable through the one body.
  ASSERT_EQ(list->getNumChildShapes(), 2);
  EXPECT_EQ(list->getChildShape(0)->getType(), hkShape::SHAPE_CONVEX_VERTICES);
  ASSERT_EQ(list->getChildShape(1)->getType(), hkShape::SHAPE_BV_TREE);
  EXPECT_EQ(static_cast<hkMoppBvTreeShape*>(list->getChildShape(1))->getShapeCollection()->getNumTriangles(), 2);
  // Building the list must not leave the creator's reference on a child behind, or the child would
  // outlive the list.
  EXPECT_EQ(list->getChildShape(0)->getReferenceCount(), 1);  // the list's

  // The data live on in the shape once the blob is gone.
  World world;
  const V_t origin = {0, 0, 0};
  hkRigidBody* body = HavokPhysics::CreateRigidBody(shape, &origin, nullptr, HavokPhysics::GetCollisionFilter(1, 0),
                                                    hkMotion::MOTION_FIXED, 0, 0.5f, 0, 0, 0, nullptr, nullptr);
  shape->removeReference();
  HavokPhysics::GetWorld()->addEntity(body);
  body->removeReference();
  std::memset(blob.data, 0xAB, blob.size);
  // Both rays run from y = 5 to y = -5, a length of 10. The first misses the hull and meets the
  // floor at 0, so 5 / 10 = 0.5; the second meets the hull's top at 2, so (5 - 2) / 10 = 0.3.
  struct Probe {
    V_t from, to;
    float fraction;
  } probes[] = {{{-3, 5, -3}, {-3, -5, -3}, 0.5f}, {{5, 5, 5}, {5, -5, 5}, 0.3f}};
  for (const Probe& p : probes) {
    float fraction = -1;
    EXPECT_EQ(
        HavokPhysics::DoRayCast(&p.from, &p.to, HavokPhysics::GetCollisionFilter(19, 0), &fraction, nullptr, nullptr),
        1);
    EXPECT_NEAR(fraction, p.fraction, 0.01f);
  }
}

// A mesh that fails its checks is dropped by itself and the rest is still built. What remains is
// then a single shape, so the type tells which one survived: convex vertices for the hull, a tree
// for the soup.
TEST(HavokPhysicsShapes, BadMeshesAreSkipped) {
  struct Case {
    const char* what;
    int cut;         // bytes taken off the end of the blob given as its size
    bool badIndex;   // a soup triangle names a vertex past the soup's vertices
    bool manyVerts;  // the hull counts more vertices than its groups hold
    hkShape::ShapeType type;
  } cases[] = {
      {"sound", 0, false, false, hkShape::SHAPE_LIST},
      {"soup with a bad index", 0, true, false, hkShape::SHAPE_CONVEX_VERTICES},
      {"soup cut short", 16, false, false, hkShape::SHAPE_CONVEX_VERTICES},
      {"hull with too many vertices", 0, false, true, hkShape::SHAPE_BV_TREE},
  };
  for (const Case& c : cases) {
    vaps::CollisionData d;
    d.hulls.push_back(vaps::BoxHull({-1, -1, -1}, {1, 1, 1}));
    d.soups.push_back(vaps::FloorSoup(5, 0));
    if (c.badIndex) d.soups[0].tris[1][2] = 4;
    vaps::ByteVec bytes = vaps::CollisionBlob(d);
    // Overwrites the hull's vertex count, 8 bytes past the 64-byte header. The box has eight
    // vertices, so 9 is the smallest count its groups cannot hold.
    if (c.manyVerts) vaps::PutU32(bytes, 64 + 4 + 4, 9);
    Blob blob(bytes);
    ConsoleCapture console;
    // The buffer keeps its full length and only the stated size shrinks, so the bounds have to be
    // judged by that size. The soup lies at the end, so it is the part cut short.
    hkShape* shape = HavokPhysics::CreateShapeFromStream(blob.data, nullptr, nullptr, blob.size - c.cut);
    ASSERT_NE(shape, nullptr) << c.what;
    EXPECT_EQ(shape->getType(), c.type) << c.what;
    // Dropping a mesh must be reported on the console, while sound data must leave it silent.
    EXPECT_EQ(console.Text().empty(), c.type == hkShape::SHAPE_LIST) << c.what << ": " << console.Text();
    shape->removeReference();
  }

  // No mesh, or not even a header: null.
  vaps::CollisionData none;
  Blob empty(vaps::CollisionBlob(none));
  ConsoleCapture console;
  EXPECT_EQ(HavokPhysics::CreateShapeFromStream(empty.data, nullptr, nullptr, empty.size), nullptr);
  // One byte less than the 64-byte header, so the reader has to give up before it looks at any
  // field.
  EXPECT_EQ(HavokPhysics::CreateShapeFromStream(empty.data, nullptr, nullptr, 63), nullptr);
  EXPECT_EQ(HavokPhysics::CreateShapeFromStream(nullptr, nullptr, nullptr), nullptr);
}

// ---- Bodies -----------------------------------------------------------------------------------

TEST(HavokPhysicsBodies, YawedMatrixPlacesPointsAsTheEngineDoes) {
  const float yaw = 0.7f, c = std::cos(yaw), s = std::sin(yaw);
  // Row vectors: rows are the images of the axes, the fourth row the translation.
  const Mtx_t m = {{c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 3, 4, 5, 1}};
  hkSphereShape* shape = new hkSphereShape(0.5f);
  hkRigidBody* body =
      HavokPhysics::CreateRigidBody(shape, &m, kFilterNone, hkMotion::MOTION_FIXED, 0, 0.5f, 0, 0, 0, nullptr, nullptr);
  shape->removeReference();
  const hkTransform t = body->getTransform();
  const V_t points[] = {{1, 0, 0}, {0, 0, 1}, {2, -1, 0.5f}};
  for (const V_t& p : points) {
    V_t want;
    // The engine's own row-vector product is the reference. The body's transform keeps its axes as
    // columns, so the loop below sums column k times component k onto the translation and has to
    // arrive at the same point.
    Mtx_MulV(&m, &p, &want);
    hkVector4 got = t.m_translation;
    for (int k = 0; k < 3; ++k) {
      got.x += t.m_rotation.col[k].x * (&p.x)[k];
      got.y += t.m_rotation.col[k].y * (&p.x)[k];
      got.z += t.m_rotation.col[k].z * (&p.x)[k];
    }
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
  }
  body->removeReference();
}

// The second case has length 2: 1.2 and 1.6 become 0.6 and 0.8, and the conjugate turns 0.6 into
// -0.6. The zero quaternion has no length to divide by and must end as the identity, not as NaN.
TEST(HavokPhysicsBodies, RotationIsTheConjugateOfTheNormalisedQuaternion) {
  hkSphereShape* shape = new hkSphereShape(0.5f);
  const V_t p = {1, 2, 3}, inertia = {2, 3, 4}, com = {0, 0.5f, 0};
  struct Case {
    Q_t q;
    hkQuaternion want;
  } cases[] = {
      {{0, 0, 0, 2}, {0, 0, 0, 1}},
      {{0, 1.2f, 0, 1.6f}, {0, -0.6f, 0, 0.8f}},
      {{0, 0, 0, 0}, {0, 0, 0, 1}},  // no rotation at all: the identity stays
  };
  for (const Case& c : cases) {
    hkRigidBody* body = HavokPhysics::CreateRigidBody(shape, &p, &c.q, kFilterNone, hkMotion::MOTION_DYNAMIC, 2.0f,
                                                      0.25f, 0.125f, 0, 0, &inertia, &com);
    const hkQuaternion r = body->getRotation();
    const float sign = r.w < 0 ? -1.0f : 1.0f;  // q and -q are one rotation
    EXPECT_NEAR(sign * r.x, c.want.x, 1e-5f);
    EXPECT_NEAR(sign * r.y, c.want.y, 1e-5f);
    EXPECT_NEAR(sign * r.z, c.want.z, 1e-5f);
    EXPECT_NEAR(sign * r.w, c.want.w, 1e-5f);
    // The position is that of the body's origin. The centre of mass, 0.5 higher in the body's own
    // space, must not shift it.
    EXPECT_EQ(body->getPosition().y, 2.0f);
    EXPECT_EQ(body->getMass(), 2.0f);
    EXPECT_EQ(body->getFriction(), 0.25f);
    EXPECT_EQ(body->getCenterOfMassLocal().y, 0.5f);
    EXPECT_EQ(body->getCollidable()->getCollisionFilterInfo(), kFilterNone);
    // Creating a body does not add it to a world; the caller holds the single reference and
    // decides.
    EXPECT_EQ(body->getWorld(), nullptr);
    EXPECT_EQ(body->getReferenceCount(), 1);
    body->removeReference();
  }
  shape->removeReference();
}

TEST(HavokPhysicsBodies, AntiGravityHoldsABodyAfloat) {
  World world;
  hkRigidBody* held = AddBox(0, 10, 0, 0.5f, kFilterNone, hkMotion::MOTION_DYNAMIC);
  hkRigidBody* free = AddBox(5, 10, 0, 0.5f, kFilterNone, hkMotion::MOTION_DYNAMIC);
  // The call puts its action into the world by itself, as the count of 1 shows. The free box
  // beside the held one proves that gravity is on: a second's fall takes it from 10 to about 5.
  HavokPhysics::AddAntiGravityAction(held);
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumActions(), 1);
  for (int i = 0; i < 60; ++i) HavokPhysics::Update(kStep);
  EXPECT_NEAR(held->getPosition().y, 10.0f, 1e-4f);
  EXPECT_LT(free->getPosition().y, 6.0f);
  HavokPhysics::AntiGravityAction action(held);
  EXPECT_EQ(action.clone(), nullptr);
}

// ---- Object properties ------------------------------------------------------------------------

TEST(HavokPhysicsProperties, NamesComponentsAndFullValues) {
  hkRigidBody* body = new hkRigidBody(hkRigidBodyCinfo());
  // An object without properties answers with 0 or null, so callers need not ask first whether one
  // was set.
  EXPECT_EQ(HavokPhysics::GetObjectName(body), 0);
  EXPECT_EQ(HavokPhysics::GetObjectComponent(body), nullptr);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(body, 0x007269B7), nullptr);

  // The top bit is set, so the name is a negative int. It is stored in a pointer-wide value with
  // its sign extended and must come back as the same int.
  HavokPhysics::SetObjectName(body, (int)0x9ABCDEF0);
  EXPECT_EQ(HavokPhysics::GetObjectName(body), (int)0x9ABCDEF0);
  EXPECT_EQ((uintptr_t)HavokPhysics::GetObjectProperty(body, HavokPhysics::kPropName),
            (uintptr_t)(intptr_t)(int)0x9ABCDEF0);

  int owner = 0;
  // Only the address matters here. The int is no component, which works because the setter and
  // getter pass the pointer along without looking behind it.
  HavokPhysics::SetObjectComponent(body, reinterpret_cast<const PhysicalBaseComponent*>(&owner));
  EXPECT_EQ(HavokPhysics::GetObjectComponent(body), reinterpret_cast<PhysicalBaseComponent*>(&owner));
  // A host pointer keeps all its bits.
  void* high = reinterpret_cast<void*>(uintptr_t(0x7FFF12345678));
  // This value needs 47 bits; kept in a 32-bit word it would come back as 0x12345678.
  HavokPhysics::SetObjectProperty(body, 0x34DCD176, high);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(body, 0x34DCD176), high);
  // Setting a key again replaces its value, and a stored null reads the same as a missing
  // property.
  HavokPhysics::SetObjectProperty(body, 0x34DCD176, nullptr);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(body, 0x34DCD176), nullptr);
  body->removeReference();
}

const char* kSurfaceArchetypes = R"(<archetypes>
  <archetype name="root|surfaces|default" persistent="false">
    <component name="S" type="surfaceproperties"><int name="walljump" value="1"/></component>
  </archetype>
  <archetype name="ice" persistent="false">
    <component name="S" type="surfaceproperties"/>
  </archetype>
  <archetype name="bare" persistent="false">
    <component name="A" type="probe"/>
  </archetype>
</archetypes>)";

class HavokPhysicsSurfaces : public containertest::ContainerTest {
 protected:
  void SetUp() override {
    // The base has to set up its managers before the archetypes are parsed into them.
    ContainerTest::SetUp();
    ArchetypeMgr::ParseFile(kSurfaceArchetypes, (int)std::strlen(kSurfaceArchetypes));
  }
};

TEST_F(HavokPhysicsSurfaces, BareBodyGetsTheDefaultSurface) {
  // The constant has to equal the CRC of the type's name in lower case, as that name is what ties
  // the XML to the class.
  EXPECT_EQ((u32)SurfacePropertiesComponent::kType, CrcLower("surfaceproperties"));
  hkRigidBody* body = new hkRigidBody(hkRigidBodyCinfo());
  SurfacePropertiesComponent* def = HavokPhysics::GetObjectSurfaceComponent(body);
  ASSERT_NE(def, nullptr);
  // The default surface lives in one shared container, so bodies without a surface of their own
  // get the same component, and nobody may release it on a body's behalf.
  ComponentContainer* shared = ComponentContainerMgr::GetSingleInstance((int)CrcLower("root|surfaces|default"));
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(def->mpContainer, shared);

  ComponentContainer* ice = Make("ice", "ice1");
  ComponentContainer* bare = Make("bare", "bare1");
  auto* own = static_cast<SurfacePropertiesComponent*>(ice->GetComponentByType(SurfacePropertiesComponent::kType));
  ASSERT_NE(own, nullptr);
  HavokPhysics::SetObjectSurfaceComponent(body, own);
  EXPECT_EQ(HavokPhysics::GetObjectSurfaceComponent(body), own);
  HavokPhysics::SetObjectSurfaceComponent(body, nullptr);  // null: the default again
  EXPECT_EQ(HavokPhysics::GetObjectSurfaceComponent(body), def);

  EXPECT_EQ(SurfacePropertiesComponent::FromComponentContainer(ice), own);
  // The same default stands in for a container that has no surface component, so the lookup never
  // hands its caller null here.
  EXPECT_EQ(SurfacePropertiesComponent::FromComponentContainer(bare), def);
  EXPECT_EQ(def->GetSound(3), 0u);
  // These two calls have no result to check: they must simply return when no sound is set, and
  // also when one of the two surfaces is null.
  SurfacePropertiesComponent::LookupAndPlayCollisionSounds(def, own, 1.0f, V_t{0, 0, 0});
  SurfacePropertiesComponent::LookupAndPlayCollisionSounds(nullptr, own, 1.0f, V_t{0, 0, 0});
  body->removeReference();
  ice->Release();
  bare->Release();
}

TEST(HavokPhysicsSurfaceParams, ParametersPersonsRead) {
  // Property records: the component's own, then one per parameter, the last one marked.
  struct Param {
    u32 key;
    u32 value;
  } params[] = {{SurfacePropertiesComponent::kKeyWallJump, 1},
                {SurfacePropertiesComponent::kKeyPushable, 2},
                {SurfacePropertiesComponent::kKeyPush, 3},
                {SurfacePropertiesComponent::kKeyPushStrength, __builtin_bit_cast(u32, 2.5f)}};
  std::vector<u8> records;
  auto put = [&records](u32 name, u8 kind, u32 word, bool last) {
    const size_t at = records.size();
    // The offset is taken before growing and the addresses after it, because resize may move the
    // storage. A record has 12 bytes: name at 0, kind at 4, flags at 5, its size at 6 and the
    // value at 8, big-endian.
    records.resize(at + 12);
    be_store<u32>(&records[at], name);
    records[at + 4] = kind;
    records[at + 5] = last ? kComponentHeaderLast : 0;
    be_store<u16>(&records[at + 6], 12);
    be_store<u32>(&records[at + 8], word);
  };
  // The mark on the fourth record is what ends the reading; without it the reader would run past
  // the vector. The float travels as its bit pattern in the same kind of word as the integers.
  for (size_t i = 0; i < 4; ++i) put(params[i].key, 1, params[i].value, i == 3);

  // The archetype's block is shared until the parameters are read into a copy.
  u8 shared[SurfacePropertiesComponent::kParamBytes] = {};
  be_store<u32>(shared + SurfacePropertiesComponent::kAtSurfaceId, 77);
  SurfacePropertiesComponent s(shared);
  EXPECT_EQ(s.GetSurfaceId(), 77u);
  // Loading copies the shared block before writing to it. The id 77 is therefore still there
  // afterwards, while the shared block's own wall-jump word stays 0 for the other users of the
  // archetype.
  s.LoadParams(reinterpret_cast<const ComponentHeader*>(records.data()), 0);
  EXPECT_EQ(s.mOwnsParams, 1u);
  EXPECT_EQ(s.GetWallJump(), 1);
  EXPECT_EQ(s.GetPushableByPersons(), 2);
  EXPECT_EQ(s.GetPush(), 3);
  EXPECT_EQ(s.GetPushStrength(), 2.5f);
  EXPECT_EQ(s.GetSurfaceId(), 77u);
  EXPECT_EQ(be_load<u32>(shared + SurfacePropertiesComponent::kAtWallJump), 0u);

  // Without a parameter block the getters answer 0 instead of reading through the null pointer.
  SurfacePropertiesComponent none(nullptr);
  EXPECT_EQ(none.GetPush(), 0);
}

// ---- The kit's memory -------------------------------------------------------------------------

TEST(HavokPhysicsKit, InitMakesTheHeapAndQuitDeletesIt) {
  HavokPhysics::Init();
  Heap* heap = HavokPhysics::mpHavokHeap;
  ASSERT_NE(heap, nullptr);
  EXPECT_STREQ(heap->name, "Havok Heap");
  EXPECT_EQ(heap->size, HavokPhysics::kHeapSize);
  EXPECT_TRUE(hkBaseSystem::isInitialized());
  // A second Init must keep the heap: a new one would strand the blocks already handed out from
  // the first.
  HavokPhysics::Init();  // once only
  EXPECT_EQ(HavokPhysics::mpHavokHeap, heap);

  void* p = hkTessikMalloc(100, 16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((uintptr_t)p % 16, 0u);
  EXPECT_EQ(Heap_Of(p), heap);
  // An alignment larger than the block itself must be honoured too, not just the usual 16.
  void* q = hkTessikMalloc(64, 128);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ((uintptr_t)q % 128, 0u);
  hkTessikFree(q);
  hkTessikFree(p);

  // The solver stack and the kit's blocks come from the heap.
  ASSERT_NE(HavokPhysics::mpHkThreadMemory, nullptr);
  EXPECT_EQ(HavokPhysics::mpHkThreadMemory->getStackArea(), HavokPhysics::mpHkStackBuffer);
  EXPECT_EQ(HavokPhysics::mpHkThreadMemory->getStackSize(), (int)HavokPhysics::kStackSize);
  EXPECT_EQ(Heap_Of(HavokPhysics::mpHkStackBuffer), heap);
  void* chunk = hkBaseSystem::getThreadMemory()->allocateChunk(256);
  EXPECT_EQ(Heap_Of(chunk), heap);
  // A chunk is given back with the size it was asked for, and before Quit, which deletes the heap
  // it came from.
  hkBaseSystem::getThreadMemory()->deallocateChunk(chunk, 256);
  // More than the heap holds: null, reported by the heap.
  {
    ConsoleCapture console;
    // The heap already holds the solver stack, so a block of its whole size cannot fit. The
    // capture takes in the report that the heap makes of it.
    EXPECT_EQ(hkTessikMalloc((int)HavokPhysics::kHeapSize, 16), nullptr);
  }

  HavokPhysics::Quit();
  EXPECT_EQ(HavokPhysics::mpHavokHeap, nullptr);
  EXPECT_EQ(HavokPhysics::mpHkThreadMemory, nullptr);
  EXPECT_FALSE(hkBaseSystem::isInitialized());
  // With the heap gone an allocation gives null and does not fall back on other memory.
  EXPECT_EQ(hkTessikMalloc(100, 16), nullptr);
  HavokPhysics::Quit();  // nothing left to stop
}

// ---- The object model's calls -----------------------------------------------------------------

struct CountedBody : hkRigidBody {
  // Counts destructions through a pointer, because the body cannot be asked once it is gone. The
  // counter must outlive the world, which may delete the body as late as Destroy.
  explicit CountedBody(int* deaths) : hkRigidBody(hkRigidBodyCinfo()), mDeaths(deaths) {}
  ~CountedBody() override { ++*mDeaths; }
  int* mDeaths;
};

TEST(HavokPhysics, WorldHoldsAReferenceOnEachEntity) {
  HavokPhysics::Create();
  hkWorld* world = HavokPhysics::GetWorld();
  ASSERT_NE(world, nullptr);
  int deaths = 0;
  CountedBody* a = new CountedBody(&deaths);
  CountedBody* b = new CountedBody(&deaths);
  ASSERT_EQ(world->addEntity(a), a);
  ASSERT_EQ(world->addEntity(b), b);
  // A refused add must not take a reference: the count stays at 2, one for the creator and one for
  // the world.
  EXPECT_EQ(world->addEntity(a), nullptr);  // already in a world
  EXPECT_EQ(a->getReferenceCount(), 2);
  EXPECT_EQ(world->getNumEntities(), 2);

  EXPECT_TRUE(world->removeEntity(a));
  EXPECT_FALSE(world->removeEntity(a));
  EXPECT_EQ(a->getWorld(), nullptr);
  // Removal gives back only the world's reference, from 2 to 1, so the body lives on until its
  // creator lets go in the next line.
  EXPECT_EQ(a->getReferenceCount(), 1);
  a->removeReference();
  EXPECT_EQ(deaths, 1);

  // The creator lets go first; the world's reference keeps b until the world ends.
  b->removeReference();
  EXPECT_EQ(deaths, 1);
  HavokPhysics::Destroy();
  EXPECT_EQ(deaths, 2);
  // Destroy also clears the static pointers, so later calls see that there is no world instead of
  // using one that has been deleted.
  EXPECT_EQ(HavokPhysics::GetWorld(), nullptr);
  EXPECT_EQ(HavokPhysics::mpGroupFilter, nullptr);
  EXPECT_EQ(HavokPhysics::mpRayHitCollector, nullptr);
}

}  // namespace
