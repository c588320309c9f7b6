// Light halos: the text descriptor, groups and their limits, the shared per-instance values,
// trail sampling, culling and the three passes.
#include <cmath>
#include <cstring>
#include <string>

#include "core/qorncrc32.h"
#include "core/qornfrustum.h"
#include "render/halodesc.h"
#include "render/halogroup.h"
#include "render/halomgr.h"
#include "render/rendermgr.h"
#include "render/varnis.h"
#include "resources/descmgr.h"
#include "resources/rominstance.h"
#include "tests/render/axiscamera.h"
#include "tests/render/descxml.h"
#include "tests/render/glfixture.h"

namespace {

const int kHaloType = (int)Str_Crc32("halodesc");

void SetCamera(V_t eye) { SetAxisCamera(eye); }

RomHalo MakeHalo(const char* desc, V_t pos, f32 alpha = 1.0f) {
  RomHalo h;
  h.pos[0] = pos.x;
  h.pos[1] = pos.y;
  h.pos[2] = pos.z;
  h.alpha = alpha;
  h.dir[0] = 0.0f;
  h.dir[1] = 0.0f;
  h.dir[2] = 1.0f;
  h.desc = Str_Crc32(desc);
  return h;
}

class Halos : public GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    DescMgr::Create(kDescMgrHeapSize);
    DescMgr::RegisterType(kHaloType, "halodesc", HaloDesc_ParseXML, nullptr, kHaloDescSize, nullptr, 0,
                          HaloDesc_FlipEndian);
    AddDescriptors(R"(<halodesc name="lamp">
  <settings texture="lampglow" reflectiontexture="lampstreak" trailtexture="lamptrail" view_angle="0"
            light_angle="1" fade_max="100" fade_min="10" fade_size="2" z_offset="0.5" color="255 128 0"
            radius="0.5"/>
  <unknown><deep a="1"/></unknown>
</halodesc>
<halodesc name="bare">
  <settings texture="glow" fade_max="50" fade_min="1" radius="1" color="255 255 255"/>
</halodesc>)");
    ASSERT_NE(RenderMgr_New(), nullptr);
    SetCamera(V_t{0.0f, 0.0f, 10.0f});
    HaloMgr::Create();
    ASSERT_NE(HaloMgr::mpMgr, nullptr);
  }
  void TearDown() override {
    HaloMgr::Destroy();
    RenderMgr_pSingleton = nullptr;
    DescMgr::Destroy();
    GLFixture::TearDown();
  }
  static const HaloDesc* Desc(const char* name) {
    return static_cast<const HaloDesc*>(DescMgr::FindName(name, kHaloType));
  }
};

