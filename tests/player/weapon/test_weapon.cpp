// Weapons: the "weapon" record (defaults, the test disc's pistol, the compiled form), the
// firing clock and clip, the walk of a shot through the surfaces it hits (energy, exit
// holes, decals, impact objects, bullet events and impulses, persons), tracers, the
// aiming laser and repeatable spread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "components/presentation/meshanimcomponent.h"
#include "objects/surfacepropertiescomponent.h"
#include "physics/eventmgr.h"
#include "render/decalmgr.h"
#include "tests/objects/surfaceblock.h"
#include "tests/player/weapon/weaponfixture.h"
#include "tools/ddfwriter.h"

namespace {

using namespace weapontest;
using surfacetest::SurfaceBlock;
using SP = SurfacePropertiesComponent;

constexpr float kStep = 1.0f / 60.0f;
// Frames of the clock tests: a step that never lands a clock on 0 exactly.
constexpr float kTick = 0.015f;
constexpr float kDeg = 3.14159265f / 180.0f;
// Straight shots: no spread at all.
const char* kNoSpread = "<spread min=\"0\" max=\"0\" increase=\"0\" fallrate=\"0\"/>";

// Decals of that texture.
u32 Decals(u32 texture) {
  for (const DecalMgr::Group& g : DecalMgr::mpMgr->mGroups)
    if (g.texture == texture) return g.count;
  return 0;
}

// Bullet events of one test.
struct Bullets {
  std::vector<EventMgr::BulletEventData> events;
  std::vector<void*> users;
};
Bullets& TheBullets() {
  static Bullets b;
  return b;
}
void OnBullet(void* user, void* data) {
  TheBullets().events.push_back(*static_cast<EventMgr::BulletEventData*>(data));
  TheBullets().users.push_back(user);
}

class WeaponFire : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    TheBullets() = Bullets{};
  }
  // How often a probe of an object without a name was sent the message.
  static int Sent(const char* msg) {
    containertest::Name(msg);
    int n = 0;
    for (const std::string& line : containertest::Log()) n += line == std::string("?.A.msg ") + msg;
    return n;
  }
  // The objects without a name of the archetype, newest first.
  static std::vector<ComponentContainer*> Unnamed(const char* archetype) {
    std::vector<ComponentContainer*> out;
    for (ComponentContainer* c = ComponentContainerMgr::GetFirstContainer(); c; c = c->GetNext())
      if (c->GetName() == 0 && c->GetArchetype() && c->GetArchetype()->name == containertest::Name(archetype))
        out.push_back(c);
    return out;
  }
  // Frames of the held trigger; the rays cast.
  static size_t Hold(Weapon& w, int frames, float dt = kStep) {
    const size_t before = ThePersons().rays.size();
    for (int i = 0; i < frames; ++i) w.Update(dt);
    return ThePersons().rays.size() - before;
  }
};

