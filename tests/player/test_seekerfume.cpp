// Homing fumes at 60 Hz with seeded random numbers among test persons: the descriptor, the
// damage by the body and by the trail, the choice of a heat source and the persons' lock
// counts, the steering (returning, wobbling, arriving, the speed cap), explosions, the
// cut-scene rule, and the manager's removal, held fumes, flushes and repeatable runs.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "components/gameplay/heatcomponent.h"
#include "core/qornrand.h"
#include "physics/eventmgr.h"
#include "physics/triggercomponent.h"
#include "player/seekerfume.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;
using containertest::Log;
using containertest::Name;

// Effect objects whose probes log their messages, and heat sources of the enemies.
const char* kFumeArchetypes = R"(<archetypes>
  <archetype name="fumetrail" persistent="false"><component name="trail" type="probe"/></archetype>
  <archetype name="fumeray" persistent="false"><component name="ray" type="probe"/></archetype>
  <archetype name="fumeboom" persistent="false"><component name="boom" type="probe"/></archetype>
  <archetype name="warm" persistent="false">
    <component name="trigger" type="trigger">
      <bool name="isactive" value="true"/>
      <float name="range" value="0.5"/>
      <list name="0xCEE85D67"><item value="enemies"/></list>
    </component>
    <component name="heat" type="heat"><float name="heat" value="1"/></component>
  </archetype>
  <archetype name="cold" persistent="false">
    <component name="trigger" type="trigger">
      <bool name="isactive" value="true"/>
      <float name="range" value="0.5"/>
      <list name="0xCEE85D67"><item value="enemies"/></list>
    </component>
  </archetype>
</archetypes>)";

const char kFumeDescs[] = R"(<descriptors>
  <seekerfume name="plainfume"/>
  <seekerfume name="setfume">
    <rangedattack rayid="fumeray" trailparticles="fumetrail" wobble="1 2 3" lockangle="60" lockradious="7"
                  trailballlength="3" isreturning="true" isexplodeoncontact="false" expparticle="fumeboom"
                  damagetime="0.25" damage="0.5"/>
  </seekerfume>
</descriptors>)";

std::vector<PersonSim*>& Hurt() {
  static std::vector<PersonSim*> hurt;
  return hurt;
}
int HurtCount(PersonSim* p) {
  int n = 0;
  for (PersonSim* h : Hurt()) n += h == p;
  return n;
}

class SeekerFumeTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    if (HasFatalFailure()) return;
    EventMgr::Create();
    SeekerFumeDesc_Register();
    DescMgr::AddXML(kFumeDescs, (int)sizeof kFumeDescs - 1, 5);
    ArchetypeMgr::ParseFile(kFumeArchetypes, (int)std::strlen(kFumeArchetypes));
    for (const char* n : {"start", "stop", "fumeray", "fumetrail", "fumeboom", "trail", "ray", "boom"}) Name(n);
    containertest::Names()[(u32)SeekerFume::kMsgFade] = "fade";
    SeekerFumeMgr::Create();
    Record();
    Hurt().clear();
    Log().clear();
    QornRand_Seed(11);
  }
  void TearDown() override {
    SeekerFumeMgr::Destroy();
    SeekerFume_pHitByFumes = nullptr;
    SeekerFume_pWeaponsDisabled = nullptr;
    EventMgr::Destroy();
    PersonFixture::TearDown();
  }
  // The defaults of the descriptor (from the registry), to change for a test.
  SeekerFumeDesc* Plain() {
    mDescs.push_back(*static_cast<const SeekerFumeDesc*>(DescMgr::FindName("plainfume", kSeekerFumeDescType)));
    return &mDescs.back();
  }
  static SeekerFume* Launch(const SeekerFumeDesc* d, V_t at, V_t dir, PersonSim* owner = nullptr) {
    const Mtx_t m = At(at.x, at.y, at.z);
    return new SeekerFume(&m, &dir, d, owner);
  }
  // n frames of the world, the triggers, the fumes and the objects.
  static void Run(int n) {
    for (int i = 0; i < n; ++i) {
      HavokPhysics::Update(kStep);
      TriggerMgr::Update(kStep);
      SeekerFumeMgr::Update(kStep);
      ComponentContainerMgr::Update(kStep);
    }
  }
  // A standing person facing +x whose own trigger is on.
  PersonSim* Standing(int slot, V_t at, int player = 0) {
    Args a;
    a.pos = at;
    a.player = player;
    PersonSim* p = Make(slot, "walker", a);
    if (auto* t = Trigger(p)) t->TurnOn();
    Record();  // a person's creation hands over its own damage call
    return p;
  }
  // Fume damage is recorded, not dealt.
  static void Record() {
    SeekerFume_pHitByFumes = [](PersonSim* p, float) { Hurt().push_back(p); };
  }
  static TriggerComponent* Trigger(PersonSim* p) {
    return p && p->mpContainer ? static_cast<TriggerComponent*>(p->mpContainer->GetComponentByType(TriggerComponent::kType))
                               : nullptr;
  }
  ComponentContainer* Source(const char* archetype, V_t at, float heat) {
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&(mAt = At(at.x, at.y, at.z)), (int)Name(archetype),
                                                                   1, 0, 0, nullptr);
    EXPECT_NE(c, nullptr);
    if (auto* h = c ? static_cast<HeatComponent*>(c->GetComponentByType(HeatComponent::kType)) : nullptr)
      h->currentheat = heat;
    return c;
  }
  static int Messages(const std::string& line) {
    int n = 0;
    for (const std::string& l : Log()) n += l == line;
    return n;
  }
  static float Speed(const SeekerFume* f) { return Corvanth::Math::Length(ToV(f->mpBody->getLinearVelocity())); }

  std::deque<SeekerFumeDesc> mDescs;
  Mtx_t mAt;
};

