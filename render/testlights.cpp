#include "render/testlights.h"

#include <cmath>

#include "core/qorncrc32.h"
#include "render/decalmgr.h"
#include "render/gl.h"
#include "render/lightmgr.h"
#include "render/lightstate.h"
#include "render/rendermgr.h"
#include "render/testview.h"

namespace {

// The bins of the test meshes' view: its set-up (5) and its end (12); the bin before the decals.
constexpr u32 kBinBegin = 5, kBinEnd = 12, kBinBeforeDecals = 8;
constexpr u32 kCapLight1 = 1, kCapLight2 = 2;
const V_t kCube = {0.0f, 0.0f, 0.0f};
constexpr f32 kFloorY = -1.0f;

struct TestLights {
  Light* lights[2];
  LightState* state;
  f32 angle;
};
TestLights sLights;

// Loads the chosen lights after the view's own set-up, in its camera.
void LoadLights(void* user) { static_cast<LightState*>(user)->Render(); }

// The decals' glow texture is black where it does not shine: added to the floor.
void AdditiveBlend(void*) { glBlendFunc(GX_BL_ONE, GX_BL_ONE); }

void EndLights(void*) {
  glDisable(kCapLight1);
  glDisable(kCapLight2);
}

void Pass(f32 dt, void*) {
  if (!RenderMgr_pSingleton || !sLights.state) return;
  sLights.angle = std::fmod(sLights.angle + 0.9f * dt, 6.2831853f);
  for (int i = 0; i < 2; ++i) {
    const f32 a = sLights.angle + 1.9f * (f32)i;
    const V_t at{3.0f * std::cos(a), 2.0f - (f32)i, 3.0f * std::sin(a)};
    LightMgr::UpdateLight(sLights.lights[i], &at);
  }
  sLights.state->Update(&kCube, dt);
  RenderObj_AddCB(kBinBegin, 0, LoadLights, sLights.state, nullptr);
  RenderObj_AddCB(kBinEnd, 0, EndLights, nullptr, nullptr);
  RenderObj_AddCB(kBinBeforeDecals, 0, AdditiveBlend, nullptr, nullptr);
  DecalMgr::Update(dt);
  DecalMgr::Render();
}

}  // namespace

void TestLights_Start() {
  if (sLights.state) return;
  LightMgr::Create(50);
  DecalMgr::Create();
  // The scene's dim blue ambient; a warm orange light and a cold cyan one.
  f32* ambient = LightMgr::GetAmbientColorPtr();
  ambient[0] = 0.18f, ambient[1] = 0.2f, ambient[2] = 0.28f, ambient[3] = 1.0f;
  static const f32 kColours[2][3] = {{1.0f, 0.55f, 0.15f}, {0.2f, 0.75f, 1.0f}};
  for (int i = 0; i < 2; ++i) {
    Light* l = new Light;
    Light_Init(l, 1.0f, 0.0f, 0.0f, 0.0f);
    for (int c = 0; c < 3; ++c) l->diffuse[c] = kColours[i][c];
    LightMgr::AddLight(l);
    sLights.lights[i] = l;
  }
  sLights.state = new LightState;

  const V_t up{0, 1, 0};
  const u32 texture = Str_Crc32("mesh_glow");
  const V_t spots[3] = {{-2.5f, kFloorY, 1.5f}, {2.2f, kFloorY, 2.0f}, {-0.5f, kFloorY, 3.0f}};
  const f32 sizes[3] = {1.6f, 1.1f, 0.8f};
  for (int i = 0; i < 3; ++i) DecalMgr::AddDecal(&spots[i], &up, nullptr, sizes[i], texture, 0, 0, 0, 0);
  TestView_AddPass(Pass, nullptr);
}
