// The render manager: queuing, the pool and bin limits, sorting, bin order and per-bin state,
// fog sets and their fades, and the shadow hooks of bins 1 and 10.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "render/mesh3d.h"
#include "render/rendermgr.h"
#include "render/shadowmap.h"
#include "render/testview.h"
#include "render/varnis.h"
#include "render/wiiromfont.h"
#include "tests/render/glfixture.h"

namespace {

// Queues callbacks that log themselves into gDrawn, runs RenderMgr_Render and compares the logged
// ids, fog and depth-write state with what each bin should give. RenderMgrTest makes a new manager
// for each test and resets the eye, the shadow map globals and the log. Other tests skip the log
// and read the manager's bins, the RenderMgr_aFog sets, the __gl state or the recorded GX calls.
// The log outlives a render, so a test that checks a second render by its ids clears it first.
struct Drawn {
  int id;
  int bin;
  bool fog;
  u8 forceDepth;
};
std::vector<Drawn> gDrawn;

// Callback data: an id and the bin it was queued in.
struct Tag {
  int id;
  int bin;
};

// Runs inside RenderMgr_Render, so the fog and forced-depth values are those in force during the
// bin's draws. The bin comes from the tag: it is the one asked for, not one reported by the
// manager.
void Record(void* data) {
  const Tag* t = static_cast<const Tag*>(data);
  gDrawn.push_back({t->id, t->bin, glIsEnabled(kGLFog) != 0, doForceDepthWriteEXT()});
}

std::vector<int> Ids() {
  std::vector<int> ids;
  for (const Drawn& d : gDrawn) ids.push_back(d.id);
  return ids;
}

class RenderMgrTest : public GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    ASSERT_NE(RenderMgr_New(), nullptr);
    ASSERT_NE(RenderMgr_pSingleton, nullptr);
    // With the eye at the origin, an entry's sort key is simply the squared length of its
    // position.
    Varnis_CamEye = V_t{0, 0, 0};
    ShadowMapMgr_nMaps = 0;
    ShadowMapMgr_areMapsRendered = 0;
    gDrawn.clear();
  }
  void TearDown() override {
    RenderMgr_pSingleton = nullptr;
    ShadowMapMgr_nMaps = 0;
    // A test may have put the address of a ShadowMap on its own stack here; left in place, it
    // would dangle in the next test.
    ShadowMapMgr_aMaps[0] = nullptr;
    GLFixture::TearDown();
  }

 public:
  // A tag that lives until the test ends.
  Tag* NewTag(int id, int bin) {
    // Entries keep the raw Tag pointer until the render. The vector holds unique_ptrs, so its
    // growth moves only the pointers and the tags stay where they are.
    mTags.push_back(std::make_unique<Tag>(Tag{id, bin}));
    return mTags.back().get();
  }
  // Gives back the result of RenderObj_AddCB: 1 when the entry was queued, 0 when it was refused.
  // A null pos means an entry without a distance.
  int Queue(u32 bin, int id, const V_t* pos = nullptr, u32 flags = 0) {
    return RenderObj_AddCB(bin, flags, Record, NewTag(id, (int)bin), pos);
  }

 protected:
  std::vector<std::unique_ptr<Tag>> mTags;
};

TEST_F(RenderMgrTest, TheTableMakesNineteenEnabledBins) {
  const RenderMgr* mgr = RenderMgr_pSingleton;
  EXPECT_EQ(mgr->poolCapacity, 1000u);
  EXPECT_EQ(mgr->flags, 0x1u);
  EXPECT_EQ(mgr->fogColorTime, 0.5f);
  EXPECT_EQ(mgr->fogDistSpeed, 300.0f);
  // The capacities add up to 2270, more than the 1000 entries of the pool, so the pool can run out
  // while bins still have room.
  const u32 capacity[19] = {10, 10, 5, 300, 300, 100, 375, 300, 10, 200, 250, 250, 10, 60, 10, 20, 20, 20, 20};
  // Bins 3, 7, 11 and 12 carry 0x1, the sorted ones; bin 1 carries 0x2, which runs its hooks even
  // when it is empty. The 0x4 that all bins share is added in the loop below.
  const u32 flags[19] = {0, 2, 0, 1, 0, 0, 0, 1, 0, 0, 8, 1, 1, 0, 0, 0, 0, 0, 0};
  for (u32 i = 0; i < 19; ++i) {
    EXPECT_EQ(mgr->bins[i]->bin, i);
    EXPECT_EQ(mgr->bins[i]->capacity, capacity[i]) << i;
    EXPECT_EQ(mgr->bins[i]->flags, flags[i] | 0x4) << i;
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(mgr->pool) % 16, 0u);
  EXPECT_EQ(RenderMgr_IsFinishMove(), 0u);
}

