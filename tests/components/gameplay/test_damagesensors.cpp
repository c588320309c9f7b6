// Damage sensors: health (bullets, regeneration, death, scripts, display point and saved
// state), attack listeners by kind, and collision listeners fed by the physics step.
#include <gtest/gtest.h>

#include <string>

#include "components/gameplay/collisionlistenercomponent.h"
#include "components/gameplay/healthcomponent.h"
#include "components/gameplay/listenercomponents.h"
#include "components/gameplay/physicalcomponent.h"
#include "core/bigendian.h"
#include "render/varnis.h"
#include "tests/components/gameplay/gameplayfixture.h"
#include "tests/physics/componentholder.h"

using namespace gameplaytest;
using containertest::Name;

namespace {

// The numbers here drive the expectations below. The barrel's factor 2 turns a bullet of 0.3 into
// a loss of 0.6, the healer gains 0.5 a second, and the gong sets two attack kinds. The bell and
// the drum share a hull and a minimum speed of 1, but the bell also lists layer_ai and reports
// once, so running them side by side shows what those two settings change.
const char* kSensorArchetypes = R"(<archetypes>
  <archetype name="barrel" eventscript="thingevent" persistent="false">
    <component name="health" type="health">
      <bool name="isactive" value="true"/>
      <float name="damagefactor" value="2"/>
      <bool name="bullet" value="true"/>
      <bool name="showbar" value="true"/>
      <vector name="0x462CE4F5" value="0 1 0"/>
      <float name="directionoffset" value="0.5"/>
      <crc32 name="deadmessage" value="dead"/>
      <crc32 name="startmessage" value="wake"/>
      <crc32 name="stopmessage" value="sleep"/>
      <crc32 name="resetmessage" value="heal"/>
    </component>
  </archetype>
  <archetype name="healer" persistent="false">
    <component name="health" type="health">
      <bool name="isactive" value="true"/>
      <float name="0x71702D17" value="0.5"/>
    </component>
  </archetype>
  <archetype name="gong" eventscript="thingevent" persistent="false">
    <component name="listener" type="attacklistener">
      <bool name="isactive" value="true"/>
      <bool name="isairstomp" value="true"/>
      <bool name="ischargerun" value="true"/>
      <crc32 name="hitmessage" value="ouch"/>
      <crc32 name="startmessage" value="wake"/>
      <crc32 name="stopmessage" value="sleep"/>
    </component>
  </archetype>
  <archetype name="bell" eventscript="thingevent" persistent="false">
    <component name="body" type="physical">
      <bool name="isactive" value="true"/>
      <crc32 name="0x40BA79C2" value="cratehull"/>
    </component>
    <component name="listener" type="collisionlistener">
      <list name="objectlist"><item value="ball"/><item value="layer_ai"/></list>
      <float name="minspeed" value="1"/>
      <crc32 name="message" value="bump"/>
      <bool name="once" value="true"/>
    </component>
  </archetype>
  <archetype name="drum" eventscript="thingevent" persistent="false">
    <component name="body" type="physical">
      <bool name="isactive" value="true"/>
      <crc32 name="0x40BA79C2" value="cratehull"/>
    </component>
    <component name="listener" type="collisionlistener">
      <list name="objectlist"><item value="ball"/></list>
      <float name="minspeed" value="1"/>
      <crc32 name="message" value="bump"/>
    </component>
  </archetype>
</archetypes>)";

class SensorTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    Parse(kSensorArchetypes);
    for (const char* n : {"dead", "wake", "sleep", "heal", "ouch", "bump"}) Name(n);
  }
  // Looks the component up by T's own type id, which is what makes the unchecked cast valid. The
  // container must not be null, while a component that is not found comes back as null.
  template <class T>
  static T* Of(ComponentContainer* c) {
    return static_cast<T*>(c->GetComponentByType(T::kType));
  }
  // Hits an object by name alone: the struck body is a throwaway sphere at height 50 that carries
  // the object's name, so the object needs no body of its own. The damage is applied before this
  // returns.
  static void Bullet(const char* object, float damage) {
    hkShape* shape = new hkSphereShape(0.1f);
    const V_t at = {0, 50, 0};
    hkRigidBody* body = HavokPhysics::CreateRigidBody(shape, &at, nullptr, 0, hkMotion::MOTION_FIXED, 0, 0, 0, 0, 0,
                                                      nullptr, nullptr);
    // The body holds its own reference to the shape, so the creator's is dropped here; the body's
    // own goes after the event, and nothing may keep the pointer from the event data.
    shape->removeReference();
    HavokPhysics::SetObjectName(body, (int)Name(object));
    EventMgr::BulletEventData hit = {body, nullptr, damage, 0.0f, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}};
    EventMgr::CallBulletEvents(&hit);
    body->removeReference();
  }
  // Calls a method of the health class on the component with the arguments after it.
  static VM::VarType Method(HealthComponent* h, const char* method, std::vector<VM::VarType> args) {
    // The result slot lies well past the arguments, which start at slot 1 behind the object in
    // slot 0.
    constexpr int kResult = 40;
    const VM::VarType* fn = VM::GetTableVar(h->GetNomvexClass(), Str_Crc32(method));
    EXPECT_TRUE(fn && fn->type == VM::TYPE_FUNCTION) << method;
    if (!fn || fn->type != VM::TYPE_FUNCTION) return VM::MakeValue(VM::TYPE_NIL, 0);
    VM::SetObject(&VM::mpStack[0], h->GetNomvexTable());
    for (size_t i = 0; i < args.size(); ++i) VM::mpStack[1 + i] = args[i];
    // A marker no method here returns: when "set" is later expected to give nil, that nil must
    // have been written by the call and cannot be a leftover in the slot.
    VM::mpStack[kResult] = VM::MakeValue(VM::TYPE_USERDATA, 0xDEADBEEF);
    // The argument count includes the object itself, hence the 1 added.
    DScriptMgr::Call(VM::GetObject(fn), 1 + (int)args.size(), kResult);
    return VM::mpStack[kResult];
  }
};

TEST_F(SensorTest, HealthTakesBulletsDiesOnceAndComesBack) {
  ComponentContainer* c = Object("barrel", "barrel1", At(2, 0, 0));
  auto* h = Of<HealthComponent>(c);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->mActive, 1);
  EXPECT_EQ(h->mHealth, 1.0f);
  // Low enough that one bullet takes it below zero; the health is not clamped there.
  h->mHealth = 0.2f;
  Bullet("barrel1", 0.3f);
  EXPECT_FLOAT_EQ(h->mHealth, -0.4f);  // 0.2 - 0.3 x 2
  EXPECT_EQ(Events("barrel1", "dead"), 0);  // not before the update
  Frame();
  EXPECT_EQ(Events("barrel1", "dead"), 1);
  EXPECT_EQ(h->mActive, 0);
  // The first death switched the component off, so this hit neither lowers the health further nor
  // sends a second "dead".
  Bullet("barrel1", 0.3f);
  Bullet("barrel2", 0.3f);  // another object's name
  Frame();
  EXPECT_FLOAT_EQ(h->mHealth, -0.4f);
  EXPECT_EQ(Events("barrel1", "dead"), 1);

  // Its messages: heal, wake; then saved and loaded as big-endian words.
  c->SendMsg((int)Name("heal"), 0);
  // Healing restores the value only. The component stays off until "wake" arrives, so the two
  // messages are checked apart.
  EXPECT_EQ(h->mHealth, 1.0f);
  EXPECT_EQ(h->mActive, 0);
  c->SendMsg((int)Name("wake"), 0);
  EXPECT_EQ(h->mActive, 1);
  // Both losses are doubled by the damage factor: 1.0 - 0.1 x 2 - 0.1 x 2 = 0.6.
  h->SubHealth(0.1f);
  h->HitByWater(0.1f);
  EXPECT_FLOAT_EQ(h->mHealth, 0.6f);
  u8 block[8];
  ASSERT_EQ(h->PersistenceSize(), 8);
  // Two words are written, the active state and then the health, and the returned pointer is the
  // end of the data, so the next component can go on from there.
  EXPECT_EQ(h->PersistenceSave(block), block + 8);
  EXPECT_EQ(be_load<u32>(block), 1u);
  EXPECT_FLOAT_EQ(be_load<f32>(block + 4), 0.6f);
  c->SendMsg((int)Name("sleep"), 0);
  h->SubHealth(0.5f);  // asleep: nothing
  EXPECT_FLOAT_EQ(h->mHealth, 0.6f);
  // The reset brings back full health and the active state, so the 0.6 seen after the load can
  // come only from the block, which was saved before the component was put to sleep.
  h->PersistenceReset();
  EXPECT_EQ(h->mHealth, 1.0f);
  EXPECT_EQ(h->mActive, 1);
  EXPECT_EQ(h->PersistenceLoad(block), block + 8);
  EXPECT_FLOAT_EQ(h->mHealth, 0.6f);

  // Drawn only when active with its bar: the display point 1 up, moved 0.5 toward the eye.
  EXPECT_EQ(h->Render(0), 1);
  // The eye is straight along z from the display point (2, 1, 0), so the whole offset of 0.5 shows
  // up in z.
  Varnis_CamEye = {2, 1, 10};
  EXPECT_EQ(h->Render(1), 2);
  HealthComponent::RenderCallBack(h);
  EXPECT_FLOAT_EQ(h->mDisplayPoint.x, 2.0f);
  EXPECT_FLOAT_EQ(h->mDisplayPoint.y, 1.0f);
  EXPECT_FLOAT_EQ(h->mDisplayPoint.z, 0.5f);
  h->mActive = 0;
  EXPECT_EQ(h->Render(1), 0);

  // Gone, the object takes no bullets any more (its event went with it).
  c->Release();
  ComponentContainerMgr::Update(kStep);
  // There is nothing left to compare, since h is gone: the point is that the event finds no stale
  // handler to call.
  Bullet("barrel1", 0.3f);
}

