// Person event boxes: the phantom following the on flag, enter and leave messages (once,
// across save and load, collapsed within a frame), the computer-driven persons' filter.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "components/gameplay/personeventboxcomponent.h"
#include "core/bigendian.h"
#include "tests/components/gameplay/gameplayfixture.h"

namespace {

using namespace gameplaytest;
using containertest::Name;
using containertest::Rom;

const char* kBoxArchetypes = R"(<archetypes>
  <archetype name="onceroom" eventscript="thingevent" persistent="false">
    <component name="box" type="personeventbox">
      <bool name="isactive" value="true"/>
      <bool name="isonce" value="true"/>
      <crc32 name="hitmessage" value="boxhit"/>
      <crc32 name="leftmessage" value="boxleft"/>
      <crc32 name="createmessage" value="boxon"/>
      <crc32 name="destroymessage" value="boxoff"/>
    </component>
  </archetype>
  <archetype name="room" eventscript="thingevent" persistent="false">
    <component name="box" type="personeventbox">
      <bool name="isactive" value="true"/>
      <crc32 name="hitmessage" value="boxhit"/>
      <crc32 name="leftmessage" value="boxleft"/>
    </component>
  </archetype>
  <archetype name="silentroom" eventscript="thingevent" persistent="false">
    <component name="box" type="personeventbox">
      <bool name="isactive" value="true"/>
      <bool name="isonce" value="true"/>
      <crc32 name="leftmessage" value="boxleft"/>
    </component>
  </archetype>
  <archetype name="airoom" eventscript="thingevent" persistent="false">
    <component name="box" type="personeventbox">
      <bool name="isactive" value="true"/>
      <bool name="isai" value="true"/>
      <crc32 name="ainame" value="guard"/>
      <crc32 name="hitmessage" value="boxhit"/>
      <crc32 name="leftmessage" value="boxleft"/>
    </component>
  </archetype>
  <archetype name="anyairoom" eventscript="thingevent" persistent="false">
    <component name="box" type="personeventbox">
      <bool name="isactive" value="true"/>
      <bool name="isai" value="true"/>
      <crc32 name="hitmessage" value="boxhit"/>
    </component>
  </archetype>
</archetypes>)";

// The trigger layers of the player's and of the other persons' bodies.
constexpr u32 kPlayerBodyLayer = 25, kAiBodyLayer = 26;
// Where bodies wait: the broadphase sees a jump as a sweep, so no path from here to a box
// crosses another box.
const V_t kAway = {0.0f, 20.0f, 0.0f};

class EventBoxTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    Parse(kBoxArchetypes);
    for (const char* n : {"boxhit", "boxleft", "boxon", "boxoff", "guard", "thief"}) Name(n);
  }
  void TearDown() override {
    ComponentContainerMgr::Destroy();  // the objects before their rom instances
    mRoms.clear();
    GameplayTest::TearDown();
  }
  // An object of the archetype at (x, 0, 0) whose box reaches 1 each way.
  ComponentContainer* Room(const char* archetype, const char* name, float x) {
    auto rom = std::make_unique<Rom>(name, archetype, V_t{x, 0, 0});
    rom->Box({-1, -1, -1}, {1, 1, 1});
    if (!rom->Make()) return nullptr;
    mRoms.push_back(std::move(rom));
    return Place(name);
  }
  static PersonEventBoxComponent* Box(ComponentContainer* c) {
    return static_cast<PersonEventBoxComponent*>(c->GetComponentByType(PersonEventBoxComponent::kType));
  }
  // A key-framed sphere body of radius 0.25 on the layer, named, in the world.
  static hkRigidBody* Person(u32 layer, const char* name, V_t at = kAway) {
    hkShape* shape = new hkSphereShape(0.25f);
    hkRigidBody* body =
        HavokPhysics::CreateRigidBody(shape, &at, nullptr, HavokPhysics::GetCollisionFilter(layer, 0),
                                      hkMotion::MOTION_KEYFRAMED, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, nullptr, nullptr);
    shape->removeReference();
    HavokPhysics::SetObjectName(body, (int)Name(name));
    HavokPhysics::GetWorld()->addEntity(body);
    body->removeReference();
    return body;
  }
  static void Move(hkRigidBody* body, V_t at) { body->setPosition(ToHk(at)); }

  std::vector<std::unique_ptr<Rom>> mRoms;
};

