// The particle emitter: refused data, messages and persistence, ages, sizes and colours of
// drawn quads, the looping life cycle around a stop, culling of a fast emitter, the script
// functions, the position list, the draw order of the random numbers and the factory.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "components/presentation/paramparticlescomponent.h"
#include "script/dscriptmgr.h"
#include "tests/components/presentation/presentationfixture.h"

namespace {

using namespace presentationtest;
using PPC = ParamParticlesComponent;
using ParticleBlock = Block<PPC::kParamBytes>;

// Colours as packed words: red in the low byte.
constexpr u32 Rgba(u32 r, u32 g, u32 b, u32 a) { return r | g << 8 | b << 16 | a << 24; }
constexpr u32 kC0 = Rgba(0, 0, 0, 255), kC1 = Rgba(100, 0, 0, 255), kC2 = Rgba(200, 50, 0, 255),
              kC3 = Rgba(10, 20, 30, 40);

// Identity placement, camera-facing quads of half size 0.5 growing to 1, the four colours,
// speed 2 along z, count 4 at 4 a second; one-shot with a one-second life.
ParticleBlock Basic() {
  ParticleBlock b;
  b.F(PPC::kAtPlacement + 24, 1.0f);
  b.U(PPC::kAtCount, 4).F(PPC::kAtRate, 4).F(PPC::kAtLifetime, 1).F(PPC::kAtSpeed, 2);
  b.F(PPC::kAtWidth, 0.5f).F(PPC::kAtHeight, 0.25f).F(PPC::kAtWidthGrowth, 0.5f).F(PPC::kAtHeightGrowth, 0.25f);
  b.U(PPC::kAtFaceCamera, 1).U(PPC::kAtBlend, PPC::kBlendAdditive).U(PPC::kAtTexture, 0x1234);
  b.U(PPC::kAtColour0, kC0).U(PPC::kAtColour1, kC1).U(PPC::kAtColour2, kC2).U(PPC::kAtColour3, kC3);
  b.U(PPC::kAtStartMsg, containertest::Name("go")).U(PPC::kAtStopMsg, containertest::Name("halt"));
  b.U(PPC::kAtFinishedMsg, containertest::Name("done"));
  return b;
}

// Looping: 8 slots at 8 a second (a one-second cycle), speed 1.
ParticleBlock Looping() {
  ParticleBlock b = Basic();
  b.U(PPC::kAtCount, 8).F(PPC::kAtRate, 8).F(PPC::kAtSpeed, 1).U(PPC::kAtLooping, 1);
  return b;
}

class ParticleTest : public PresentationTest {
 protected:
  PPC* Emitter(const ParticleBlock& b, ComponentContainer* c = nullptr) {
    mEmitters.emplace_back(new PPC((int)containertest::Name("smoke"), c ? c : mContainer, b.b));
    mEmitters.back()->Init();
    return mEmitters.back().get();
  }
  void TearDown() override {
    mEmitters.clear();
    PresentationTest::TearDown();
  }
  // The quads drawn now, each as its four vertices.
  std::vector<std::vector<Vtx>> Quads(PPC* p) {
    Primitives();
    p->Render(0);
    std::vector<std::vector<Vtx>> quads;
    for (const Prim& prim : Primitives()) {
      EXPECT_EQ(prim.code, 0x80u);
      for (size_t i = 0; i + 4 <= prim.v.size(); i += 4) quads.push_back({prim.v.begin() + i, prim.v.begin() + i + 4});
    }
    return quads;
  }
  static void Run(PPC* p, float seconds, float dt) {
    for (float t = 0; t < seconds - 1e-4f; t += dt) p->Update(dt);
  }

