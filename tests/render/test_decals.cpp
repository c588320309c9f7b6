// Decals: the square's axes on floors and walls, the rings of decals and drips, drips that
// grow downward, and the drawing of bin 9.
#include <algorithm>

#include "render/decalmgr.h"
#include "render/rendermgr.h"
#include "tests/render/glfixture.h"

namespace {

class DecalTest : public GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    DecalMgr::Create();
    ASSERT_NE(DecalMgr::mpMgr, nullptr);
  }
  void TearDown() override {
    DecalMgr::Destroy();
    GLFixture::TearDown();
  }
  static DecalMgr& Mgr() { return *DecalMgr::mpMgr; }
  static void Add(V_t pos, V_t normal, const V_t* up = nullptr, u32 texture = 0x100, u32 drip = 0,
                  f32 dripLimit = 0.5f) {
    DecalMgr::AddDecal(&pos, &normal, up, 2.0f, texture, drip, 0.1f, 1.0f, dripLimit);
  }
};

void ExpectV(const V_t& v, f32 x, f32 y, f32 z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST_F(DecalTest, TheSquareLiesInTheSurface) {
  struct Case {
    V_t normal;
    bool withUp;
    V_t up;
    V_t right, upv;
  } cases[] = {
      {{0, 1, 0}, false, {}, {0, 0, -1}, {-1, 0, 0}},        // floor
      {{1, 0, 0}, false, {}, {0, 0, 1}, {0, -1, 0}},         // wall facing +x
      {{0, 0, 2}, false, {}, {0, 1, 0}, {-1, 0, 0}},         // wall facing +z, normal not unit
      {{0, 1, 0}, true, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}},  // with up
      {{0, 1, 0}, true, {0, 3, 0}, {0, 0, -1}, {-1, 0, 0}},  // up along the normal: as without
  };
  for (const Case& c : cases) {
    DecalMgr::Flush();
    Add({1, 2, 3}, c.normal, c.withUp ? &c.up : nullptr);
    const DecalMgr::Decal& d = Mgr().mpDecals[0][0];
    ExpectV(d.edge1, 2 * c.right.x, 2 * c.right.y, 2 * c.right.z);
    ExpectV(d.edge2, 2 * c.upv.x, 2 * c.upv.y, 2 * c.upv.z);
    const f32 l = 0.015f;
    const V_t n = c.normal;
    ExpectV(d.corner, 1 + l * n.x - c.right.x - c.upv.x, 2 + l * n.y - c.right.y - c.upv.y,
            3 + l * n.z - c.right.z - c.upv.z);
    const V_t* q = Mgr().mpVerts[0];
    ExpectV(q[2], d.corner.x + d.edge1.x + d.edge2.x, d.corner.y + d.edge1.y + d.edge2.y,
            d.corner.z + d.edge1.z + d.edge2.z);
    ExpectV(q[3], d.corner.x + d.edge2.x, d.corner.y + d.edge2.y, d.corner.z + d.edge2.z);
  }
  // A zero normal adds nothing.
  DecalMgr::Flush();
  Add({0, 0, 0}, {0, 0, 0});
  EXPECT_EQ(Mgr().mGroups[0].count, 0u);
}

TEST_F(DecalTest, RingsOverwriteTheOldestAndANinthTextureIsDropped) {
  for (int i = 0; i < 101; ++i) Add({(f32)i, 0, 0}, {0, 1, 0});
  EXPECT_EQ(Mgr().mGroups[0].count, 100u);
  EXPECT_EQ(Mgr().mGroups[0].next, 1u);
  EXPECT_NEAR(Mgr().mpDecals[0][0].corner.x, 101.0f, 1e-4f);  // the 101st (x = 100, up' = -x) replaced the first
  for (u32 t = 1; t <= 7; ++t) Add({0, 0, 0}, {0, 1, 0}, nullptr, 0x100 + t);
  EXPECT_EQ(Mgr().mGroups[7].texture, 0x107u);
  Add({0, 0, 0}, {0, 1, 0}, nullptr, 0x200);
  for (const DecalMgr::Group& g : Mgr().mGroups) EXPECT_NE(g.texture, 0x200u);
  DecalMgr::Flush();
  EXPECT_EQ(Mgr().mGroups[0].count, 0u);
  EXPECT_EQ(Mgr().mGroups[0].texture, 0x100u);  // textures stay
}