TEST_F(EventBoxTest, OnceBoxSendsEachMessageOnceAlsoAcrossSaveAndLoad) {
  ComponentContainer* c = Room("onceroom", "hall", 0.0f);
  ASSERT_NE(c, nullptr);
  PersonEventBoxComponent* box = Box(c);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->mActive, 1);
  EXPECT_EQ(box->mpPhantom, nullptr);  // made at the first update
  hkRigidBody* hero = Person(kPlayerBodyLayer, "hero");
  Frame();
  hkAabbPhantom* phantom = box->mpPhantom;
  ASSERT_NE(phantom, nullptr);
  EXPECT_EQ(phantom->getWorld(), HavokPhysics::GetWorld());
  EXPECT_EQ(phantom->getCollidable()->getCollisionFilterInfo(), PersonEventBoxComponent::kLayerPlayer);
  EXPECT_EQ(phantom->getProperty(PersonEventBoxComponent::kPropBox).getPtr(), box);
  EXPECT_EQ(phantom->getAabb().m_min.x, -1.0f);
  EXPECT_EQ(phantom->getAabb().m_max.y, 1.0f);

  Move(hero, {0, 0, 0});
  Frame();
  EXPECT_EQ(Events("hall", "boxhit"), 1);
  EXPECT_EQ(box->mHitSent, 1);
  Move(hero, kAway);
  Frame();
  EXPECT_EQ(Events("hall", "boxleft"), 1);
  // Again: nothing, the two messages went once.
  for (V_t at : {V_t{0, 0, 0}, kAway}) {
    Move(hero, at);
    Frame();
  }
  EXPECT_EQ(Events("hall", "boxhit"), 1);
  EXPECT_EQ(Events("hall", "boxleft"), 1);

  // Saved: the on flag and that the enter message went, big-endian.
  u8 saved[8];
  ASSERT_EQ(box->PersistenceSize(), 8);
  EXPECT_EQ(box->PersistenceSave(saved), saved + 8);
  EXPECT_EQ(be_load<u32>(saved), 1u);
  EXPECT_EQ(be_load<u32>(saved + 4), 1u);
  // A fresh start forgets the enter message; loading the save brings it back, so the
  // next entry sends nothing. The leave message stays sent for the component's life.
  box->PersistenceReset();
  EXPECT_EQ(box->mHitSent, 0);
  EXPECT_EQ(box->PersistenceLoad(saved), saved + 8);
  EXPECT_EQ(box->mHitSent, 1);
  for (V_t at : {V_t{0, 0, 0}, kAway}) {
    Move(hero, at);
    Frame();
  }
  EXPECT_EQ(Events("hall", "boxhit"), 1);
  EXPECT_EQ(Events("hall", "boxleft"), 1);

  // A loaded zero switches the box off: the phantom goes at the next update.
  be_store<u32>(saved, 0u);
  box->PersistenceLoad(saved);
  EXPECT_EQ(box->mpPhantom, phantom);
  Frame();
  EXPECT_EQ(box->mpPhantom, nullptr);
}

TEST_F(EventBoxTest, MessagesSwitchThePhantomOneUpdateLater) {
  ComponentContainer* c = Room("onceroom", "hall", 0.0f);
  ASSERT_NE(c, nullptr);
  PersonEventBoxComponent* box = Box(c);
  Frame();
  hkAabbPhantom* phantom = box->mpPhantom;
  ASSERT_NE(phantom, nullptr);
  // Off and on again before the update: the same phantom stays in the world.
  c->SendMsg((int)Name("boxoff"), 0);
  c->SendMsg((int)Name("boxon"), 0);
  Frame();
  EXPECT_EQ(box->mpPhantom, phantom);
  EXPECT_EQ(phantom->getWorld(), HavokPhysics::GetWorld());
  // Off: out of the world at the next update; on: a new one at the one after.
  c->SendMsg((int)Name("boxoff"), 0);
  EXPECT_EQ(box->mpPhantom, phantom);
  Frame();
  EXPECT_EQ(box->mpPhantom, nullptr);
  c->SendMsg((int)Name("boxon"), 0);
  Frame();
  ASSERT_NE(box->mpPhantom, nullptr);
  EXPECT_EQ(box->mpPhantom->getWorld(), HavokPhysics::GetWorld());

  // The box is taken once, when the phantom is made: moving the object later moves nothing.
  Mtx_t m = At(5, 0, 0);
  c->SetLocalMtx(&m);
  Frame();
  EXPECT_EQ(box->mpPhantom->getAabb().m_min.x, -1.0f);
}

