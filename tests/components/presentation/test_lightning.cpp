// Lightning: refused data, switching and persistence, the strike message once per start,
// growth into a transparent-tipped strip with its texture coordinates, fading (never, at
// once on a red byte of 0, only with two points), jitter of the inner points, the
// placements of the orientation modes, culling and the archetype's flag bits.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "components/presentation/lightningcomponent.h"
#include "objects/archetypes.h"
#include "tests/components/presentation/presentationfixture.h"

namespace {

using namespace presentationtest;
using LC = LightningComponent;
using LP = LightningComponentParams;
using BoltBlock = Block<LC::kParamBytes>;

constexpr unsigned Off(size_t offset) { return (unsigned)offset; }

// One bolt of 4 segments, 4 long, fired at 4 a second, growing 100 points a second, widths
// 0.5 to 1, never fading; colour red 255, green 128, blue 64, alpha 255.
BoltBlock Basic() {
  BoltBlock b;
  b.U(Off(offsetof(LP, startMsg)), containertest::Name("go")).U(Off(offsetof(LP, stopMsg)), containertest::Name("halt"));
  b.U(Off(offsetof(LP, strikeMsg)), containertest::Name("struck")).U(Off(offsetof(LP, texture)), 0x4321);
  b.F(Off(offsetof(LP, minWidth)), 0.5f).F(Off(offsetof(LP, maxWidth)), 1.0f);
  b.F(Off(offsetof(LP, growthRate)), 100).F(Off(offsetof(LP, fadeRate)), 10);
  b.F(Off(offsetof(LP, limitX)), 0.5f).F(Off(offsetof(LP, limitY)), 0.5f).F(Off(offsetof(LP, amplitude)), 0.3f);
  b.F(Off(offsetof(LP, freq)), 1).F(Off(offsetof(LP, freq)) + 4, 2).F(Off(offsetof(LP, freq)) + 8, 3);
  b.F(Off(offsetof(LP, length)), 4).U(Off(offsetof(LP, segments)), 4);
  b.U(Off(offsetof(LP, colour)), 0xFF8040FFu);  // bytes in memory order: red first
  b.U(Off(offsetof(LP, numBolts)), 1).F(Off(offsetof(LP, fireRate)), 4);
  return b;
}

class LightningTest : public PresentationTest {
 protected:
  LC* Arc(const BoltBlock& b, ComponentContainer* c = nullptr) {
    mArcs.emplace_back(new LC((int)containertest::Name("arc"), c ? c : mContainer, b.b));
    mArcs.back()->Init();
    return mArcs.back().get();
  }
  void TearDown() override {
    mArcs.clear();
    PresentationTest::TearDown();
  }
  // The strips drawn now.
  static std::vector<Prim> Strips(LC* c) {
    Primitives();
    c->Render(0);
    std::vector<Prim> out;
    for (const Prim& p : Primitives())
      if (p.code == 0x98) out.push_back(p);
    return out;
  }
  static void Go(LC* c) { c->Message((int)containertest::Name("go")); }
  static void Halt(LC* c) { c->Message((int)containertest::Name("halt")); }

