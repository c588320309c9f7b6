// Breakable objects: breaking once into the child pieces, the throw of each piece with a
// body (once, later for a body made later, at most 32), the removal by distance and
// sight, and the saved broken state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/gameplay/breakablecomponent.h"
#include "components/gameplay/physicalcomponents.h"
#include "core/bigendian.h"
#include "core/qornrand.h"
#include "tests/components/gameplay/gameplayfixture.h"

namespace {

using namespace gameplaytest;
using containertest::Name;
using containertest::Rom;

const char* kBreakArchetypes = R"(<archetypes>
  <archetype name="crate" persistent="false">
    <component name="breakable" type="breakable">
      <crc32 name="breakmessage" value="smash"/>
      <float name="pushup" value="3"/>
      <float name="pushside" value="2"/>
      <float name="deletedist" value="50"/>
      <float name="culldist" value="10"/>
      <float name="culltime" value="1"/>
    </component>
  </archetype>
  <archetype name="hitcrate" persistent="false">
    <component name="breakable" type="breakable">
      <float name="pushup" value="3"/>
      <float name="pushside" value="2"/>
      <float name="0x772D4A75" value="2"/>
      <float name="pushsiderand" value="1"/>
      <float name="pushuprand" value="1"/>
      <float name="spinoffset" value="0.5"/>
      <float name="deletedist" value="50"/>
    </component>
  </archetype>
  <archetype name="piece" persistent="false">
    <component name="body" type="physicaldynamic"/>
  </archetype>
  <archetype name="decor" persistent="false"/>
</archetypes>)";


V_t gPlayer = {0, 0, 0};
V_t* PlayerAt(int) { return &gPlayer; }

class BreakableTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    Parse(kBreakArchetypes);
    Name("smash");
    gPlayer = {0, 0, 0};
    BreakableComponent_pPlayerPos = &PlayerAt;
    QornRand_Seed(7);
  }
  void TearDown() override {
    BreakableComponent_pPlayerPos = nullptr;
    ComponentContainerMgr::Destroy();  // the objects before their rom instances
    mRoms.clear();
    GameplayTest::TearDown();
  }
  Rom& AddRom(const std::string& name, const char* archetype, V_t at) {
    mRoms.push_back(std::make_unique<Rom>(name.c_str(), archetype, at));
    return *mRoms.back();
  }
  // A crate at `at` whose pieces (of the archetypes, at the offsets) are its children.
  ComponentContainer* Crate(const char* archetype, const char* name, V_t at,
                            const std::vector<std::pair<const char*, V_t>>& pieces) {
    std::vector<std::string> names;
    for (size_t i = 0; i < pieces.size(); ++i) {
      names.push_back(std::string(name) + "_" + std::to_string(i));
      if (!AddRom(names.back(), pieces[i].first, pieces[i].second).Make()) return nullptr;
    }
    std::vector<const char*> list;
    for (const std::string& n : names) list.push_back(n.c_str());
    if (!AddRom(name, archetype, at).Children(list).Make()) return nullptr;
    return Place(name);
  }
  static BreakableComponent* Of(ComponentContainer* c) {
    return static_cast<BreakableComponent*>(c->GetComponentByType(BreakableComponent::kType));
  }
  // The pieces in child order.
  static std::vector<ComponentContainer*> Pieces(ComponentContainer* c) {
    std::vector<ComponentContainer*> out;
    for (ComponentContainer* p = c->GetFirstChild(); p; p = p->GetNextSibling()) out.push_back(p);
    return out;
  }
  static PhysicalDynamicComponent* Dynamic(ComponentContainer* piece) {
    return static_cast<PhysicalDynamicComponent*>(piece->GetComponentByType(PhysicalDynamicComponent::kType));
  }
  // A dynamic box body of the mass where the piece is, handed to its component.
  static hkRigidBody* GiveBody(ComponentContainer* piece, float mass) {
    const V_t at = Corvanth::Math::MtxRow(*piece->GetWorldMtx(), 3);
    hkShape* shape = new hkBoxShape(hkVector4{0.2f, 0.2f, 0.2f, 0});
    hkRigidBody* body =
        HavokPhysics::CreateRigidBody(shape, &at, nullptr, HavokPhysics::GetCollisionFilter(9, 0),
                                      hkMotion::MOTION_DYNAMIC, mass, 0.5f, 0.0f, 0.0f, 0.0f, nullptr, nullptr);
    shape->removeReference();
    HavokPhysics::GetWorld()->addEntity(body);
    Dynamic(piece)->mpBody = body;  // the component holds the body's first reference
    return body;
  }
  // The components' update alone, with each body's velocity change across it.
  static std::vector<V_t> Launch(const std::vector<hkRigidBody*>& bodies) {
    std::vector<V_t> before;
    for (hkRigidBody* b : bodies) before.push_back(ToV(b->getLinearVelocity()));
    ComponentFactoryMgr::Update(kStep);
    ComponentContainerMgr::Update(kStep);
    std::vector<V_t> change;
    for (size_t i = 0; i < bodies.size(); ++i)
      change.push_back(Corvanth::Math::Sub(ToV(bodies[i]->getLinearVelocity()), before[i]));
    return change;
  }

  std::vector<std::unique_ptr<Rom>> mRoms;
};

