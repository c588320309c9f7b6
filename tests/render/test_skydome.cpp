// The sky dome over a streamed mesh whose drawing is a cube of six colours round the
// origin: it turns with the camera and never moves with it.
#include <memory>
#include <vector>

#include "render/gl.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "render/rendermgr.h"
#include "render/skydome.h"
#include "render/varnis.h"
#include "resources/mesh3dstr.h"
#include "tests/render/glfixture.h"
#include "tests/resources/readerrecords.h"
#include "tests/resources/streamrecords.h"

namespace {

constexpr u32 kDomeMesh = 0x5C1D0001, kDomeData = 0x5C1D0002;
int sFoggedDraws = 0;

// The dome's stand-in drawing: a cube of half size 10, each face its own colour.
void DrawCube(Mesh3d*) {
  static const float kFaces[6][4][3] = {
      {{-10, -10, -10}, {10, -10, -10}, {10, 10, -10}, {-10, 10, -10}},  // -z
      {{-10, -10, 10}, {10, -10, 10}, {10, 10, 10}, {-10, 10, 10}},      // +z
      {{10, -10, -10}, {10, 10, -10}, {10, 10, 10}, {10, -10, 10}},      // +x
      {{-10, -10, -10}, {-10, 10, -10}, {-10, 10, 10}, {-10, -10, 10}},  // -x
      {{-10, 10, -10}, {10, 10, -10}, {10, 10, 10}, {-10, 10, 10}},      // +y
      {{-10, -10, -10}, {10, -10, -10}, {10, -10, 10}, {-10, -10, 10}},  // -y
  };
  static const float kColours[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
  glDisable(kGLCullFace);
  sFoggedDraws += glIsEnabled(kGLFog);
  for (int f = 0; f < 6; ++f) {
    glBegin(GX_PRIM_QUADS);
    glColor3f(kColours[f][0], kColours[f][1], kColours[f][2]);
    for (const float* v : kFaces[f]) glVertex3fv(v);
    glEnd();
  }
}

class SkydomeTest : public GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    mStream = std::make_unique<StreamRecords>();
    ASSERT_TRUE(StreamRecords::AddDataset({
        {kSectionMeshData, {kDomeData, readertest::MeshDataBytes({})}},
        {kSectionMeshes, {kDomeMesh, readertest::MeshBytes(kDomeData)}},
    }));
    StreamReaderRenderCalls calls = {};
    calls.mesh3dSetPtrs = Mesh3d_SetPtrs;
    calls.mesh3dRender = DrawCube;
    calls.mesh3dDataResolve = Mesh3dData_Resolve;
    calls.mesh3dDataGetTexNames = Mesh3dData_GetTexNames;
    calls.mesh3dDataGetTexAnimIDs = Mesh3dData_GetTexAnimIDs;
    calls.pushMultMatrix = glPushMultMatrixf;
    calls.popMatrix = glPopMatrix;
    StreamReaders_SetRenderCalls(&calls);
    // GX's perspective of near 1 and far 4000, looking down -z.
    const f32 persp[16] = {1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1.0f / 3999, -4000.0f / 3999, 0, 0, -1, 0};
    glMatrixMode(kGLProjection);
    glLoadMatrixf(persp);
    glMatrixMode(kGLModelView);
    glLoadIdentity();
  }
  void TearDown() override {
    StreamReaders_SetRenderCalls(nullptr);
    mStream.reset();
    Corvanth::Math::Identity(&Varnis_WorldToCamMtx);
    GLFixture::TearDown();
  }

