// The first mesh picture: the test disc's meshes drawn from the render bins as the test view
// draws them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/qorncrc32.h"
#include "render/mesh3d.h"
#include "render/rendermgr.h"
#include "render/testmeshes.h"
#include "render/varnis.h"
#include "tests/render/glfixture.h"
#include "tests/resources/blobs.h"

namespace {

class MeshPicture : public GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    GXRecord_Stop();
    std::ifstream in(std::string(Z_TEST_DISC) + "/data/meshes/meshtest.wii", std::ios::binary);
    ASSERT_TRUE(in) << "the test disc's mesh data set";
    const vaps::ByteVec bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Varnis_InstallDatasetCalls();
    ds = LoadDataset(bytes);
    ASSERT_NE(ds, nullptr);
    Dataset_Fixup(ds, nullptr);
    ASSERT_NE(RenderMgr_New(), nullptr);
  }
  void TearDown() override {
    if (ds) {
      Dataset_Fixdown(ds, nullptr);
      Dataset_Delete(ds);
    }
    Dataset_SetRenderCalls(nullptr);
    RenderMgr_pSingleton = nullptr;
    GLFixture::TearDown();
  }
  Mesh3d* Mesh(const char* name) { return Dataset_GetMesh3d(ds, Str_Crc32(name)); }
  // A screen pixel (y top-down) as {r, g, b}.
  static std::vector<int> At(int x, int y) {
    const u32 c = GXStandIn_PeekColor(x, y);
    return {(int)(c & 0xFF), (int)(c >> 8 & 0xFF), (int)(c >> 16 & 0xFF)};
  }
  // The mean brightness (r + g + b) of the 7 x 7 pixels around where a world point lands.
  static int Brightness(const V_t& p) {
    int x, y;
    EXPECT_TRUE(TestMeshes_Project(p, &x, &y));
    int sum = 0;
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) {
        const std::vector<int> c = At(x + dx, y + dy);
        sum += c[0] + c[1] + c[2];
      }
    return sum / 49;
  }
  // How far the pixel where a world point lands is from a colour (the largest channel difference).
  static int Distance(const V_t& p, const std::vector<int>& colour) {
    int x, y;
    EXPECT_TRUE(TestMeshes_Project(p, &x, &y));
    const std::vector<int> c = At(x, y);
    int d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(c[k] - colour[k]));
    return d;
  }
  Dataset* ds = nullptr;
};

TEST_F(MeshPicture, TheCubesTopOutshinesItsSidesAndTheFarFloorIsFogged) {
  TestMeshes m{Mesh("cube_mesh"), Mesh("floor_mesh"), Mesh("glow_mesh")};
  ASSERT_TRUE(m.cube && m.floor && m.glow);
  glClear(0);
  TestMeshes_Queue(m, 0.0f);
  RenderMgr_Render();
  // The top faces the light; the two sides in view take it at a slant. Each face centre shows
  // the same four checker cells.
  const int top = Brightness({0, 1, 0}), right = Brightness({1, 0, 0}), front = Brightness({0, 0, 1});
  EXPECT_GT(top, right + 60);
  EXPECT_GT(top, front + 60);
  EXPECT_GT(right, 60);  // the ambient and the slant light keep them visible
  // The floor's back edge lies deep in the fog; its front edge, near the eye, does not.
  const std::vector<int> fog = {76, 89, 114};
  EXPECT_LT(Distance({0, -1, -7.5f}, fog), 24);
  EXPECT_GT(Distance({2, -1, 3}, fog), 80);
  // The glow adds to what lies behind it: brighter than the black around it.
  EXPECT_GT(Brightness({0, 1, -3.5f}), 300);
  if (const char* dump = std::getenv("MESH_DUMP")) {
    FILE* f = std::fopen(dump, "wb");
    std::fprintf(f, "P6 640 480 255\n");
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const std::vector<int> c = At(x, y);
        for (int k = 0; k < 3; ++k) std::fputc(c[k], f);
      }
    std::fclose(f);
  }
}

}  // namespace