TEST_F(WeaponTest, TheRecordItsDefaultsTheDiscPistolAndTheCompiledForm) {
  const DescMgr::DescType* type = DescMgr::GetType((int)kWeaponDescType);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->id, (int)Str_Crc32("weapon"));
  EXPECT_EQ(type->entryCount, kWeaponDescEntries);
  EXPECT_EQ(type->size, 244u);

  const WeaponDesc* bare = Desc("bare", "");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ((s32)bare->clipSize, -1);
  EXPECT_EQ((s32)bare->multiple, 1);
  EXPECT_EQ((s32)bare->automatic, 1);
  EXPECT_EQ((s32)bare->infinite, 1);
  EXPECT_EQ((s32)bare->highCaliber, 1);
  EXPECT_EQ((s32)bare->animType, 0);
  for (const float f : {(float)bare->maxRate, (float)bare->repeatRate, (float)bare->maxRateAkimbo,
                        (float)bare->repeatRateAkimbo, (float)bare->spreadMax})
    EXPECT_FLOAT_EQ(f, 0.1f);
  EXPECT_FLOAT_EQ(bare->spreadMin, 0.01f);
  EXPECT_FLOAT_EQ(bare->spreadIncrease, 0.05f);
  EXPECT_FLOAT_EQ(bare->range, 100.0f);
  EXPECT_FLOAT_EQ(bare->energy, 1.0f);
  EXPECT_FLOAT_EQ(bare->damage, 0.1f);
  EXPECT_FLOAT_EQ(bare->volume, 100.0f);
  EXPECT_FLOAT_EQ(bare->rumbleTime, 0.5f);
  EXPECT_FLOAT_EQ(bare->recoilAngle, 0.436332f);
  EXPECT_FLOAT_EQ(bare->laserMinSize, 0.07f);
  EXPECT_FLOAT_EQ(bare->laserMaxSize, 0.15f);
  EXPECT_FLOAT_EQ(bare->laserScaleDist, 75.0f);
  const float white[4] = {1, 1, 1, 0}, vel[3] = {1, 3, 0};
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(bare->tracerColour[k], white[k]) << k;
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(bare->ejectVel[k], vel[k]) << k;
  EXPECT_EQ((u32)bare->meshes[0], 0u);  // LOD names have no default

  const std::string disc = DiscFile("/data/scripts/player.ddf");
  ASSERT_FALSE(disc.empty());
  DescMgr::AddXML(disc.data(), (int)disc.size(), 2);
  const auto* pistol = static_cast<const WeaponDesc*>(DescMgr::FindName("pistol", (int)kWeaponDescType));
  ASSERT_NE(pistol, nullptr);
  EXPECT_EQ((s32)pistol->animType, 2);  // "OneHanded", whatever its case
  EXPECT_NEAR(pistol->recoilAngle, 20.0f * kDeg, 1e-6f);
  EXPECT_EQ((u32)pistol->meshes[0], Str_Crc32("pistol"));
  EXPECT_EQ((u32)pistol->meshes[3], Str_Crc32("pistol_lod3"));
  EXPECT_EQ((u32)pistol->recoilAnim, Str_Crc32("pistol_recoil"));
  EXPECT_EQ((s32)pistol->clipSize, 12);
  EXPECT_EQ((s32)pistol->automatic, 0);
  EXPECT_EQ((s32)pistol->highCaliber, 0);
  EXPECT_EQ((s32)pistol->cartridgesOn, 1);
  EXPECT_EQ((s32)pistol->laserOn, 1);
  EXPECT_EQ((u32)pistol->soundName, Str_Crc32("gunshot"));
  EXPECT_FLOAT_EQ(pistol->tracerColour[1], 200.0f / 255.0f);
  EXPECT_FLOAT_EQ(pistol->muzzleOffset[2], 0.4f);

  // Compiled and loaded back: the same bytes.
  const std::vector<u8> text(reinterpret_cast<const u8*>(pistol), reinterpret_cast<const u8*>(pistol) + 244);
  std::vector<u8> file;
  ASSERT_GE(DdfWriter_Write(file, 2), 1);
  DescMgr::Destroy();
  DescMgr::Create(kDescMgrHeapSize);
  WeaponDesc_Register();
  ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()), 1);
  const u8* loaded = static_cast<const u8*>(DescMgr::FindName("pistol", (int)kWeaponDescType));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(std::vector<u8>(loaded, loaded + 244), text);
}