  std::vector<std::unique_ptr<PPC>> mEmitters;
};

TEST_F(ParticleTest, EmittersWithoutCountRateOrLifetimeStayDeadAndDrawNothing) {
  struct Case {
    const char* what;
    u32 count;
    float rate, lifetime;
    bool looping, refused;
  };
  const Case cases[] = {
      {"count 0", 0, 4, 1, false, true},       {"count 0, looping", 0, 4, 1, true, true},
      {"negative count", 0xFFFFFFFF, 4, 1, false, true}, {"rate 0", 4, 0, 1, true, true},
      {"negative rate", 4, -2, 1, false, true}, {"one-shot lifetime 0", 4, 4, 0, false, true},
      {"looping lifetime 0 is fine", 4, 4, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mConsole->Clear();
    ParticleBlock b = Basic();
    b.U(PPC::kAtCount, c.count).F(PPC::kAtRate, c.rate).F(PPC::kAtLifetime, c.lifetime);
    b.U(PPC::kAtLooping, c.looping ? 1 : 0);
    PPC* p = Emitter(b);
    EXPECT_EQ(mConsole->Contains("stays dead"), c.refused);
    EXPECT_EQ(p->mpPool == nullptr, c.refused);
    p->Start();
    p->Update(0.1f);
    p->Update(0.1f);
    if (!c.refused) continue;
    EXPECT_TRUE(p->IsDead());
    EXPECT_FALSE(p->IsOn());
    EXPECT_TRUE(Quads(p).empty());
    EXPECT_EQ(p->Render(1), 0);
    EXPECT_EQ(Bin(11)->count, 0u);
    EXPECT_EQ(Sent("done"), 0);
  }
}

TEST_F(ParticleTest, MessagesPersistenceAndReset) {
  // One CRC as start and stop message: it starts.
  ParticleBlock same = Looping();
  same.U(PPC::kAtStopMsg, containertest::Name("go"));
  PPC* p = Emitter(same);
  EXPECT_FALSE(p->IsOn());
  p->Message((int)containertest::Name("go"));
  EXPECT_TRUE(p->IsOn());

  PPC* q = Emitter(Looping());
  q->Message((int)containertest::Name("go"));
  EXPECT_TRUE(q->IsOn());
  u8 saved[4];
  EXPECT_EQ(q->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(be_load<u32>(saved), 1u);
  q->Message((int)containertest::Name("halt"));
  EXPECT_FALSE(q->IsOn());
  q->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 0u);

  // A loaded 1 starts, a loaded 0 stops; the reset follows parameter 2.
  PPC* r = Emitter(Looping());
  be_store<u32>(saved, 1);
  EXPECT_EQ(r->PersistenceLoad(saved), saved + 4);
  EXPECT_TRUE(r->IsOn());
  be_store<u32>(saved, 0);
  r->PersistenceLoad(saved);
  EXPECT_FALSE(r->IsOn());
  ParticleBlock onAtReset = Looping();
  onAtReset.U(PPC::kAtOnAtReset, 1);
  PPC* s = Emitter(onAtReset);
  s->PersistenceReset();
  EXPECT_TRUE(s->IsOn());
  PPC* t = Emitter(Looping());
  t->PersistenceReset();
  EXPECT_FALSE(t->IsOn());

  // A one-shot emitter is never "on" and always saves 0.
  PPC* o = Emitter(Basic());
  o->Start();
  EXPECT_FALSE(o->IsOn());
  o->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 0u);
  EXPECT_EQ(o->PersistenceSize(), 4);
}

TEST_F(ParticleTest, OneShotAgesSizesAndColours) {
  PPC* p = Emitter(Basic());
  EXPECT_TRUE(p->IsDead());
  EXPECT_TRUE(Quads(p).empty());
  p->Start();
  p->Update(0.5f);
  // A start while alive changes nothing.
  p->Start();
  EXPECT_FLOAT_EQ(p->mClock, 0.5f);
  p->Update(0.5f);

  // Slot k is k / 4 s old less than slot 0, which is exactly at the end of its life.
  const auto quads = Quads(p);
  ASSERT_EQ(quads.size(), 4u);
  const float ages[4] = {1.0f, 0.75f, 0.5f, 0.25f};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const float age = ages[k], hw = 0.5f + age * 0.5f, hh = 0.25f + age * 0.25f, z = 2 * age;
    const std::vector<Vtx>& q = quads[k];
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int v = 0; v < 4; ++v) {
      EXPECT_NEAR(q[v].x, corners[v][0] * hw, 1e-5f);
      EXPECT_NEAR(q[v].y, corners[v][1] * hh, 1e-5f);
      EXPECT_NEAR(q[v].z, z, 1e-5f);
      EXPECT_EQ(q[v].s, (v == 1 || v == 2) ? 1.0f : 0.0f);
      EXPECT_EQ(q[v].t, v >= 2 ? 1.0f : 0.0f);
    }
  }
  // The end of life shows the end colour; half the life lies midway between the second and
  // third colours.
  EXPECT_EQ(quads[0][0].rgba, 0x0A141E28u);
  const u32 mid = quads[2][0].rgba;
  EXPECT_NEAR((int)(mid >> 24), 150, 1);
  EXPECT_NEAR((int)(mid >> 16 & 0xFF), 25, 1);
  EXPECT_EQ(mid & 0xFF, 255u);

  // Dead after the life of the last slot; the finished message goes out once.
  EXPECT_FALSE(p->IsDead());
  Run(p, 1.5f, 0.25f);
  EXPECT_TRUE(p->IsDead());
  EXPECT_TRUE(Quads(p).empty());
  Run(p, 1.0f, 0.25f);
  EXPECT_EQ(Sent("done"), 1);
  // A start once dead runs again, and finishes again.
  p->Start();
  EXPECT_FALSE(p->IsDead());
  Run(p, 3.0f, 0.25f);
  EXPECT_EQ(Sent("done"), 2);
}