  std::vector<std::unique_ptr<LC>> mArcs;
};

TEST_F(LightningTest, RefusedDataAndPersistence) {
  struct Case {
    const char* what;
    s32 bolts, segments;
    bool line;
  };
  const Case cases[] = {
      {"no bolts: silent", 0, 4, false}, {"segments 0", 1, 0, true},     {"segments 255", 1, 255, true},
      {"128 bolts", 128, 4, true},       {"negative bolts", -1, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mConsole->Clear();
    BoltBlock b = Basic();
    b.U(Off(offsetof(LP, numBolts)), (u32)c.bolts).U(Off(offsetof(LP, segments)), (u32)c.segments);
    LC* arc = Arc(b);
    EXPECT_EQ(mConsole->Contains("no bolts"), c.line);
    EXPECT_EQ(arc->mpBolts, nullptr);
    Go(arc);
    arc->Update(0.5f);
    EXPECT_EQ(arc->Render(1), 0);
    EXPECT_EQ(Bin(11)->count, 0u);
    EXPECT_TRUE(Strips(arc).empty());
  }
  // The largest accepted sizes work.
  BoltBlock big = Basic();
  big.U(Off(offsetof(LP, numBolts)), 127).U(Off(offsetof(LP, segments)), 254);
  LC* arc = Arc(big);
  ASSERT_EQ(arc->mNumBolts, 127);
  Go(arc);
  arc->Update(0.5f);
  EXPECT_EQ(arc->mpBolts[0]->mPointCount, 50);  // 50 owed: points 0 and 1 on the first

  // The on flag is the saved word; loading and the reset switch as the messages do.
  LC* p = Arc(Basic());
  u8 saved[4];
  EXPECT_EQ(p->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(be_load<u32>(saved), 0u);
  be_store<u32>(saved, 7);
  EXPECT_EQ(p->PersistenceLoad(saved), saved + 4);
  EXPECT_EQ(p->mOn, 1);
  p->PersistenceSave(saved);
  EXPECT_EQ(be_load<u32>(saved), 1u);
  p->PersistenceReset();
  EXPECT_EQ(p->mOn, 0);
  BoltBlock onAtReset = Basic();
  onAtReset.U(Off(offsetof(LP, onAtReset)), 1);
  LC* q = Arc(onAtReset);
  q->PersistenceReset();
  EXPECT_EQ(q->mOn, 1);
}

TEST_F(LightningTest, OneBoltStrikesOncePerStartAndWithoutFadingVanishesWhenOff) {
  LC* arc = Arc(Basic());
  arc->Update(1.0f);  // off: nothing fires
  EXPECT_TRUE(Strips(arc).empty());
  Go(arc);
  arc->Update(0.3f);  // 1.2 bolts owed: one fires and grows all 5 points at once
  Lightning* bolt = arc->mpBolts[0];
  EXPECT_EQ(bolt->mPointCount, 5);
  EXPECT_EQ(Sent("struck"), 1);

  // One strip from vertex 2: the first and newest pairs transparent, the others in the
  // colour; u runs 0.25, 0.5, 0.75, 1.0, 0.0 with v 0 above and 1 below.
  auto strips = Strips(arc);
  ASSERT_EQ(strips.size(), 1u);
  ASSERT_EQ(strips[0].v.size(), 10u);
  const float u[5] = {0.25f, 0.5f, 0.75f, 1.0f, 0.0f};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const Vtx& top = strips[0].v[2 * i];
    const Vtx& bottom = strips[0].v[2 * i + 1];
    const LightningPoint& pt = bolt->mpPoints[i];
    EXPECT_NEAR(top.z, (float)i, 1e-5f);
    EXPECT_NEAR(top.y - bottom.y, 2 * pt.halfWidth, 1e-5f);
    EXPECT_GE(pt.halfWidth, 0.5f);
    EXPECT_LE(pt.halfWidth, 1.0f);
    EXPECT_FLOAT_EQ(top.s, u[i]);
    EXPECT_FLOAT_EQ(bottom.s, u[i]);
    EXPECT_EQ(top.t, 0.0f);
    EXPECT_EQ(bottom.t, 1.0f);
    const u32 want = (i == 0 || i == 4) ? 0u : 0xFF8040FFu;
    EXPECT_EQ(top.rgba, want);
    EXPECT_EQ(bottom.rgba, want);
  }
  EXPECT_EQ(bolt->mpPoints[0].x, 0.0f);
  EXPECT_EQ(bolt->mpPoints[0].y, 0.0f);

  // Never fades; a second start while on fires nothing more.
  for (int i = 0; i < 20; ++i) arc->Update(0.25f);
  Go(arc);
  for (int i = 0; i < 20; ++i) arc->Update(0.25f);
  EXPECT_EQ(Sent("struck"), 1);
  EXPECT_TRUE(bolt->mVisible);
  EXPECT_EQ(arc->Render(1), 1);
  EXPECT_EQ(Bin(11)->count, 1u);
  EXPECT_EQ(Bin(11)->objs[0]->flags, 0u);

  // Switched off: gone at once. The next start strikes again.
  Halt(arc);
  EXPECT_EQ(arc->Render(1), 0);
  EXPECT_EQ(Bin(11)->count, 1u);
  Go(arc);
  arc->Update(0.3f);
  EXPECT_EQ(Sent("struck"), 2);
}

TEST_F(LightningTest, Fading) {
  // A red byte of 0: the bolt goes at its first fade tick.
  BoltBlock dark = Basic();
  dark.F(Off(offsetof(LP, fadeDelay)), 0.1f).U(Off(offsetof(LP, colour)), 0x00FFFFFFu);
  LC* arc = Arc(dark);
  Go(arc);
  arc->Update(0.3f);  // fired and grown; the delay runs out
  EXPECT_EQ(arc->Render(1), 1);
  EXPECT_TRUE(arc->mpBolts[0]->mVisible);
  arc->Update(0.15f);  // 1.5 ticks owed: the first tick
  EXPECT_FALSE(arc->mpBolts[0]->mVisible);
  EXPECT_EQ(arc->mState & LC::kStateLive, 0);
  EXPECT_EQ(arc->Render(1), 0);

  // Gradual fading takes 255 / fade time x dt from each byte of one pair per tick; without
  // it a faded pair goes dark at once. Fading bolts outlive the switch-off.
  for (bool gradual : {true, false}) {
    SCOPED_TRACE(gradual);
    BoltBlock b = Basic();
    b.F(Off(offsetof(LP, fadeDelay)), 0.1f).F(Off(offsetof(LP, fadeTime)), 2.0f);
    b.U(Off(offsetof(LP, flags)), gradual ? kLightningGradualFade : 0);
    LC* c = Arc(b);
    Lightning* bolt = c->mpBolts[0];
    EXPECT_EQ(bolt->mFadeStep, 127);
    Go(c);
    c->Update(0.3f);  // fired and grown; the delay runs out
    Halt(c);
    EXPECT_EQ(bolt->mFadeIndex, 0);
    c->Update(0.15f);  // one tick on the transparent pair 0
    EXPECT_EQ(bolt->mFadeIndex, 1);
    c->Update(0.1f);  // one tick on pair 1, the first coloured: 127 x 0.1 taken
    EXPECT_EQ(bolt->mFadeIndex, 2);
    const u8* pair1 = bolt->PairColours(1);
    const u8 want[4] = {(u8)(gradual ? 255 - 12 : 0), (u8)(gradual ? 128 - 12 : 0), (u8)(gradual ? 64 - 12 : 0),
                        (u8)(gradual ? 255 - 12 : 0)};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pair1[i], want[i % 4]) << i;
    EXPECT_TRUE(bolt->mVisible);
    EXPECT_EQ(c->Render(1), 1);
    for (int i = 0; i < 400 && bolt->mVisible; ++i) c->Update(0.1f);
    EXPECT_FALSE(bolt->mVisible);
  }

  // A slow bolt with a short delay does not fade before it has two points.
  BoltBlock slow = Basic();
  slow.F(Off(offsetof(LP, fadeDelay)), 0.01f).F(Off(offsetof(LP, growthRate)), 1.5f);
  LC* s = Arc(slow);
  Go(s);
  s->Update(0.3f);
  s->Update(0.3f);
  Lightning* bolt = s->mpBolts[0];
  EXPECT_EQ(bolt->mPointCount, 0);
  EXPECT_TRUE(bolt->mVisible);
  EXPECT_EQ(bolt->mFadeAcc, 0.0f);
  // Growth 1.35: points 0 and 1, both transparent; fading starts and the first tick finds
  // no coloured pair left.
  s->Update(0.3f);
  EXPECT_EQ(bolt->mPointCount, 2);
  EXPECT_EQ(bolt->mFadeIndex, 1);
  EXPECT_FALSE(bolt->mVisible);
}

TEST_F(LightningTest, JitterMovesTheInnerPointsAndTheEndOnlyWithItsBit) {
  for (u32 flags : {kLightningJitter, kLightningJitter | kLightningJitterEnd}) {
    SCOPED_TRACE(flags);
    BoltBlock b = Basic();
    b.U(Off(offsetof(LP, flags)), flags);
    b.F(Off(offsetof(LP, jitterX)), 50).F(Off(offsetof(LP, jitterY)), 50).F(Off(offsetof(LP, jitterWidth)), 50);
    b.F(Off(offsetof(LP, limitX)), 100).F(Off(offsetof(LP, limitY)), 100);
    LC* arc = Arc(b);
    Go(arc);
    arc->Update(0.3f);
    Lightning* bolt = arc->mpBolts[0];
    ASSERT_EQ(bolt->mPointCount, 5);
    const std::vector<LightningPoint> before(bolt->mpPoints, bolt->mpPoints + 5);
    const std::vector<V_t> verts(bolt->mpVertices, bolt->mpVertices + bolt->mEntries);
    for (int i = 0; i < 5; ++i) arc->Update(0.1f);
    const LightningPoint* now = bolt->mpPoints;
    EXPECT_EQ(std::memcmp(&now[0], &before[0], sizeof(LightningPoint)), 0);
    for (int i = 1; i <= 3; ++i) EXPECT_NE(std::memcmp(&now[i], &before[i], sizeof(LightningPoint)), 0) << i;
    const bool endMoves = (flags & kLightningJitterEnd) != 0;
    EXPECT_EQ(std::memcmp(&now[4], &before[4], sizeof(LightningPoint)) != 0, endMoves);
    // The vertex pairs follow; widths stay in range.
    for (int i = 0; i < 5; ++i) {
      EXPECT_FLOAT_EQ(bolt->Pair(i)[0].y, now[i].y + now[i].halfWidth);
      EXPECT_FLOAT_EQ(bolt->Pair(i)[1].x, now[i].x);
      EXPECT_GE(now[i].halfWidth, 0.5f);
      EXPECT_LE(now[i].halfWidth, 1.0f);
    }
    EXPECT_EQ(std::memcmp(bolt->Pair(0), &verts[2], 2 * sizeof(V_t)), 0);
  }
}

TEST_F(LightningTest, PlacementsOfTheOrientationModes) {
  auto unitDraw = []() { return (float)(QornRand_Rand() % 10001) * 0.0001f; };
  struct Case {
    const char* what;
    u32 mode, frame;
  };
  const Case cases[] = {{"mode 2", 2, 0}, {"mode 2 mirrored", 2, kLightningMirror}, {"mode 0", 0, 0}, {"mode 3", 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoltBlock b = Basic();
    b.U(Off(offsetof(LP, orientation)), c.mode).U(Off(offsetof(LP, frame)), c.frame);
    b.F(Off(offsetof(LP, startOffset)), 2).U(Off(offsetof(LP, flags)), kLightningRandomOffset);
    // Placed at (0, 5, 0): the bolt is in world space on a still container.
    ComponentContainer* holder = Make("quiet", "post", 1, At(0, 5, 0));
    LC* arc = Arc(b, holder);
    Go(arc);
    QornRand_Seed(77);
    const float d = 2 * unitDraw();
    const float a = 6.28318530717959f * unitDraw();
    QornRand_Seed(77);
    arc->Update(0.3f);
    const float* m = arc->mpBolts[0]->mMtx.m;
    float want[16];
    const float co = std::cos(a), si = std::sin(a);
    if (c.mode == 2 && c.frame) {
      const float w[16] = {co, si, 0, 0, si, -co, 0, 0, 0, 0, 1, 0, co * d, si * d + 5, 0, 1};
      std::memcpy(want, w, sizeof w);
    } else if (c.mode == 2) {
      const float w[16] = {-si, co, 0, 0, co, si, 0, 0, 0, 0, 1, 0, co * d, si * d + 5, 0, 1};
      std::memcpy(want, w, sizeof w);
    } else {
      // The container's own frame, moved along its z axis by the offset.
      const float w[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 5, d, 1};
      std::memcpy(want, w, sizeof w);
    }
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], want[i], 1e-5f) << i;
    mArcs.clear();
    Destroy(holder);
  }