TEST_F(SensorTest, HealthRegeneratesUpToFullAndScriptsSetAndGetIt) {
  ComponentContainer* c = Object("healer", "h1", At(0, 0, 0));
  auto* h = Of<HealthComponent>(c);
  h->mHealth = 0.9f;
  // Half a second at 0.5 a second would add 0.25 to 0.9; the sum is cut off at full health.
  Frame(0.5f);
  EXPECT_EQ(h->mHealth, 1.0f);  // not 1.15

  EXPECT_EQ(Method(h, "get", {}).type, VM::TYPE_NUMBER);
  VM::VarType v;
  VM::SetNumber(&v, 0.25f);
  // Switched off first, to show that "set" also makes the component active again.
  h->mActive = 0;
  EXPECT_EQ(Method(h, "set", {v}).type, VM::TYPE_NIL);
  EXPECT_EQ(h->mHealth, 0.25f);
  EXPECT_EQ(h->mActive, 1);
  EXPECT_EQ(VM::GetNumber(&(v = Method(h, "get", {}))), 0.25f);
  // An argument of the wrong type prints the syntax line and leaves the health as it was.
  VM::SetObject(&v, VM::NewString("x"));
  Method(h, "set", {v});
  EXPECT_TRUE(mConsole->Contains("Error, syntax is health:set(1.0)"));
  EXPECT_EQ(h->mHealth, 0.25f);
  EXPECT_EQ(h->GetNomvexClass(), h->GetNomvexClass());  // made once
  c->Release();
  ComponentContainerMgr::Update(kStep);
  // The class is shared and outlives a single component, so it is destroyed only after the
  // component using it has been released and updated away.
  HealthComponent::DestroyNomvexClass();
}