TEST_F(ParticleTest, LoopingStopKeepsOlderParticlesAndNeverShowsNewOnes) {
  PPC* p = Emitter(Looping());
  p->Start();
  Run(p, 1.5f, 0.125f);
  EXPECT_FLOAT_EQ(p->mClock, 0.5f);
  EXPECT_EQ(Quads(p).size(), 8u);

  // Stopped mid-cycle: slots 5 and 6 are born dead, the rest live out their lives.
  p->Stop();
  p->Update(0.25f);
  auto quads = Quads(p);
  EXPECT_EQ(quads.size(), 6u);
  // Slot 7 (born 0.875 s ago in the previous cycle) is the oldest still shown.
  EXPECT_NEAR(quads.back()[0].z, 0.875f, 1e-5f);
  p->Update(0.25f);
  EXPECT_TRUE(p->mOff);
  quads = Quads(p);
  ASSERT_EQ(quads.size(), 4u);
  for (size_t i = 0; i < quads.size(); ++i) EXPECT_NEAR(quads[i][0].z, 1.0f - 0.125f * (float)(i + 1), 1e-5f);
  EXPECT_FALSE(p->IsDead());
  Run(p, 1.125f, 0.125f);
  EXPECT_TRUE(p->IsDead());
  EXPECT_TRUE(Quads(p).empty());
  EXPECT_EQ(Sent("done"), 1);
  Run(p, 1.0f, 0.125f);
  EXPECT_EQ(Sent("done"), 1);
}

TEST_F(ParticleTest, LoopingStartsAroundTheSwitchOff) {
  // A start in the last cycle cancels the stop: the emitter keeps cycling.
  PPC* p = Emitter(Looping());
  p->Start();
  Run(p, 1.5f, 0.125f);
  p->Stop();
  p->Update(0.125f);
  p->Start();
  EXPECT_TRUE(p->IsOn());
  Run(p, 3.0f, 0.125f);
  EXPECT_FALSE(p->mOff);
  EXPECT_FALSE(p->IsDead());
  EXPECT_EQ(Quads(p).size(), 8u);

  // A start after the switch-off waits until every particle has died, then runs afresh.
  PPC* q = Emitter(Looping());
  q->Start();
  Run(q, 1.5f, 0.125f);
  q->Stop();
  Run(q, 0.5f, 0.125f);
  ASSERT_TRUE(q->mOff);
  q->Start();
  EXPECT_TRUE(q->IsOn());
  EXPECT_TRUE(q->mRestartPending);
  Run(q, 0.5f, 0.125f);
  EXPECT_TRUE(q->mOff);
  Run(q, 0.625f, 0.125f);
  EXPECT_FALSE(q->mOff);
  EXPECT_FALSE(q->mRestartPending);
  EXPECT_TRUE(q->mFirstCycle);
  EXPECT_FLOAT_EQ(q->mClock, 0.0f);
  Run(q, 1.5f, 0.125f);
  EXPECT_EQ(Quads(q).size(), 8u);
}