TEST_F(EventBoxTest, EntriesInOneFrameCollapseAndAZeroMessageSetsNothing) {
  ComponentContainer* room = Room("room", "hall", 0.0f);
  ComponentContainer* silent = Room("silentroom", "cellar", 10.0f);
  ASSERT_TRUE(room && silent);
  hkRigidBody* a = Person(kPlayerBodyLayer, "a");
  hkRigidBody* b = Person(kPlayerBodyLayer, "b");
  Frame();
  // Two bodies entering in the same frame: one message.
  Move(a, {0.5f, 0, 0});
  Move(b, {-0.5f, 0, 0});
  Frame();
  EXPECT_EQ(Events("hall", "boxhit"), 1);
  // Both leave in one frame: one message.
  Move(a, kAway);
  Move(b, kAway);
  Frame();
  EXPECT_EQ(Events("hall", "boxleft"), 1);
  // One comes in while another leaves: without isonce the entry counts again, and it is
  // reported before the exit.
  Move(a, {0, 0, 0});
  Frame();
  containertest::Log().clear();
  Move(a, kAway);
  Move(b, {0, 0, 0});
  Frame();
  const std::vector<std::string> both = {"hall.event boxhit", "hall.event boxleft"};
  EXPECT_EQ(containertest::Log(), both);

  // No enter message: hitsent never set, even with isonce; the leave message goes.
  PersonEventBoxComponent* box = Box(silent);
  Move(a, {10, 0, 0});
  Frame();
  EXPECT_EQ(box->mHitSent, 0);
  Move(a, kAway);
  Frame();
  EXPECT_EQ(Events("cellar", "boxleft"), 1);
  u8 saved[8];
  box->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved + 4), 0u);
}

TEST_F(EventBoxTest, AiBoxesCountOnlyTheirPersons) {
  ComponentContainer* named = Room("airoom", "vault", 0.0f);
  ComponentContainer* any = Room("anyairoom", "yard", 10.0f);
  ASSERT_TRUE(named && any);
  Frame();
  EXPECT_EQ(Box(named)->mpPhantom->getCollidable()->getCollisionFilterInfo(), PersonEventBoxComponent::kLayerAi);
  struct Case {
    u32 layer;
    const char* name;
    V_t at;
    const char* object;
    int hits;  // messages after the body came in
  };
  const Case cases[] = {
      {kAiBodyLayer, "thief", {0, 0, 0}, "vault", 0},   // another name
      {kPlayerBodyLayer, "guard", {0, 0, 0}, "vault", 0},  // the player's layer never meets it
      {kAiBodyLayer, "guard", {0, 0, 0}, "vault", 1},
      {kAiBodyLayer, "thief", {10, 0, 0}, "yard", 1},     // no name: anyone counts
      {kPlayerBodyLayer, "thief", {10, 0, 0}, "yard", 1},  // but not the player
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.object) + " " + k.name);
    hkRigidBody* body = Person(k.layer, k.name);
    Frame();
    Move(body, k.at);
    Frame();
    EXPECT_EQ(Events(k.object, "boxhit"), k.hits);
    Move(body, kAway);
    Frame();
    HavokPhysics::GetWorld()->removeEntity(body);
  }
  EXPECT_EQ(Events("vault", "boxleft"), 1);  // only the guard left it

  // A removal whose addition was not reported counts for nothing.
  PersonEventBoxComponent* box = Box(any);
  hkRigidBody* body = Person(kAiBodyLayer, "thief", {10, 0, 0});
  hkCollidableRemovedEvent unreported{box->mpPhantom, body->getCollidable(), false};
  box->mpListener->collidableRemovedCallback(unreported);
  EXPECT_EQ(box->mLeft, 0);
  hkCollidableRemovedEvent reported{box->mpPhantom, body->getCollidable(), true};
  box->mpListener->collidableRemovedCallback(reported);
  EXPECT_EQ(box->mLeft, 1);
  // Every box shares the factory's one listener.
  EXPECT_EQ(Box(named)->mpListener, box->mpListener);
  EXPECT_EQ(box->mpListener, PersonEventBoxComponentFactory::mpFactory->RequestListener());
}

}  // namespace
