// Explosions: the damage by distance, the blast's hurt and push on the bodies in its sphere,
// the scorch decal and the trigger's fifth of a second.
#include <gtest/gtest.h>

#include "components/gameplay/explosioncomponent.h"
#include "components/gameplay/healthcomponent.h"
#include "components/gameplay/physicalcomponent.h"
#include "objects/surfacepropertiescomponent.h"
#include "physics/triggercomponent.h"
#include "tests/components/gameplay/gameplayfixture.h"

using namespace gameplaytest;
using containertest::Name;

namespace {

const char* kBlastArchetypes = R"(<archetypes>
  <archetype name="bomb" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="5"/></component>
    <component name="explosion" type="explosion">
      <bool name="0xACDFFEF5" value="true"/>
      <crc32 name="startmessage" value="boom"/>
      <float name="damage" value="4"/>
      <float name="0x7406D208" value="1"/>
      <crc32 name="decaltexture" value="scorch"/>
    </component>
  </archetype>
  <archetype name="flash" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="5"/></component>
    <component name="explosion" type="explosion">
      <float name="damage" value="4"/>
      <float name="0x7406D208" value="5"/>
    </component>
  </archetype>
  <archetype name="dud" persistent="false">
    <component name="explosion" type="explosion">
      <crc32 name="startmessage" value="boom"/>
      <float name="damage" value="4"/>
    </component>
  </archetype>
  <archetype name="crate" persistent="false">
    <component name="body" type="physical">
      <bool name="isactive" value="true"/>
      <crc32 name="0x40BA79C2" value="cratehull"/>
    </component>
    <component name="health" type="health">
      <bool name="isactive" value="true"/>
      <bool name="explosion" value="true"/>
      <float name="damagefactor" value="0.25"/>
    </component>
  </archetype>
</archetypes>)";

class ExplosionTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    Parse(kBlastArchetypes);
    for (const char* n : {"boom", "scorch"}) Name(n);
  }
  static ExplosionComponent* Blast(ComponentContainer* c) {
    return static_cast<ExplosionComponent*>(c->GetComponentByType(ExplosionComponent::kType));
  }
  static HealthComponent* Health(ComponentContainer* c) {
    return static_cast<HealthComponent*>(c->GetComponentByType(HealthComponent::kType));
  }
};

TEST_F(ExplosionTest, DamageFallsOffInTheSquaredDistanceWhileItLasts) {
  ComponentContainer* bomb = Object("bomb", "bomb1", At(0, 10, 0));
  ComponentContainer* flash = Object("flash", "flash1", At(20, 10, 0));
  ExplosionComponent* e = Blast(bomb);
  auto* trigger = static_cast<TriggerComponent*>(bomb->GetComponentByType(TriggerComponent::kType));
  EXPECT_EQ(trigger->mActiveMask & ExplosionComponent::kTriggerBit, ExplosionComponent::kTriggerBit);
  EXPECT_EQ(e->GetTriggerRadius(), 5.0f);
  EXPECT_EQ(e->CalcExplosionDamage(0.0f), 0.0f);  // not gone off
  bomb->SendMsg((int)Name("boom"), 0);
  EXPECT_EQ(trigger->mOn, 1);
  // Full damage up to 1 unit, none from 5 on: linear in the squared distance between.
  const struct {
    float d2, damage;
  } cases[] = {{0.0f, 4.0f}, {1.0f, 4.0f}, {13.0f, 2.0f}, {25.0f, 0.0f}, {100.0f, 0.0f}};
  for (const auto& k : cases) EXPECT_FLOAT_EQ(e->CalcExplosionDamage(k.d2), k.damage) << k.d2;
  // Equal radii: full damage everywhere.
  Blast(flash)->SetOff();
  EXPECT_EQ(Blast(flash)->CalcExplosionDamage(400.0f), 4.0f);

  // A fifth of a second, then nothing and the trigger off.
  Frame(0.1f);
  EXPECT_EQ(e->CalcExplosionDamage(0.0f), 4.0f);
  Frame(0.1f);
  EXPECT_EQ(e->CalcExplosionDamage(0.0f), 0.0f);
  EXPECT_EQ(trigger->mOn, 0);

  // Without a trigger: a line at Init, and no blast ever.
  ComponentContainer* dud = Object("dud", "dud1", At(0, 0, 0));
  EXPECT_TRUE(mConsole->Contains("has no trigger component, its explosion never goes off"));
  dud->SendMsg((int)Name("boom"), 0);
  Frame();
  EXPECT_EQ(Blast(dud)->CalcExplosionDamage(0.0f), 0.0f);
  EXPECT_EQ(Blast(dud)->GetTriggerRadius(), 0.0f);
  for (ComponentContainer* c : {bomb, flash, dud}) c->Release();
  ComponentContainerMgr::Update(kStep);
}

