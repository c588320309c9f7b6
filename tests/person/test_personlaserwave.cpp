// Lasers and mesh shockwaves in a world with persons, at 60 Hz: the beam's hits on a person
// of the person manager at its interval, the hit message, scorch decals along a moving
// surface, the impact object and the glow's size; the ring's growth, its damaging band and
// trigger, restarts, the fade, and the persons' update reading its damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "components/gameplay/lasercomponent.h"
#include "components/gameplay/meshshockwavecomponent.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "person/personsimmgr.h"
#include "physics/triggercomponent.h"
#include "platform/gx/gxstandin.h"
#include "render/decalmgr.h"
#include "render/gl.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "render/rendermgr.h"
#include "render/varnis.h"
#include "resources/dataset.h"
#include "tests/person/personfixture.h"

namespace {

using namespace persontest;
using containertest::Log;
using containertest::Name;

// Keys known only by their CRC are written as such.
const char kArchetypes[] = R"(<archetypes>
  <archetype name="laserpost" persistent="false">
    <component name="L" type="laser">
      <bool name="isactive" value="true"/>
      <crc32 name="startmessage" value="go"/><crc32 name="stopmessage" value="halt"/>
      <crc32 name="decaltexture" value="scorch"/><float name="decalsize" value="0.3"/>
      <float name="0xFA8175F9" value="0.35"/>
      <crc32 name="0xCC55397A" value="quiet"/>
      <crc32 name="0x4EC40395" value="glow"/>
      <float name="0xA45759F1" value="0.2"/><float name="0x685A22FE" value="1"/>
      <float name="0x24D9B7CE" value="10"/>
      <float name="range" value="20"/><float name="damage" value="10"/><float name="delay" value="0.5"/>
      <crc32 name="hitmessage" value="struck"/>
    </component>
    <component name="A" type="probe"/>
  </archetype>
  <archetype name="darkpost" persistent="false">
    <component name="L" type="laser">
      <bool name="isactive" value="true"/>
      <float name="range" value="20"/><float name="damage" value="10"/><float name="delay" value="0.5"/>
    </component>
  </archetype>
  <archetype name="ring" persistent="false">
    <component name="T" type="trigger"><float name="range" value="1"/></component>
    <component name="W" type="meshshockwave">
      <crc32 name="startmessage" value="go"/><crc32 name="stopmessage" value="halt"/>
      <float name="height" value="2"/><float name="0x700F6884" value="5"/><float name="damage" value="0.5"/>
      <float name="0xF11B4790" value="1"/><float name="0xE060A616" value="11"/>
      <float name="fadetime" value="0.5"/><float name="innerradius" value="1"/>
    </component>
  </archetype>
  <archetype name="stillring" persistent="false">
    <component name="T" type="trigger"><float name="range" value="1"/></component>
    <component name="W" type="meshshockwave">
      <crc32 name="startmessage" value="go"/><float name="0xF11B4790" value="1"/><float name="0xE060A616" value="11"/>
    </component>
  </archetype>
  <archetype name="bare" persistent="false">
    <component name="W" type="meshshockwave">
      <crc32 name="startmessage" value="go"/><float name="0x700F6884" value="5"/><float name="0xE060A616" value="11"/>
    </component>
  </archetype>
</archetypes>)";

class LaserWaveTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    if (HasFatalFailure()) return;
    const char chars[] = R"(<descriptors><character name="beamchar" mesh="body" skeleton="skel_personbody"
        collision="body_capsules"><skin name="body_skin_a" group="0" billboard="body_bb_a"/></character></descriptors>)";
    DescMgr::AddXML(chars, (int)sizeof chars - 1, 5);
    DescMgr::Fixup();
    for (const char* n : {"go", "halt", "struck", "start", "stop"}) Name(n);
    ArchetypeMgr::ParseFile(kArchetypes, (int)std::strlen(kArchetypes));
    PersonSimMgr::Create();
    DecalMgr::Create();
    Log().clear();
  }
  void TearDown() override {
    DecalMgr::Destroy();
    PersonSimMgr::Destroy();
    PersonFixture::TearDown();
    Dataset_SetRenderCalls(nullptr);
  }
  // A person of the manager at the place, hurt by nothing (so it stays to be hit).
  static PersonSim* Standing(V_t at) {
    PersonSimCreateParams params;
    params.Init();
    params.Init(0, (int)Str_Crc32("zoned"), (int)Str_Crc32("beamchar"), (int)Str_Crc32("animtable_body"));
    PersonSim* p = PersonSimMgr::GetPersonSim(&at, 0.0f, params);
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    for (int i = 0; i < 3; ++i) {
      HavokPhysics::Update(kStep);
      PersonSimMgr::Update(kStep);
    }
    p->SetFlag(PSF_INVULNERABLE);
    return p;
  }
  // A post at the place whose beam points along +x.
  static Mtx_t AlongX(V_t at) {
    return Mtx_t{{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, at.x, at.y, at.z, 1}};
  }
  // Moves a container without a parent at once (its world matrix follows).
  static void Place(ComponentContainer* c, const Mtx_t& m) {
    c->SetLocalMtx(&m);
    c->SetWorldMtx(&m);
  }
  template <class T>
  static T* Part(ComponentContainer* c, int type) {
    return static_cast<T*>(c ? c->GetComponentByType(type) : nullptr);
  }
  static int Sent(const char* who, const char* msg) {
    int n = 0;
    for (const std::string& l : Log()) n += l == std::string(who) + ".A.msg " + msg;
    return n;
  }
  static u32 Decals() {
    u32 n = 0;
    for (const DecalMgr::Group& g : DecalMgr::mpMgr->mGroups) n += g.count;
    return n;
  }
  // The frame's hit: the hit reaction the beam asked of the person (taken back).
  static bool Hit(PersonSim* p) {
    const bool hit = p->Is(PSF_PENDINGHIT);
    p->ClrFlag(PSF_PENDINGHIT);
    return hit;
  }
};

TEST_F(LaserWaveTest, AStandingPersonIsHitAtOnceThenEveryDelayAndAgainAtOnceWhenBack) {
  PersonSim* p = Standing({0, 0, 0});
  ASSERT_NE(p, nullptr);
  V_t body;
  p->GetBodyPosition(&body);
  ComponentContainer* post = ContainerTest::Make("laserpost", "post", 1, AlongX({-5, body.y, 0}));
  LaserComponent* laser = Part<LaserComponent>(post, LaserComponent::kType);
  ASSERT_NE(laser, nullptr);
  laser->PersistenceReset();
  ASSERT_EQ(laser->mOn, 1);
  std::string hits;
  for (int i = 0; i < 70; ++i) {
    laser->Update(kStep);
    hits += Hit(p) ? "x" : ".";
  }
  // At once, then every 0.5 s (the timer reaches 0 on the 30th frame after).
  EXPECT_EQ(hits.find('x'), 0u);
  int count = 0;
  for (char c : hits) count += c == 'x';
  EXPECT_EQ(count, 3) << hits;
  EXPECT_EQ(hits.substr(0, 30).find('x', 1), std::string::npos) << hits;
  EXPECT_EQ(Sent("post", "struck"), 1);
  EXPECT_GT(laser->mLength, 3.0f);
  EXPECT_LE(laser->mLength, 5.0f + 1e-3f);  // stopped by the person, not at its range
  EXPECT_EQ(Decals(), 0u);  // no scorch marks while a person is hit

  // Out of the beam for a few frames, then back within the interval: hit at once, told again.
  laser->Update(kStep);  // one frame into the interval
  Hit(p);
  const Mtx_t aside = AlongX({-5, body.y, 3});
  Place(post, aside);
  for (int i = 0; i < 5; ++i) {
    laser->Update(kStep);
    EXPECT_FALSE(Hit(p));
  }
  EXPECT_EQ(laser->mpLastPerson, nullptr);
  const Mtx_t back = AlongX({-5, body.y, 0});
  Place(post, back);
  laser->Update(kStep);
  EXPECT_TRUE(Hit(p));
  EXPECT_EQ(Sent("post", "struck"), 2);

  // Switched off: nobody is hurt and the beam keeps its length.
  const float length = laser->mLength;
  post->SendMsg((int)Name("halt"), 0);
  for (int i = 0; i < 40; ++i) {
    laser->Update(kStep);
    EXPECT_FALSE(Hit(p));
  }
  EXPECT_EQ(laser->mLength, length);

  // Neither a beam mesh nor a glow texture: no ray at all.
  ComponentContainer* dark = ContainerTest::Make("darkpost", "dark", 1, AlongX({-5, body.y, 0}));
  LaserComponent* unlit = Part<LaserComponent>(dark, LaserComponent::kType);
  ASSERT_NE(unlit, nullptr);
  unlit->PersistenceReset();
  for (int i = 0; i < 40; ++i) {
    unlit->Update(kStep);
    EXPECT_FALSE(Hit(p));
  }
  EXPECT_EQ(unlit->mHit, 0);
  EXPECT_EQ(p->mHealth, 1.0f);
}