TEST_F(RenderMgrTest, BinsDrawInOrderSortedOnesFarToNear) {
  // Squared distances: 6000^2, 1000^2, 10.02, 10.0 and none; queued in a scrambled order.
  const V_t at6000 = {0, 6000, 0}, at1000 = {1000, 0, 0}, near = {0, 0, std::sqrt(10.0f)},
            nearer = {std::sqrt(10.02f), 0, 0};
  // Ids in bin 11 are numbered in the expected draw order. Entry 5 has no position, so it comes
  // last although it was queued first. Entry 4 (key 10.0) is queued before entry 3 (key 10.02), so
  // a comparison that dropped the fraction would see a tie. Bin 6 is not sorted and keeps its
  // queue order.
  Queue(11, 5);
  Queue(11, 4, &near);
  Queue(6, 101);
  Queue(11, 2, &at1000);
  Queue(11, 3, &nearer);
  Queue(11, 1, &at6000);
  Queue(6, 102);
  Queue(0, 100);
  Queue(18, 200);
  RenderMgr_Render();
  EXPECT_EQ(Ids(), (std::vector<int>{100, 101, 102, 1, 2, 3, 4, 5, 200}));

  // The same keys seen from another eye: the keys follow it.
  gDrawn.clear();
  // The eye has to move before the entries are queued, because the key is worked out then. From
  // here at6000 has key 0 and at1000 has 1000^2 + 6000^2 = 37000000, so entry 2 is now the farther
  // one.
  Varnis_CamEye = V_t{0, 6000, 0};
  Queue(3, 1, &at6000);
  Queue(3, 2, &at1000);
  RenderMgr_Render();
  EXPECT_EQ(Ids(), (std::vector<int>{2, 1}));
}

TEST_F(RenderMgrTest, PoolAndBinLimits) {
  RenderMgr* mgr = RenderMgr_pSingleton;
  for (int i = 0; i < 375; ++i) EXPECT_EQ(Queue(6, i), 1);
  // The 376th request for bin 6 is dropped without a word and keeps its pool entry.
  EXPECT_EQ(Queue(6, 375), 0);
  EXPECT_EQ(mgr->poolUsed, 376u);
  EXPECT_EQ(mgr->bins[6]->count, 375u);
  EXPECT_EQ(mgr->bins[6]->maxCount, 375u);
  EXPECT_FALSE(mCapture->Contains("RenderMgr ObjectPool overflows"));
  // Fills the rest of the pool: 376 + 300 + 300 + 24 = 1000. Bin 9 has room for 200, so the
  // refusal that follows can only come from the pool.
  for (int i = 0; i < 300; ++i) Queue(3, 1000 + i);
  for (int i = 0; i < 300; ++i) Queue(4, 2000 + i);
  for (int i = 0; i < 24; ++i) Queue(9, 3000 + i);
  EXPECT_EQ(mgr->poolUsed, 1000u);
  EXPECT_EQ(Queue(9, 4000), 0);
  EXPECT_EQ(mCapture->Count("RenderMgr ObjectPool overflows, nMax=1000\n"), 1);
  EXPECT_EQ(mgr->bins[9]->count, 24u);
  RenderMgr_Render();
  // 375 + 300 + 300 + 24 = 999, one less than the pool entries used, because the dropped 376th
  // request took an entry but sits in no bin.
  EXPECT_EQ(gDrawn.size(), 999u);
  // Everything is emptied for the next frame.
  EXPECT_EQ(mgr->poolUsed, 0u);
  for (const ObjBin* bin : mgr->bins) EXPECT_EQ(bin->count, 0u);
  EXPECT_EQ(Queue(6, 1), 1);
}

