/*
 * Walks a camera round a closed path over a streamed grid and runs the grid's objects as it goes.
 * Create makes the managers and only queues the files; Update waits in kLoading until the data
 * base and the streams are ready, then makes the city from the loaded grid definition and starts
 * walking, or ends in kFailed without one. A walking frame moves the position first, because the
 * city is updated with it, and then runs the components and the halos. Destroy drains the city
 * before it takes down the managers, and leaves standing the light, tree and halo managers that it
 * found already made.
 */
#include "game/testgridroot.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "core/qorncrc32.h"
#include "game/unittestgame.h"
#include "objects/archetypes.h"
#include "objects/component.h"
#include "objects/componentcontainer.h"
#include "physics/havokphysics.h"
#include "platform/os/os.h"
#include "render/halomgr.h"
#include "render/lightmgr.h"
#include "render/treemgr.h"
#include "resources/citygrid.h"
#include "resources/citymgr.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "resources/streammgr.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"

TestGridRoot gTestGridRoot;

const V_t TestGridRoot::kWaypoints[kNumWaypoints] = {
    {5, 4, 5}, {55, 4, 5}, {55, 4, 55}, {35, 4, 25}, {5, 4, 5},
};

namespace {

constexpr const char* kStartCell = "cell_0_0";
constexpr const char* kCountGlobal = "testgrid_count";
constexpr const char* kEventsGlobal = "testgrid_events";
constexpr int kDrainFrames = 5000;
constexpr u32 kLightHeapKb = 50;  // as the world's

void SetNumberGlobal(const char* name, float value) {
  if (!VM::IsCreated()) return;
  VM::VarType v;
  VM::SetNumber(&v, value);
  VM::SetVar(Str_Crc32(name), &v);
}

float Length(const V_t& a, const V_t& b) {
  const float x = b.x - a.x, y = b.y - a.y, z = b.z - a.z;
  return std::sqrt(x * x + y * y + z * z);
}

}  // namespace

TestGridRoot::TestGridRoot() : UnittestRoot("Test grid walk") {}

// The legs are 50 + 50 + 36.06 + 36.06, about 172.1 units, so a round at 5 units a second takes
// some 34 s.
float TestGridRoot::PathLength() {
  float total = 0.0f;
  for (int i = 0; i + 1 < kNumWaypoints; ++i) total += Length(kWaypoints[i], kWaypoints[i + 1]);
  return total;
}

V_t TestGridRoot::PathPoint(float distance) {
  for (int i = 0; i + 1 < kNumWaypoints; ++i) {
    const V_t& a = kWaypoints[i];
    const V_t& b = kWaypoints[i + 1];
    const float len = Length(a, b);
    // The last leg takes whatever is left, so a distance past the end gives the final point, and a
    // negative one gives the first. For 120, two legs of 50 are used up and t = 20 / 36.06 = 0.55,
    // which gives about (43.9, 4, 38.4).
    if (distance <= len || i + 2 == kNumWaypoints) {
      const float t = len > 0.0f ? std::fmin(std::fmax(distance / len, 0.0f), 1.0f) : 0.0f;
      return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
    }
    distance -= len;
  }
  return kWaypoints[0];
}

UnittestRoot* TestGridRoot::Create() {
  mState = kLoading;
  mWalked = 0.0f;
  mPos = kWaypoints[0];
  mDir = {1, 0, 0};
  Cam_Init(&mCam, mPos.x, mPos.y, mPos.z);
  mCam.distance = 30.0f;
  mCam.fromVertical = 0.9f;

  ArchetypeMgr::Create();
  ComponentFactoryMgr::Create();
  HavokPhysics::Init();
  HavokPhysics::Create();
  ComponentContainerMgr::Create();

  // The lamps' lights live while the walk does (unless the world has them already).
  mOwnsLights = gpActiveLights == nullptr;
  if (mOwnsLights) LightMgr::Create(kLightHeapKb);
  // The missions' default ambient light, so that the lamps' meshes show beyond their own lights.
  f32* ambient = LightMgr::GetAmbientColorPtr();
  // The colour is read once a light manager exists, and Destroy puts it back before that manager
  // can go.
  for (int i = 0; i < 3; ++i) mSavedAmbient[i] = ambient[i];
  ambient[0] = 95.0f / 255.0f, ambient[1] = 100.0f / 255.0f, ambient[2] = 110.0f / 255.0f;
  // The trees of tree objects, likewise.
  mOwnsTrees = TreeMgr::mpMgr == nullptr;
  if (mOwnsTrees) TreeMgr::Create();

  DB_QFile(kLevelGroup, kArchetypes, nullptr, nullptr);
  DB_QFile(kLevelGroup, kScripts, nullptr, nullptr);
  DB_QFile(kLevelGroup, kBirds, nullptr, nullptr);
  // The halo descriptors, unless the game's static data brought them.
  if (!DescMgr::FindName(kLampHalo, (int)Str_Crc32("halodesc"))) DB_QFile(kLevelGroup, kHalos, nullptr, nullptr);
  // The level's data set and its stream files, as the game flow registers them.
  gtheUTGame.SetCityData(kPath, kFile);
  StreamMgr::SortStreamFiles();
  return this;
}