TEST_F(ParticleTest, CullingQueuesBin11AndGrowsWithMotion) {
  ParticleBlock restricted = Looping();
  restricted.U(PPC::kAtRestricted, 1);
  PPC* p = Emitter(Looping());
  PPC* r = Emitter(restricted);
  EXPECT_EQ(p->Render(1), 1);
  EXPECT_EQ(r->Render(1), 1);
  ASSERT_EQ(Bin(11)->count, 2u);
  EXPECT_EQ(Bin(11)->objs[0]->flags, 0u);
  EXPECT_EQ(Bin(11)->objs[0]->cb.data, p);
  EXPECT_EQ(Bin(11)->objs[1]->flags, 2u);

  // Behind the camera: culled while still; a fast movable emitter's sphere reaches the view.
  ComponentContainer* still = Make("quiet", "still", 1, At(0, 0, 40));
  ComponentContainer* fast = Make("quiet", "fast", 1, At(0, 0, 30));
  fast->SetFlags(ComponentContainer::kMovable);
  PPC* s = Emitter(Looping(), still);
  PPC* f = Emitter(Looping(), fast);
  fast->SetLocalMtx(&(const Mtx_t&)At(0, 0, 40));
  fast->Update(0.1f);
  still->Update(0.1f);
  s->Update(0.1f);
  f->Update(0.1f);
  EXPECT_NEAR(f->mMotionRadius, 100.0f, 1e-3f);
  EXPECT_FLOAT_EQ(s->mMotionRadius, 0.0f);
  EXPECT_NEAR(f->mPos.z, 40.0f, 1e-5f);
  const u32 before = Bin(11)->count;
  EXPECT_EQ(s->Render(1), 0);
  EXPECT_EQ(Bin(11)->count, before);
  EXPECT_EQ(f->Render(1), 2);
  EXPECT_EQ(Bin(11)->count, before + 1);
  mEmitters.clear();
  Destroy(still);
  Destroy(fast);
}

