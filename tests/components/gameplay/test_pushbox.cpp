// Push boxes on a stand-in floor: the nearest side and its interaction frame, the push
// direction and its sound, the push along the floor at the scripted speed, the travel
// limits, the three terrain rays, messages, the saved block, the script methods and a
// box whose object has no body component.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/gameplay/physicalcomponents.h"
#include "components/gameplay/pushboxcomponent.h"
#include "core/bigendian.h"
#include "physics/triggercomponent.h"
#include "sound/soundemitter.h"
#include "sound/soundinfo.h"
#include "tests/components/gameplay/gameplayfixture.h"

using namespace gameplaytest;
using containertest::Name;

namespace {

using PB = PushBoxComponent;
using Corvanth::Math::MtxRow;

// Sides one unit out along -z, +x, +z and -x; forward travel 3, backward 1; three feet
// 0.4 from the middle.
const char* kPushArchetypes = R"(<archetypes>
  <archetype name="crate" eventscript="thingevent" persistent="false">
    <component name="trigger" type="trigger"><float name="range" value="1.5"/></component>
    <component name="body" type="physicaldynamic">
      <bool name="isactive" value="true"/>
      <crc32 name="0x40BA79C2" value="cratehull"/>
      <crc32 name="collisionlayer" value="layer_dynamic_pushbox"/>
      <float name="mass" value="10"/>
    </component>
    <component name="push" type="pushbox">
      <bool name="isactive" value="true"/>
      <crc32 name="startmessage" value="box_on"/>
      <crc32 name="stopmessage" value="box_off"/>
      <markpos name="0x91CBA314" pos="0 0 -1" quat="0 0 0 1"/>
      <markpos name="0x08C2F2AE" pos="1 0 0" quat="0 0 0 1"/>
      <markpos name="0x7FC5C238" pos="0 0 1" quat="0 0 0 1"/>
      <markpos name="0xE1A1579B" pos="-1 0 0" quat="0 0 0 1"/>
      <float name="maxspeed" value="2"/>
      <float name="speedscale" value="1"/>
      <float name="0xFF2952D6" value="0.4"/>
      <crc32 name="0x9226145B" value="prompt_push"/>
      <crc32 name="entermessage" value="push_in"/>
      <crc32 name="exitmessage" value="push_out"/>
      <crc32 name="pushsound" value="no_such_sound"/>
      <float name="0xB87164BB" value="3"/>
      <float name="0x08A81739" value="1"/>
    </component>
  </archetype>
  <archetype name="sled" persistent="false">
    <component name="body" type="physicaldynamic">
      <bool name="isactive" value="true"/>
      <crc32 name="0x40BA79C2" value="cratehull"/>
      <crc32 name="collisionlayer" value="layer_dynamic_pushbox"/>
      <float name="mass" value="10"/>
    </component>
    <component name="push" type="pushbox">
      <bool name="isactive" value="true"/>
      <bool name="0x71DA3C7B" value="true"/>
      <float name="maxspeed" value="2"/>
      <float name="speedscale" value="1"/>
      <float name="0xFF2952D6" value="0.4"/>
    </component>
  </archetype>
  <archetype name="lonebox" persistent="false">
    <component name="push" type="pushbox">
      <bool name="isactive" value="true"/>
      <float name="maxspeed" value="2"/>
      <float name="speedscale" value="1"/>
    </component>
  </archetype>
</archetypes>)";

class PushBoxTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    Parse(kPushArchetypes);
    for (const char* n : {"box_on", "box_off", "prompt_push", "push_in", "push_out", "no_such_sound"}) Name(n);
    mFloor = Fixed({0, -0.5f, 0}, {20, 0.5f, 20});
  }
  // A fixed block of the half size at the centre, on the static layer.
  static hkRigidBody* Fixed(V_t centre, V_t half) {
    hkShape* shape = new hkBoxShape(hkVector4{half.x, half.y, half.z, 0});
    hkRigidBody* body = HavokPhysics::CreateRigidBody(shape, &centre, nullptr, HavokPhysics::GetCollisionFilter(1, 0),
                                                      hkMotion::MOTION_FIXED, 0, 0.5f, 0, 0, 0, nullptr, nullptr);
    shape->removeReference();
    HavokPhysics::GetWorld()->addEntity(body);
    body->removeReference();
    return body;
  }
  static PB* Box(ComponentContainer* c) { return static_cast<PB*>(c->GetComponentByType(PB::kType)); }
  static V_t Pos(const ComponentContainer* c) { return MtxRow(*c->GetWorldMtx(), 3); }
  // A box object at p, its body made and bound (two frames).
  ComponentContainer* Crate(const char* archetype, const char* name, V_t p, float yaw = 0.0f) {
    Mtx_t m;
    Mtx_EulerY(&m, yaw);
    m.m[12] = p.x, m.m[13] = p.y, m.m[14] = p.z;
    ComponentContainer* c = Object(archetype, name, m);
    Frame();
    Frame();
    return c;
  }
  // Frames of a person pushing with the stick: direction, force, then the frame.
  static void Push(PB* box, V_t stick, int frames, float dt = kStep) {
    for (int i = 0; i < frames; ++i) {
      box->SetPushDirection(nullptr, &stick);
      box->ApplyPushForce();
      Frame(dt);
    }
  }
  static void Remove(ComponentContainer* c) {
    c->Release();
    ComponentContainerMgr::Update(kStep);
  }
  // Calls a method of the push box class with the object in slot 0.
  static VM::VarType Method(NomvexObject* self, const char* method, std::vector<VM::VarType> args) {
    constexpr int kResult = 40;
    PB probe;
    const VM::VarType* fn = VM::GetTableVar(probe.GetNomvexClass(), Str_Crc32(method));
    EXPECT_TRUE(fn && fn->type == VM::TYPE_FUNCTION) << method;
    if (!fn || fn->type != VM::TYPE_FUNCTION) return VM::MakeValue(VM::TYPE_NIL, 0);
    VM::SetObject(&VM::mpStack[0], self->GetNomvexTable());
    for (size_t i = 0; i < args.size(); ++i) VM::mpStack[1 + i] = args[i];
    VM::mpStack[kResult] = VM::MakeValue(VM::TYPE_USERDATA, 0xDEADBEEF);
    DScriptMgr::Call(VM::GetObject(fn), 1 + (int)args.size(), kResult);
    return VM::mpStack[kResult];
  }
  static VM::VarType Number(float v) {
    VM::VarType n;
    VM::SetNumber(&n, v);
    return n;
  }

  hkRigidBody* mFloor = nullptr;
};

TEST_F(PushBoxTest, TheNearestSideAndItsInteractionFrame) {
  ComponentContainer* c = Crate("crate", "box1", {0, 0, 0});
  PB* box = Box(c);
  ASSERT_NE(box, nullptr);
  struct Case {
    V_t from;
    int side;
  } cases[] = {
      {{0.2f, 0, -3}, 0},  // clearly side 0
      {{1, 0, -1}, 1},     // as near side 0 as side 1: the later side
      {{-1, 0, 1}, 3},     // as near side 2 as side 3
      {{0, 0, 5}, 2},
      {{0, 0, 0}, 3},      // all four alike
  };
  for (const Case& k : cases) {
    box->GetNearestInteract(&k.from);
    EXPECT_EQ(box->mSide, k.side) << k.from.x << " " << k.from.z;
  }
  // Push point (0, 0, -1) of a box at the origin: rows x, up, toward the box, the point.
  const V_t near0 = {0, 0, -4};
  const Mtx_t* f = box->GetNearestInteract(&near0);
  const float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 1}};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(f->m[4 * r + k], rows[r][k], 1e-6f) << r << "," << k;
  // While pushed the side is kept; the frame still follows the box.
  box->SetPushing(1);
  const V_t other = {3, 0, 0};
  box->GetNearestInteract(&other);
  EXPECT_EQ(box->mSide, 0);
  box->SetPushing(0);

  // A box turned a quarter about y: side 1's point (1, 0, 0) lies at (0, 0, -1).
  ComponentContainer* turned = Crate("crate", "box2", {5, 0, 0}, 1.5707963f);
  const V_t by = {5, 0, -3};
  const Mtx_t* t = Box(turned)->GetNearestInteract(&by);
  EXPECT_EQ(Box(turned)->mSide, 1);
  EXPECT_NEAR(t->m[12], 5.0f, 1e-5f);
  EXPECT_NEAR(t->m[14], -1.0f, 1e-5f);
  EXPECT_NEAR(t->m[10], 1.0f, 1e-5f);  // facing the box

  // The box axis nearest the direction to a point, pointing at it (x only when strictly
  // nearer).
  struct Dir {
    V_t p, axis;
  } dirs[] = {{{3, 0, 1}, {1, 0, 0}}, {{-1, 0, -3}, {0, 0, -1}}, {{2, 0, 2}, {0, 0, 1}}, {{-2, 0, 2}, {0, 0, 1}}};
  for (const Dir& d : dirs) {
    V_t out;
    box->FindPushDirection(&out, &d.p);
    EXPECT_NEAR(out.x, d.axis.x, 1e-6f) << d.p.x << " " << d.p.z;
    EXPECT_NEAR(out.z, d.axis.z, 1e-6f) << d.p.x << " " << d.p.z;
  }
  EXPECT_EQ(box->GetPromptKey(), Name("prompt_push"));
  EXPECT_EQ(box->GetBoxMatrix(), c->GetWorldMtx());
  Remove(turned);
  Remove(c);
}