TEST_F(WeaponFire, TheFiringClockAndTheClip) {
  struct Case {
    const char* name;
    const char* settings;
    float dt;
    int frames;
    size_t rays;  // pellets fired while held
    s32 shotsLeft;
    int start;  // what StartFiring answers afterwards
  };
  const Case kCases[] = {
      // The default clip never runs out: ten shots in 0.9 s at the default rates.
      {"unlimited", "<settings/>", kTick, 60, 10, -1, 1},
      // A long frame fires while both clocks stay positive: 0.25, 0.15, 0.05.
      {"long frame", "<settings/>", 0.25f, 1, 3, -1, 1},
      {"clip of two", "<settings clipsize=\"2\"/>", kTick, 60, 2, 0, 0},
      // Held down, a single-shot weapon fires once.
      {"single shot", "<settings auto=\"false\" clipsize=\"5\"/>", kTick, 60, 1, 4, 1},
      // Two pellets a shot from one clip round.
      {"two pellets", "<settings multiple=\"2\" clipsize=\"5\"/>", kTick, 1, 2, 4, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Weapon> w(new Weapon(Desc(c.name, c.settings), 0));
    Aim(*w);
    EXPECT_EQ(w->StartFiring(), 1);
    EXPECT_EQ(Hold(*w, c.frames, c.dt), c.rays);
    EXPECT_EQ(w->mShotsLeft, c.shotsLeft);
    w->StopFiring();
    EXPECT_EQ(w->StartFiring(), c.start);
    w->StopFiring();
  }

  // Intervals of 0 would hold a pressed trigger in the loop for ever: one shot a frame,
  // and the console says why.
  mConsole->Clear();
  std::unique_ptr<Weapon> stuck(new Weapon(Desc("stuck", R"(<settings maxrate="0" repeatrate="0"/>)"), 0));
  EXPECT_TRUE(mConsole->Contains("\"maxrate\" and \"repeatrate\" are both 0 or less"));
  Aim(*stuck);
  stuck->StartFiring();
  EXPECT_EQ(Hold(*stuck, 3, 0.25f), 3u);
  // Intervals far below the frame's, or one running backwards, fire a bounded number of
  // shots a frame instead of staying in the loop.
  for (const char* settings : {R"(<settings maxrate="1e-30" repeatrate="1e-30" clipsize="-1"/>)",
                               R"(<settings maxrate="-1" repeatrate="1e-30" clipsize="-1"/>)"}) {
    std::unique_ptr<Weapon> fast(new Weapon(Desc("fast", settings), 0));
    Aim(*fast);
    fast->StartFiring();
    const u32 rays = Hold(*fast, 2, 0.25f);
    EXPECT_GT(rays, 0u) << settings;
    EXPECT_LE(rays, 2u * 64u) << settings;
  }

  // A new press of a single-shot weapon fires as soon as the shot clock is positive
  // again: 0.1 s after the first shot, whenever it came.
  std::unique_ptr<Weapon> w(new Weapon(Desc("repress", "<settings auto=\"false\"/>"), 0));
  Aim(*w);
  w->StartFiring();
  EXPECT_EQ(Hold(*w, 1, kTick), 1u);
  w->StopFiring();
  w->StartFiring();
  int frames = 1;
  while (frames < 60 && Hold(*w, 1, kTick) == 0) ++frames;
  EXPECT_EQ(frames, 6);  // 6 x 0.015 s pass the 0.1 s

  // A positive shot clock is clamped to 0 by the press: the first shot a frame later.
  Hold(*w, 60, kTick);
  w->StopFiring();
  EXPECT_GT(w->mShotClock, 0.5f);
  w->StartFiring();
  EXPECT_EQ(w->mShotClock, 0.0f);
  EXPECT_EQ(Hold(*w, 1, kTick), 1u);
}

TEST_F(WeaponFire, AShotOfNoPelletsCostsClockSpreadAndClipOnly) {
  ComponentContainer* flash = nullptr;
  std::unique_ptr<Weapon> w(
      new Weapon(Desc("none", "<settings multiple=\"0\" clipsize=\"3\"/><muzzleflash particles=\"quiet\"/>"), 0));
  flash = w->mpMuzzleFlash;
  ASSERT_NE(flash, nullptr);
  Aim(*w);
  containertest::Log().clear();
  w->StartFiring();
  EXPECT_EQ(Hold(*w, 1), 0u);
  EXPECT_EQ(Sent("start"), 0);
  EXPECT_EQ(w->mShotsLeft, 2);
  EXPECT_LT(w->mShotClock, 0.0f);
  EXPECT_FLOAT_EQ(w->mSpread, 0.01f + 0.05f - 0.05f * kStep);  // raised, then recovering
  EXPECT_EQ(w->mShot, 0);
  EXPECT_EQ(w->mFlash, 0.0f);
  EXPECT_EQ(w->mLight.outerRadius, 0.0f);

  // A pellet lights the flash: intensity 1, the light's radii 5 and 5.5, the start
  // message to the flash object, which sits at the muzzle.
  std::unique_ptr<Weapon> lit(new Weapon(Desc("lit", "<muzzleflash particles=\"quiet\" offset=\"0 0 2\"/>"), 0));
  Aim(*lit);
  containertest::Log().clear();
  lit->StartFiring();
  lit->Update(kStep);
  EXPECT_EQ(lit->mShot, 1);
  EXPECT_EQ(lit->mFlash, 1.0f);
  EXPECT_FLOAT_EQ(lit->mLight.innerRadius, 5.0f);
  EXPECT_FLOAT_EQ(lit->mLight.outerRadius, 5.5f);
  EXPECT_FLOAT_EQ(lit->mLight.position[2], 2.0f);
  EXPECT_FLOAT_EQ(lit->mpMuzzleFlash->GetLocalMtx()->m[14], 2.0f);
  EXPECT_NE(lit->mpMuzzleFlash->GetFlags() & ComponentContainer::kMovable, 0u);
  EXPECT_EQ(Sent("start"), 1);
  // Fading: 25 a second.
  lit->StopFiring();
  lit->Update(0.02f);
  EXPECT_FLOAT_EQ(lit->mFlash, 0.5f);
}

// The muzzle flash's mesh animation is placed at the muzzle whenever the weapon moves it,
// not only when its object moves at the next component update.
TEST_F(WeaponFire, TheMuzzleFlashsMeshAnimationFollowsTheMuzzle) {
  Parse(R"(<archetypes><archetype name="flashanim" persistent="false">
    <component name="anim" type="meshanim"/></archetype></archetypes>)");
  ASSERT_NE(Weapon::spMeshAnimPlaced, nullptr);
  std::unique_ptr<Weapon> w(new Weapon(Desc("anim", "<muzzleflash particles=\"flashanim\" offset=\"0 0 2\"/>"), 0));
  ASSERT_NE(w->mpMuzzleFlash, nullptr);
  auto* anim = static_cast<MeshAnimComponent*>(w->mpMuzzleFlash->GetComponentByType(MeshAnimComponent::kType));
  ASSERT_NE(anim, nullptr);
  Aim(*w);
  w->Update(kStep);
  EXPECT_FLOAT_EQ(anim->mWorldMtx.m[14], 2.0f);  // no roll range: the muzzle's own matrix
  EXPECT_FLOAT_EQ(anim->mWorldMtx.m[0], 1.0f);
  Mtx_t held;
  Corvanth::Math::Identity(&held);
  held.m[12] = 5.0f;
  w->SetVisualMtx(&held);
  w->Update(kStep);
  EXPECT_FLOAT_EQ(anim->mWorldMtx.m[12], 5.0f);
  EXPECT_FLOAT_EQ(anim->mWorldMtx.m[14], 2.0f);
}

TEST_F(WeaponFire, TheWalkThroughSurfacesByEnergy) {
  constexpr u32 kTexA = 0xA1, kTexB = 0xB1;
  struct Case {
    const char* name;
    float energy;
    bool penetrable;  // the first wall lets the bullet through
    float second;     // x of the second wall's centre
    u32 decalsA, decalsB, exitHoles;
    size_t events;
  };
  const Case kCases[] = {
      // Energy 1 against absorption 1: only the first wall is hit.
      {"stopped", 1.0f, false, 12.0f, 1, 0, 0, 1},
      // Through the first wall: an exit hole in the second, 2 units behind the entry.
      {"exit hole", 1.0f, true, 12.0f, 1, 0, 1, 1},
      // 6 units behind the entry: too far for an exit hole.
      {"too far", 1.0f, true, 16.0f, 1, 0, 0, 1},
      // Energy enough for both walls.
      {"both", 3.0f, false, 12.0f, 1, 1, 0, 2},
  };
  SurfaceBlock a(1, {}), b(2, {});
  a.Float(SP::kAtBulletAbsorption, 1.0f).Word(SP::kAtDecalTexture, kTexA).Float(SP::kAtDecalSize, 0.3f);
  b.Float(SP::kAtBulletAbsorption, 1.0f).Word(SP::kAtDecalTexture, kTexB).Float(SP::kAtDecalSize, 0.3f);
  b.Word(SP::kAtMarkable, 1);
  const SP surfaceA(a.mBlock), surfaceB(b.mBlock);
  EventMgr::RegisterBulletEvent((int)containertest::Name("walla"), OnBullet, &a);
  EventMgr::RegisterBulletEvent((int)containertest::Name("wallb"), OnBullet, &b);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DecalMgr::Flush();
    TheBullets() = Bullets{};
    a.Word(SP::kAtPenetrable, c.penetrable ? 1 : 0);
    hkRigidBody* first = Box({10, 0, 0}, 1, hkMotion::MOTION_FIXED, &surfaceA, "walla");
    hkRigidBody* second = Box({c.second, 0, 0}, 1, hkMotion::MOTION_FIXED, &surfaceB, "wallb");
    char settings[128];
    std::snprintf(settings, sizeof settings, "<settings energy=\"%g\" damage=\"0.5\"/>%s", c.energy, kNoSpread);
    std::unique_ptr<Weapon> w(new Weapon(Desc(c.name, settings), 0));
    Aim(*w);
    w->Fire(1, 1);
    EXPECT_EQ(Decals(kTexA), c.decalsA);
    EXPECT_EQ(Decals(kTexB), c.decalsB);
    EXPECT_EQ(Decals(Weapon::kHoleTexture), c.exitHoles);
    ASSERT_EQ(TheBullets().events.size(), c.events);
    // The first wall's event: the record of the shot, the force from the energy left.
    const EventMgr::BulletEventData& e = TheBullets().events[0];
    EXPECT_EQ(TheBullets().users[0], &a);
    EXPECT_EQ(e.mpObject, first);
    EXPECT_EQ(e.mpWeapon, w.get());
    EXPECT_FLOAT_EQ(e.mDamage, 0.5f);
    EXPECT_FLOAT_EQ(e.mForce, 20.0f * c.energy);
    EXPECT_NEAR(e.mPosition.x, 9.5f, 1e-3f);
    EXPECT_NEAR(e.mNormal.x, -1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(e.mDirection.x, 1.0f);
    EXPECT_FLOAT_EQ(e.mOrigin.x, 0.0f);
    if (c.events > 1) {
      EXPECT_EQ(TheBullets().events[1].mpObject, second);
      EXPECT_FLOAT_EQ(TheBullets().events[1].mForce, 20.0f * (c.energy - 1.0f));
    }
    HavokPhysics::GetWorld()->removeEntity(first);
    HavokPhysics::GetWorld()->removeEntity(second);
  }
}

TEST_F(WeaponFire, ImpulsesByMotionAndImpactObjects) {
  SurfaceBlock block(1, {});
  block.Float(SP::kAtBulletAbsorption, 0.5f).Word(SP::kAtImpactArchetype, containertest::Name("quiet"));
  const SP surface(block.mBlock);
  struct Case {
    hkMotion::MotionType motion;
    bool pushed;
  };
  const WeaponDesc* push = Desc("push", std::string("<settings energy=\"2\"/>") + kNoSpread);
  for (const Case& c : {Case{hkMotion::MOTION_DYNAMIC, true}, Case{hkMotion::MOTION_BOX_INERTIA, true},
                        Case{hkMotion::MOTION_KEYFRAMED, false}}) {
    SCOPED_TRACE((int)c.motion);
    hkRigidBody* body = Box({5, 0, 0}, 5, c.motion, &surface);
    std::unique_ptr<Weapon> w(new Weapon(push, 0));
    Aim(*w, {100, 0, 5});
    containertest::Log().clear();
    w->Fire(1, 1);
    const hkVector4 v = body->getLinearVelocity();
    if (c.pushed) {
      EXPECT_GT(v.x, 0.0f);
      EXPECT_TRUE(body->isActive());
    } else {
      EXPECT_EQ(v.x, 0.0f);
    }
    EXPECT_NEAR(v.y, 0.0f, 1e-4f);
    // One impact object at the hit, its rows s x N, N x (s x N), N; its lock given back.
    const std::vector<ComponentContainer*> made = Unnamed("quiet");
    ASSERT_EQ(made.size(), 1u);
    const Mtx_t& m = *made[0]->GetLocalMtx();
    const float rows[4][4] = {{0, -1, 0, 0}, {0, 0, 1, 0}, {-1, 0, 0, 0}, {4.5f, 0, 0.225f, 1}};
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(m.m[k], rows[k / 4][k % 4], 1e-4f) << k;
    EXPECT_EQ(made[0]->GetLockCount(), 0);
    ComponentContainerMgr::PreDeleteContainer(made[0]);
    delete made[0];
    HavokPhysics::GetWorld()->removeEntity(body);
  }
  // A shot along the normal: s x N is nothing, so X comes from N alone.
  SurfaceBlock square(1, {});
  square.Word(SP::kAtImpactArchetype, containertest::Name("quiet"));
  const SP floor(square.mBlock);
  hkRigidBody* body = Box({0, -5, 0}, 1, hkMotion::MOTION_FIXED, &floor);
  std::unique_ptr<Weapon> w(new Weapon(Desc("down", kNoSpread), 0));
  Aim(*w, {0, -100, 0});
  w->Fire(1, 1);
  const std::vector<ComponentContainer*> made = Unnamed("quiet");
  ASSERT_EQ(made.size(), 1u);
  const Mtx_t& m = *made[0]->GetLocalMtx();
  // N = (0, 1, 0): (N.z, 0, -N.x) is nothing too, so X = (0, N.z, -N.y) = (0, 0, -1).
  const float rows[4][4] = {{0, 0, -1, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -4.5f, 0, 1}};
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(m.m[k], rows[k / 4][k % 4], 1e-4f) << k;
  HavokPhysics::GetWorld()->removeEntity(body);
}

TEST_F(WeaponFire, APersonHitMarksAndSlowsTheBulletButRaisesNoEvent) {
  // The person's surface: absorbs 1, a decal, an impact object and a bullet sound.
  constexpr u32 kPersonDecal = 0xC1, kThud = 0x7777;
  SurfaceBlock block(5, {{SP::kBulletImpact, kThud, 0.0f}});
  block.Float(SP::kAtBulletAbsorption, 1.0f).Word(SP::kAtDecalTexture, kPersonDecal).Float(SP::kAtDecalSize, 0.2f);
  block.Word(SP::kAtImpactArchetype, containertest::Name("quiet"));
  SP skin(block.mBlock);
  static std::vector<std::pair<u32, float>> played;
  played.clear();
  SP::SetPlayFn([](u32 sound, const V_t& at) { played.push_back({sound, at.x}); });
  ThePersons().surface = &skin;
  ThePersons().hits.push_back({nullptr, reinterpret_cast<PersonSim*>(&block), 0.05f, {-1, 0, 0}});
  // A wall behind the person gets what energy is left.
  hkRigidBody* wall = Box({10, 0, 0}, 1, hkMotion::MOTION_FIXED, nullptr, "wall");
  EventMgr::RegisterBulletEvent((int)containertest::Name("wall"), OnBullet, nullptr);
  std::unique_ptr<Weapon> w(new Weapon(Desc("person", std::string(R"(<settings energy="2"/>)") + kNoSpread), 0));
  Aim(*w);
  w->Fire(1, 1);
  EXPECT_EQ(Decals(kPersonDecal), 1u);
  EXPECT_EQ(Unnamed("quiet").size(), 1u);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].first, kThud);
  EXPECT_FLOAT_EQ(played[0].second, 5.0f);  // at the hit, 5 units out
  ASSERT_EQ(TheBullets().events.size(), 1u);
  EXPECT_EQ(TheBullets().events[0].mpObject, wall);
  EXPECT_FLOAT_EQ(TheBullets().events[0].mForce, 20.0f);
  // Pellets after the first make no impact sound.
  w->Fire(1, 0);
  EXPECT_EQ(played.size(), 1u);
  SP::SetPlayFn(nullptr);
}

