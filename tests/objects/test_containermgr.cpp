#include <gtest/gtest.h>

#include "objects/componentcontainer.h"
#include "physics/havokphysics.h"
#include "resources/icsstr.h"
#include "tests/support/consolecapture.h"

namespace {

struct CountedBody : hkRigidBody {
  explicit CountedBody(int* deaths) : mDeaths(deaths) {}
  ~CountedBody() override { ++*mDeaths; }
  int* mDeaths;
};

TEST(ContainerMgrPhysical, DeletePhysicalDropsBodyAndCollision) {
  struct Case {
    bool inWorld;
    int removeFromWorld;
    bool dead;         // the body is gone afterwards
    bool leftInWorld;  // still an entity of the world
  } cases[] = {
      {true, 1, true, false},
      {true, 0, false, true},  // the world's reference keeps it
      {false, 0, true, false},
      {false, 1, true, false},
  };
  HavokPhysics::Create();
  hkWorld* world = HavokPhysics::GetWorld();
  for (const Case& c : cases) {
    int deaths = 0;
    CountedBody* body = new CountedBody(&deaths);
    if (c.inWorld) world->addEntity(body);
    IcsStr* collision = new IcsStr(0x1234, 0, 0);
    collision->AddRef();
    ComponentContainerMgr::DeletePhysical(body, collision, c.removeFromWorld);
    EXPECT_EQ(deaths, c.dead ? 1 : 0) << c.inWorld << c.removeFromWorld;
    EXPECT_EQ(world->getNumEntities(), c.leftInWorld ? 1 : 0);
    EXPECT_EQ(collision->GetRefCount(), 1);
    if (c.leftInWorld) world->removeEntity(body);
    collision->Delete(0);
  }

  // Neither a body nor a collision entry: nothing to do.
  ComponentContainerMgr::DeletePhysical(nullptr, nullptr, 1);
  HavokPhysics::Destroy();

  // Without a physics world the body is left alone and the fact reported.
  int deaths = 0;
  CountedBody* orphan = new CountedBody(&deaths);
  {
    ConsoleCapture console;
    ComponentContainerMgr::DeletePhysical(orphan, nullptr, 1);
    EXPECT_TRUE(console.Contains("DeletePhysical"));
  }
  EXPECT_EQ(deaths, 0);
  orphan->removeReference();
  EXPECT_EQ(deaths, 1);
}

}  // namespace