TEST_F(ParticleTest, ScriptFunctions) {
  ParamParticlesComponent::RegisterNomvexFunctions();
  PPC* p = Emitter(Looping());
  const VM::VarType self = Table(p);
  containertest::ContainerTest::Call("particles_start", {self});
  EXPECT_TRUE(p->IsOn());
  containertest::ContainerTest::Call("particles_stop", {self});
  EXPECT_FALSE(p->IsOn());
  // Another kind of object, or none: nothing happens.
  containertest::ContainerTest::Call("particles_start", {Table(mContainer)});
  const VM::VarType nil = VM::MakeValue(VM::TYPE_NIL, 0);
  containertest::ContainerTest::Call("particles_start", {nil});
  EXPECT_FALSE(p->IsOn());

  auto table = [](float x, float y, float z) {
    VM::VMObject* t = VM::NewTable(nullptr);
    VM::VarType v;
    VM::SetNumber(&v, x);
    VM::SetTableVar(t, Str_Crc32("x"), &v);
    VM::SetNumber(&v, y);
    VM::SetTableVar(t, Str_Crc32("y"), &v);
    VM::SetNumber(&v, z);
    VM::SetTableVar(t, Str_Crc32("z"), &v);
    VM::VarType out;
    VM::SetObject(&out, t);
    return out;
  };
  // A number in place of a table: the syntax line, nothing moved.
  VM::VarType number;
  VM::SetNumber(&number, 3);
  const Mtx_t before = p->mLocalMtx;
  containertest::ContainerTest::Call("particles_setlocalposnormal", {self, table(1, 2, 3), number});
  EXPECT_TRUE(mConsole->Contains(
      "ParamParticlesComponent::DSetLocalPosNormal - Error, syntax is 'particles_setlocalposnormal(pos, normal)'"));
  EXPECT_EQ(std::memcmp(&before, &p->mLocalMtx, sizeof before), 0);

  // Straight up: the tangent falls back to (0, n.z, -n.y).
  containertest::ContainerTest::Call("particles_setlocalposnormal", {self, table(1, 2, 3), table(0, 1, 0)});
  const float up[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(p->mLocalMtx.m[i], up[i]) << i;
  EXPECT_FLOAT_EQ(p->mPos.x, 1.0f);
  EXPECT_FLOAT_EQ(p->mVel.y, 1.0f);  // speed 1 along the normal
  // Along x: the tangent (0, 0, -1) normalised, b = n x t.
  containertest::ContainerTest::Call("particles_setlocalposnormal", {self, table(0, 0, 0), table(2, 0, 0)});
  const float side[12] = {0, 0, -1, 0, 0, 2, 0, 0, 2, 0, 0, 0};
  for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(p->mLocalMtx.m[i], side[i]) << i;
}

TEST_F(ParticleTest, DrawOrderOfRandomNumbersAndPositionList) {
  // Spread (inside the box) and random velocity: the position's three draws, then the
  // velocity's, each z first.
  ParticleBlock b = Basic();
  b.V(PPC::kAtSpread, 1, 2, 4).V(PPC::kAtRandomVel, 0.5f, 0.25f, 0.125f);
  PPC* p = Emitter(b);
  ASSERT_EQ(p->mFlags & (PPC::kFlagPositions | PPC::kFlagSpread | PPC::kFlagRandomVel), 13);
  QornRand_Seed(99);
  float d[6];
  for (float& x : d) x = 0.02f * (float)(QornRand_Rand() % 101 - 50);
  QornRand_Seed(99);
  p->Start();
  const Particle32& s0 = *static_cast<Particle32*>(p->mpPool);
  EXPECT_FLOAT_EQ(s0.pos.z, d[0] * 4);
  EXPECT_FLOAT_EQ(s0.pos.y, d[1] * 2);
  EXPECT_FLOAT_EQ(s0.pos.x, d[2] * 1);
  EXPECT_FLOAT_EQ(s0.vel.z, 2 + d[3] * 0.125f);
  EXPECT_FLOAT_EQ(s0.vel.y, d[4] * 0.25f);
  EXPECT_FLOAT_EQ(s0.vel.x, d[5] * 0.5f);
  EXPECT_EQ(s0.live, 1.0f);

  // On the ellipsoid: the box point normalised and scaled by the spread again.
  b.U(PPC::kAtEllipsoid, 1);
  PPC* e = Emitter(b);
  QornRand_Seed(99);
  e->Start();
  const Particle32& e0 = *static_cast<Particle32*>(e->mpPool);
  V_t unit = {d[2] * 1, d[1] * 2, d[0] * 4};
  V_Norm(&unit);
  EXPECT_FLOAT_EQ(e0.pos.x, unit.x * 1);
  EXPECT_FLOAT_EQ(e0.pos.y, unit.y * 2);
  EXPECT_FLOAT_EQ(e0.pos.z, unit.z * 4);

  // Four bands of a quarter of the life: the first particle in slot order in each.
  PPC* q = Emitter(Basic());
  q->Start();
  q->Update(0.5f);
  q->Update(0.3f);  // ages 0.8, 0.55, 0.3, 0.05
  V_t out[4];
  EXPECT_EQ(q->GetParticlePositionList(out, 4), 4);
  EXPECT_NEAR(out[0].z, 2 * 0.05f, 1e-5f);
  EXPECT_NEAR(out[1].z, 2 * 0.3f, 1e-5f);
  EXPECT_NEAR(out[3].z, 2 * 0.8f, 1e-5f);
  EXPECT_EQ(q->GetParticlePositionList(out, 0), 0);
  q->Update(0.4f);  // ages 1.2 (gone), 0.95, 0.7, 0.45: slot 1 comes before slot 2
  EXPECT_EQ(q->GetParticlePositionList(out, 2), 2);
  EXPECT_NEAR(out[0].z, 2 * 0.45f, 1e-5f);
  EXPECT_NEAR(out[1].z, 2 * 0.95f, 1e-5f);
}

TEST_F(ParticleTest, FactoryAndArchetypeParameters) {
  const char* kArchetypes = R"(<archetypes>
  <archetype name="smoky" persistent="false">
    <component name="A" type="probe"/>
    <component name="smoke" type="paramparticles">
      <int name="0x9D762289" value="12"/>
      <float name="0xE7965460" value="6"/>
      <bool name="recycle" value="true"/>
      <bool name="isactive" value="true"/>
      <color name="color4" value="1 2 3 4"/>
      <crc32 name="blendmode" value="additive"/>
    </component>
  </archetype>
</archetypes>)";
  ArchetypeMgr::ParseFile(kArchetypes, (int)std::strlen(kArchetypes));
  ComponentContainer* c = Make("smoky", "smoky");
  PPC* p = static_cast<PPC*>(c->GetComponentByType(PPC::kType));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mCount, 12);
  EXPECT_FLOAT_EQ(p->mRate, 6.0f);
  EXPECT_FLOAT_EQ(p->mLifetime, 2.0f);
  EXPECT_TRUE(p->IsLooping());
  EXPECT_FALSE(p->IsOn());
  c->PersistenceReset();  // as the manager does for a container without a saved state
  EXPECT_TRUE(p->IsOn());
  EXPECT_EQ(p->Param(PPC::kAtColour3), Rgba(1, 2, 3, 4));
  EXPECT_EQ(p->Param(PPC::kAtBlend), PPC::kBlendAdditive);
  EXPECT_TRUE(p->IsNomvexType(PPC::kType));
  Destroy(c);
}

}  // namespace