void TestGridRoot::Destroy() {
  if (mpCity) {
    // The city is not dead at once: it needs further updates of the streams, itself and the
    // objects, run here with a dt of 0. The loop gives up after 5000 rounds, at least 5 s, rather
    // than hang.
    mpCity->Destroy();
    for (int i = 0; i < kDrainFrames && !mpCity->isDead(); ++i) {
      StreamMgr::Update(0.0f);
      mpCity->Update(0.0f, &mPos, &mDir);
      ComponentContainerMgr::Update(0.0f);
      if (!mpCity->isDead()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!mpCity->isDead()) OSReport("TestGridRoot: the grid did not drain\n");
    delete mpCity;
    mpCity = nullptr;
    StreamMgr::ReleaseCityMemory();
  }
  mpGrid = nullptr;
  ComponentContainerMgr::Destroy();
  // After the objects, which take their halos and lights out of the managers.
  if (mOwnsHalos) HaloMgr::Destroy();
  for (int i = 0; i < 3; ++i) LightMgr::GetAmbientColorPtr()[i] = mSavedAmbient[i];
  if (mOwnsLights) LightMgr::Destroy();
  if (mOwnsTrees) TreeMgr::Destroy();
  mOwnsHalos = mOwnsLights = mOwnsTrees = false;
  // From here the physics, factories and archetypes go in the reverse order of Create.
  HavokPhysics::Destroy();
  HavokPhysics::Quit();
  ComponentFactoryMgr::Destroy();
  ArchetypeMgr::Destroy();
  DScriptMgr::UnloadScript(kScripts, 0);
  DB_Flush(kLevelGroup);
  mState = kStopped;
}

void TestGridRoot::Update(float dt) {
  if (mState == kLoading) {
    if (DB_Pending() || !StreamMgr::isReady()) return;
    mpGrid = static_cast<GridDefinition*>(DB_GetCityGrid(Str_Crc32(kFile)));
    if (!mpGrid) {
      OSReport("TestGridRoot: %s/%s has no grid definition\n", kPath, kFile);
      mState = kFailed;
      return;
    }
    // The halo manager takes the descriptors loaded by now, before any lamp asks for its group.
    mOwnsHalos = HaloMgr::mpMgr == nullptr;
    if (mOwnsHalos) HaloMgr::Create();
    if (!DescMgr::FindName(kLampHalo, (int)Str_Crc32("halodesc")))
      OSReport("TestGridRoot: no \"halodesc\" record %s; the lamp has no halo\n", kLampHalo);
    SetNumberGlobal(kEventsGlobal, 0.0f);
    mpCity = new CityMgrPub(mpGrid);
    mpCity->SetStartCellID(Str_Crc32(kStartCell));
    mState = kWalking;
  }
  if (mState != kWalking) return;

  const float length = PathLength();
  mWalked += kSpeed * dt;
  // The last waypoint equals the first, so the wrap makes no jump.
  if (mWalked >= length) mWalked -= length;
  const V_t next = PathPoint(mWalked);
  const float moved = Length(mPos, next);
  // A frame without movement, such as one with a dt of 0, keeps the old direction and avoids a
  // division by zero.
  if (moved > 0.0f) mDir = {(next.x - mPos.x) / moved, (next.y - mPos.y) / moved, (next.z - mPos.z) / moved};
  mPos = next;
  mCam.look = mPos;

  mpCity->Update(dt, &mPos, &mDir);
  // The count restarts in every walking frame, ahead of the component updates, while the events
  // number is zeroed only once, when the walk begins.
  SetNumberGlobal(kCountGlobal, 0.0f);
  ComponentFactoryMgr::Update(dt);
  ComponentContainerMgr::Update(dt);
  HaloMgr::Update(dt);
}

void TestGridRoot::Render() {
  // There is no city while the level loads or when its grid definition was not found.
  if (mpCity) mpCity->RenderCell();
  HaloMgr::Render();
}