TEST_F(LaserWaveTest, TheBeamScorchesAMovingSurfaceAndPlacesItsImpactOnIt) {
  AddFixedBox({5, 0, 0}, {0.5f, 10, 10});  // a wall facing the post: its face at x = 4.5
  ComponentContainer* post = ContainerTest::Make("laserpost", "post", 1, AlongX({0, 1, 0}));
  LaserComponent* laser = Part<LaserComponent>(post, LaserComponent::kType);
  ASSERT_NE(laser, nullptr);
  laser->PersistenceReset();
  // The post rises 0.1 a frame: a decal at the first hit and then every 0.35 or more.
  std::string decals;
  u32 before = Decals();
  for (int i = 0; i < 12; ++i) {
    const Mtx_t at = AlongX({0, 1.0f + 0.1f * (float)i, 0});
    Place(post, at);
    laser->Update(kStep);
    decals += Decals() > before ? "d" : ".";
    before = Decals();
  }
  EXPECT_EQ(decals, "d...d...d...");
  EXPECT_NEAR(laser->mLength, 4.5f, 1e-3f);
  EXPECT_NEAR(laser->mHitNormal.x, -1.0f, 1e-4f);
  // The impact object stands on the wall, its z row the normal, switched on.
  ASSERT_NE(laser->mpImpact, nullptr);
  const Mtx_t* m = laser->mpImpact->GetLocalMtx();
  EXPECT_NEAR(m->m[12], 4.5f, 1e-3f);
  EXPECT_NEAR(m->m[13], 2.1f, 1e-4f);
  EXPECT_NEAR(m->m[8], -1.0f, 1e-4f);
  const float ax = m->m[0], ay = m->m[1], az = m->m[2];
  EXPECT_NEAR(ax * ax + ay * ay + az * az, 1.0f, 1e-4f);
  EXPECT_NEAR(ax * m->m[8] + ay * m->m[9] + az * m->m[10], 0.0f, 1e-4f);
  EXPECT_TRUE(laser->mpImpact->GetFlags() & ComponentContainer::kMovable);
  // The beam swung off the wall: the impact object is switched off.
  Log().clear();
  const Mtx_t away = AlongX({0, 1, 20});
  Place(post, away);
  laser->Update(kStep);
  EXPECT_EQ(laser->mHit, 0);
  EXPECT_EQ(laser->mLength, 20.0f);
  EXPECT_EQ(Decals(), before);
}