void ExpectNear(const V_t& got, const V_t& want, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(got.x, want.x, 1e-4f);
  EXPECT_NEAR(got.y, want.y, 1e-4f);
  EXPECT_NEAR(got.z, want.z, 1e-4f);
}

TEST_F(BreakableTest, BreakingMakesThePiecesAndThrowsEachOnceOutwardsAndUp) {
  // Pieces: east of the centre, north, right above it, one without a body component.
  ComponentContainer* c = Crate("crate", "box1", {5, 0, 5},
                                {{"piece", {1, 0, 0}}, {"piece", {0, 0.5f, -2}}, {"piece", {0, 1, 0}}, {"decor", {0, 0, 1}}});
  ASSERT_NE(c, nullptr);
  BreakableComponent* b = Of(c);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(c->GetFlags() & ComponentContainer::kCreateChildren);  // no pieces at start-up
  Frame();
  EXPECT_EQ(c->GetFirstChild(), nullptr);
  EXPECT_EQ(b->mBroken, 0);
  EXPECT_EQ(b->mLaunched, 1);

  c->SendMsg((int)Name("smash"), 0);
  EXPECT_EQ(b->mBroken, 1);
  EXPECT_EQ(b->mLaunched, 0);
  std::vector<ComponentContainer*> pieces = Pieces(c);
  ASSERT_EQ(pieces.size(), 4u);
  // The children come newest first: the decor, then the pieces from the last listed.
  std::vector<ComponentContainer*> dynamic;
  for (ComponentContainer* p : pieces)
    if (Dynamic(p)) dynamic.push_back(p);
  ASSERT_EQ(dynamic.size(), 3u);

  // Only the first two bodies exist yet: they are thrown, the third waits.
  std::vector<hkRigidBody*> bodies = {GiveBody(dynamic[0], 1.0f), GiveBody(dynamic[1], 4.0f)};
  std::vector<V_t> change = Launch(bodies);
  EXPECT_EQ(b->mLaunched, 0);
  EXPECT_EQ(b->maPieceFlags[0], 1);
  EXPECT_EQ(b->maPieceFlags[1], 1);
  EXPECT_EQ(b->maPieceFlags[2], 0);
  // Exactly pushside outwards and pushup upwards, whatever the mass: the piece right
  // above the centre goes along +x.
  ExpectNear(change[0], {2, 3, 0}, "above the centre");
  ExpectNear(change[1], {0, 3, -2}, "north, heavier");

  bodies.push_back(GiveBody(dynamic[2], 2.0f));
  change = Launch(bodies);
  EXPECT_EQ(b->mLaunched, 1);
  ExpectNear(change[0], {0, 0, 0}, "not thrown twice");
  ExpectNear(change[1], {0, 0, 0}, "not thrown twice either");
  ExpectNear(change[2], {2, 3, 0}, "east, thrown when its body came");

  // A second break changes nothing.
  const V_t direction = {0, 0, 9};
  b->Break(&direction);
  EXPECT_EQ(Pieces(c).size(), 4u);
  EXPECT_EQ(b->mHitDirection.z, 0.0f);
  EXPECT_EQ(b->mLaunched, 1);

  // Unbreak: the pieces go, the object is whole again and can break anew.
  b->Unbreak();
  EXPECT_EQ(c->GetFirstChild(), nullptr);
  EXPECT_EQ(b->mBroken, 0);
  b->Break(&direction);
  EXPECT_EQ(Pieces(c).size(), 4u);
  EXPECT_EQ(b->mHitDirection.z, 9.0f);
}

TEST_F(BreakableTest, TheBlowAndTheSpreadsAddToTheThrow) {
  ComponentContainer* c = Crate("hitcrate", "box2", {0, 0, 0}, {{"piece", {1, 0, 0}}});
  ASSERT_NE(c, nullptr);
  BreakableComponent* b = Of(c);
  const V_t direction = {0, 0, 3};
  b->Break(&direction);
  std::vector<ComponentContainer*> pieces = Pieces(c);
  ASSERT_EQ(pieces.size(), 1u);
  hkRigidBody* body = GiveBody(pieces[0], 2.0f);
  // The same draws as the component makes: side, up, then the point's z, y, x.
  QornRand_Seed(11);
  auto spread = [] { return (float)(QornRand_Rand() % 101 - 50) * 0.02f; };
  const float side = 2.0f + spread(), up = 3.0f + spread();
  QornRand_Seed(11);
  const std::vector<V_t> change = Launch({body});
  ExpectNear(change[0], {side, up, 6.0f}, "blow times pushhit");
  // The point was off the centre: the body spins.
  const V_t spin = ToV(body->getAngularVelocity());
  EXPECT_GT(Corvanth::Math::LengthSq(spin), 0.0f);
}