TEST_F(DecalTest, DripsRunDownWallsOnly) {
  Add({0, 0, 0}, {0, 1, 0}, nullptr, 0x100, 0x300);  // floor: no drip
  EXPECT_EQ(Mgr().mNumDrips, 0u);
  Add({0, 5, 0}, {1, 0, 0}, nullptr, 0x100, 0x300, 3.0f);
  ASSERT_EQ(Mgr().mNumDrips, 1u);
  const DecalMgr::Drip& r = Mgr().mDrips[0];
  EXPECT_EQ(r.limit, 1.0f);  // 3 is stored as 1
  EXPECT_EQ(r.texture, 0x300u);
  ExpectV(r.c[1], 0.015f, 5, 0);
  ExpectV(r.c[0], 0.015f, 5, 0.1f);
  EXPECT_NEAR(r.c[7].y - r.c[0].y, 0.1f, 1e-5f);  // the fixed end above
  // Walls facing -x, +z and -z as well: the sliding rows start below the fixed end.
  for (V_t n : {V_t{-1, 0, 0}, V_t{0, 0, 1}, V_t{0, 0, -1}}) {
    Add({0, 5, 0}, n, nullptr, 0x100, 0x300, 0.5f);
    const DecalMgr::Drip& d = Mgr().mDrips[Mgr().mNumDrips - 1];
    EXPECT_GT(d.c[7].y, d.c[0].y);
    EXPECT_GT(d.c[4].y, d.c[2].y);
  }
  // Grows until its extent reaches the limit, rows never crossing.
  for (int i = 0; i < 200; ++i) DecalMgr::Update(0.01f);
  for (u32 i = 0; i < Mgr().mNumDrips; ++i) {
    const DecalMgr::Drip& d = Mgr().mDrips[i];
    const f32 extent = d.c[7].y - d.c[0].y;
    EXPECT_GE(extent, d.limit) << i;
    EXPECT_LT(extent, d.limit + 0.011f) << i;
    EXPECT_LT(d.c[0].y, d.c[2].y);
    EXPECT_LT(d.c[2].y, d.c[4].y);
    EXPECT_LT(d.c[4].y, d.c[6].y);
    EXPECT_EQ(d.c[0].y, d.c[1].y);
  }
  // The eleventh drip overwrites the oldest.
  for (int i = 0; i < 7; ++i) Add({0, 0, 0}, {1, 0, 0}, nullptr, 0x100, 0x300 + i);
  EXPECT_EQ(Mgr().mNumDrips, 10u);
  EXPECT_EQ(Mgr().mNextDrip, 1u);
  EXPECT_EQ(Mgr().mDrips[0].texture, 0x306u);
}

TEST_F(DecalTest, DrawnFromBinNine) {
  ASSERT_TRUE(RenderMgr_New());
  Add({0, 0, 0}, {0, 1, 0});
  Add({0, 5, 0}, {1, 0, 0}, nullptr, 0x100, 0x300);
  DecalMgr::Render();
  Calls();
  RenderMgr_Render();
  const CallList calls = Calls();
  EXPECT_FALSE(calls.empty());
  // Culling, depth writes, blending and texturing are back as they were.
  EXPECT_EQ(glIsEnabled(kGLBlend), 0);
  EXPECT_EQ(glIsEnabled(kGLTexture2D), 0);
  EXPECT_EQ(glIsEnabled(kGLCullFace), 1);
  RenderMgr_pSingleton = nullptr;
}

}  // namespace