TEST_F(Halos, TheTextFormFillsTheRecord) {
  const HaloDesc* d = Desc("lamp");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ((u32)d->name, Str_Crc32("lamp"));
  EXPECT_EQ((u32)d->texture, Str_Crc32("lampglow"));
  EXPECT_EQ((u32)d->reflectionTexture, Str_Crc32("lampstreak"));
  EXPECT_EQ((u32)d->trailTexture, Str_Crc32("lamptrail"));
  EXPECT_EQ((f32)d->lightAngle, 1.0f);
  EXPECT_EQ((f32)d->fadeMax, 100.0f);
  EXPECT_EQ((f32)d->fadeMin, 10.0f);
  EXPECT_EQ((f32)d->fadeSize, 2.0f);
  EXPECT_EQ((f32)d->zOffset, 0.5f);
  EXPECT_EQ((f32)d->radius, 0.5f);
  EXPECT_FLOAT_EQ((f32)d->color[0], 1.0f);
  EXPECT_FLOAT_EQ((f32)d->color[1], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ((f32)d->color[2], 0.0f);
  // The record is stored big-endian.
  EXPECT_EQ(std::memcmp(&d->fadeMax, "\x42\xC8\x00\x00", 4), 0);
  const HaloDesc* bare = Desc("bare");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ((u32)bare->reflectionTexture, 0u);
  EXPECT_EQ((u32)bare->trailTexture, 0u);
  // The skipped element did not end the record early: both descriptors are there.
  EXPECT_EQ(HaloMgr::mpMgr->mnDescs, 2);
}

TEST_F(Halos, GroupsAreMadeByDescriptorAndHoldAtMost192) {
  RomHalo unknown = MakeHalo("nosuchhalo", V_t{0, 0, 0});
  EXPECT_EQ(HaloMgr::AddHalo(&unknown, nullptr, nullptr), 0);
  EXPECT_EQ(HaloMgr::FindGroup(Str_Crc32("nosuchhalo")), nullptr);

  static RomHalo many[kHaloGroupMax + 1];
  for (int i = 0; i < kHaloGroupMax; ++i) {
    many[i] = MakeHalo("lamp", V_t{(f32)i, 0, 0});
    ASSERT_EQ(HaloMgr::AddHalo(&many[i], nullptr, nullptr), 1);
  }
  many[kHaloGroupMax] = MakeHalo("lamp", V_t{0, 0, 0});
  EXPECT_EQ(HaloMgr::AddHalo(&many[kHaloGroupMax], nullptr, nullptr), 0);
  EXPECT_NE(mCapture->Text().find("192 halos"), std::string::npos);
  HaloGroup* g = HaloMgr::FindGroup(Str_Crc32("lamp"));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->mnCount, kHaloGroupMax);

  // The last instance takes the removed one's place; a missing record changes nothing.
  EXPECT_EQ(HaloMgr::RemoveHalo(&many[3]), 1);
  EXPECT_EQ(g->mnCount, kHaloGroupMax - 1);
  EXPECT_EQ(g->mpInstances[3]->halo, &many[kHaloGroupMax - 1]);
  EXPECT_EQ(HaloMgr::RemoveHalo(&many[3]), 1);
  EXPECT_EQ(HaloMgr::RemoveHalo(&unknown), 1);
  EXPECT_EQ(g->mnCount, kHaloGroupMax - 1);
}

TEST_F(Halos, DistanceFadesAlphaAndSize) {
  RomHalo h = MakeHalo("lamp", V_t{0, 0, 0});
  Mtx_t moved{};
  moved.m[0] = moved.m[5] = moved.m[10] = moved.m[15] = 1.0f;
  ASSERT_EQ(HaloMgr::AddHalo(&h, &moved, nullptr), 1);
  const HaloGroup* g = HaloMgr::FindGroup(Str_Crc32("lamp"));
  ASSERT_NE(g, nullptr);
  struct Case {
    f32 distance, alpha, size;
  };
  // fade_min 10, fade_max 100, fade_size 2, radius 0.5; the light faces the camera (V = 1).
  const Case cases[] = {{2.5f, 0.5f, 0.99f * 2 + 0.5f},
                        {5.0f, 1.0f, 0.99f * 2 + 0.5f},
                        {10.0f, 1.0f, 0.99f * 2 + 0.5f},
                        {55.0f, 1.0f, (1 - 0.55f * 0.55f) * 2 + 0.5f},
                        {100.0f, 1.0f, 0.5f},
                        {400.0f, 1.0f, 0.5f}};
  for (const Case& c : cases) {
    // The halo moves by its matrix; the camera stays at z = 10.
    moved.m[14] = 10.0f - c.distance;
    HaloView v;
    g->Measure(g->mpInstances[0], &v);
    EXPECT_FLOAT_EQ(v.L, c.distance);
    EXPECT_FLOAT_EQ(v.V, 1.0f);
    EXPECT_NEAR(v.A, c.alpha, 1e-5f) << c.distance;
    EXPECT_NEAR(v.S, c.size, 1e-5f) << c.distance;
  }
  // A light turned away from the camera has no view factor.
  h.dir[2] = -1.0f;
  HaloView v;
  g->Measure(g->mpInstances[0], &v);
  EXPECT_EQ(v.V, 0.0f);
  EXPECT_EQ(v.A, 0.0f);
}

