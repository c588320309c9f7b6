// Fixture of the gameplay component tests: the container fixture with a physics world, the
// event, trigger and decal managers, a collision shape "cratehull" (a box of half size 0.5)
// in a data set, and frames of the world at fixed steps of 1/60 s.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "core/qorncrc32.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "physics/eventmgr.h"
#include "physics/havokphysics.h"
#include "physics/triggermgr.h"
#include "render/decalmgr.h"
#include "resources/dataset.h"
#include "tests/objects/containertestutil.h"
#include "tools/collisionwriter.h"

namespace gameplaytest {

constexpr float kStep = 1.0f / 60.0f;

class GameplayTest : public containertest::ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    HavokPhysics::Init();
    HavokPhysics::Create();
    EventMgr::Create();
    TriggerMgr::Create((int)0xF8000000, 0x0001FFFF, nullptr, nullptr);
    DecalMgr::Create();
    vaps::CollisionData hull;
    hull.hulls.push_back(vaps::BoxHull({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}));
    ASSERT_NE(StreamRecords::AddDataset(kSectionCollision, containertest::Name("cratehull"),
                                                       vaps::CollisionBlob(hull)),
              0);
  }
  void TearDown() override {
    ContainerTest::TearDown();
    DecalMgr::Destroy();
    TriggerMgr::Destroy();
    EventMgr::Destroy();
    HavokPhysics::Destroy();
    HavokPhysics::Quit();
  }

  void Parse(const char* archetypes) { ArchetypeMgr::ParseFile(archetypes, (int)std::strlen(archetypes)); }
  // A root object of the archetype at the matrix, locked once by the test.
  static ComponentContainer* Object(const char* archetype, const char* name, const Mtx_t& m) {
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, (int)containertest::Name(archetype), 0,
                                                                   (int)containertest::Name(name), 0, nullptr);
    EXPECT_NE(c, nullptr) << archetype;
    return c;
  }
  // One frame: the physics step, the components, the objects.
  static void Frame(float dt = kStep) {
    HavokPhysics::Update(dt);
    ComponentFactoryMgr::Update(dt);
    ComponentContainerMgr::Update(dt);
  }
  static Mtx_t At(float x, float y, float z) { return ContainerTest::At(x, y, z); }
  // A dynamic box body of half size 0.5 in the world (the world holds it).
  static hkRigidBody* DynamicBox(V_t at, const char* name = nullptr) {
    hkShape* shape = new hkBoxShape(hkVector4{0.5f, 0.5f, 0.5f, 0});
    hkRigidBody* body = HavokPhysics::CreateRigidBody(shape, &at, nullptr, HavokPhysics::GetCollisionFilter(5, 0),
                                                      hkMotion::MOTION_DYNAMIC, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, nullptr,
                                                      nullptr);
    shape->removeReference();
    if (name) HavokPhysics::SetObjectName(body, (int)containertest::Name(name));
    HavokPhysics::GetWorld()->addEntity(body);
    body->removeReference();
    return body;
  }
  // The number of times the event script saw the message for the object.
  static int Events(const char* object, const char* msg) {
    int n = 0;
    for (const std::string& line : containertest::Log()) n += line == std::string(object) + ".event " + msg;
    return n;
  }
};

}  // namespace gameplaytest