TEST_F(BreakableTest, PiecesGoFarAwayOrUnseenAfterTheCullTime) {
  struct Case {
    const char* what;
    V_t player;
    bool unseen;
    int frames;
    bool gone;
  };
  const Case cases[] = {
      {"near, unseen", {5, 0, 0}, true, 120, false},
      {"between, seen", {20, 0, 0}, false, 120, false},
      {"between, unseen for less than culltime", {20, 0, 0}, true, 55, false},
      {"between, unseen for more than culltime", {20, 0, 0}, true, 65, true},
      {"beyond deletedist", {0, 60, 0}, false, 1, true},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string name = "crate" + std::to_string(n++);
    ComponentContainer* c = Crate("crate", name.c_str(), {0, 0, 0}, {{"piece", {1, 0, 0}}});
    ASSERT_NE(c, nullptr);
    BreakableComponent* b = Of(c);
    gPlayer = {0, 0, 0};
    b->Break(nullptr);
    GiveBody(c->GetFirstChild(), 1.0f);
    Frame();
    ASSERT_EQ(b->mLaunched, 1);
    gPlayer = k.player;
    if (k.unseen) c->SetFlags(ComponentContainer::kNothingRendered);
    for (int i = 0; i < k.frames; ++i) Frame();
    EXPECT_EQ(c->GetFirstChild() == nullptr, k.gone);
    EXPECT_EQ(b->mRemoved, k.gone ? 1 : 0);
    EXPECT_EQ(b->mBroken, 1);
    // Back in sight the timer starts again.
    if (k.unseen && !k.gone) {
      c->ClearFlags(ComponentContainer::kNothingRendered);
      Frame();
      EXPECT_EQ(b->mCullTimer, 0.0f);
    }
  }
  // Without a player nothing is measured.
  BreakableComponent_pPlayerPos = nullptr;
  ComponentContainer* c = Crate("crate", "lonely", {0, 0, 0}, {{"piece", {1, 0, 0}}});
  ASSERT_NE(c, nullptr);
  Of(c)->Break(nullptr);
  GiveBody(c->GetFirstChild(), 1.0f);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_NE(c->GetFirstChild(), nullptr);
}

TEST_F(BreakableTest, BrokenStateIsSavedAndALoadedBrokenCrateHasNoPieces) {
  ComponentContainer* c = Crate("crate", "box3", {0, 0, 0}, {{"piece", {1, 0, 0}}, {"piece", {-1, 0, 0}}});
  ASSERT_NE(c, nullptr);
  BreakableComponent* b = Of(c);
  u8 saved[4];
  ASSERT_EQ(b->PersistenceSize(), 4);
  EXPECT_EQ(b->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(be_load<u32>(saved), 0u);
  c->SendMsg((int)Name("smash"), 0);
  b->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 1u);

  // Loading the broken word: no pieces, and no further break.
  EXPECT_EQ(b->PersistenceLoad(saved), saved + 4);
  EXPECT_EQ(c->GetFirstChild(), nullptr);
  EXPECT_EQ(b->mBroken, 1);
  EXPECT_EQ(b->mRemoved, 1);
  c->SendMsg((int)Name("smash"), 0);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(c->GetFirstChild(), nullptr);

  // A loaded zero, and a fresh start, make it whole again.
  const u8 whole[4] = {0, 0, 0, 0};
  b->PersistenceLoad(const_cast<u8*>(whole));
  EXPECT_EQ(b->mBroken, 0);
  EXPECT_EQ(b->mLaunched, 1);
  c->SendMsg((int)Name("smash"), 0);
  EXPECT_EQ(Pieces(c).size(), 2u);
  b->PersistenceReset();
  EXPECT_EQ(c->GetFirstChild(), nullptr);
  EXPECT_EQ(b->mBroken, 0);
}

TEST_F(BreakableTest, OnlyTheFirst32PiecesAreThrown) {
  std::vector<std::pair<const char*, V_t>> list;
  for (int i = 0; i < 33; ++i) list.push_back({"piece", {(float)(i % 2 ? 1 : -1), 0, (float)i * 0.1f}});
  ComponentContainer* c = Crate("crate", "bigbox", {0, 0, 0}, list);
  ASSERT_NE(c, nullptr);
  BreakableComponent* b = Of(c);
  b->Break(nullptr);
  EXPECT_EQ(mConsole->Count("only the first 32 are thrown"), 1);
  EXPECT_TRUE(mConsole->Contains("has 33 pieces"));
  std::vector<hkRigidBody*> bodies;
  for (ComponentContainer* p : Pieces(c)) bodies.push_back(GiveBody(p, 1.0f));
  ASSERT_EQ(bodies.size(), 33u);
  const std::vector<V_t> change = Launch(bodies);
  EXPECT_EQ(b->mLaunched, 1);
  for (int i = 0; i < 32; ++i) EXPECT_NEAR(change[i].y, 3.0f, 1e-4f) << i;
  ExpectNear(change[32], {0, 0, 0}, "the 33rd stays");
  // Nothing of the component past its flags was touched.
  EXPECT_EQ(b->mHitDirection.x, 0.0f);
  EXPECT_EQ(b->mHitDirection.y, 0.0f);
  EXPECT_EQ(b->mHitDirection.z, 0.0f);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(mConsole->Count("only the first 32 are thrown"), 1);
}

}  // namespace
