#include <gtest/gtest.h>

#include <cstring>

#include "core/bigendian.h"
#include "physics/havokphysics.h"
#include "resources/havokdata.h"

namespace {

TEST(HavokPhysics, ShapeFromBlobHandsOnCentreAndInertia) {
  alignas(16) u8 blob[sizeof(HavokDataHeader)] = {};
  HavokDataHeader* h = reinterpret_cast<HavokDataHeader*>(blob);
  h->centre[0] = 1.5f;
  h->centre[1] = -2.0f;
  h->centre[2] = 3.25f;
  for (int i = 0; i < 9; ++i) h->inertia[i] = (f32)(10 + i);  // row by row

  hkVector4 v = {9, 9, 9, 9};
  hkMatrix3 m = {};
  hkShape* shape = HavokPhysics::CreateShapeFromStream(blob, &v, &m);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->getReferenceCount(), 1);
  EXPECT_EQ(v.x, 1.5f);
  EXPECT_EQ(v.y, -2.0f);
  EXPECT_EQ(v.z, 3.25f);
  EXPECT_EQ(v.w, 0.0f);
  // The diagonal the collision reader keeps, and one element off it.
  EXPECT_EQ(m.col[0].x, 10.0f);
  EXPECT_EQ(m.col[1].y, 14.0f);
  EXPECT_EQ(m.col[2].z, 18.0f);
  EXPECT_EQ(m.col[1].x, 11.0f);  // row 0, column 1

  hkShape* bare = HavokPhysics::CreateShapeFromStream(blob, nullptr, nullptr);
  ASSERT_NE(bare, nullptr);
  bare->removeReference();
  shape->removeReference();
}

struct CountedBody : hkRigidBody {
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
  EXPECT_EQ(world->addEntity(a), nullptr);  // already in a world
  EXPECT_EQ(a->getReferenceCount(), 2);
  EXPECT_EQ(world->getNumEntities(), 2);

  EXPECT_TRUE(world->removeEntity(a));
  EXPECT_FALSE(world->removeEntity(a));
  EXPECT_EQ(a->getWorld(), nullptr);
  EXPECT_EQ(a->getReferenceCount(), 1);
  a->removeReference();
  EXPECT_EQ(deaths, 1);

  // The creator lets go first; the world's reference keeps b until the world ends.
  b->removeReference();
  EXPECT_EQ(deaths, 1);
  HavokPhysics::Destroy();
  EXPECT_EQ(deaths, 2);
  EXPECT_EQ(HavokPhysics::GetWorld(), nullptr);
}

}  // namespace
