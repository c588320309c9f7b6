// Shadow maps: the reserved textures of a GL reset, the capture and projection modes, and the
// map table.
#include <algorithm>
#include <cstring>

#include "core/qornheap.h"
#include "render/shadowmap.h"
#include "render/texobj.h"
#include "render/texture.h"
#include "tests/render/glfixture.h"

namespace {

// Checks the shadow map code on a GL state that the fixture has just reset. Some tests switch the
// capture and projection modes through glSetShadowMapRenderEXT and compare the GX calls, the mode
// bits and the stage flags before and after. Others fill the global map table by hand and delete
// from it. That table outlives a test, so teardown empties it before the GL fixture comes down.
class ShadowMapTest : public GLFixture {
 protected:
  void TearDown() override {
    ShadowMapMgr_nMaps = 0;
    std::fill(std::begin(ShadowMapMgr_aMaps), std::end(ShadowMapMgr_aMaps), nullptr);
    GLFixture::TearDown();
  }
  static bool Has(const CallList& calls, const char* text) {
    return std::find(calls.begin(), calls.end(), text) != calls.end();
  }
};

// The column gives the high four bits and the row the low four, so the 256 texels hold each byte
// value once: column 1, row 0 is 16 and column 15, row 15 is 255.
TEST_F(ShadowMapTest, TheDepthRampHoldsSixteenXPlusY) {
  const GLState::ShadowSave& s = __gl.shadowSave;
  ASSERT_NE(s.rampImage, nullptr);
  u32 texels[16 * 16];
  ASSERT_TRUE(GXStandIn_DecodeTexture(s.rampImage, 16, 16, 1, texels));
  EXPECT_EQ(texels[15 * 16 + 15] & 0xFF, 255u);
  EXPECT_EQ(texels[0 * 16 + 1] & 0xFF, 16u);
  for (u32 y = 0; y < 16; ++y)
    for (u32 x = 0; x < 16; ++x) ASSERT_EQ(texels[y * 16 + x] & 0xFF, 16 * x + y) << x << ", " << y;
}

TEST_F(ShadowMapTest, AResetSetsUpTexturesThreeAndFour) {
  const TextureObject_t* ramp = _glTextureManager_Find(kTexNameShadowRamp);
  ASSERT_NE(ramp, nullptr);
  // The texture object points at the buffer kept in shadowSave and has no copy of its own, so that
  // buffer must live as long as the texture name is in use.
  EXPECT_EQ(ramp->image, __gl.shadowSave.rampImage);
  EXPECT_EQ(ramp->format, 1u);
  EXPECT_EQ(ramp->width, 16);
  EXPECT_EQ(ramp->height, 16);
  EXPECT_EQ(ramp->magFilter, 0u);
  EXPECT_EQ(ramp->minFilter, 0u);
  EXPECT_EQ(ramp->wrapS, 0u);
  EXPECT_EQ(ramp->wrapT, 1u);
  const TextureObject_t* target = _glTextureManager_Find(kTexNameShadowTarget);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->image, __gl.shadowSave.targetImage);
  EXPECT_EQ(target->format, 6u);
  EXPECT_EQ(target->width, 400);
  EXPECT_EQ(target->height, 400);
  EXPECT_EQ(target->wrapS | target->wrapT | target->magFilter | target->minFilter, 0u);
  // The set-up leaves the binding and the active unit's texture as it found them.
  glBindTexture(kGLTexture2D, 7);
  const TextureObject_t* seven = __gl.texturing.bound;
  _glShadowMap_Init();
  EXPECT_EQ(__gl.texturing.bound, seven);
  EXPECT_EQ(__gl.texturing.stages[0].texture, seven);
}

TEST_F(ShadowMapTest, TheTargetLivesInTheSecondHeapAndResetsReuseBothBuffers) {
  // The reference follows the global state, so after the reset it shows the new values, while the
  // two pointers saved below keep the old ones to compare with.
  const GLState::ShadowSave& s = __gl.shadowSave;
  ASSERT_NE(s.targetImage, nullptr);
  // 400 x 400 texels at four bytes each are 640000 bytes.
  EXPECT_EQ(s.targetBytes, 640000u);
  const u32 free2 = Heap_FreeBytes(__gl.heap2);
  void* const ramp = s.rampImage;
  void* const target = s.targetImage;
  OpenGL_Reset();
  EXPECT_EQ(s.rampImage, ramp);
  EXPECT_EQ(s.targetImage, target);
  // An unchanged count of free bytes shows that the reset took no second buffer from the heap.
  EXPECT_EQ(Heap_FreeBytes(__gl.heap2), free2);
  EXPECT_FALSE(mCapture->Contains("no room"));
}