  // The frame the dome draws for a camera turned by yaw about y and standing at eye.
  static std::vector<u32> Frame(Skydome* sky, float yaw, V_t eye) {
    Mtx_t turn;
    Mtx_EulerY(&turn, yaw);
    Mtx_t camToWorld = turn;
    camToWorld.m[12] = eye.x, camToWorld.m[13] = eye.y, camToWorld.m[14] = eye.z;
    Mtx_FastInverse(&Varnis_WorldToCamMtx, &camToWorld);
    for (int y = 0; y < 480; y += 4)
      for (int x = 0; x < 640; x += 4) GXStandIn_PokeColor(x, y, 0xFF000000);
    Skydome::RenderCB(sky);
    std::vector<u32> px;
    for (int y = 0; y < 480; y += 4)
      for (int x = 0; x < 640; x += 4) px.push_back(GXStandIn_PeekColor(x, y) & 0xFFFFFF);
    return px;
  }

  std::unique_ptr<StreamRecords> mStream;
};

TEST_F(SkydomeTest, TheSkyTurnsWithTheCameraAndStaysRoundIt) {
  Skydome sky(kDomeMesh);
  ASSERT_NE(sky.mpMesh, nullptr);
  ASSERT_TRUE(sky.mpMesh->Is(StreamDataEntry::kReady));

  const std::vector<u32> ahead = Frame(&sky, 0, {0, 0, 0});
  EXPECT_EQ(ahead[120 / 4 * 160 + 80], 0x0000FFu);  // the red face fills the view
  EXPECT_EQ(Frame(&sky, 0, {300, -50, 1200}), ahead);

  const std::vector<u32> turned = Frame(&sky, 0.6f, {0, 0, 0});
  EXPECT_NE(turned, ahead);
  EXPECT_EQ(Frame(&sky, 0.6f, {-40, 800, 5}), turned);
  int green = 0, red = 0;
  for (u32 c : turned) green += c == 0x00FF00u || c == 0x00FFFFu, red += c == 0x0000FFu;
  EXPECT_GT(red, 0);
  EXPECT_GT(green, 0) << "a side face comes into view";
}

TEST_F(SkydomeTest, DrawnBehindEverythingWithoutFogAndTheStateComesBack) {
  Skydome sky(kDomeMesh);
  // Something near already stands in the depth buffer; the sky neither tests nor
  // writes depth.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) GXStandIn_PokeZ(x, y, 5);
  glEnable(kGLFog);
  glEnable(kGLDepthTest);
  glDepthMask(1);
  Calls();
  sFoggedDraws = 0;
  Frame(&sky, 0, {0, 0, 0});
  EXPECT_EQ(sFoggedDraws, 0);
  EXPECT_EQ(GXStandIn_PeekColor(320, 240) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(GXStandIn_PeekZ(320, 240), 5u);
  EXPECT_TRUE(glIsEnabled(kGLFog));
  EXPECT_TRUE(glIsEnabled(kGLDepthTest));
  EXPECT_TRUE(__gl.depth.writeEnabled);
  EXPECT_EQ(__gl.matrix.modelview->top, 0);
  // Queued in bin 2 and drawn from there.
  ASSERT_NE(RenderMgr_New(), nullptr);
  sky.Render();
  EXPECT_EQ(RenderMgr_pSingleton->bins[2]->count, 1u);
  sFoggedDraws = 0;
  const u32 before = RenderMgr_pSingleton->bins[2]->maxCount;
  RenderMgr_Render();
  EXPECT_EQ(before, 1u);
  EXPECT_EQ(RenderMgr_pSingleton->bins[2]->count, 0u);
  EXPECT_EQ(GXStandIn_PeekColor(320, 240) & 0xFFFFFF, 0x0000FFu);
  RenderMgr_pSingleton = nullptr;
  // Fog was off while the sky drew, and stays off when it was off before.
  glDisable(kGLFog);
  Frame(&sky, 0, {0, 0, 0});
  EXPECT_FALSE(glIsEnabled(kGLFog));
}

TEST_F(SkydomeTest, AMeshFoundNowhereDrawsNothing) {
  Skydome sky(0xBAD);
  EXPECT_EQ(sky.mpMesh, nullptr);
  Calls();
  Skydome::RenderCB(&sky);
  EXPECT_EQ(GXRecord_Count("GXBegin"), 0);
  sky.Render();
}

}  // namespace
