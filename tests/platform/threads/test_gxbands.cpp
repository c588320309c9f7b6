// The graphics stand-in's rasterising threads: the same frames, bit for bit, from 1, 2, 3 and 4
// threads, through every kind of pixel loop, display and texture copies in the middle of the
// drawing, frame-buffer reads and writes, and bands set again from measured times between frames.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gx/gxrastersync.h"
#include "tests/platform/gxscene.h"

namespace {

class GXBands : public GXScene {
 protected:
  void TearDown() override { GXStandIn_SetRasterThreads(1); }

  static void Perspective(bool on) {
    if (on) {
      Mtx44 p = {{1, 0, 0, 0}, {0, 1.3f, 0, 0}, {0, 0, -1.0f / 99, -100.0f / 99}, {0, 0, -1, 0}};
      GXSetProjection(p, GX_PROJ_PERSPECTIVE);
    } else {
      const f32 proj[7] = {1.0f, 2.0f / 640, -1.0f, -2.0f / 480, 1.0f, 1.0f, -1.0f};
      GXSetProjectionv(proj);
    }
  }

  // Draws the whole sequence with `threads` rasterising threads; returns each shown frame (the
  // frame buffer's colours and depths) and what was read back in between.
  std::vector<u32> Run(int threads) {
    SetUp();
    GXStandIn_SetRasterThreads(threads);
    EXPECT_EQ(GXStandIn_RasterThreads(), threads);
    std::vector<u32> out;
    auto keep = [&out] {
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          out.push_back(Px(x, y));
          out.push_back(GXStandIn_PeekZ(x, y));
        }
    };
    std::vector<u8> img =
        MakeRGBA8(12, 8, [](int x, int y) { return PackRgba(x * 21, y * 31, (x ^ y) * 17, 40 + x * 17); });
    std::vector<u8> copied(GXGetTexBufferSize(64, 64, GX_TF_RGBA8, 0, 0));
    std::vector<u8> xfb(640 * 480 * 2);
    GXSetDispCopySrc(0, 0, 640, 480);
    GXSetDispCopyDst(640, 480);
    struct State {
      u32 preset, wrap, filter, blend, zFunc, alphaRef;
      bool perspective, fog, lateDepth;
    } states[] = {
        {GX_TEV_MODULATE, GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_BM_NONE, GX_CMP_LESS, 0, true, false, false},
        {GX_TEV_MODULATE, GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_BM_NONE, GX_CMP_LEQUAL, 127, true, true, true},
        {GX_TEV_MODULATE, GX_WRAP_CLAMP, GX_FILTER_NEAR, GX_BM_NONE, GX_CMP_LESS, 100, false, true, false},
        {GX_TEV_DECAL, GX_WRAP_MIRROR, GX_FILTER_NEAR, GX_BM_NONE, GX_CMP_GREATER, 0, true, false, false},
        {GX_TEV_BLEND, GX_WRAP_REPEAT, GX_FILTER_NEAR, GX_BM_BLEND, GX_CMP_ALWAYS, 0, false, false, false},
        {GX_TEV_MODULATE, GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_BM_BLEND, GX_CMP_ALWAYS, 0, false, false, false},
        {GX_TEV_REPLACE, GX_WRAP_REPEAT, GX_FILTER_LINEAR, GX_BM_SUBTRACT, GX_CMP_LESS, 100, true, true, false},
        {GX_TEV_PASSCLR, GX_WRAP_CLAMP, GX_FILTER_NEAR, GX_BM_LOGIC, GX_CMP_NEQUAL, 0, false, false, false},
        {GX_TEV_PASSCLR, GX_WRAP_CLAMP, GX_FILTER_NEAR, GX_BM_NONE, GX_CMP_LESS, 0, true, true, false},
    };
    u32 seed = 99;
    for (int frame = 0; frame < 3; ++frame) {
      for (const State& st : states) {
        textured_ = false;
        GXSetVtxDesc(GX_ATTR_TEX0, GX_DESC_NONE);
        GXSetNumTexGens(0);
        GXSetTevOrder(0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_CHAN_COLOR0A0);
        GXSetTevOp(0, GX_TEV_PASSCLR);
        Perspective(st.perspective);
        GXTexObj obj;
        GXInitTexObj(&obj, img.data(), 12, 8, GX_TF_RGBA8, st.wrap, st.wrap, 0);
        GXInitTexObjLOD(&obj, st.filter, st.filter, 0, 0, 0, 0, 0, 0);
        if (st.preset != GX_TEV_PASSCLR) UseTexture(&obj, st.preset);
        GXSetZMode(1, st.zFunc, 1);
        GXSetZCompLoc(st.lateDepth ? 0 : 1);
        GXSetBlendMode(st.blend, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, 6);
        GXSetAlphaCompare(st.alphaRef ? GX_CMP_GREATER : GX_CMP_ALWAYS, (u8)st.alphaRef, GX_AOP_AND, GX_CMP_ALWAYS, 0);
        GXSetFog(st.fog ? 2 : 0, 2.0f, 15.0f, 1, 100, GXColor{150, 160, 170, 255});
        RandomTriangles(seed++, st.perspective, 40 + frame * 20);
      }
      // A copy of part of the frame into a texture, drawn at once over the frame.
      GXSetTexCopySrc(100, 100, 64, 64);
      GXSetTexCopyDst(64, 64, GX_TF_RGBA8, 0);
      GXCopyTex(copied.data(), 0);
      GXTexObj copy;
      GXInitTexObj(&copy, copied.data(), 64, 64, GX_TF_RGBA8, GX_WRAP_REPEAT, GX_WRAP_REPEAT, 0);
      UseTexture(&copy, GX_TEV_REPLACE);
      Perspective(false);
      GXSetZMode(0, GX_CMP_ALWAYS, 0);
      GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, 5);
      GXSetAlphaCompare(GX_CMP_ALWAYS, 0, GX_AOP_AND, GX_CMP_ALWAYS, 0);
      GXSetFog(0, 0, 1, 1, 100, GXColor{0, 0, 0, 0});
      Rect(300, 20, 500, 180, 0, PackRgba(255, 255, 255), 0, 0, 3, 2.5f);
      // Read and written by the processor between draws.
      out.push_back(Px(310, 30));
      GXStandIn_PokeColor(5, 5, PackRgba(1, 2, 3));
      Rect(0, 0, 4, 480, 0, PackRgba(255, 255, 255));
      keep();
      GXCopyDisp(xfb.data(), frame < 2);  // the last frame is kept
    }
    return out;
  }
};