TEST_F(SensorTest, AttackListenerTakesTheKindsOfItsMaskWhileActive) {
  ComponentContainer* c = Object("gong", "gong1", At(0, 0, 0));
  auto* l = Of<AttackListenerComponent>(c);
  ASSERT_NE(l, nullptr);
  // 8 for one of the gong's two flags and 16 for the other: 8 + 16 = 0x18.
  EXPECT_EQ(l->GetMask(), 0x18);
  EXPECT_EQ(l->mActive, 1);  // the fresh start
  const struct {
    int kind, hits;
  } cases[] = {{8, 1}, {16, 1}, {1, 0}, {2, 0}, {4, 0}, {0x1F, 1}};
  // A hit counts when it shares a bit with the mask. 0x1F shares both and still gives one message,
  // as the message is sent per hit and not per bit.
  for (const auto& k : cases) {
    containertest::Log().clear();
    l->Hit(k.kind);
    EXPECT_EQ(Events("gong1", "ouch"), k.hits) << k.kind;
  }
  containertest::Log().clear();
  c->SendMsg((int)Name("sleep"), 0);
  l->Hit(8);
  EXPECT_EQ(Events("gong1", "ouch"), 0);
  u8 block[4];
  EXPECT_EQ(l->PersistenceSave(block), block + 4);
  EXPECT_EQ(be_load<u32>(block), 0u);
  c->SendMsg((int)Name("wake"), 0);
  l->Hit(8);
  EXPECT_EQ(Events("gong1", "ouch"), 1);
  // The block was saved asleep, so loading it undoes the "wake" just sent.
  l->PersistenceLoad(block);
  EXPECT_EQ(l->mActive, 0);
  // Init must not start the listener again over a loaded state.
  l->Init();
  EXPECT_EQ(l->mActive, 0);
  c->Release();
  ComponentContainerMgr::Update(kStep);
}

TEST_F(SensorTest, CollisionListenerReportsCountedContactsAtTheNextUpdate) {
  ComponentContainer* bell = Object("bell", "bell1", At(0, 0, 0));
  ComponentContainer* drum = Object("drum", "drum1", At(10, 0, 0));
  auto* once = Of<CollisionListenerComponent>(bell);
  auto* every = Of<CollisionListenerComponent>(drum);
  // The listener can attach only after the physical component has made its body, so frames pass
  // before the checks.
  Frame();
  Frame();
  ASSERT_NE(once->mpListener, nullptr);  // on the body once it exists
  ASSERT_EQ(once->mpBody, Of<PhysicalComponent>(bell)->GetRigidBody());

  // A falling box of the listed name lands on each: its corners touch in one step, one report.
  hkRigidBody* onBell = DynamicBox({0, 1.2f, 0}, "ball");
  hkRigidBody* onDrum = DynamicBox({10, 1.2f, 0}, "ball");
  onBell->setLinearVelocity(hkVector4{0, -4, 0, 0});
  onDrum->setLinearVelocity(hkVector4{0, -4, 0, 0});
  // Stops at the bell's report; the drum has had the same drop from the same height, so its report
  // is due by then too.
  for (int i = 0; i < 10 && !once->mHit; ++i) Frame();
  EXPECT_EQ(Events("bell1", "bump"), 1);
  EXPECT_EQ(Events("drum1", "bump"), 1);
  EXPECT_LT(once->mHitDirection.y, -1.0f);  // along the blow: down onto the bell at the closing speed
  // It bounces and lands again: "once" stays quiet, the other reports again.
  onBell->setLinearVelocity(hkVector4{0, -4, 0, 0});
  onDrum->setLinearVelocity(hkVector4{0, -4, 0, 0});
  onBell->setPosition(hkVector4{0, 1.2f, 0, 0});
  onDrum->setPosition(hkVector4{10, 1.2f, 0, 0});
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(Events("bell1", "bump"), 1);
  // The log is not cleared between the landings, so these are running totals.
  EXPECT_EQ(Events("drum1", "bump"), 2);

  // "once" survives a save and load; a fresh start forgets it.
  u8 block[4];
  once->PersistenceSave(block);
  EXPECT_EQ(be_load<u32>(block), 1u);
  // Clears the flag first, so that the silence after the load proves the saved word was read back.
  once->PersistenceReset();
  once->PersistenceLoad(block);
  once->Hit(nullptr);
  EXPECT_EQ(Events("bell1", "bump"), 1);
  once->PersistenceReset();
  once->Hit(nullptr);
  EXPECT_EQ(Events("bell1", "bump"), 2);

  // Persons count by their layer alone, at the speed along the contact.
  const V_t push = {0, 0, 3};
  // The sign of the speed does not matter (-3 counts as 3), and the layer is taken out of the
  // filter, so 19 matches with or without other bits packed in. 0.5 is under the minimum speed of
  // 1, and layer 18 is not listed.
  const struct {
    float speed;
    u32 filter;
    int reports;
  } persons[] = {{3.0f, 19, 1}, {-3.0f, HavokPhysics::GetCollisionFilter(19, 4), 1}, {0.5f, 19, 0}, {3.0f, 18, 0}};
  for (const auto& k : persons) {
    containertest::Log().clear();
    every->HitByPerson(k.speed, &push, (int)k.filter);
    EXPECT_EQ(Events("drum1", "bump"), 0) << "ball only";
    // Without this the bell would stay quiet after its first report and hide the later cases.
    once->mHit = 0;
    once->HitByPerson(k.speed, &push, (int)k.filter);
    EXPECT_EQ(Events("bell1", "bump"), k.reports) << k.speed << " " << k.filter;
  }
  bell->Release();
  drum->Release();
  ComponentContainerMgr::Update(kStep);
}

