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

// The bins of the courtyard's view: its set-up (5) and its end (12); the bin before the decals.
constexpr u32 kBinBegin = 5, kBinEnd = 12, kBinBeforeDecals = 8;
// Where the light state chooses its lights: the middle of the courtyard's lit pieces.
const V_t kCentre = {0.0f, 3.0f, -8.0f};
// A warm orange light before the crate, a cold cyan one beside the statue.
const V_t kLightAt[2] = {{8.0f, 6.0f, 9.0f}, {-8.0f, 7.0f, -16.0f}};
const f32 kColours[2][3] = {{1.0f, 0.62f, 0.3f}, {0.35f, 0.8f, 1.0f}};
constexpr f32 kFloorY = 0.0f;

struct TestLights {
  Light* lights[2];
  LightState* state;
};
TestLights sLights;

// Loads the chosen lights after the view's own set-up, in its camera.
void LoadLights(void* user) { static_cast<LightState*>(user)->Render(); }

// The decals' glow texture is black where it does not shine: added to the floor.
void AdditiveBlend(void*) { glBlendFunc(GX_BL_ONE, GX_BL_ONE); }

void EndLights(void*) {
  glDisable(kGLLight0);
  glDisable(kGLLight0 + 1);
  glDisable(kGLLight0 + 2);
}

void Pass(f32 dt, void*) {
  if (!RenderMgr_pSingleton || !sLights.state) return;
  sLights.state->Update(&kCentre, dt);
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
  // The courtyard's cool sky ambient and the two coloured lights, which the light state eases in.
  f32* ambient = LightMgr::GetAmbientColorPtr();
  ambient[0] = 0.34f, ambient[1] = 0.35f, ambient[2] = 0.42f, ambient[3] = 1.0f;
  for (int i = 0; i < 2; ++i) {
    Light* l = new Light;
    Light_Init(l, 1.0f, 0.0f, 0.0f, 0.0f);
    for (int c = 0; c < 3; ++c) l->diffuse[c] = kColours[i][c];
    l->innerRadius = 30.0f;
    l->outerRadius = 60.0f;
    LightMgr::AddLight(l);
    LightMgr::UpdateLight(l, &kLightAt[i]);
    sLights.lights[i] = l;
  }
  sLights.state = new LightState;

  // Three glowing spots on the floor down the middle of the courtyard.
  const V_t up{0, 1, 0};
  const u32 texture = Str_Crc32("yard_glow");
  const V_t spots[3] = {{-3.0f, kFloorY, 0.0f}, {3.5f, kFloorY, -4.0f}, {-1.0f, kFloorY, -12.0f}};
  const f32 sizes[3] = {3.0f, 2.2f, 2.6f};
  for (int i = 0; i < 3; ++i) DecalMgr::AddDecal(&spots[i], &up, nullptr, sizes[i], texture, 0, 0, 0, 0);
  TestView_AddPass(Pass, nullptr);
}