TEST_F(PushBoxTest, APushMovesTheBoxAlongTheFloorWithinItsLimits) {
  ComponentContainer* c = Crate("crate", "box3", {0, 0, 0});
  PB* box = Box(c);
  hkRigidBody* body = box->mpBody;
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body, Box(c)->mpPhysical->GetRigidBody());
  EXPECT_FALSE(box->mpPhysical->IsDynamic());  // bound: the object drives its body
  EXPECT_TRUE(box->IsOnGround());
  // The interaction bit on the object's trigger.
  auto* trigger = static_cast<TriggerComponent*>(c->GetComponentByType(kGameplayTriggerType));
  ASSERT_NE(trigger, nullptr);
  EXPECT_NE(trigger->mPendingMask & PB::kInteractBit, 0u);

  // Pushing: the body key-framed, 2 units a second along +z, on the floor at 0.01.
  box->SetPushing(1);
  EXPECT_EQ(body->getMotionType(), hkMotion::MOTION_KEYFRAMED);
  Push(box, {0, 0, 3}, 30);
  EXPECT_NEAR(Pos(c).z, 1.0f, 1e-4f);
  EXPECT_NEAR(Pos(c).x, 0.0f, 1e-6f);
  EXPECT_NEAR(Pos(c).y, 0.01f, 1e-4f);
  EXPECT_TRUE(c->IsMovable());
  EXPECT_NEAR(ToV(body->getPosition()).z, Pos(c).z, 0.05f);  // the body follows
  // Past the forward limit (3): exactly that far from the start.
  Push(box, {0, 0, 3}, 60);
  EXPECT_NEAR(Pos(c).z, 3.0f, 1e-4f);
  EXPECT_NEAR(Pos(c).x, 0.0f, 1e-5f);
  // Behind the start the backward limit (1) holds.
  Push(box, {0, 0, -3}, 150);
  EXPECT_NEAR(Pos(c).z, -1.0f, 1e-4f);
  // A direction of squared length 0.01 or less is no push.
  const V_t slight = {0.0999f, 0, 0};
  box->SetPushDirection(nullptr, &slight);
  EXPECT_EQ(box->mPushDirection.x, 0.0f);
  box->ApplyPushForce();
  Frame();
  EXPECT_NEAR(Pos(c).z, -1.0f, 1e-4f);

  // Let go: dynamic motion again, the push stops.
  box->StopPushing();
  box->SetPushing(0);
  EXPECT_TRUE(box->Is(PB::kStopped));
  EXPECT_FALSE(box->IsPushing());
  EXPECT_EQ(body->getMotionType(), hkMotion::MOTION_DYNAMIC);
  Push(box, {0, 0, 3}, 10);
  EXPECT_NEAR(Pos(c).z, -1.0f, 1e-3f);  // not pushed: it stays
  Remove(c);
}

TEST_F(PushBoxTest, AForwardOnlyBoxMovesAlongItsAxisByTheCosine) {
  ComponentContainer* c = Crate("sled", "sled1", {0, 0, 0});
  PB* box = Box(c);
  box->SetPushing(1);
  // The stick 60 degrees off forward (+z): half the speed, along forward only.
  const V_t stick = {std::sin(1.0471976f) * 2, 0, std::cos(1.0471976f) * 2};
  box->SetPushDirection(nullptr, &stick);
  EXPECT_NEAR(box->mPushDirection.x, 0.0f, 1e-6f);
  EXPECT_NEAR(box->mPushDirection.z, 0.5f, 1e-6f);
  Push(box, stick, 60);
  EXPECT_NEAR(Pos(c).z, 0.5f * 2.0f, 1e-3f);  // a second at half of 2 a second
  EXPECT_NEAR(Pos(c).x, 0.0f, 1e-6f);
  Remove(c);
}