  // On a movable container the bolt stays in the container's frame (it is drawn under the
  // container's matrix), unless the world-space bit asks otherwise.
  ComponentContainer* mover = Make("quiet", "mover", 1, At(3, 0, 0));
  mover->SetFlags(ComponentContainer::kMovable);
  BoltBlock world = Basic();
  world.U(Off(offsetof(LP, flags)), kLightningWorldSpace);
  LC* local = Arc(Basic(), mover);
  LC* placed = Arc(world, mover);
  for (LC* arc : {local, placed}) {
    Go(arc);
    arc->Update(0.3f);
    EXPECT_EQ(Strips(arc).size(), 1u);
  }
  EXPECT_FLOAT_EQ(local->mpBolts[0]->mMtx.m[12], 0.0f);
  EXPECT_FLOAT_EQ(placed->mpBolts[0]->mMtx.m[12], 3.0f);
  mArcs.clear();
  Destroy(mover);
}

TEST_F(LightningTest, ArchetypeFlagBits) {
  const char* kArchetypes = R"(<archetypes>
  <archetype name="zapper" persistent="false">
    <component name="A" type="probe"/>
    <component name="arc" type="lightning">
      <int name="0xDAABB271" value="3"/>
      <int name="0xE8559F37" value="6"/>
      <bool name="0x9B045BEA" value="true"/>
      <bool name="0x39C2FFA5" value="true"/>
      <bool name="0xC806A61B" value="true"/>
      <bool name="0x9DABE016" value="true"/>
    </component>
  </archetype>
</archetypes>)";
  ArchetypeMgr::ParseFile(kArchetypes, (int)std::strlen(kArchetypes));
  ComponentContainer* c = Make("zapper", "zapper");
  LC* arc = static_cast<LC*>(c->GetComponentByType(LC::kType));
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->mNumBolts, 3);
  EXPECT_EQ((u32)arc->P().orientation, 2u);
  EXPECT_EQ((u32)arc->P().frame, kLightningMirror);
  EXPECT_EQ((u32)arc->P().flags, kLightningCycle | kLightningJitter);
  Destroy(c);
}

}  // namespace