TEST_F(WeaponFire, TracersRunOutAndBackAtMostFiveAtATime) {
  SetAxisCamera({0, 0, 20});
  std::unique_ptr<Weapon> w(
      new Weapon(Desc("tracers", std::string(R"(<tracers color="255 128 0 255"/>)") + kNoSpread), 0));
  Aim(*w);
  for (int i = 0; i < 40; ++i) w->Fire(1, 1);
  ASSERT_EQ(w->mNumTracers, Weapon::kMaxTracers);
  Primitives();
  w->RenderExtras();
  EXPECT_EQ(Primitives().size(), 5u);  // a sixth is neither kept nor drawn

  // Half way through its life a tracer spans the whole shot; at three quarters its tail
  // has run half way out. Each is a strip 0.06 wide across the view.
  for (int i = 0; i < w->mNumTracers; ++i) w->mpTracers[i].brightness = 1.0f;
  w->mpTracers[0].age = 0.5f * Weapon::kTracerLife;
  w->mpTracers[1].age = 0.75f * Weapon::kTracerLife;
  w->RenderExtras();
  const std::vector<presentationtest::Prim> strips = Primitives();
  ASSERT_EQ(strips.size(), 5u);
  struct Expect {
    float tail, head;
  };
  const Expect kExpect[2] = {{0.0f, 100.0f}, {50.0f, 100.0f}};
  for (int t = 0; t < 2; ++t) {
    const presentationtest::Prim& p = strips[t];
    ASSERT_EQ(p.v.size(), 4u);
    const float xs[4] = {kExpect[t].tail, kExpect[t].head, kExpect[t].tail, kExpect[t].head};
    const float ys[4] = {-0.03f, -0.03f, 0.03f, 0.03f};
    const float st[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(p.v[k].x, xs[k], 1e-3f) << t << " " << k;
      EXPECT_NEAR(std::fabs(p.v[k].y), 0.03f, 1e-4f) << t << " " << k;
      EXPECT_NEAR(p.v[k].y - p.v[0].y, ys[k] - ys[0], 1e-4f) << t << " " << k;
      EXPECT_EQ(p.v[k].s, st[k][0]);
      EXPECT_EQ(p.v[k].t, st[k][1]);
      EXPECT_EQ(p.v[k].rgba >> 24, 0xFFu);
      EXPECT_NEAR((double)((p.v[k].rgba >> 16) & 0xFF), 128.0, 1.0);
      EXPECT_EQ((p.v[k].rgba >> 8) & 0xFF, 0u);
    }
  }
  // Each update ages them; spent ones go.
  w->Update(0.05f);
  EXPECT_EQ(w->mNumTracers, 4);  // the one at three quarters went
  w->Update(Weapon::kTracerLife);
  EXPECT_EQ(w->mNumTracers, 0);
  w->RenderExtras();
  EXPECT_TRUE(Primitives().empty());
}

