#include "render/testmeshes.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "core/cdvd.h"
#include "core/job.h"
#include "core/qorncrc32.h"
#include "core/qornmath.h"
#include "platform/dvd/dvd.h"
#include "platform/os/os.h"
#include "render/camera.h"
#include "render/gl.h"
#include "render/halodesc.h"
#include "render/halogroup.h"
#include "render/halomgr.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "render/mffontdesc.h"
#include "render/rendermgr.h"
#include "render/scene.h"
#include "render/testlights.h"
#include "render/testtext.h"
#include "render/testview.h"
#include "render/varnis.h"
#include "resources/dataset.h"
#include "resources/db.h"
#include "resources/db_fix.h"
#include "resources/descmgr.h"
#include "resources/rominstance.h"

const char kTestMeshesDataset[] = "data/scene/courtyard";
const char kTestMeshesDescriptors[] = "data/scene/courtyard.ddf";

namespace {

// The view's set-up, its opaque and its translucent meshes, in the render bins.
constexpr u32 kBinBegin = 5, kBinOpaque = 6, kBinTranslucent = 11;
constexpr int kGroup = 1;

const char* const kNames[TestMeshes::kParts] = {
    "yard_floor_mesh",    "yard_wall_left_mesh", "yard_wall_right_mesh", "yard_wall_far_mesh", "yard_pillar_mesh",
    "yard_crate_mesh",    "yard_statue_mesh",    "yard_lamppost_mesh",   "yard_fence_mesh",    "yard_basin_mesh",
    "yard_glow_mesh",     "yard_shadow_mesh",    "yard_window_mesh"};

// The camera stands near the open end and looks down the courtyard toward the far wall.
const V_t kEye = {2.0f, 7.0f, 18.0f}, kLook = {-1.0f, 3.0f, -30.0f};
constexpr f32 kNear = 0.5f, kFar = 400.0f, kFovY = 50.0f;
constexpr int kScreenW = 640, kScreenH = 480;

// Where the courtyard's movable pieces stand.
const V_t kPillars[4] = {{-9.0f, 0.0f, -2.0f}, {9.0f, 0.0f, -2.0f}, {-9.0f, 0.0f, -42.0f}, {9.0f, 0.0f, -42.0f}};
const V_t kCrate = {6.0f, 0.0f, 4.0f}, kStatue = {-4.0f, 0.0f, -22.0f}, kLamppost = {-17.0f, 0.0f, -20.0f};
constexpr f32 kLampHeight = 6.5f;
// The lamp's external light, halo descriptor and fog.
const char kLampName[] = "yard_lamp";
const f32 kFogColour[3] = {0.58f, 0.64f, 0.74f};
constexpr f32 kFogStart = 20.0f, kFogEnd = 120.0f;

struct Courtyard {
  bool prepared;
  RomHalo halo;
  f32 ground;  // the halo's ground height
  Mtx_t identity;
  Mtx_t pillars[4], crate, statue, lamppost;
};
Courtyard sYard;

Mtx_t At(const V_t& p) {
  Mtx_t m;
  Corvanth::Math::Identity(&m);
  m.m[12] = p.x, m.m[13] = p.y, m.m[14] = p.z;
  return m;
}

void Pass(f32 dt, void*) {
  TestMeshes m;
  if (!RenderMgr_pSingleton || !TestMeshes_Find(&m)) return;
  TestMeshes_Prepare(m);
  TestMeshes_Queue(m, dt);
}

// Begins the courtyard's bins: the fog as the render manager left it (the lights are the test
// view's light state's, loaded after this in the same bin).
void BeginView(void*) {
  if (glIsEnabled(kGLFog)) {
    glDisable(kGLFog);
    glEnable(kGLFog);
  }
}

bool Translucent(Mesh3d* mesh) {
  const Mesh3dData* d = Mesh3d_Data(mesh);
  return d && (d->flags & kMesh3dDataTranslucent);
}

}  // namespace