TEST_F(ExplosionTest, TheBlastHurtsAndPushesTheBodiesInItsSphereAndScorchesTheGround) {
  // The ground below, which takes marks.
  hkShape* slab = new hkBoxShape(hkVector4{20, 0.5f, 20, 0});
  const V_t under = {0, -0.5f, 0};
  hkRigidBody* ground = HavokPhysics::CreateRigidBody(slab, &under, nullptr, 1, hkMotion::MOTION_FIXED, 0, 0.5f, 0, 0,
                                                      0, nullptr, nullptr);
  slab->removeReference();
  u8 surfaceBlock[SurfacePropertiesComponent::kParamBytes] = {};
  be_store<u32>(surfaceBlock + SurfacePropertiesComponent::kAtMarkable, 1u);
  SurfacePropertiesComponent surface(surfaceBlock);
  HavokPhysics::SetObjectSurfaceComponent(ground, &surface);
  HavokPhysics::GetWorld()->addEntity(ground);
  ground->removeReference();

  // Crates with health: a fixed one 2 away, a key-framed one 3 away; loose boxes at the
  // centre, 3 away and one marked as a fume's, all 1 unit up.
  ComponentContainer* fixed = Object("crate", "fixed", At(2, 1, 0));
  ComponentContainer* moving = Object("crate", "moving", At(-3, 1, 0));
  moving->SetFlags(ComponentContainer::kMovable);
  Frame();
  ComponentContainer* bomb = Object("bomb", "bomb1", At(0, 1, 0));
  hkRigidBody* centre = DynamicBox({0, 1, 0});
  hkRigidBody* near = DynamicBox({0, 1, 3});
  hkRigidBody* fume = DynamicBox({0, 1, -3});
  fume->setProperty(ExplosionComponent::kPropFumes, hkPropertyValue{1});
  bomb->SendMsg((int)Name("boom"), 0);

  // One hit each, damage 4 x 0.25 at (1 - (d2 - 1) / 24).
  EXPECT_FLOAT_EQ(Health(fixed)->mHealth, 1.0f - 4.0f * 0.25f * (1.0f - 3.0f / 24.0f));
  EXPECT_FLOAT_EQ(Health(moving)->mHealth, 1.0f - 4.0f * 0.25f * (1.0f - 8.0f / 24.0f));
  // Fixed and key-framed bodies are not pushed, nor a fume's.
  for (hkRigidBody* b : {static_cast<PhysicalComponent*>(fixed->GetComponentByType(PhysicalComponent::kType))->mpBody,
                         static_cast<PhysicalComponent*>(moving->GetComponentByType(PhysicalComponent::kType))->mpBody,
                         fume}) {
    EXPECT_EQ(ToV(b->getLinearVelocity()).x, 0.0f);
    EXPECT_EQ(ToV(b->getLinearVelocity()).y, 0.0f);
  }
  // At the centre: (5, 2, 0) at ratio 1 (mass 1); 3 away: ratio 2/3 along z, 2 x ratio up.
  const V_t c = ToV(centre->getLinearVelocity());
  EXPECT_NEAR(c.x, 5.0f, 1e-4f);
  EXPECT_NEAR(c.y, 2.0f, 1e-4f);
  EXPECT_NEAR(c.z, 0.0f, 1e-4f);
  const V_t n = ToV(near->getLinearVelocity());
  const float ratio = 1.0f - 8.0f / 24.0f;
  EXPECT_NEAR(n.x, 0.0f, 1e-4f);
  EXPECT_NEAR(n.y, 2.0f * ratio, 1e-4f);
  EXPECT_NEAR(n.z, 5.0f * ratio, 1e-4f);

  // The scorch mark where the ray down met the ground (1 below the centre).
  ASSERT_NE(DecalMgr::mpMgr, nullptr);
  int marks = 0;
  for (const DecalMgr::Group& g : DecalMgr::mpMgr->mGroups) marks += g.texture == Name("scorch") ? (int)g.count : 0;
  EXPECT_EQ(marks, 1);
  for (ComponentContainer* o : {fixed, moving, bomb}) o->Release();
  ComponentContainerMgr::Update(kStep);
}

}  // namespace