TEST_F(Halos, TheTrailStartsCollapsedAndFollowsTheCamera) {
  HaloMgr* m = HaloMgr::mpMgr;
  HaloMgr::ResetHaloTrailHistory();
  SetCamera(V_t{3.0f, 1.0f, 10.0f});
  HaloMgr::Update(0.02f);
  for (int j = 0; j < HaloMgr::kTrailSamples; ++j) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(m->mpNearOffsets[j][c], 0.0f);
      EXPECT_EQ(m->mpFarOffsets[j][c], 0.0f);
    }
  }
  // Within the interval nothing is sampled.
  SetCamera(V_t{5.0f, 1.0f, 10.0f});
  HaloMgr::Update(0.005f);
  EXPECT_EQ(m->mpNearOffsets[7][0], 0.0f);
  // The next sample: offset 0 (the newest) stays zero, the older ones lie behind the move.
  HaloMgr::Update(0.01f);
  EXPECT_EQ(m->mpNearOffsets[0][0], 0.0f);
  EXPECT_FLOAT_EQ(m->mpNearOffsets[1][0], -2.0f * 0.35f);
  EXPECT_FLOAT_EQ(m->mpNearOffsets[7][0], -2.0f * 0.35f);
  EXPECT_FLOAT_EQ(m->mpFarOffsets[7][0], -2.0f * 0.35f);
  // A reset collapses it again.
  HaloMgr::ResetHaloTrailHistory();
  HaloMgr::Update(0.02f);
  EXPECT_EQ(m->mpNearOffsets[7][0], 0.0f);
}

TEST_F(Halos, TheTablesAreBuilt) {
  const HaloMgr* m = HaloMgr::mpMgr;
  EXPECT_EQ(m->mpDisc[0].u, 0.5f);
  EXPECT_EQ(m->mpDisc[0].nz, 1.0f);
  EXPECT_NEAR(m->mpDisc[1].x, 0.5f, 1e-6f);
  EXPECT_NEAR(m->mpDisc[7].x, m->mpDisc[1].x, 1e-6f);
  EXPECT_NEAR(m->mpDisc[7].y, m->mpDisc[1].y, 1e-6f);
  EXPECT_NEAR(m->mpDisc[3].v, 0.5f, 1e-6f);
  EXPECT_EQ(m->mpTrailWidth[0][3], 0.0f);
  EXPECT_EQ(m->mpTrailWidth[1][3], 0.21875f);
  EXPECT_EQ(m->mpTrailWidth[7][3], 0.03125f);
  EXPECT_EQ(HaloMgr::IsTrailEnabled(), 1);
}

TEST_F(Halos, CullingUsesTheViewAndTheReflectionPlane) {
  RomHalo ahead = MakeHalo("lamp", V_t{0, 5, 0}), behind = MakeHalo("lamp", V_t{0, 5, 30});
  ASSERT_EQ(HaloMgr::AddHalo(&ahead, nullptr, nullptr), 1);
  ASSERT_EQ(HaloMgr::AddHalo(&behind, nullptr, nullptr), 1);
  HaloGroup* g = HaloMgr::FindGroup(Str_Crc32("lamp"));
  HaloMgr::Update(0.0f);
  EXPECT_EQ(g->mpInstances[0]->outside, 0);
  EXPECT_EQ(g->mpInstances[1]->outside, 1);
  EXPECT_EQ(g->mpInstances[1]->reflectOutside, 1);
  // A narrow view along -z at the height of the plane: the halo high above is out of it, its
  // reflection sphere (centred 0.2 above the plane, reaching up to the halo) is in it, unless
  // the plane lies far above the view.
  SetCamera(V_t{0.0f, 0.2f, 30.0f});
  Frustum_Init(&Varnis_ScreenFrustum, &Varnis_CamToWorldMtx, 1000.0f, 10.0f, 10.0f);
  ahead.pos[1] = 20.0f;
  HaloMgr::Update(0.0f);
  EXPECT_EQ(g->mpInstances[0]->outside, 1);
  EXPECT_EQ(g->mpInstances[0]->reflectOutside, 0);
  f32 height = 100.0f;
  g->mpInstances[0]->height = &height;
  HaloMgr::Update(0.0f);
  EXPECT_EQ(g->mpInstances[0]->outside, 1);
  EXPECT_EQ(g->mpInstances[0]->reflectOutside, 1);
}

