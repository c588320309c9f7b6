// The renderer's test view seen through its scene.
#include <gtest/gtest.h>

#include "render/scene.h"
#include "render/testview.h"
#include "render/varnis.h"
#include "render/wiiromfont.h"
#include "tests/render/glfixture.h"

namespace {

// Draws one test view frame into the recorded GX calls and checks the camera it uses, the depth
// state a pass sees and that something is drawn. Teardown frees the ROM font before the GL fixture
// comes down.
class TestViewScene : public GLFixture {
 protected:
  void TearDown() override {
    FreeROMFont();
    GLFixture::TearDown();
  }
};

TEST_F(TestViewScene, FramesRenderTheScenesOwnCameraWithTheCardAsItsCallback) {
  TestView_Start();
  TestView_Start();  // afresh: still one card callback
  Scene* scene = TestView_Scene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->camera, nullptr);
  int callbacks = 0;
  // The walk ends at the node whose next is null, so that closing node is not counted.
  for (Node_t* n = scene->callbacks.head; n->next; n = n->next) ++callbacks;
  EXPECT_EQ(callbacks, 1);

  static bool depthAtPass;
  // Cleared because the static outlives one run of the test.
  depthAtPass = false;
  EXPECT_TRUE(
      TestView_AddPass([](f32, void*) { depthAtPass = glIsEnabled(kGLDepthTest) && __gl.depth.func == 3; }, nullptr));
  Varnis_CamEye = V_t{0, 0, 0};
  Calls();
  TestView_Frame(1.0f / 60.0f);
  EXPECT_TRUE(depthAtPass);
  EXPECT_NEAR(Varnis_CamEye.x, -50.0f, 1e-3f);  // the scene's own camera
  EXPECT_FLOAT_EQ(Varnis_vScreenW, 640.0f);
  EXPECT_EQ(glIsEnabled(kGLCullFace), 1);
  EXPECT_GT(GXRecord_Count("GXBegin"), 0);  // the card was drawn
}

}  // namespace