TEST_F(RenderMgrTest, SkippedBinsTakeNoPoolEntry) {
  RenderMgr* mgr = RenderMgr_pSingleton;
  // Shuts bins 0 to 14; bin 15 is the first that still accepts. The check comes before the pool is
  // touched, so a refused request costs nothing, whether it is a callback or a mesh.
  RenderMgr_SkipFirstBins(15);
  EXPECT_EQ(Queue(11, 1), 0);
  EXPECT_EQ(mgr->poolUsed, 0u);
  Mtx_t m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  Mesh3d mesh = {};
  RenderObj_AddMtx(10, 0, &mesh, &m);
  EXPECT_EQ(mgr->poolUsed, 0u);
  EXPECT_EQ(Queue(15, 2), 1);
  EXPECT_EQ(mgr->poolUsed, 1u);
  RenderMgr_Render();
  EXPECT_EQ(Ids(), std::vector<int>{2});
  RenderMgr_SkipFirstBins(0);
  EXPECT_EQ(Queue(11, 3), 1);
  // A bin number past the table is refused with a line.
  EXPECT_EQ(Queue(19, 4), 0);
  EXPECT_TRUE(mCapture->Contains("no render bin 19"));
}

TEST_F(RenderMgrTest, PerBinStateAroundTheDraws) {
  // One callback in each bin samples the state there once, with the bin number as its id.
  for (u32 bin = 0; bin < 19; ++bin) Queue(bin, (int)bin);
  RenderMgr_Render();
  ASSERT_EQ(gDrawn.size(), 19u);
  for (const Drawn& d : gDrawn) {
    // Bins 4, 8 and 18 follow bins without fog and must have it again, so the switch has to be
    // undone after each such bin.
    const bool fogOff = d.bin == 3 || d.bin == 7 || d.bin == 15 || d.bin == 16 || d.bin == 17;
    EXPECT_EQ(d.fog, !fogOff) << "bin " << d.bin;
    EXPECT_EQ(d.forceDepth, d.bin == 4 ? 1 : 0) << "bin " << d.bin;
  }
  EXPECT_FALSE(glIsEnabled(kGLFog));
  EXPECT_EQ(doForceDepthWriteEXT(), 0);
}

TEST_F(RenderMgrTest, CallbacksMayQueueLaterBinsAndFinishingMoveDrawsFlaggedEntries) {
  static RenderMgrTest* self;
  // The callback is a plain function pointer and its lambda can't capture, so the fixture is
  // reached through a static. It is assigned apart from its declaration because a static's
  // initialiser would run only once.
  self = this;
  RenderObj_AddCB(
      15, 0,
      [](void*) {
        gDrawn.push_back({15, 15, false, 0});
        // Bin 17 comes after bin 15, so an entry queued from here is still drawn in the same
        // render.
        self->Queue(17, 17);
      },
      nullptr, nullptr);
  RenderMgr_Render();
  EXPECT_EQ(Ids(), (std::vector<int>{15, 17}));

  gDrawn.clear();
  // With 0x2 set in the manager, only entries whose own flags contain 0x2 are drawn. Entry 2 has
  // 0x1 and is left out; entry 3 has 0x3 and comes first because bin 6 precedes bin 15.
  RenderMgr_pSingleton->flags |= 0x2;
  EXPECT_EQ(RenderMgr_IsFinishMove(), 0x2u);
  Queue(15, 1, nullptr, 0x2);
  Queue(15, 2, nullptr, 0x1);
  Queue(6, 3, nullptr, 0x3);
  RenderMgr_Render();
  EXPECT_EQ(Ids(), (std::vector<int>{3, 1}));
}

TEST_F(RenderMgrTest, WithoutAManagerNothingHappens) {
  RenderMgr_pSingleton = nullptr;
  Mtx_t m = {};
  Mesh3d mesh = {};
  EXPECT_EQ(Queue(6, 1), 0);
  RenderObj_AddMtx(6, 0, &mesh, &m);
  RenderMgr_Update(1.0f);
  RenderMgr_ChooseFogSet(1, 1);
  RenderMgr_SkipFirstBins(3);
  RenderMgr_SetFogFadeSpeed(2.0f);
  EXPECT_EQ(RenderMgr_IsFinishMove(), 0u);
  GXRecord_Clear();
  RenderMgr_Render();
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(gDrawn.empty());
}

