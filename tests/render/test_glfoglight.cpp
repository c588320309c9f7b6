// Fog, lights and material of the GL layer: what each setter stores and what reaches GX.
#include <functional>

#include "platform/gx/gxstate.h"
#include "tests/render/glfixture.h"

namespace {

// Drives the fog, light and material setters and compares the GX calls they leave in the record
// with an exact list. Each Step pairs a call with the GX calls it must cause, and Run plays the
// steps in order on one freshly started layer, so a step builds on what earlier ones stored. An
// empty list means that the step only checks stored values or that the setter must stay silent.
struct Step {
  std::function<void()> call;
  CallList want;
};

class GLFogLight : public GLFixture {
 protected:
  // A fresh layer; each step's GX calls must be exactly `want`.
  void Run(const char* what, const std::vector<Step>& steps) {
    wiiglInit();
    // Start-up makes GX calls of its own; left in the record, they would count against step 0.
    GXRecord_Clear();
    for (size_t i = 0; i < steps.size(); ++i) {
      steps[i].call();
      // Calls() has to empty the record as it returns it, because nothing else here separates one
      // step's calls from the next.
      EXPECT_EQ(Calls(), steps[i].want) << what << ", step " << i;
    }
  }
};

// 0.5 * 255 is 127.5 and the fraction is dropped, hence 127 in the expected colours.
const f32 kHalfGrey[4] = {0.5f, 0.5f, 0.5f, 1.0f};

TEST_F(GLFogLight, FogSettersStoreAndWriteOnlyWhileFogIsOn) {
  // Mode 1 is stored as 2 and mode 4 as 4. Parameter 21 given through glFogi must leave the type
  // alone.
  Run("fog mode", {{[] { glFogi(20, 1); }, {}},
                   {[] { EXPECT_EQ(__gl.fog.type, 2u); }, {}},
                   {[] { glFogi(20, 2); }, {}},  // already 2
                   {[] { glFogi(20, 4); }, {}},
                   {[] { EXPECT_EQ(__gl.fog.type, 4u); }, {}},
                   {[] { glFogi(21, 1); }, {}},
                   {[] { EXPECT_EQ(__gl.fog.type, 4u); }, {}}});
  // Run starts the layer again, so the type is back at 4. The distance of 10 set while fog is off
  // goes out with the enable. Switching fog off sends type 0 but keeps the stored type 2.
  Run("distances while fog is off, then on",
      {{[] { glFogf(18, 10.0f); }, {}},
       {[] { glEnable(kGLFog); }, {"GXSetFog(4, 10, 300, 1, 1, (255, 255, 255, 255))"}},
       {[] { glFogf(19, 50.0f); }, {"GXSetFog(4, 10, 50, 1, 1, (255, 255, 255, 255))"}},
       {[] { glFogf(19, 50.0f); }, {}},
       {[] { glFogf(17, 3.0f); }, {}},
       {[] { glFogi(20, 1); }, {"GXSetFog(2, 10, 50, 1, 1, (255, 255, 255, 255))"}},
       {[] { glFogfv(21, kHalfGrey); }, {"GXSetFog(2, 10, 50, 1, 1, (127, 127, 127, 255))"}},
       {[] { glFogfv(21, kHalfGrey); }, {}},
       {[] { glDisable(kGLFog); }, {"GXSetFog(0, 10, 50, 1, 1, (127, 127, 127, 255))"}},
       {[] { EXPECT_EQ(__gl.fog.type, 2u); }, {}},
       {[] { glDisable(kGLFog); }, {}}});
}

TEST_F(GLFogLight, LightsAreFarAlongTheirDirectionThroughTheModelview) {
  const f32 up[3] = {0, 1, 0};
  Run("identity", {{[&] { glLightfv(0, 3, up); }, {"GXLoadLightObjImm((0, 100000, 0) (0, 0, 0, 255), 0x1)"}}});
  // A modelview turned a quarter about z takes +y to -x; its translation does not move the light.
  const f32 turn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  // The matrix load sends nothing by itself; the first light call uploads the modelview, then the
  // light. The colour change reloads light 3 (bit 1 << 3 = 0x8) at its stored position without a
  // second upload.
  Run("turned",
      {{[&] { glLoadMatrixf(turn); }, {}},
       {[&] { glLightfv(3, 3, up); },
        {"GXLoadPosMtxImm([0 -1 0 5 1 0 0 6 0 0 1 7], 0)", "GXLoadLightObjImm((-100000, 0, 0) (0, 0, 0, 255), 0x8)"}},
       {[&] { glLightfv(3, 1, kHalfGrey); }, {"GXLoadLightObjImm((-100000, 0, 0) (127, 127, 127, 255), 0x8)"}},
       {[&] { glLightfv(3, 2, kHalfGrey); }, {}},
       {[&] { glLightfv(8, 1, kHalfGrey); }, {}}});
  EXPECT_EQ(gxsi::gState.light[3].color.r, 127);
}

TEST_F(GLFogLight, ChannelsFollowLightingAndTheMask) {
  // Light 2 is bit 1 << 2 = 4 of the mask. Enabling it before lighting still writes both channels,
  // but with mask 0; the 4 goes out once lighting is on.
  Run("mask before lighting",
      {{[] { glEnable(kGLLight0 + 2); }, {"GXSetChanCtrl(0, 0, 1, 1, 0, 0, 2)", "GXSetChanCtrl(2, 0, 1, 1, 0, 0, 2)"}},
       {[] { glEnable(kGLLighting); }, {"GXSetChanCtrl(0, 1, 0, 0, 4, 2, 2)", "GXSetChanCtrl(2, 0, 1, 1, 0, 0, 2)"}},
       {[] { glEnable(kGLLighting); }, {}},
       {[] { glDisable(kGLLight0 + 2); }, {"GXSetChanCtrl(0, 1, 0, 0, 0, 2, 2)", "GXSetChanCtrl(2, 0, 1, 1, 0, 0, 2)"}},
       {[] { glDisable(kGLLight0 + 2); }, {}},  // empty mask
       {[] { glDisable(kGLLighting); }, {"GXSetChanCtrl(0, 0, 1, 1, 0, 0, 2)", "GXSetChanCtrl(2, 0, 1, 1, 0, 0, 2)"}},
       {[] { EXPECT_EQ(glIsEnabled(kGLLight0 + 2), 0); }, {}}});
  Run("ambient and material", {{[] { glLightModelfv(99, kHalfGrey); }, {"GXSetChanAmbColor(4, (127, 127, 127, 255))"}},
                               {[] { glLightModelfv(0x0B53, kHalfGrey); }, {}},
                               {[] { glLightModeli(1, 1); }, {}},
                               {[] { glMaterialfv(1, 1, kHalfGrey); }, {"GXSetChanMatColor(4, (127, 127, 127, 255))"}},
                               {[] { glMaterialfv(1, 1, kHalfGrey); }, {}},
                               {[] { glMaterialfv(2, 1, kHalfGrey); }, {}},
                               {[] { glMaterialfv(1, 2, kHalfGrey); }, {}},
                               {[] { glEnable(kGLColorMaterial); }, {}},
                               {[] { EXPECT_EQ(glIsEnabled(kGLColorMaterial), 1); }, {}},
                               {[] { glColorMaterial(3, 257); }, {}},
                               {[] { glMaterialf(3, 0x102, 5.0f); }, {}}});
  // Filled with 7 to tell a getter that writes 0 from one that leaves its target alone. Face 2
  // reads 0, not the 5 passed to glMaterialf above.
  f32 shine[4] = {7, 7, 7, 7};
  glGetMaterialfv(2, 0x102, &shine[0]);
  glGetMaterialfv(4, 0x102, &shine[1]);
  glGetMaterialfv(1, 1, &shine[2]);
  EXPECT_EQ(shine[0], 0.0f);
  EXPECT_EQ(shine[1], 7.0f);
  EXPECT_EQ(shine[2], 7.0f);
}

TEST_F(GLFogLight, StartUpPutsEveryLightOutAtTheEye) {
  GXRecord_Clear();
  OpenGL_Reset();
  int loads = 0;
  for (const std::string& c : Calls())
    if (c.rfind("GXLoadLightObjImm", 0) == 0) ++loads;
  // Twice the number of lights checked below.
  EXPECT_EQ(loads, 16);
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(gxsi::gState.light[n].color.a, 255);
    EXPECT_EQ(gxsi::gState.light[n].color.r, 0);
    EXPECT_EQ(gxsi::gState.light[n].pos[1], 0.0f);
  }
  EXPECT_EQ(__gl.lighting.mask, 0u);
  EXPECT_EQ(__gl.fog.type, 4u);
  EXPECT_EQ(glIsEnabled(kGLFog), 0);
}

}  // namespace