TEST_F(ShadowMapTest, CaptureRendersDepthIntoA400SquareAndPutsEverythingBack) {
  glViewport(0, 0, 640, 480);
  glScissor(10, 20, 30, 40);
  glColorMask(1, 1, 1, 1);
  // Reading the calls also empties the record, so the next read holds only what the capture switch
  // issued.
  Calls();
  glSetShadowMapRenderEXT(1, nullptr);
  CallList calls = Calls();
  EXPECT_TRUE(__gl.mode & kGLModeShadowCapture);
  EXPECT_TRUE(Has(calls, "GXSetCullMode(1)"));
  // GL counts y from the bottom and GX from the top: a 400 high square at GL's y 0 on a 480 line
  // screen starts at 480 - 400 = 80.
  EXPECT_TRUE(Has(calls, "GXSetViewport(0, 80, 400, 400, 0, 1)"));
  EXPECT_TRUE(Has(calls, "GXSetScissor(0, 80, 400, 400)"));
  EXPECT_TRUE(Has(calls, "GXSetColorUpdate(0)"));
  EXPECT_TRUE(__gl.texturing.stages[0].flags & kStageShadowCapture);
  // Culling stays on while the capture runs.
  glDisable(kGLCullFace);
  EXPECT_TRUE(glIsEnabled(kGLCullFace));

  glSetShadowMapRenderEXT(0, nullptr);
  calls = Calls();
  // The depth of the 400 x 400 corner goes into texture 3 as 8-bit depth.
  EXPECT_TRUE(Has(calls, "GXSetTexCopySrc(0, 80, 400, 400)"));
  EXPECT_TRUE(Has(calls, "GXSetTexCopyDst(400, 400, 17, 0)"));
  const TextureObject_t* target = _glTextureManager_Find(kTexNameShadowTarget);
  ASSERT_NE(target, nullptr);
  // 0x11 is the 17 of the copy above: the texture's format must follow the copied data, though the
  // buffer stays the one set up at the reset.
  EXPECT_EQ(target->format, 0x11u);
  EXPECT_EQ(target->image, __gl.shadowSave.targetImage);
  EXPECT_FALSE(__gl.mode & kGLModeShadowCapture);
  EXPECT_FALSE(__gl.texturing.stages[0].flags & kStageShadowCapture);
  EXPECT_TRUE(Has(calls, "GXSetViewport(0, 0, 640, 480, 0, 1)"));
  EXPECT_TRUE(Has(calls, "GXSetColorUpdate(1)"));
  EXPECT_FALSE(glIsEnabled(kGLScissorTest));
  int v[4];
  glViewport4i_Get(v);
  EXPECT_EQ(v[2], 640);
  EXPECT_EQ(v[3], 480);
  // The caller's scissor rectangle survives the capture, which set its own in GX only.
  EXPECT_EQ(__gl.scissor.rect.w, 30u);
  EXPECT_TRUE(glIsEnabled(kGLCullFace));
  // With the capture closed, a disable takes effect again.
  glDisable(kGLCullFace);
  EXPECT_FALSE(glIsEnabled(kGLCullFace));
  // A later viewport of the capture's size is not taken for the cached one.
  Calls();
  glViewport(0, 0, 400, 400);
  EXPECT_TRUE(Has(Calls(), "GXSetViewport(0, 80, 400, 400, 0, 1)"));
}

TEST_F(ShadowMapTest, ProjectionModeComesAndGoes) {
  glSetShadowMapRenderEXT(2, nullptr);
  EXPECT_TRUE(__gl.mode & kGLModeShadowProject);
  EXPECT_TRUE(__gl.mode & kGLModeTexGen);
  EXPECT_TRUE(__gl.texturing.stages[0].flags & kStageShadowProject);
  EXPECT_TRUE(__gl.texturing.stages[1].flags & kStageShadowProject);
  // Projection touches stages 0 and 1 but must leave unit 0 active, or the caller's next texture
  // calls would land on the wrong unit.
  EXPECT_EQ(__gl.texturing.activeUnit, 0u);
  glSetShadowMapRenderEXT(0, nullptr);
  EXPECT_FALSE(__gl.mode & (kGLModeShadowProject | kGLModeTexGen));
  for (const TextureStage_t& stage : __gl.texturing.stages)
    EXPECT_FALSE(stage.flags & (kStageShadowCapture | kStageShadowProject));
  EXPECT_FALSE(__gl.texturing.stages[1].flags & kStageTexturing);
  // Other modes, and ending what is not open, do nothing.
  Calls();
  glSetShadowMapRenderEXT(0, nullptr);
  glSetShadowMapRenderEXT(3, nullptr);
  EXPECT_TRUE(Calls().empty());
}

