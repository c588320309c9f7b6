// Fixture of the weapon tests: the gameplay fixture (objects, a physics world, events,
// decals) with the light set, the GL layer under the call recorder, the descriptor
// registry with the "weapon" type, a seeded generator, the test disc's global data set
// (the cartridge case's hull and mesh, drawn through the renderer) and stand-in person calls that add persons' hits
// to the world's and keep every shot's ray.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/qornrand.h"
#include "physics/havokphysics.h"
#include "platform/gx/gxstandin.h"
#include "platform/physkit/hkshape.h"
#include "player/weapon.h"
#include "render/gl.h"
#include "render/lightmgr.h"
#include "render/varnis.h"
#include "resources/dataset.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "resources/streammgr.h"
#include "resources/streamreaders.h"
#include "tests/components/gameplay/gameplayfixture.h"
#include "tests/components/presentation/presentationfixture.h"
#include "tests/player/weapon/weapondesctext.h"
#include "tests/render/axiscamera.h"

namespace weapontest {

using presentationtest::Primitives;

inline std::string DiscFile(const char* name) {
  std::ifstream in(std::string(Z_TEST_DISC) + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What the stand-in person calls add and keep.
struct Persons {
  std::vector<WeaponRayHit> hits;  // persons on every ray, at their fractions
  SurfacePropertiesComponent* surface = nullptr;
  std::vector<std::pair<V_t, V_t>> rays;  // every shot's ray
};
inline Persons& ThePersons() {
  static Persons p;
  return p;
}

inline const WeaponPersonCalls kPersonCalls = {
    [](const V_t* from, const V_t* to, u32 filter, WeaponRayHit* hits, int maxHits) {
      ThePersons().rays.push_back({*from, *to});
      HavokPhysics::RayCastHitObject world[Weapon::kMaxHits];
      const int n = HavokPhysics::DoRayCastList(from, to, filter, world, Weapon::kMaxHits);
      std::vector<WeaponRayHit> all;
      for (int i = 0; i < n; ++i) all.push_back({world[i].mpBody, nullptr, world[i].mFraction, world[i].mNormal});
      all.insert(all.end(), ThePersons().hits.begin(), ThePersons().hits.end());
      std::stable_sort(all.begin(), all.end(),
                       [](const WeaponRayHit& a, const WeaponRayHit& b) { return a.mFraction < b.mFraction; });
      const int count = std::min((int)all.size(), maxHits);
      std::copy(all.begin(), all.begin() + count, hits);
      return count;
    },
    [](const V_t* from, const V_t* to, u32 filter, float* fraction, V_t* normal) {
      return HavokPhysics::DoRayCast(from, to, filter, fraction, normal, nullptr);
    },
    [](PersonSim*) { return ThePersons().surface; },
};

class WeaponTest : public gameplaytest::GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    LightMgr::Create(64);
    wiiglInit();
    SetAxisCamera({0, 0, 20});
    DescMgr::Create(kDescMgrHeapSize);
    WeaponDesc_Register();
    QornRand_Seed(1234);
    ThePersons() = Persons{};
    Weapon::SetPersonCalls(&kPersonCalls);
    // Meshes of data sets resolve and draw as the game's renderer has them.
    Varnis_InstallDatasetCalls();
    Varnis_InstallStreamCalls();
    const std::string global = DiscFile("/data/global.wii");
    ASSERT_FALSE(global.empty()) << "the test disc's data/global.wii is missing";
    mGlobal = StreamRecords::AddDatasetBlob(vaps::ByteVec(global.begin(), global.end()));
    ASSERT_NE(mGlobal, 0);
    GXRecord_Start(false, true);
  }
  void TearDown() override {
    GXRecord_Stop();
    Weapon::SetPersonCalls(nullptr);
    ThePersons() = Persons{};
    Dataset_SetRenderCalls(nullptr);
    StreamReaders_SetRenderCalls(nullptr);
    StreamMgr_SetRenderCalls(nullptr);
    DescMgr::Destroy();
    LightMgr::Destroy();
    GameplayTest::TearDown();
  }

  static const WeaponDesc* Desc(const char* name, const std::string& groups) { return WeaponDescText(name, groups); }

  // A box of half size 0.5 at the position, in the world (which holds it).
  static hkRigidBody* Box(V_t at, u32 layer, hkMotion::MotionType motion = hkMotion::MOTION_FIXED,
                          const SurfacePropertiesComponent* surface = nullptr, const char* name = nullptr) {
    hkBoxShape* shape = new hkBoxShape(hkVector4{0.5f, 0.5f, 0.5f, 0.0f}, 0.0f);
    hkRigidBody* body = HavokPhysics::CreateRigidBody(shape, &at, nullptr, HavokPhysics::GetCollisionFilter(layer, 0),
                                                      motion, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f, nullptr, nullptr);
    shape->removeReference();
    if (surface) HavokPhysics::SetObjectSurfaceComponent(body, surface);
    if (name) HavokPhysics::SetObjectName(body, (int)containertest::Name(name));
    HavokPhysics::GetWorld()->addEntity(body);
    body->removeReference();
    return body;
  }

  // Held at the origin, aimed down +x.
  static void Aim(Weapon& w, V_t aim = {100, 0, 0}) {
    Mtx_t m;
    Corvanth::Math::Identity(&m);
    w.SetVisualMtx(&m);
    w.SetAimPos(&aim);
  }

  int mGlobal = 0;
};

}  // namespace weapontest