TEST_F(LaserWaveTest, TheGlowGrowsWithTheBeamAndFogIsBackAfterTheDrawing) {
  AddFixedBox({5.5f, 0, 0}, {0.5f, 10, 10});  // the face at x = 5
  ComponentContainer* post = ContainerTest::Make("laserpost", "post", 1, AlongX({0, 1, 0}));
  LaserComponent* laser = Part<LaserComponent>(post, LaserComponent::kType);
  ASSERT_NE(laser, nullptr);
  laser->PersistenceReset();
  laser->Update(kStep);
  ASSERT_EQ(laser->mHit, 1);
  ASSERT_NEAR(laser->mLength, 5.0f, 1e-3f);
  struct Case {
    float distance;
    float half;
  };
  // 0.2 + 5 x 0.8 / 10; a distance of 0 takes the largest size.
  for (const Case c : {Case{10.0f, 0.6f}, Case{0.0f, 1.0f}, Case{2.0f, 1.0f}}) {
    SCOPED_TRACE(c.distance);
    be_store<f32>(laser->mParams + LaserComponent::kAtImpactSizeDistance, c.distance);
    EXPECT_NEAR(laser->ImpactSize(), c.half, 1e-5f);
    glEnable(kGLFog);
    GXRecord_Start(false, true);
    LaserComponent::RenderCallBack(laser);
    bool strip = false, fogOff = false;
    for (const GXCallRecord& call : GXRecord_Calls()) {
      if (std::string(call.name) == "GXSetFog" && call.args.rfind("0,", 0) == 0) fogOff = true;
      if (std::string(call.name) != "GXPrimitive") continue;
      EXPECT_TRUE(fogOff);  // drawn without fog
      unsigned code = 0, n = 0;
      float x0, y0, z0, s0, t0, x3, y3, z3, s3, t3;
      unsigned rgba;
      const char* a = call.args.c_str();
      int used = 0;
      if (std::sscanf(a, "0x%X, %u:%n", &code, &n, &used) < 2 || n != 4) continue;
      a += used;
      std::sscanf(a, " %f %f %f / %f %f / 0x%X%n", &x0, &y0, &z0, &s0, &t0, &rgba, &used);
      for (int k = 0; k < 3; ++k) {
        a += used;
        if (*a == ';') ++a;
        std::sscanf(a, " %f %f %f / %f %f / 0x%X%n", &x3, &y3, &z3, &s3, &t3, &rgba, &used);
      }
      strip = true;
      // The diagonal of the square of half-size s, 0.02 off the wall.
      EXPECT_NEAR(std::hypot(y3 - y0, z3 - z0), 2.0f * std::sqrt(2.0f) * c.half, 1e-3f);
      EXPECT_NEAR(x0, 5.0f - 0.02f, 1e-3f);
    }
    GXRecord_Stop();
    EXPECT_TRUE(strip);
    EXPECT_TRUE(glIsEnabled(kGLFog));
    glDisable(kGLFog);
  }
}

// ---- Mesh shockwaves ---------------------------------------------------------------------------