TEST_F(SensorTest, SlowOrUnlistedContactsAreIgnored) {
  ComponentContainer* drum = Object("drum", "drum1", At(0, 0, 0));
  Frame();
  Frame();
  // Set down gently, or of another name: nothing.
  DynamicBox({0, 1.0f, 0}, "ball");
  // At 20 units a second it is far above the minimum speed, so only its name keeps it from being
  // reported.
  hkRigidBody* other = DynamicBox({3, 1.2f, 0}, "stone");
  other->setLinearVelocity(hkVector4{-20, 0, 0, 0});
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(Events("drum1", "bump"), 0);
  EXPECT_EQ(Of<CollisionListenerComponent>(drum)->mHit, 0);
  drum->Release();
  ComponentContainerMgr::Update(kStep);
}

TEST_F(SensorTest, ABodyStepsOnAfterItsListenerIsGone) {
  // A dynamic object's body that outlives its listener, struck every step.
  physicstest::Holder holder({0, 0, 0});
  PhysicalDynamicComponent dynamic;
  holder.Add(&dynamic);
  hkRigidBody* body = DynamicBox({0, 0.5f, 0}, "anvil");
  // mpBody counts as an owner, so it gets a reference of its own; the count of 2 checked below
  // includes it.
  body->addReference();
  dynamic.mpBody = body;  // the component's reference
  auto* listener = new CollisionListenerComponent(0, &holder, nullptr);
  const physicstest::CollisionListen listens(*listener, {Name("ball")}, 0.0f);
  be_store<u32>(listener->mParams + CollisionListenerComponent::kAtPhysicalDynamic, 1u);
  holder.Add(listener);
  listener->Init();
  listener->Update(kStep);
  ASSERT_EQ(body->getCollisionListeners().getSize(), 1);
  hkRigidBody* ball = DynamicBox({0, 1.6f, 0}, "ball");
  ball->setLinearVelocity(hkVector4{0, -5, 0, 0});
  // Steps the physics alone, without the listener's own update, so the contact stays pending and
  // the listener can be deleted in just that state.
  for (int i = 0; i < 10 && !listener->mPending; ++i) HavokPhysics::Update(kStep);
  EXPECT_EQ(listener->mPending, 1);
  EXPECT_TRUE(dynamic.IsDynamic());  // the counted contact asked for dynamic motion
  // Taken off the holder's list before the delete, so the list keeps no dangling pointer.
  holder.list.pop_back();
  delete listener;
  EXPECT_EQ(body->getCollisionListeners().getSize(), 0);
  EXPECT_EQ(body->getReferenceCount(), 2);  // the world's and the component's
  for (int i = 0; i < 30; ++i) {
    // Lifted at steps 0, 10 and 20 and driven down at every step, so contacts keep coming; a
    // listener pointer left on the body would be called here.
    if (i % 10 == 0) ball->setPosition(hkVector4{0, 1.6f, 0, 0});  // it lands again and again
    ball->setLinearVelocity(hkVector4{0, -5, 0, 0});
    HavokPhysics::Update(kStep);
  }
}

}  // namespace