TEST_F(RenderMgrTest, MeshEntriesCopyTheirMatrixAndKeyOnItsTranslation) {
  Varnis_CamEye = V_t{1, 2, 3};
  // The translation is in elements 12 to 14. Seen from the eye (1, 2, 3), (4, 6, 3) gives the key
  // 9 + 16 + 0 = 25.
  Mtx_t m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 6, 3, 1}};
  Mesh3d mesh = {};
  RenderObj_AddMtx(10, 0x2, &mesh, &m);
  ASSERT_EQ(RenderMgr_pSingleton->bins[10]->count, 1u);
  // Changed after queuing to show that the entry has its own copy of the matrix. The mesh is kept
  // by pointer and must live until the render.
  m.m[12] = 99;
  const RenderObj* obj = RenderMgr_pSingleton->bins[10]->objs[0];
  EXPECT_EQ(obj->kind, 0);
  EXPECT_EQ(obj->spare, 0);
  EXPECT_EQ(obj->flags, 0x2);
  EXPECT_EQ(obj->key, 25.0f);
  EXPECT_EQ(obj->m.mesh, &mesh);
  EXPECT_EQ(obj->m.mtx.m[12], 4.0f);
  // A position that is not a number sorts as none.
  const V_t bad = {NAN, 0, 0};
  // NaN compares false with every number and would upset the sort, so the key becomes 0, as for an
  // entry without a position.
  Queue(11, 1, &bad);
  EXPECT_EQ(RenderMgr_pSingleton->bins[11]->objs[0]->key, 0.0f);
}

TEST_F(RenderMgrTest, ProjectionBinWithoutAMapDrawsNothingAndLeavesWritesOn) {
  Mtx_t m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1}};
  Mesh3d mesh = {};
  for (int i = 0; i < 3; ++i) RenderObj_AddMtx(10, 0, &mesh, &m);
  Queue(10, 1);
  GXRecord_Clear();
  RenderMgr_Render();
  const CallList calls = Calls();
  // Gives the index of the first match, or calls.size() when there is none; hence the second check
  // below that the later call was really found.
  auto at = [&](const char* text) { return std::find(calls.begin(), calls.end(), text) - calls.begin(); };
  EXPECT_LT(at("GXSetColorUpdate(0)"), at("GXSetColorUpdate(1)"));
  EXPECT_LT(at("GXSetColorUpdate(1)"), (long)calls.size());
  EXPECT_EQ(GXRecord_Count("GXBegin"), 0);
  // The callback in the bin ran with colour and depth writes off.
  EXPECT_EQ(Ids(), std::vector<int>{1});
  EXPECT_EQ(__gl.colorUpdate, 1);
  EXPECT_EQ(__gl.alphaUpdate, 1);
  EXPECT_EQ(__gl.depth.writeEnabled, 1);
  EXPECT_EQ(__gl.blend.enabled, 0);
  EXPECT_EQ(__gl.alphaTest.func, 4u);
}

TEST_F(RenderMgrTest, ProjectionBinWithARenderedMapShadesThroughBlending) {
  ShadowMap map = {};
  map.rendered = 1;
  ShadowMapMgr_aMaps[0] = &map;
  ShadowMapMgr_nMaps = 1;
  // Static so that the captureless callback can reach it. It takes a copy of the whole state in
  // the middle of bin 10, since the render puts the state back afterwards.
  static GLState seen;
  RenderObj_AddCB(
      10, 0, [](void*) { seen = __gl; }, nullptr, nullptr);
  RenderMgr_Render();
  EXPECT_EQ(seen.blend.enabled, 1);
  EXPECT_EQ(seen.texturing.enabled, 1);
  EXPECT_EQ(seen.colorUpdate, 1);
  EXPECT_EQ(seen.vertex.color[3], 64);
  EXPECT_EQ(seen.vertex.color[0], 0);
  EXPECT_EQ(__gl.blend.enabled, 0);
  EXPECT_EQ(__gl.texturing.enabled, 0);
}