TEST_F(LaserWaveTest, TheRingGrowsWithItsTriggerAndHurtsInTheBandBehindItsFront) {
  TriggerMgr::Update(kStep);
  ComponentContainer* ring = ContainerTest::Make("ring", "ring");
  auto* wave = Part<MeshShockwaveComponent>(ring, MeshShockwaveComponent::kType);
  auto* trigger = Part<TriggerComponent>(ring, TriggerComponent::kType);
  ASSERT_NE(wave, nullptr);
  ASSERT_NE(trigger, nullptr);
  EXPECT_TRUE(trigger->mActiveMask & 0x4000u);
  EXPECT_FLOAT_EQ(wave->mDuration, 2.0f);
  EXPECT_EQ(wave->IsDead(), 1);
  const V_t at55 = {5.5f, 0, 0};
  EXPECT_EQ(wave->InDamageRegion(&at55), 0);  // idle

  ring->SendMsg((int)Name("go"), 0);
  EXPECT_EQ(wave->IsDead(), 0);
  EXPECT_EQ(trigger->mOn, 1);
  for (int i = 0; i < 6; ++i) wave->Update(kStep);
  // Early on the band's inner edge stays at the start radius.
  EXPECT_NEAR(wave->mRadius, 1.5f, 1e-4f);
  const V_t at09 = {0.9f, 0, 0}, at12 = {0, 0, 1.2f};
  EXPECT_EQ(wave->InDamageRegion(&at09), 0);
  EXPECT_EQ(wave->InDamageRegion(&at12), 1);
  for (int i = 6; i < 60; ++i) wave->Update(kStep);
  EXPECT_NEAR(wave->mRadius, 6.0f, 1e-3f);
  EXPECT_NEAR(trigger->mRadius, 6.0f, 1e-3f);
  struct Case {
    V_t pos;
    int in;
  };
  for (const Case& c : {Case{{5.5f, 0, 0}, 1}, Case{{0, 1.9f, -5.5f}, 1}, Case{{4.9f, 0, 0}, 0},
                        Case{{6.1f, 0, 0}, 0}, Case{{5.5f, 2.1f, 0}, 0}}) {
    EXPECT_EQ(wave->InDamageRegion(&c.pos), c.in) << c.pos.x << " " << c.pos.y << " " << c.pos.z;
  }
  // Beyond the largest radius nothing is in it, however far the front has gone.
  wave->mRadius = 13.0f;
  const V_t at11 = {11.0f, 0, 0}, at12x = {0, 0, 12.0f};
  EXPECT_EQ(wave->InDamageRegion(&at11), 0);
  EXPECT_EQ(wave->InDamageRegion(&at12x), 0);
  wave->mRadius = 6.0f;

  // The persons' update reads the wave's damage in the band (0.5 a second x "damagefactor" 2).
  PersonSim* p = Standing({5.5f, 0, 0});
  ASSERT_NE(p, nullptr);
  p->ClrFlag(PSF_INVULNERABLE);
  p->maShockwaves[0] = {wave, 1};
  p->mNumShockwaves = 1;
  p->mPos = {5.5f, 0, 0};
  p->Update(kStep);
  EXPECT_NEAR(p->mHealth, 1.0f - kStep * 0.5f * 2.0f, 1e-4f);
  p->mNumShockwaves = 0;

  // A start message while it runs starts again; the fade; the end.
  ring->SendMsg((int)Name("go"), 0);
  EXPECT_FLOAT_EQ(wave->mRadius, 1.0f);
  EXPECT_EQ(wave->mElapsed, 0.0f);
  wave->mElapsed = 2.0f - 0.25f;
  EXPECT_NEAR(wave->Alpha(), 0.5f, 1e-5f);
  wave->mElapsed = 1.0f;
  EXPECT_EQ(wave->Alpha(), 1.0f);
  // Past its time, or with no fade time at its end, the mesh is fully faded (never negative or NaN).
  wave->mElapsed = 2.5f;
  EXPECT_EQ(wave->Alpha(), 0.0f);
  be_store<f32>(wave->mParams + MeshShockwaveComponent::kAtFadeTime, 0.0f);
  wave->mElapsed = 2.0f;
  EXPECT_EQ(wave->Alpha(), 0.0f);
  wave->mElapsed = 1.0f;
  EXPECT_EQ(wave->Alpha(), 1.0f);
  be_store<f32>(wave->mParams + MeshShockwaveComponent::kAtFadeTime, 0.5f);
  for (int i = 0; i < 61 && !wave->IsDead(); ++i) wave->Update(kStep);
  EXPECT_EQ(wave->IsDead(), 1);
  EXPECT_EQ(wave->mRadius, 0.0f);
  EXPECT_EQ(trigger->mRadius, 0.0f);
  EXPECT_EQ(trigger->mOn, 0);
  // The stop message ends a wave at once.
  ring->SendMsg((int)Name("go"), 0);
  ring->SendMsg((int)Name("halt"), 0);
  EXPECT_EQ(wave->IsDead(), 1);
  EXPECT_EQ(trigger->mOn, 0);
}

TEST_F(LaserWaveTest, ARingWithoutSpeedOrTriggerNeverRunsAndSaysSo) {
  for (const char* archetype : {"stillring", "bare"}) {
    SCOPED_TRACE(archetype);
    mConsole->Clear();
    ComponentContainer* ring = ContainerTest::Make(archetype, archetype);
    auto* wave = Part<MeshShockwaveComponent>(ring, MeshShockwaveComponent::kType);
    ASSERT_NE(wave, nullptr);
    EXPECT_TRUE(mConsole->Contains(std::string("MeshShockwaveComponent - object")));
    ring->SendMsg((int)Name("go"), 0);
    wave->Update(kStep);
    EXPECT_EQ(wave->IsDead(), 1);
    const V_t near = {0.5f, 0, 0};
    EXPECT_EQ(wave->InDamageRegion(&near), 0);
  }
}