void TestMeshes_SetCamera(Cam* cam) {
  Cam_Init(cam, kLook.x, kLook.y, kLook.z);
  cam->kind = kCamLookAtFixed;
  cam->eye = kEye;
  cam->look = kLook;
  cam->nearZ = kNear;
  cam->farZ = kFar;
  cam->fovY = kFovY;
  cam->aspect = (f32)kScreenW / (f32)kScreenH;
}

void TestMeshes_Start() {
  // Started afresh: the halo of an earlier start leaves its group first.
  if (sYard.prepared && HaloMgr::mpMgr) HaloMgr::RemoveHalo(&sYard.halo);
  sYard = Courtyard{};
  Varnis_InstallDatasetCalls();
  DB_New(Dataset_Fixup, Dataset_Fixdown);
  DB_QFile(kGroup, kTestMeshesDescriptors, nullptr, nullptr);
  DB_QFile(kGroup, kTestMeshesDataset, nullptr, nullptr);
  if (Scene* scene = TestView_Scene()) {
    TestMeshes_SetCamera(&scene->ownCamera);
    scene->cullDistance = kFar;
  }
  TestView_AddPass(Pass, nullptr);
}

bool TestMeshes_Find(TestMeshes* out) {
  bool all = true;
  for (int i = 0; i < TestMeshes::kParts; ++i) {
    out->part[i] = static_cast<Mesh3d*>(DB_GetMesh3d(Str_Crc32(kNames[i])));
    all = all && out->part[i];
  }
  return all;
}

bool TestMeshes_Project(const V_t& p, int* x, int* y) {
  Cam cam;
  TestMeshes_SetCamera(&cam);
  Mtx_t view, camToWorld, proj;
  Cam_Mtx(&cam, &view, &camToWorld);
  Cam_Perspective(&cam, &proj);
  V_t c;
  Mtx_MulV(&view, &p, &c);
  const f32 in[4] = {c.x, c.y, c.z, 1.0f};
  f32 clip[4];
  for (int r = 0; r < 4; ++r)
    clip[r] = proj.m[4 * r] * in[0] + proj.m[4 * r + 1] * in[1] + proj.m[4 * r + 2] * in[2] + proj.m[4 * r + 3];
  if (clip[3] <= 0.0f) return false;
  *x = (int)((clip[0] / clip[3] + 1.0f) * 0.5f * kScreenW);
  *y = kScreenH - (int)((clip[1] / clip[3] + 1.0f) * 0.5f * kScreenH);
  return true;
}

void TestMeshes_Prepare(const TestMeshes& m) {
  if (sYard.prepared) return;
  sYard.prepared = true;
  TestView_CoverCard();
  // The lamp is lit: the left wall takes the colour set of its light switched on.
  Mesh3d_SetExtLightState(m.part[TestMeshes::kWallLeft], 0, true);
  // Its halo, with the streak on the floor below.
  if (!HaloMgr::mpMgr && DescMgr::FindName(kLampName, (int)Str_Crc32("halodesc"))) HaloMgr::Create();
  sYard.halo = RomHalo{};
  sYard.halo.pos[0] = kLamppost.x, sYard.halo.pos[1] = kLampHeight, sYard.halo.pos[2] = kLamppost.z;
  sYard.halo.alpha = 1.0f;
  sYard.halo.dir[2] = 1.0f;
  sYard.halo.desc = Str_Crc32(kLampName);
  sYard.ground = 0.0f;
  if (!HaloMgr::AddHalo(&sYard.halo, nullptr, &sYard.ground))
    OSReport("TestMeshes: no halo for the lamp (descriptor \"%s\" missing)\n", kLampName);
  // Fog set 0 glides from where it is to the courtyard's distances; the sky is the fog's colour.
  const V_t fog = {kFogColour[0], kFogColour[1], kFogColour[2]};
  RenderMgr_SetFog(0, kFogStart, kFogEnd, &fog);
  RenderMgr_ChooseFogSet(0, 0);
  glClearColor(kFogColour[0], kFogColour[1], kFogColour[2], 1.0f);
  Corvanth::Math::Identity(&sYard.identity);
  for (int i = 0; i < 4; ++i) sYard.pillars[i] = At(kPillars[i]);
  sYard.crate = At(kCrate);
  sYard.statue = At(kStatue);
  sYard.lamppost = At(kLamppost);
}