TEST_F(RenderMgrTest, TheCaptureBinClearsTheRenderedFlagEveryFrame) {
  ShadowMapMgr_areMapsRendered = 1;
  RenderMgr_Render();  // bin 1 is empty: its hooks run all the same
  EXPECT_EQ(ShadowMapMgr_areMapsRendered, 0u);
  // A capture callback sets it again for the frame.
  RenderObj_AddCB(
      1, 0, [](void*) { ShadowMapMgr_areMapsRendered = 1; }, nullptr, nullptr);
  // The flag survives because the hook clears it before the bin's callbacks run; the other way
  // round, the mark of a fresh capture would be lost.
  RenderMgr_Render();
  EXPECT_EQ(ShadowMapMgr_areMapsRendered, 1u);
  // An empty bin without flag 0x2 runs no hooks: bin 10 leaves the colour mask alone.
  GXRecord_Clear();
  RenderMgr_Render();
  EXPECT_EQ(GXRecord_Count("GXSetColorUpdate"), 0);
}

// ---- Fog ------------------------------------------------------------------------------------

std::string FogCall(f32 start, f32 end, int r, int g, int b, int a) {
  char text[96];
  // The comparison is by string, so this must match the recorder's format exactly; %g writes 10.0f
  // as 10.
  std::snprintf(text, sizeof(text), "GXSetFog(2, %g, %g, 1, 1, (%d, %d, %d, %d))", start, end, r, g, b, a);
  return text;
}

TEST_F(RenderMgrTest, RenderLoadsTheCurrentFogSetAndSwitchesFogOffAfterwards) {
  GXRecord_Clear();
  RenderMgr_Render();
  const CallList calls = Calls();
  // Stops the test here on a short list, because front() and back() of an empty one are undefined.
  ASSERT_GE(calls.size(), 2u);
  // Colour (0.094, 0.078, 0.086, 1) is (23, 19, 21, 255).
  EXPECT_EQ(calls.front(), FogCall(10, 400, 23, 19, 21, 255));
  EXPECT_EQ(calls.back(), "GXSetFog(0, 10, 400, 1, 1, (23, 19, 21, 255))");
  EXPECT_EQ(RenderMgr_aFog[0].start, 10.0f);
  EXPECT_EQ(RenderMgr_aFog[1].end, 400.0f);
}

TEST_F(RenderMgrTest, ChoosingASetCarriesTheLiveFogOverAndGlides) {
  const V_t grey = {0.5f, 0.5f, 0.5f};
  RenderMgr_SetFog(1, 700, 1300, &grey);
  // Ten seconds are ample: the end has 900 units to go at 300 a second. Set 1 moves although set 0
  // is the current one.
  for (int i = 0; i < 10; ++i) RenderMgr_Update(1.0f);
  EXPECT_EQ(RenderMgr_aFog[1].start, 700.0f);
  EXPECT_EQ(RenderMgr_aFog[1].end, 1300.0f);
  EXPECT_EQ(RenderMgr_aFog[1].color[0], 0.5f);
  EXPECT_EQ(RenderMgr_aFog[1].color[3], 1.0f);  // the target alpha stays
  EXPECT_EQ(RenderMgr_aFog[0].start, 10.0f);

  // Copies the live values of set 0 into set 1 but leaves the targets of set 1 alone, so the next
  // updates glide from the old fog to 700 and 1300.
  RenderMgr_ChooseFogSet(1, 1);
  EXPECT_EQ(RenderMgr_pSingleton->fogSet, 1u);
  EXPECT_EQ(RenderMgr_aFog[1].start, 10.0f);
  EXPECT_EQ(RenderMgr_aFog[1].end, 400.0f);
  EXPECT_EQ(RenderMgr_aFog[1].color[0], 0.094f);
  // 300 units a second x 0.1 s = 30, so 10 becomes 40 and 400 becomes 430.
  RenderMgr_Update(0.1f);
  EXPECT_FLOAT_EQ(RenderMgr_aFog[1].start, 40.0f);
  EXPECT_FLOAT_EQ(RenderMgr_aFog[1].end, 430.0f);
  RenderMgr_Update(2.0f);  // 600 units
  EXPECT_FLOAT_EQ(RenderMgr_aFog[1].start, 640.0f);
  EXPECT_FLOAT_EQ(RenderMgr_aFog[1].end, 1030.0f);
  GXRecord_Clear();
  RenderMgr_Render();
  EXPECT_EQ(Calls().front(), FogCall(640, 1030, 127, 127, 127, 255));
  // A full step of 300 would take 640 to 940 and 1030 to 1330; both stop at their targets.
  RenderMgr_Update(1.0f);  // neither overshoots its target
  EXPECT_EQ(RenderMgr_aFog[1].start, 700.0f);
  EXPECT_EQ(RenderMgr_aFog[1].end, 1300.0f);

  // Choosing the current set does nothing; without carry-over the set keeps its own values.
  RenderMgr_ChooseFogSet(1, 1);
  EXPECT_EQ(RenderMgr_aFog[1].start, 700.0f);
  RenderMgr_ChooseFogSet(0, 0);
  EXPECT_EQ(RenderMgr_aFog[0].start, 10.0f);
  // Out-of-range sets are ignored.
  RenderMgr_SetFog(2, 1, 2, &grey);
  RenderMgr_ChooseFogSet(5, 1);
  EXPECT_EQ(RenderMgr_pSingleton->fogSet, 0u);
}