TEST_F(WeaponFire, TheLaserBeamAndItsDot) {
  std::unique_ptr<Weapon> w(new Weapon(Desc("laser", R"(<laser ison="true" mesh="mesh | data | cartridge" )"
                                                     R"(minsize="0.1" maxsize="0.3" scaledist="50"/>)"
                                                     R"(<settings range="40"/>)"),
                                       0));
  ASSERT_NE(w->mpLaserMesh, nullptr);
  Aim(*w);
  // Never hit: a beam of length 0 and no dot.
  w->Update(kStep);
  EXPECT_EQ(w->mLaserHit, 0);
  GXRecord_Clear();
  w->RenderExtras();
  // The beam mesh is drawn, scaled to the distance, 0 here.
  // The length of the beam's own axis (the z column of the position matrix it is drawn
  // with), or -1 when no beam was drawn.
  auto beamLength = [] {
    float length = -1.0f, m[12];
    for (const GXCallRecord& c : GXRecord_Calls()) {
      const std::string name = c.name;
      if (name == "GXBegin") break;
      if (name == "GXLoadPosMtxImm" &&
          std::sscanf(c.args.c_str(), "[%g %g %g %g %g %g %g %g %g %g %g %g]", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5],
                      &m[6], &m[7], &m[8], &m[9], &m[10], &m[11]) == 12)
        length = std::sqrt(m[2] * m[2] + m[6] * m[6] + m[10] * m[10]);
    }
    return length;
  };
  EXPECT_NEAR(beamLength(), 0.0f, 1e-5f);
  EXPECT_EQ(w->mLaserDist, 0.0f);
  size_t drawn = 0;
  for (const presentationtest::Prim& p : Primitives()) drawn += p.v.size() == 4 ? 1 : 0;
  EXPECT_EQ(drawn, 0u);  // the box mesh draws no strip of four; the dot would

  // A wall 9.5 away: the beam reaches it and the dot sits 0.02 in front of it.
  hkRigidBody* wall = Box({10, 0, 0}, 1);
  w->Update(kStep);
  EXPECT_EQ(w->mLaserHit, 1);
  EXPECT_NEAR(w->mLaserDist, 9.5f, 1e-3f);
  EXPECT_NEAR(w->mLaserNormal.x, -1.0f, 1e-4f);
  GXRecord_Clear();
  w->RenderExtras();
  EXPECT_NEAR(beamLength(), 9.5f, 1e-3f);
  std::vector<presentationtest::Prim> dots;
  for (const presentationtest::Prim& p : Primitives())
    if (p.v.size() == 4) dots.push_back(p);
  ASSERT_EQ(dots.size(), 1u);
  const float size = 0.1f + 9.5f * 0.2f / 50.0f;
  for (const presentationtest::Vtx& v : dots[0].v) {
    EXPECT_NEAR(v.x, 9.48f, 1e-3f);
    EXPECT_NEAR(std::fabs(v.y), size, 1e-3f);
    EXPECT_NEAR(std::fabs(v.z), size, 1e-3f);
  }
  // Sizes that make no range (no scale distance, the least above the largest) give the dot
  // the least size, not a size of nothing or of no number.
  std::unique_ptr<Weapon> odd(
      new Weapon(Desc("odd", R"(<laser ison="true" minsize="0.3" maxsize="0.1" scaledist="0"/>)"), 0));
  Aim(*odd);
  odd->Update(kStep);
  GXRecord_Clear();
  odd->RenderExtras();
  const std::vector<presentationtest::Prim> oddDots = Primitives();
  ASSERT_EQ(oddDots.size(), 1u);
  for (const presentationtest::Vtx& v : oddDots[0].v) EXPECT_NEAR(std::fabs(v.y), 0.3f, 1e-4f);

  // Missing now: the last distance stays, without a dot.
  HavokPhysics::GetWorld()->removeEntity(wall);
  w->Update(kStep);
  EXPECT_EQ(w->mLaserHit, 0);
  EXPECT_NEAR(w->mLaserDist, 9.5f, 1e-3f);
}

TEST_F(WeaponFire, SeededRunsRepeatTheirRays) {
  int runs = 0;
  auto run = [&runs](u32 seed) {
    QornRand_Seed(seed);
    ThePersons().rays.clear();
    const std::string name = "spread" + std::to_string(++runs);
    std::unique_ptr<Weapon> w(
        new Weapon(Desc(name.c_str(), R"(<settings multiple="3"/><spread min="0.05" max="0.3"/>)"), 0));
    Aim(*w, {50, 10, -20});
    w->StartFiring();
    Hold(*w, 30);
    std::vector<float> out;
    for (const auto& [from, to] : ThePersons().rays) out.insert(out.end(), {to.x, to.y, to.z});
    return out;
  };
  const std::vector<float> first = run(77), again = run(77), other = run(78);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.size() % 9, 0u);  // three pellets a shot, three values a ray
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  // The rays stay within the largest spread of the aim.
  V_t aim = {50, 10, -20};
  V_Norm(&aim);
  for (size_t i = 0; i < first.size(); i += 3) {
    V_t d = {first[i], first[i + 1], first[i + 2]};
    V_Norm(&d);
    EXPECT_GT(Corvanth::Math::Dot(d, aim), std::cos(0.3f)) << i;
  }
}

}  // namespace