void TestMeshes_Queue(const TestMeshes& m, f32 dt) {
  if (Mesh3dData* water = Mesh3d_Data(m.part[TestMeshes::kBasin])) Mesh3dData_Update(water, dt);
  RenderObj_AddCB(kBinBegin, 0, BeginView, nullptr, nullptr);
  for (int i = 0; i < TestMeshes::kParts; ++i) {
    Mesh3d* mesh = m.part[i];
    const u32 bin = Translucent(mesh) ? kBinTranslucent : kBinOpaque;
    switch (i) {
      case TestMeshes::kPillar:
        for (Mtx_t& at : sYard.pillars) RenderObj_AddMtx(bin, 0, mesh, &at);
        break;
      case TestMeshes::kCrate:
        RenderObj_AddMtx(bin, 0, mesh, &sYard.crate);
        break;
      case TestMeshes::kStatue:
        RenderObj_AddMtx(bin, 0, mesh, &sYard.statue);
        break;
      case TestMeshes::kLamppost:
        RenderObj_AddMtx(bin, 0, mesh, &sYard.lamppost);
        break;
      default:
        RenderObj_AddMtx(bin, 0, mesh, &sYard.identity);
        break;
    }
  }
  if (HaloMgr::mpMgr) {
    HaloMgr::Update(dt);
    HaloMgr::Render();
  }
}

bool TestMeshes_Boot(const char* discDir) {
  DVDSetRoot(discDir);
  CDVD_Create(0, 0);
  if (!RenderMgr_pSingleton) RenderMgr_New();
  // The vertex heap the text, the decals and the halos draw from, as the game job opens it.
  constexpr u32 kVtxHeapSize = 153600;
  if (!Varnis_pVtxHeapBase) Varnis_Open(kVtxHeapSize);
  DB_New(Dataset_Fixup, Dataset_Fixdown);
  if (!DB_pDB) return false;
  DB_RegisterExtension(".ddf", Dataset_ExtensionCB_ddf, nullptr);
  if (!DescMgr::mpMgr) DescMgr::Create(kDescMgrHeapSize);
  DescMgr::RegisterType((int)Str_Crc32("halodesc"), "halodesc", HaloDesc_ParseXML, nullptr, kHaloDescSize, nullptr, 0,
                        HaloDesc_FlipEndian);
  DescMgr::RegisterType((int)Str_Crc32("font"), "font", MFFontDesc_ParseXML, nullptr, kMFFontDescSize, nullptr, 0,
                        MFFontDesc_FlipEndian);
  constexpr int kStartupGroup = 10000;
  DB_QFile(kStartupGroup, "data/global", nullptr, nullptr);
  DB_QFile(kStartupGroup, "data/scripts/wii.ddf", nullptr, nullptr);
  // The files come in over frames while the reader thread works.
  const auto settle = [](bool (*done)()) {
    for (int i = 0; i < 5000 && !done(); ++i) {
      JobLib_ExecuteUpdateJobs(1.0f / 60.0f);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
  };
  if (!settle([] { return DB_Pending() == 0; })) return false;
  MFFontDesc_InitTextFonts(kStartupGroup);
  TestView_Start();
  TestText_Start();
  TestMeshes_Start();
  TestLights_Start();
  return settle([] {
    TestMeshes m;
    return DB_Pending() == 0 && TestMeshes_Find(&m);
  });
}