TEST_F(GXBands, OneTwoThreeAndFourThreadsDrawTheSameFrames) {
  const std::vector<u32> one = Run(1);
  EXPECT_GT(GXStandIn_TriangleCount(), 300u);
  for (int threads : {2, 3, 4}) {
    SCOPED_TRACE(threads);
    const std::vector<u32> many = Run(threads);
    ASSERT_EQ(many.size(), one.size());
    size_t differing = 0;
    for (size_t i = 0; i < one.size(); ++i) differing += many[i] != one[i];
    EXPECT_EQ(differing, 0u);
  }
}

// The caller's wait at a sync, over block rows of the test's own: row 2 is held by a worker that
// gives it back (its progress stored, then the count of returns stepped) right after the
// caller's n-th look at it, or while the caller sleeps if it sleeps first. Whenever it is given back,
// the wait ends with every row drawn, and the caller never goes to sleep on a count of returns
// that has already moved past the return that finished its row (it would sleep for good).
TEST(RasterSyncWait, EndsWhenTheHeldRowIsGivenBackAtAnyLook) {
  constexpr u32 kTarget = 10;
  constexpr int kSpins = 3;
  struct Rows {
    u32 done[4] = {kTarget, kTarget, 4, kTarget};
    u32 returned = 7;
    int looks = 0, finishOnLook = 0;
    bool sleptForGood = false;
    int sleeps = 0;
    void GiveBack() { done[2] = kTarget, ++returned; }
    u32 Returned() { return returned; }
    u32 Done(int r) {
      const u32 d = done[r];
      if (r == 2 && d != kTarget && ++looks == finishOnLook) GiveBack();  // just after the look
      return d;
    }
    bool DrawSome(u32, int) { return false; }  // the held row is not the caller's to draw
    void Pause() {}
    void WaitReturned(u32 seen) {
      if (returned != seen) return;  // moved on: no sleep
      ++sleeps;
      if (done[2] != kTarget)
        GiveBack();  // still held: the worker gives it back while the caller sleeps, and wakes it
      else
        sleptForGood = true;  // given back already: nothing more will step the count
    }
  };
  for (int n = 0; n <= 2 * kSpins + 1; ++n) {
    SCOPED_TRACE(n);
    Rows rows;
    rows.finishOnLook = n;
    gxsi::WaitForRows(rows, 4, kTarget, kSpins);
    EXPECT_FALSE(rows.sleptForGood);
    EXPECT_EQ(rows.done[2], kTarget);
    EXPECT_EQ(rows.sleeps, n == 0 || n > kSpins ? 1 : 0);  // asleep only while the row is held
  }
}

}  // namespace