TEST_F(Halos, ThePassesDrawWhatTheDescriptorHas) {
  RomHalo lamp = MakeHalo("lamp", V_t{0, 0, 0}), bare = MakeHalo("bare", V_t{1, 0, 0});
  RomHalo dark = MakeHalo("lamp", V_t{-1, 0, 0}, 0.0f);
  ASSERT_EQ(HaloMgr::AddHalo(&lamp, nullptr, nullptr), 1);
  ASSERT_EQ(HaloMgr::AddHalo(&bare, nullptr, nullptr), 1);
  ASSERT_EQ(HaloMgr::AddHalo(&dark, nullptr, nullptr), 1);
  HaloMgr::Update(0.02f);
  HaloGroup* lampGroup = HaloMgr::FindGroup(Str_Crc32("lamp"));
  HaloGroup* bareGroup = HaloMgr::FindGroup(Str_Crc32("bare"));
  const HaloMgr* m = HaloMgr::mpMgr;
  struct Pass {
    void (HaloGroup::*fn)(const HaloMgr*);
    int lamp, bare;
  };
  // The unlit instance is skipped by every pass; "bare" has no reflection and no trail texture.
  const Pass passes[] = {
      {&HaloGroup::Render_Halo, 1, 1}, {&HaloGroup::Render_Reflect, 1, 0}, {&HaloGroup::Render_Trail, 1, 0}};
  for (const Pass& p : passes) {
    GXRecord_Clear();
    (lampGroup->*p.fn)(m);
    EXPECT_EQ(GXRecord_Count("GXBegin"), p.lamp);
    GXRecord_Clear();
    (bareGroup->*p.fn)(m);
    EXPECT_EQ(GXRecord_Count("GXBegin"), p.bare);
  }
  // Render queues the three passes; with the trail off only two.
  GXRecord_Clear();
  HaloMgr::Render();
  RenderMgr_Render();
  EXPECT_EQ(GXRecord_Count("GXBegin"), 4);
  HaloMgr::SetTrailEnabled(0);
  GXRecord_Clear();
  HaloMgr::Render();
  RenderMgr_Render();
  EXPECT_EQ(GXRecord_Count("GXBegin"), 3);
}

TEST_F(Halos, ATextHaloDrawsInItsColour) {
  RomHalo lamp = MakeHalo("lamp", V_t{0, 0, 0});
  ASSERT_EQ(HaloMgr::AddHalo(&lamp, nullptr, nullptr), 1);
  HaloMgr::Update(0.02f);
  GXRecord_Clear();
  HaloMgr::FindGroup(Str_Crc32("lamp"))->Render_Halo(HaloMgr::mpMgr);
  // Every vertex of the fan carries the descriptor's colour at full alpha (V = 1, 10 units away).
  const u8* c = __gl.vertex.stageClr;
  for (int k = 0; k < HaloMgr::kDiscVerts; ++k) {
    EXPECT_EQ(c[4 * k], 255) << k;
    EXPECT_NEAR(c[4 * k + 1], 128, 1) << k;
    EXPECT_EQ(c[4 * k + 2], 0) << k;
  }
}

TEST_F(Halos, TheStreakHangsFromThePlane) {
  RomHalo lamp = MakeHalo("lamp", V_t{0, 3, 0});
  ASSERT_EQ(HaloMgr::AddHalo(&lamp, nullptr, nullptr), 1);
  HaloMgr::Update(0.02f);
  GXRecord_Clear();
  HaloMgr::FindGroup(Str_Crc32("lamp"))->Render_Reflect(HaloMgr::mpMgr);
  // Corners 1 and 2 lie on the plane (y = 0 without a height pointer), corners 0 and 3 at the
  // halo's mirror image 0 - 0.4 - 3 (the camera's right axis is level).
  const f32* pos = __gl.vertex.stagePos;
  EXPECT_FLOAT_EQ(pos[3 * 0 + 1], -3.4f);
  EXPECT_FLOAT_EQ(pos[3 * 1 + 1], 0.0f);
  EXPECT_FLOAT_EQ(pos[3 * 2 + 1], 0.0f);
  EXPECT_FLOAT_EQ(pos[3 * 3 + 1], -3.4f);
  // The streak is 3 x S to either side, S at the halo's distance sqrt(109).
  const f32 r = std::sqrt(109.0f) / 100.0f;
  EXPECT_NEAR(pos[3 * 2 + 0] - pos[3 * 1 + 0], 6.0f * ((1 - r * r) * 2 + 0.5f), 1e-4f);
}

}  // namespace