TEST_F(LaserWaveTest, TheRingAndTheLaserKeepTheirOnFlagsInFourBytes) {
  ComponentContainer* ring = ContainerTest::Make("ring", "ring");
  auto* wave = Part<MeshShockwaveComponent>(ring, MeshShockwaveComponent::kType);
  ComponentContainer* post = ContainerTest::Make("laserpost", "post");
  LaserComponent* laser = Part<LaserComponent>(post, LaserComponent::kType);
  ASSERT_NE(wave, nullptr);
  ASSERT_NE(laser, nullptr);
  u8 saved[4];
  EXPECT_EQ(wave->PersistenceSize(), 4);
  EXPECT_EQ(laser->PersistenceSize(), 4);
  ring->SendMsg((int)Name("go"), 0);
  EXPECT_EQ(wave->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(be_load<u32>(saved), 1u);
  wave->CancelShockwave();
  EXPECT_EQ(wave->PersistenceLoad(saved), saved + 4);
  EXPECT_EQ(wave->mFiring, 1);
  wave->CancelShockwave();
  wave->PersistenceReset();  // not active at a reset: stays idle
  EXPECT_EQ(wave->IsDead(), 1);
  laser->PersistenceReset();  // active at a reset
  EXPECT_EQ(laser->mOn, 1);
  laser->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 1u);
  post->SendMsg((int)Name("halt"), 0);
  EXPECT_EQ(laser->mOn, 0);
  laser->PersistenceLoad(saved);
  EXPECT_EQ(laser->mOn, 1);
}

// ---- The test disc's lasers and ring ----------------------------------------------------------

TEST_F(LaserWaveTest, TheDiscsLaserPostStretchesItsBeamMeshToTheWallAndItsDarkLaserCastsNothing) {
  const std::string at = DiscFile("/data/objects/lasers.at"), wii = DiscFile("/data/objects/lasers.wii");
  ASSERT_FALSE(at.empty());
  ASSERT_FALSE(wii.empty());
  ArchetypeMgr::ParseFile(at.data(), (int)at.size());
  Varnis_InstallDatasetCalls();  // the data set's meshes and textures become drawable
  Dataset* ds = LoadDataset(vaps::ByteVec(wii.begin(), wii.end()));
  ASSERT_NE(ds, nullptr);
  Dataset_Fixup(ds, nullptr);
  DatabaseEntry* entry = DatabaseEntry_New(0, DB_ENTRY_DATASET, ds, "lasers");
  ASSERT_NE(entry, nullptr);
  List_AddTail(&DB_pDB->mpDatabase->loaded, &entry->node);
  ASSERT_NE(DB_GetMesh3d(Str_Crc32("laser_beam")), nullptr);
  ASSERT_NE(DB_GetMesh3d(Str_Crc32("shock_ring")), nullptr);

  AddFixedBox({5.5f, 0, 0}, {0.5f, 10, 10});  // the face at x = 5
  ComponentContainer* post = ContainerTest::Make("laser_post", "post", 1, AlongX({0, 1, 0}));
  LaserComponent* laser = Part<LaserComponent>(post, LaserComponent::kType);
  ASSERT_NE(laser, nullptr);
  ASSERT_NE(laser->mpBeamMesh, nullptr);
  ASSERT_NE(laser->mpImpact, nullptr);
  laser->PersistenceReset();
  laser->Update(kStep);
  ASSERT_EQ(laser->mHit, 1);
  ASSERT_NEAR(laser->mLength, 5.0f, 1e-3f);
  EXPECT_EQ(Decals(), 1u);

  // The beam mesh, one unit along its z, is drawn under the post's frame with z stretched to
  // the beam: the position matrix's z column is the beam's direction (+x) times 5.
  GXRecord_Start(true, true);
  LaserComponent::RenderCallBack(laser);
  GXRecord_Stop();
  int beams = 0;
  for (const GXCallRecord& call : GXRecord_Calls()) {
    if (std::string(call.name) != "GXLoadPosMtxImm") continue;
    float m[12];
    if (std::sscanf(call.args.c_str(), "[%f %f %f %f %f %f %f %f %f %f %f %f]", &m[0], &m[1], &m[2], &m[3], &m[4],
                    &m[5], &m[6], &m[7], &m[8], &m[9], &m[10], &m[11]) != 12)
      continue;
    if (std::fabs(m[2] - 5.0f) > 1e-3f) continue;
    ++beams;
    EXPECT_NEAR(m[6], 0.0f, 1e-4f);
    EXPECT_NEAR(m[10], 0.0f, 1e-4f);
    EXPECT_NEAR(m[7], 1.0f, 1e-4f);  // from the post's place
    EXPECT_NEAR(m[5], 1.0f, 1e-4f);  // across the beam: unscaled
    EXPECT_NEAR(std::fabs(m[8]), 1.0f, 1e-4f);
  }
  EXPECT_EQ(beams, 1);
  EXPECT_GE(GXRecord_Count("GXPrimitive"), 2);  // the beam and the glow

  // The dark laser: on, but with neither mesh nor glow no ray is cast.
  ComponentContainer* dark = ContainerTest::Make("laser_dark", "dark", 1, AlongX({0, 1, 0}));
  LaserComponent* unlit = Part<LaserComponent>(dark, LaserComponent::kType);
  ASSERT_NE(unlit, nullptr);
  unlit->PersistenceReset();
  unlit->Update(kStep);
  EXPECT_EQ(unlit->mOn, 1);
  EXPECT_EQ(unlit->mHit, 0);
  EXPECT_EQ(unlit->mLength, 0.0f);

  // The ring: a two-second wave from the start message.
  ComponentContainer* ring = ContainerTest::Make("shock_ring", "ring");
  auto* wave = Part<MeshShockwaveComponent>(ring, MeshShockwaveComponent::kType);
  ASSERT_NE(wave, nullptr);
  EXPECT_FLOAT_EQ(wave->mDuration, 2.0f);
  ring->SendMsg((int)Name("shock_go"), 0);
  EXPECT_EQ(wave->IsDead(), 0);
}