TEST_F(PushBoxTest, TheFootRaysKeepTheBoxOnTheGround) {
  ComponentContainer* c = Crate("crate", "box4", {0, 0.5f, 0});
  PB* box = Box(c);
  box->SetPushing(1);
  // With the floor gone: three misses clear on-the-ground, and the box keeps its height.
  HavokPhysics::GetWorld()->removeEntity(mFloor);
  Push(box, {0, 0, 0}, 1);
  EXPECT_FALSE(box->IsOnGround());
  EXPECT_NEAR(Pos(c).y, 0.5f, 1e-5f);
  // One foot (0, 0, 0.4) over a block whose top is 1.0, two over nothing: 1.01.
  Fixed({0, 0.9f, 0.45f}, {0.1f, 0.1f, 0.1f});
  box->Message((int)Name("box_on"));  // on the ground again
  EXPECT_TRUE(box->IsOnGround());
  EXPECT_FALSE(box->IsPushing());  // the on message clears the push
  box->SetPushing(1);
  Push(box, {0, 0, 0}, 1);
  EXPECT_TRUE(box->IsOnGround());
  EXPECT_NEAR(Pos(c).y, 1.01f, 1e-4f);
  // A second foot over ground at 0.5: the mean of the two hits.
  Fixed({0.35f, 0.4f, -0.2f}, {0.1f, 0.1f, 0.1f});
  Push(box, {0, 0, 0}, 1);
  EXPECT_NEAR(box->mGroundHeight, 0.75f, 1e-4f);
  // One terrain ray: a hit gives the point, a miss zero.
  V_t hit;
  const V_t under = {0, 0, 0.4f}, beside = {3, 0, 0};
  EXPECT_EQ(box->FindTFColPoint(&hit, &under, 5.0f), 1);
  EXPECT_NEAR(hit.y, 1.0f, 1e-4f);
  EXPECT_EQ(box->FindTFColPoint(&hit, &beside, 5.0f), 0);
  EXPECT_EQ(hit.x, 0.0f);
  Remove(c);
}

TEST_F(PushBoxTest, ThePushSoundStartsStopsAtTheLimitAndIsLetGo) {
  ComponentContainer* c = Crate("crate", "box5", {0, 0, 0});
  PB* box = Box(c);
  // An unknown sound: no emitter, nothing plays.
  const V_t forward = {0, 0, 2};
  box->SetPushDirection(nullptr, &forward);
  EXPECT_EQ(box->mpPushSound, nullptr);
  // A held emitter (made here) is stopped at a travel limit but kept, so no push starts it
  // again until a near-zero direction lets it go.
  const u32 before = Corvanth::Sound::SoundEmitter::g_SoundEmitterRefCount;
  Corvanth::Sound::SoundInfo info(Corvanth::Crc32::FromValue(1), 0, Corvanth::Crc32::FromValue(0),
                                  Corvanth::Crc32::FromValue(0), false, "", Corvanth::Crc32::FromValue(0), 0.0f, 0.0f);
  box->mpPushSound = new Corvanth::Sound::SoundEmitter(info, nullptr, nullptr, nullptr);
  box->SetPushing(1);
  Push(box, {0, 0, 3}, 120);
  EXPECT_NEAR(Pos(c).z, 3.0f, 1e-4f);
  EXPECT_TRUE(box->Is(PB::kAtLimit));
  EXPECT_NE(box->mpPushSound, nullptr);
  // Back inside the limit the flag clears.
  Push(box, {0, 0, -3}, 5);
  EXPECT_FALSE(box->Is(PB::kAtLimit));
  const V_t none = {0.05f, 0, 0.05f};
  box->SetPushDirection(nullptr, &none);
  EXPECT_EQ(box->mpPushSound, nullptr);
  EXPECT_EQ(Corvanth::Sound::SoundEmitter::g_SoundEmitterRefCount, before);
  Remove(c);
}