TEST_F(RenderMgrTest, FogColourApproachesExponentiallyAndSnapsAtTheTimeConstant) {
  const V_t white = {1, 1, 1};
  RenderMgr_SetFog(0, 10, 400, &white);
  // Each update covers dt / T of the remaining gap: 0.25 / 0.5 is half of it, giving 0.547.
  RenderMgr_Update(0.25f);  // half of T = 0.5: half way
  EXPECT_FLOAT_EQ(RenderMgr_aFog[0].color[0], 0.094f + (1.0f - 0.094f) * 0.5f);
  // dt / T would be 2 here and overshoot, so from dt = T on the colour takes the target itself.
  RenderMgr_Update(1.0f);
  EXPECT_EQ(RenderMgr_aFog[0].color[0], 1.0f);
  EXPECT_EQ(RenderMgr_aFog[0].color[2], 1.0f);
  // A time constant of 0 snaps, also in a frame of 0 seconds.
  const V_t black = {0, 0, 0};
  RenderMgr_SetFog(0, 10, 400, &black);
  RenderMgr_SetFogFadeSpeed(0.0f);
  // dt / T would be 0 / 0 here, a NaN that would stay in the colour for good; the last check looks
  // for it in the other set too.
  RenderMgr_Update(0.0f);
  EXPECT_EQ(RenderMgr_aFog[0].color[1], 0.0f);
  EXPECT_FALSE(std::isnan(RenderMgr_aFog[1].color[0]));
}

// ---- The test view draws through the bins ----------------------------------------------------

class RenderMgrTestView : public RenderMgrTest {
 protected:
  void TearDown() override {
    FreeROMFont();
    RenderMgrTest::TearDown();
  }
};

TEST_F(RenderMgrTestView, TheCardIsQueuedInBinSeventeenAndTheFogFadesEachFrame) {
  TestView_Start();
  const V_t grey = {0.5f, 0.5f, 0.5f};
  RenderMgr_SetFog(0, 100, 400, &grey);
  static bool queuedBeforeTheBins;
  queuedBeforeTheBins = false;
  // The pass runs after the card is queued and before the bins are drawn, so it sees the entry
  // that is gone again when the frame ends.
  TestView_AddPass([](f32, void*) { queuedBeforeTheBins = RenderMgr_pSingleton->bins[17]->count == 1; }, nullptr);
  Calls();
  TestView_Frame(0.1f);
  EXPECT_TRUE(queuedBeforeTheBins);
  // The frame passes its time on to the fog: 10 + 300 x 0.1 = 40.
  EXPECT_FLOAT_EQ(RenderMgr_aFog[0].start, 40.0f);
  EXPECT_GT(GXRecord_Count("GXBegin"), 0);
  EXPECT_EQ(RenderMgr_pSingleton->poolUsed, 0u);
  EXPECT_FALSE(glIsEnabled(kGLFog));

  // Bin 17 skipped: the card is not drawn.
  RenderMgr_SkipFirstBins(18);
  Calls();
  TestView_Frame(0.1f);
  EXPECT_EQ(GXRecord_Count("GXBegin"), 0);
  EXPECT_FALSE(queuedBeforeTheBins);
}

}  // namespace