TEST_F(SeekerFumeTest, TheDescriptorKeepsItsRecordOrderAndDefaults) {
  const auto* d = static_cast<const SeekerFumeDesc*>(DescMgr::FindName("plainfume", kSeekerFumeDescType));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ((f32)d->lockradious, 20.0f);
  EXPECT_EQ((f32)d->speed, 5.0f);
  EXPECT_EQ((f32)d->lockonrange, 10.0f);
  EXPECT_EQ((f32)d->lifetime, 4.0f);
  EXPECT_FLOAT_EQ((f32)d->rayradius, 0.2f);
  EXPECT_EQ((s32)d->isexplodeoncontact, 1);
  EXPECT_EQ((s32)d->isfadeonlimit, 1);
  EXPECT_EQ((f32)d->damage, 1.0f);
  EXPECT_NEAR((f32)d->lockangle, std::cos(30.0f * 3.14159265f / 180.0f), 1e-6f);
  EXPECT_EQ((f32)d->traceaccuracy, 2.0f);
  EXPECT_EQ((s32)d->trailballlength, 0);

  const auto* s = static_cast<const SeekerFumeDesc*>(DescMgr::FindName("setfume", kSeekerFumeDescType));
  ASSERT_NE(s, nullptr);
  const u8* bytes = reinterpret_cast<const u8*>(s);
  EXPECT_EQ(be_load<u32>(bytes + 0), Name("fumeray"));
  EXPECT_EQ(be_load<u32>(bytes + 4), Name("fumetrail"));
  EXPECT_EQ(be_load<f32>(bytes + 12), 2.0f);    // wobble y
  EXPECT_EQ(be_load<f32>(bytes + 32), 7.0f);    // "lockradious"
  EXPECT_EQ(be_load<s32>(bytes + 56), 3);       // trail balls
  EXPECT_EQ(be_load<s32>(bytes + 60), 1);       // returning
  EXPECT_EQ(be_load<s32>(bytes + 72), 0);       // no explosion on contact
  EXPECT_EQ(be_load<u32>(bytes + 80), Name("fumeboom"));
  EXPECT_EQ(be_load<f32>(bytes + 84), 0.25f);   // damage time before damage
  EXPECT_EQ(be_load<f32>(bytes + 88), 0.5f);
  EXPECT_NEAR(be_load<f32>(bytes + 92), 0.5f, 1e-6f);  // cos 60

  // The test disc's fumes.
  std::ifstream in(std::string(Z_TEST_DISC) + "/data/scripts/player.ddf", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_FALSE(text.str().empty());
  DescMgr::AddXML(text.str().data(), (int)text.str().size(), 6);
  const auto* small = static_cast<const SeekerFumeDesc*>(DescMgr::FindName("fume_small", kSeekerFumeDescType));
  const auto* back = static_cast<const SeekerFumeDesc*>(DescMgr::FindName("fume_return", kSeekerFumeDescType));
  ASSERT_NE(small, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ((u32)small->rayid, Name("fumeray"));
  EXPECT_EQ((u32)small->expparticle, Name("fx_fumeburst"));
  EXPECT_EQ((s32)small->trailballlength, 4);
  EXPECT_EQ((s32)back->isreturning, 1);
  EXPECT_EQ((s32)back->isexplodeoncontact, 0);
}

TEST_F(SeekerFumeTest, PersonsAreHurtByTheBodyAndByStandingInTheTrail) {
  PersonSim* victim = Standing(0, {3, 0, 0});
  PersonSim* shooter = Standing(1, {-20, 0, 0});
  PersonSim* hero = Standing(2, {-30, 0, 5}, 1);
  ASSERT_TRUE(hero->Is(PSF_PLAYER));

  struct Case {
    const char* what;
    int balls;
    float damagetime;
  };
  for (const Case& k : {Case{"no trail", 0, 0.0f}, Case{"trail, damage every update", 4, 0.0f}}) {
    SCOPED_TRACE(k.what);
    Hurt().clear();
    SeekerFumeDesc* d = Plain();
    d->trailballlength = k.balls;
    d->damagetime = k.damagetime;
    d->isexplodeoncontact = 0;
    d->isnolockon = 1;
    d->speed = 1.0f;
    // Slowly out of the person standing at x = 3, 1 unit up.
    Launch(d, {3.0f, 1.0f, 0}, {1, 0, 0});
    Run(60);
    if (k.balls == 0) {
      EXPECT_EQ(HurtCount(victim), 0);
    } else {
      // Once when a ball first touches, then on every update while any does.
      EXPECT_GE(HurtCount(victim), 30);
      const SeekerFume* f = SeekerFumeMgr::Get(0);
      ASSERT_NE(f->FindDamage(victim), nullptr);
      EXPECT_GT(f->FindDamage(victim)->overlaps, 0);
      const int before = HurtCount(victim);
      Run(1);
      EXPECT_EQ(HurtCount(victim), before + 1);
    }
    SeekerFumeMgr::Flush();
  }

  // Direct hits: once within "damagetime", again after it.
  Hurt().clear();
  SeekerFumeDesc* d = Plain();
  d->damagetime = 0.25f;
  d->isexplodeoncontact = 0;
  d->isnolockon = 1;
  SeekerFume* f = Launch(d, {0, 1, 20}, {0, 0, 1}, shooter);
  EXPECT_EQ(f->HitPerson(victim, 1), 0);
  Run(5);
  EXPECT_EQ(f->HitPerson(victim, 1), 0);
  EXPECT_EQ(HurtCount(victim), 1);
  Run(15);  // past the quarter second: the record goes
  EXPECT_EQ(f->FindDamage(victim), nullptr);
  EXPECT_EQ(f->HitPerson(victim, 1), 0);
  EXPECT_EQ(HurtCount(victim), 2);
  // Its shooter passes unharmed; the player's person never does.
  EXPECT_EQ(f->HitPerson(shooter, 1), 1);
  EXPECT_EQ(HurtCount(shooter), 0);
  f->mpOwner = hero;
  EXPECT_EQ(f->HitPerson(hero, 1), 0);
  EXPECT_EQ(HurtCount(hero), 1);
}

TEST_F(SeekerFumeTest, ItLocksOnTheBestSourceInTheConeAndCountsLocksOnPersons) {
  PersonSim* shooter = Standing(0, {0, 0, 0});
  const V_t ahead = Corvanth::Math::MtxRow(shooter->mMtx, 2);
  ASSERT_GT(ahead.x, 0.99f);  // facing +x
  struct Case {
    const char* what;
    V_t a, b;
    float heatA, heatB;
    const char* wins;  // "a", "b" or nothing
  };
  const Case cases[] = {
      {"the nearer of two alike", {4, 1, 1}, {6, 1, -1}, 1.0f, 1.0f, "a"},
      {"the hotter far one", {4, 1, 1}, {6, 1, -1}, 1.0f, 4.0f, "b"},
      {"one behind is ignored", {-4, 1, 0}, {8, 1, 3}, 100.0f, 1.0f, "b"},
      {"one outside the cone is ignored", {1, 1, 6}, {9, 1, 0}, 100.0f, 0.5f, "b"},
      {"without heat, least attractive", {3, 1, 0}, {7, 1, 0}, 0.0f, 0.001f, "b"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ComponentContainer* a = Source(k.heatA > 0.0f ? "warm" : "cold", k.a, k.heatA);
    ComponentContainer* b = Source("warm", k.b, k.heatB);
    SeekerFumeDesc* d = Plain();
    d->speed = 0.5f;
    SeekerFume* f = Launch(d, {0.5f, 1, 0}, {1, 0, 0}, shooter);
    Run(1);
    ASSERT_NE(f->mpLockListener, nullptr);
    ComponentContainer* want = std::string(k.wins) == "a" ? a : b;
    ASSERT_NE(f->mpTarget, nullptr);
    EXPECT_EQ(f->mpTarget->mpContainer, want);
    EXPECT_EQ(f->mTargetLost, 0);
    SeekerFumeMgr::Flush();
    a->Release();
    b->Release();
    Run(1);
  }

  // A person locked on is counted by its trigger until the fume lets go.
  PersonSim* victim = Standing(1, {5, 0, 0});
  TriggerComponent* t = Trigger(victim);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->mpHandle, nullptr);
  SeekerFumeDesc* d = Plain();
  d->speed = 0.5f;
  SeekerFume* f = Launch(d, {0.5f, 1, 0}, {1, 0, 0}, shooter);
  Run(2);
  ASSERT_EQ(f->mpTarget, t);
  EXPECT_EQ(t->mFumeLocks, 1);
  SeekerFume* g = Launch(d, {0.5f, 1, 0.5f}, {1, 0, 0}, shooter);
  Run(1);
  EXPECT_EQ(g->mpTarget, t);
  EXPECT_EQ(t->mFumeLocks, 2);
  t->TurnOff();  // out of every lock sphere
  EXPECT_EQ(f->mpTarget, nullptr);
  EXPECT_EQ(t->mFumeLocks, 0);
  t->TurnOn();
  Run(1);
  EXPECT_EQ(t->mFumeLocks, 2);
  SeekerFumeMgr::Flush();
  EXPECT_EQ(t->mFumeLocks, 0);

  // Without a shooter there is no cone: no target.
  SeekerFume* lone = Launch(d, {0.5f, 1, 0}, {1, 0, 0});
  Run(2);
  EXPECT_EQ(lone->mpTarget, nullptr);
  EXPECT_EQ(t->mFumeLocks, 0);
}

TEST_F(SeekerFumeTest, SteeringReturnsWobblesArrivesAndNeverOutrunsItsSpeed) {
  PersonSim* shooter = Standing(0, {0, 0, 0});
  using Corvanth::Math::Dot;
  using Corvanth::Math::Sub;

  // Returning: past "lockonrange" the lock is dropped and the fume heads home.
  {
    ComponentContainer* far = Source("warm", {30, 1, 0}, 1.0f);
    SeekerFumeDesc* d = Plain();
    d->isreturning = 1;
    d->lockonrange = 2.0f;
    d->lockradious = 40.0f;
    d->speed = 4.0f;
    SeekerFume* f = Launch(d, {0.5f, 1, 0}, {1, 0, 0}, shooter);
    Run(2);
    EXPECT_NE(f->mpTarget, nullptr);
    bool turned = false;
    for (int i = 0; i < 240 && !turned; ++i) {
      Run(1);
      const V_t home = Sub(f->mLaunchPos, Corvanth::Math::MtxRow(f->mMtx, 3));
      if (Corvanth::Math::LengthSq(home) > 4.5f) {  // beyond the range since the last update
        const V_t acc = f->mpAction->mAcc;
        EXPECT_GT(Dot(Corvanth::Math::Vec(acc.x, 0, acc.z), home), 0.0f) << "frame " << i;
      }
      turned = Dot(f->mVel, {1, 0, 0}) < 0.0f;
      ASSERT_LE(Speed(f), 4.0f * 1.01f);  // the world's gravity after the action's cap
    }
    EXPECT_TRUE(turned);
    SeekerFumeMgr::Flush();
    far->Release();
  }

  // The wobble: off near a target closer than "wobblestopdistance", on without a target.
  struct Case {
    const char* what;
    float stop;
    bool target;
    bool wobbles;
  };
  for (const Case& k : {Case{"near target", 10.0f, true, false}, Case{"far target", 1.0f, true, true},
                        Case{"no target", 10.0f, false, true}}) {
    SCOPED_TRACE(k.what);
    ComponentContainer* src = Source("warm", {4, 1, 0}, 1.0f);
    SeekerFumeDesc* d = Plain();
    d->isnolockon = k.target ? 0 : 1;
    d->wobbletime = 1.0f;
    d->wobble[0] = 0.0f, d->wobble[1] = 0.0f, d->wobble[2] = 3.0f;
    d->wobblestopdistance = k.stop;
    d->speed = 1.0f;
    SeekerFume* f = Launch(d, {0.5f, 1, 0}, {1, 0, 0}, shooter);
    Run(3);
    EXPECT_EQ(f->mpTarget != nullptr, k.target);
    // The acceleration without the wobble.
    V_t plain = {0, 9.81f, 0};
    if (f->mpTarget) {
      V_t to = Sub(f->mpTarget->mCentre, Corvanth::Math::MtxRow(f->mMtx, 3));
      V_SetLength(&to, &to, 1.0f);
      plain = Corvanth::Math::Add(Corvanth::Math::Scale(Sub(to, f->mVel), 2.0f), plain);
    }
    const V_t acc = f->mpAction->mAcc;
    if (k.wobbles) {
      V_t along = f->mVel;
      V_Norm(&along);
      EXPECT_NEAR(acc.x, plain.x + along.x, 1e-3f);
      EXPECT_NEAR(acc.z, plain.z + along.z + 2.0f * f->mWobblePhase * 3.0f, 1e-3f);
    } else {
      EXPECT_NEAR(acc.x, plain.x, 1e-4f);
      EXPECT_NEAR(acc.y, plain.y, 1e-4f);
      EXPECT_NEAR(acc.z, plain.z, 1e-4f);
    }
    SeekerFumeMgr::Flush();
    src->Release();
    Run(1);
  }

  // Arriving within 0.4 of a source hotter than 1.0 ends the flight; a mild one does not.
  struct Arrival {
    float heat;
    bool ends;
  };
  for (const Arrival& k : {Arrival{2.0f, true}, Arrival{1.0f, false}}) {
    SCOPED_TRACE(k.heat);
    ComponentContainer* src = Source("warm", {3, 1, 0}, k.heat);
    SeekerFumeDesc* d = Plain();
    d->speed = 3.0f;
    d->traceaccuracy = 20.0f;
    d->isexplodeoncontact = 0;
    SeekerFume* f = Launch(d, {0.5f, 1, 0}, {1, 0, 0}, shooter);
    bool ended = false;
    for (int i = 0; i < 90 && !ended; ++i) {
      Run(1);
      ended = (f->mFlags & SeekerFume::kShutDown) != 0;
      ASSERT_LE(Speed(f), 3.0f * 1.01f);
    }
    EXPECT_EQ(ended, k.ends);
    // Right after the action the speed is at most "speed", whatever the steering asks.
    for (V_t acc : {V_t{500, 0, 0}, V_t{0, -900, 40}, V_t{-1, 2, -3}, V_t{0, 0, 0}}) {
      f->mpAction->mAcc = acc;
      hkStepInfo step;
      step.m_deltaTime = kStep;
      step.m_invDeltaTime = 1.0f / kStep;
      f->mpAction->applyAction(step);
      EXPECT_LE(Speed(f), 3.0f + 1e-4f);
    }
    SeekerFumeMgr::Flush();
    src->Release();
    Run(1);
  }
}

TEST_F(SeekerFumeTest, ContactExplodesOnceAndACutSceneEndsEveryFume) {
  // Into a wall: one explosion, its effect started, the trail and the ray told to stop.
  containertest::Rom ray("fumeray", "fumeray", {0, 0, 0});
  ASSERT_NE(ray.Make(), nullptr);
  AddFixedBox({3, 1, 0}, {0.5f, 2, 2});
  SeekerFumeDesc* d = Plain();
  d->rayid = Name("fumeray");
  d->trailparticles = Name("fumetrail");
  d->expparticle = Name("fumeboom");
  d->isnolockon = 1;
  SeekerFume* f = Launch(d, {0, 1, 0}, {1, 0, 0});
  ASSERT_NE(f->mpRay, nullptr);
  ASSERT_NE(f->mpTrail, nullptr);
  EXPECT_EQ(Messages("fumeray.ray.msg start"), 1);
  EXPECT_EQ(Messages("?.trail.msg start"), 1);
  for (int i = 0; i < 60 && !(f->mFlags & SeekerFume::kExploded); ++i) Run(1);
  EXPECT_TRUE(f->mFlags & SeekerFume::kExploded);
  EXPECT_TRUE(f->mFlags & SeekerFume::kShutDown);
  SeekerFume::CollisionEvent(f, nullptr);  // a second contact
  Run(5);
  EXPECT_EQ(Messages("?.boom.msg start"), 1);
  EXPECT_EQ(Messages("?.trail.msg stop"), 1);
  EXPECT_EQ(Messages("fumeray.ray.msg stop"), 1);
  // Dead once its effects are.
  EXPECT_FALSE(f->IsDead());
  ProbeOf(f->mpTrail, 0)->mParams[containertest::kProbeDead + 3] = 1;
  ProbeOf(f->mpRay, 0)->mParams[containertest::kProbeDead + 3] = 1;
  Run(1);
  EXPECT_EQ(SeekerFumeMgr::Count(), 0);

  // A cut-scene that disables weapons ends every flying fume at once.
  Log().clear();
  d = Plain();
  d->trailparticles = Name("fumetrail");
  d->isnolockon = 1;
  for (float z : {0.0f, 5.0f, 10.0f}) Launch(d, {-10, 1, z}, {-1, 0, 0});
  Run(2);
  ASSERT_EQ(SeekerFumeMgr::Count(), 3);
  SeekerFume_pWeaponsDisabled = [] { return 1; };
  Run(1);
  EXPECT_EQ(SeekerFumeMgr::Count(), 0);
  EXPECT_EQ(Messages("?.trail.msg stop"), 3);
}

TEST_F(SeekerFumeTest, TheManagerRemovesDeadFumesKeepsHeldOnesAndRepeatsItsRuns) {
  SeekerFumeDesc* d = Plain();
  d->isnolockon = 1;
  d->wobbletime = 0.7f;
  d->wobble[0] = 1.0f, d->wobble[1] = 0.5f, d->wobble[2] = 2.0f;
  SeekerFume* f[4];
  for (int i = 0; i < 4; ++i) f[i] = Launch(d, {(float)i * 3.0f, 1, 0}, {0, 0, 1});
  ASSERT_EQ(SeekerFumeMgr::Count(), 4);
  // The first and the last die together; the held third stays until let go.
  f[0]->mFlags |= SeekerFume::kDead;
  f[3]->mFlags |= SeekerFume::kDead;
  f[2]->mFlags |= SeekerFume::kDead;
  f[2]->AddRef();
  SeekerFumeMgr::Update(kStep);
  ASSERT_EQ(SeekerFumeMgr::Count(), 2);
  EXPECT_EQ(SeekerFumeMgr::Get(0), f[2]);  // the last moved in, examined again, kept
  EXPECT_EQ(SeekerFumeMgr::Get(1), f[1]);
  f[2]->mpDesc = nullptr;  // let go while alive, it no longer reads the description
  f[2]->RemoveRef();
  SeekerFumeMgr::Update(kStep);
  ASSERT_EQ(SeekerFumeMgr::Count(), 1);
  EXPECT_EQ(SeekerFumeMgr::Get(0), f[1]);

  const u32 flushes = SeekerFumeMgr::mFlushCount;
  SeekerFumeMgr::Get(0)->AddRef();
  SeekerFumeMgr::Flush();
  EXPECT_EQ(SeekerFumeMgr::Count(), 0);
  EXPECT_EQ(SeekerFumeMgr::mFlushCount, flushes + 1);

  // A trail-ball count below 0 or beyond the limit is cut, with a console line.
  for (int balls : {-3, 100000}) {
    SeekerFumeDesc* bad = Plain();
    bad->trailballlength = balls;
    SeekerFume* g = Launch(bad, {0, 1, 0}, {1, 0, 0});
    EXPECT_EQ(g->mNumTrailBalls, balls < 0 ? 0 : SeekerFume::kMaxTrailBalls);
  }
  EXPECT_TRUE(mConsole->Contains("trail balls asked for"));
  SeekerFumeMgr::Flush();

  // No description: born dead, with a console line, gone at the next update.
  Launch(nullptr, {0, 1, 0}, {1, 0, 0});
  EXPECT_TRUE(mConsole->Contains("no fume description"));
  SeekerFumeMgr::Update(kStep);
  EXPECT_EQ(SeekerFumeMgr::Count(), 0);

  // Two seeded runs take the same path.
  auto path = [&]() {
    SeekerFumeMgr::Flush();
    QornRand_Seed(42);
    SeekerFume* g = Launch(d, {0, 1, 0}, {0, 0, 1});
    std::vector<float> out;
    for (int i = 0; i < 40; ++i) {
      Run(1);
      for (int c = 12; c < 15; ++c) out.push_back(g->mMtx.m[c]);
    }
    return out;
  };
  const std::vector<float> first = path();
  EXPECT_EQ(path(), first);
  EXPECT_NE(first[0], first.back());
}

}  // namespace