// A map owns its block: deleting it gives back both, takes it out of the table and moves the later
// maps down. The heap count taken before the allocations proves this at the end.
TEST_F(ShadowMapTest, TheTableClosesItsGapsAndEmptySlotsReadAsNull) {
  EXPECT_EQ(ShadowMapMgr_GetMap(0), nullptr);
  EXPECT_EQ(ShadowMapMgr_GetMap(29), nullptr);
  EXPECT_EQ(ShadowMapMgr_GetMap(1000), nullptr);
  const u32 before = Heap_FreeBytes(Mem_pCore1Heap);
  ShadowMap* maps[3];
  for (int i = 0; i < 3; ++i) {
    maps[i] = static_cast<ShadowMap*>(_Mem_Alloc(sizeof(ShadowMap)));
    *maps[i] = ShadowMap{};
    maps[i]->block = _Mem_Alloc(256);
    // Each map gets a different value here, so the check on map 2 tells which one was returned.
    maps[i]->rendered = (u32)i;
    ShadowMapMgr_aMaps[i] = maps[i];
  }
  ShadowMapMgr_nMaps = 3;
  EXPECT_EQ(ShadowMap_IsRendered(ShadowMapMgr_GetMap(2)), 2u);
  EXPECT_EQ(ShadowMap_GetProjectionMtx(maps[1]), &maps[1]->projection);
  ShadowMap_Delete(maps[0]);
  EXPECT_EQ(ShadowMapMgr_nMaps, 2u);
  EXPECT_EQ(ShadowMapMgr_GetMap(0), maps[1]);
  EXPECT_EQ(ShadowMapMgr_GetMap(1), maps[2]);
  EXPECT_EQ(ShadowMapMgr_GetMap(2), nullptr);
  // A map that is not in the table is still freed; the table stays.
  ShadowMapMgr_nMaps = 1;
  ShadowMap_Delete(maps[2]);
  EXPECT_EQ(ShadowMapMgr_nMaps, 1u);
  ShadowMap_Delete(maps[1]);
  EXPECT_EQ(ShadowMapMgr_nMaps, 0u);
  ShadowMap_Delete(nullptr);
  EXPECT_EQ(Heap_FreeBytes(Mem_pCore1Heap), before);
}

TEST_F(ShadowMapTest, CreateRenderBracketsTheCaptureWithTheMapsMatrices) {
  ShadowMap map = {};
  // Every fifth element of the sixteen (0, 5, 10, 15) lies on the diagonal, so both matrices start
  // as identities. Element 12 is then the x translation.
  for (int i = 0; i < 16; ++i) map.lightView.m[i] = map.captureProjection.m[i] = i % 5 == 0 ? 1.0f : 0.0f;
  map.lightView.m[12] = 7.0f;
  // The pre-render step pushes one matrix on each stack and the post-render step pops it, so the
  // two must be called as a pair.
  const s8 mvTop = __gl.matrix.modelview->top, projTop = __gl.matrix.projection->top;
  ShadowMap_CreatePreRender(&map);
  EXPECT_EQ(__gl.matrix.modelview->top, mvTop + 1);
  EXPECT_EQ(__gl.matrix.projection->top, projTop + 1);
  // The light view was taken as the capture began (stored as GX rows: translation in column 3).
  EXPECT_EQ(__gl.shadowSave.lightView[3], 7.0f);
  EXPECT_TRUE(__gl.mode & kGLModeShadowCapture);
  ShadowMap_CreatePostRender(&map);
  EXPECT_EQ(__gl.matrix.modelview->top, mvTop);
  EXPECT_EQ(__gl.matrix.projection->top, projTop);
  EXPECT_FALSE(__gl.mode & kGLModeShadowCapture);
  EXPECT_EQ(__gl.matrix.mode, 0u);
}

}  // namespace