// The disc's beams and rings are drawn with the glow texture, which is black but for its
// middle (8 texels across: lit from the third to the sixth): every vertex takes its colour from
// there, or a beam a pixel or two wide shows as a black line. A ring's mesh is drawn scaled by
// its wave's progress (0 to 1), so its outer edge lies at the wave's largest radius.
TEST_F(LaserWaveTest, TheDiscsBeamsAndRingsGlowAndEachRingIsAsLargeAsItsWave) {
  struct Set {
    const char* file;
    const char* beam;
    const char* ring;
    float largest;  // the largest radius of the wave that draws the ring
  };
  const Set kSets[] = {{"lasers", "laser_beam", "shock_ring", 11.0f}, {"foes", "arena_beam", "arena_ring_mesh", 9.0f}};
  Varnis_InstallDatasetCalls();
  for (const Set& set : kSets) {
    const std::string wii = DiscFile((std::string("/data/objects/") + set.file + ".wii").c_str());
    ASSERT_FALSE(wii.empty()) << set.file;
    Dataset* ds = LoadDataset(vaps::ByteVec(wii.begin(), wii.end()));
    ASSERT_NE(ds, nullptr) << set.file;
    Dataset_Fixup(ds, nullptr);
    DatabaseEntry* entry = DatabaseEntry_New(0, DB_ENTRY_DATASET, ds, set.file);
    ASSERT_NE(entry, nullptr);
    List_AddTail(&DB_pDB->mpDatabase->loaded, &entry->node);
    for (const char* name : {set.beam, set.ring}) {
      auto* mesh = static_cast<Mesh3d*>(DB_GetMesh3d(Str_Crc32(name)));
      ASSERT_NE(mesh, nullptr) << name;
      const Mesh3dData* d = Mesh3d_Data(mesh);
      ASSERT_NE(d, nullptr) << name;
      ASSERT_NE((const f32*)d->texCoords, nullptr) << name;
      float outer = 0.0f;
      for (u32 i = 0; i < d->numVerts; ++i) {
        const f32* uv = (const f32*)d->texCoords + 2 * i;
        EXPECT_TRUE(uv[0] >= 0.25f && uv[0] <= 0.75f && uv[1] >= 0.25f && uv[1] <= 0.75f)
            << name << " vertex " << i << " at " << uv[0] << ", " << uv[1];
        const f32* at = (const f32*)d->positions + 3 * i;
        outer = std::max(outer, std::hypot(at[0], at[2]));
      }
      if (name == set.ring) {
        EXPECT_NEAR(outer, set.largest, 0.01f) << name;
      }
    }
  }
}

}  // namespace