TEST_F(PushBoxTest, MessagesTheSavedBlockAndTheScriptMethods) {
  ComponentContainer* c = Crate("crate", "box6", {1, 0, 2});
  PB* box = Box(c);
  // Off and on.
  c->SendMsg((int)Name("box_off"), 0);
  EXPECT_FALSE(box->Is(PB::kEnabled));
  box->SetPushing(1);
  c->SendMsg((int)Name("box_on"), 0);
  EXPECT_TRUE(box->Is(PB::kEnabled));
  EXPECT_TRUE(box->IsOnGround());
  EXPECT_FALSE(box->IsPushing());
  // The enter and exit messages go to the object.
  containertest::Log().clear();
  box->SendEnterMessage();
  box->SendExitMessage();
  EXPECT_EQ(Events("box6", "push_in"), 1);
  EXPECT_EQ(Events("box6", "push_out"), 1);

  // The saved block: the enabled word, then where the box stands.
  u8 saved[16];
  ASSERT_EQ(box->PersistenceSize(), 16);
  EXPECT_EQ(box->PersistenceSave(saved), saved + 16);
  EXPECT_EQ(be_load<u32>(saved), 1u);
  EXPECT_EQ(be_load<f32>(saved + 4), 1.0f);
  EXPECT_EQ(be_load<f32>(saved + 12), 2.0f);
  struct Case {
    u32 enabled;
    V_t at;
  } cases[] = {{0, {4, 0, -2}}, {1, {-3, 0.5f, 6}}};
  for (const Case& k : cases) {
    be_store<u32>(saved, k.enabled);
    be_store<f32>(saved + 4, k.at.x);
    be_store<f32>(saved + 8, k.at.y);
    be_store<f32>(saved + 12, k.at.z);
    box->mFlags = PB::kPushing;
    EXPECT_EQ(box->PersistenceLoad(saved), saved + 16);
    EXPECT_EQ(box->Is(PB::kEnabled), k.enabled != 0) << k.enabled;
    EXPECT_EQ(box->IsOnGround(), k.enabled != 0) << k.enabled;
    EXPECT_EQ(box->IsPushing(), k.enabled == 0) << k.enabled;
    EXPECT_EQ(box->Param(PB::kAtIsActive), k.enabled);
    ComponentContainerMgr::Update(kStep);
    Frame();
    EXPECT_NEAR(Pos(c).x, k.at.x, 1e-5f) << k.enabled;
    EXPECT_NEAR(Pos(c).z, k.at.z, 1e-5f) << k.enabled;
  }
  // A position that is not a number is refused with a line.
  be_store<u32>(saved + 4, 0x7FC00000u);
  mConsole->Clear();
  box->PersistenceLoad(saved);
  EXPECT_TRUE(mConsole->Contains("saved position is not a number"));
  EXPECT_NEAR(Pos(c).x, -3.0f, 1e-5f);

  // Script methods: getters, setters and adders; a non-number changes nothing.
  box->mMaxSpeed = 2.0f;
  box->mSpeedScale = 1.0f;
  VM::VarType got = Method(box, "getmaxspeed", {});
  EXPECT_EQ(VM::GetNumber(&got), 2.0f);
  Method(box, "setmaxspeed", {Number(3.5f)});
  Method(box, "modmaxspeed", {Number(0.5f)});
  Method(box, "setspeedscale", {Number(0.25f)});
  Method(box, "modspeedscale", {Number(-0.5f)});
  EXPECT_EQ(box->GetMaxSpeed(), 4.0f);
  EXPECT_EQ(box->GetSpeedScale(), -0.25f);
  VM::VarType text;
  VM::SetObject(&text, VM::NewString("fast"));
  mConsole->Clear();
  Method(box, "setmaxspeed", {text});
  EXPECT_TRUE(mConsole->Contains("*** PushBoxComponent::DSetMaxSpeed - Error, value passed in is not a number ***"));
  EXPECT_EQ(box->GetMaxSpeed(), 4.0f);
  VM::ForgetRepeatedErrors();
  Method(box, "modspeedscale", {text});
  EXPECT_TRUE(mConsole->Contains("*** PushBoxComponent::DModSpeedScale - Error, value passed in is not a number ***"));
  // On another object: nil and the object text.
  mConsole->Clear();
  const VM::VarType other = Method(c, "getmaxspeed", {});
  EXPECT_EQ(other.type, VM::TYPE_NIL);
  EXPECT_TRUE(mConsole->Contains("*** PushBoxComponent::DGetMaxSpeed - Error, could not find Nomvex Object ***"));
  Remove(c);
}

TEST_F(PushBoxTest, ABoxWithoutABodyComponentIsToldOnceAndNeverPushed) {
  mConsole->Clear();
  ComponentContainer* c = Crate("lonebox", "lone1", {0, 0, 0});
  PB* box = Box(c);
  for (int i = 0; i < 5; ++i) Frame();
  box->SetPushing(1);
  EXPECT_FALSE(box->IsPushing());
  Push(box, {0, 0, 3}, 10);
  EXPECT_NEAR(Pos(c).z, 0.0f, 1e-6f);
  EXPECT_EQ(mConsole->Count("has no physicaldynamic component, it cannot be pushed"), 1);
  Remove(c);
}

}  // namespace
