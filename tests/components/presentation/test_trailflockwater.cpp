// Moving presentation components: the trail's ring and ribbon, the flock's rules, box and
// modes, and the water's grid, steps, reflection and passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "components/presentation/flockcomponent.h"
#include "components/presentation/trailcomponent.h"
#include "components/presentation/watercomponent.h"
#include "platform/gx/gxstandin.h"
#include "render/gl.h"
#include "render/renderobjbin.h"
#include "tests/components/presentation/presentationfixture.h"
#include "tests/render/meshblocks.h"

namespace {

using presentationtest::Block;
using presentationtest::Prim;
using presentationtest::Primitives;

class MovingTest : public presentationtest::PresentationTest {
 protected:
  // Places the holder at (x, y, z), unturned.
  void MoveTo(float x, float y, float z) {
    const Mtx_t m = At(x, y, z);
    mContainer->SetLocalMtx(&m);
    mContainer->SetWorldMtx(&m);
  }
  template <class C, unsigned N>
  C* Make(const Block<N>& params) {
    mComponents.push_back(std::make_unique<C>(1, mContainer, params.b));
    C* c = static_cast<C*>(mComponents.back().get());
    c->Init();
    return c;
  }
  std::vector<std::unique_ptr<Component>> mComponents;
};

// ---- Trail ------------------------------------------------------------------------------

using TC = TrailComponent;

Block<TC::kParamBytes> Trail(s32 capacity = 8, s32 subdivisions = 2, float fadeStart = 0.0f) {
  Block<TC::kParamBytes> p;
  p.U(TC::kStartMsg, 0x51).U(TC::kStopMsg, 0x52).U(TC::kClearMsg, 0x53);
  p.F(TC::kHeadWidth, 0.5f).F(TC::kTailWidth, 0.1f).U(TC::kIntervalFrames, 3).U(TC::kCapacity, (u32)capacity);
  p.U(TC::kColour, 0xAA4080FFu).U(TC::kTexture, 0x7E7).F(TC::kFadeStart, fadeStart).U(TC::kSubdivisions, (u32)subdivisions);
  return p;
}

u8 Alpha(const presentationtest::Vtx& v) { return (u8)(v.rgba & 0xFF); }

// An interval of 3 frames samples every 0.1 s (the first sample at once); one or two samples
// give only the head's two vertices (nothing drawn); a full ring draws its head and (capacity - 2) x
// subdivisions pairs, the head at the head's half-width across the side axis, the alpha
// falling as 1 - d^2 with fade start 0 (so the tail is cut by the alpha test, whose state is
// as before afterwards); a still object piles its samples on one spot.
TEST_F(MovingTest, TrailSamplesAtItsIntervalAndDrawsATaperingFadingRibbon) {
  TC* t = Make<TC>(Trail());
  ASSERT_NE(t->mpSamples, nullptr);
  EXPECT_FLOAT_EQ(t->mSampleInterval, 0.1f);
  t->Update(0.03f);
  EXPECT_EQ(t->mCount, 0);  // off
  t->Message(0x51);
  // Moving along z at 10 units a second in steps of 0.03 s: samples at the first frame,
  // then every fourth (0.12 s, the first step past 0.1 s).
  float z = 0.0f;
  const int want[] = {1, 1, 1, 1, 2, 2, 2, 2, 3};
  for (int f = 0; f < 9; ++f) {
    MoveTo(0, 0, z += 0.3f);
    t->Update(0.03f);
    EXPECT_EQ(t->mCount, want[f]) << "frame " << f;
    if (t->mCount < 3) {
      // The head's two vertices only: a strip too short for the layer to draw.
      t->Render(0);
      EXPECT_TRUE(Primitives().empty());
    }
  }
  for (int f = 0; f < 40; ++f) {
    MoveTo(0, 0, z += 0.3f);
    t->Update(0.03f);
  }
  EXPECT_EQ(t->mCount, 8);  // full, rolling over

  glEnable(kGLAlphaTest);
  glAlphaFunc(7, 0.5f);
  glEnable(kGLFog);
  EXPECT_EQ(t->Render(0), 1);
  std::vector<Prim> prims = Primitives();
  ASSERT_EQ(prims.size(), 1u);
  EXPECT_EQ(prims[0].code, 0x98u);
  ASSERT_EQ(prims[0].v.size(), 2u + 2u * 6 * 2);
  const auto& v = prims[0].v;
  // The head: the newest completed sample, 0.5 either side along the container's x axis.
  EXPECT_NEAR(v[0].x, -0.5f, 1e-5f);
  EXPECT_NEAR(v[1].x, 0.5f, 1e-5f);
  EXPECT_EQ(v[0].rgba, 0xFF8040FFu);  // red, green, blue from the colour's low bytes; alpha 1
  for (size_t k = 1; k < v.size() / 2; ++k) {
    const float d = (float)k / 12.0f, alpha = 1.0f - d * d;
    EXPECT_NEAR(Alpha(v[2 * k]), alpha * 255.0f, 1.5f) << k;
    EXPECT_EQ(v[2 * k].rgba >> 8, 0xFF8040u);
    EXPECT_EQ(v[2 * k].t, 0.0f);
    EXPECT_EQ(v[2 * k + 1].t, 1.0f);
    // Older samples lie further back along the path.
    EXPECT_LT(v[2 * k].z, v[2 * k - 2].z + 1e-4f) << k;
  }
  EXPECT_TRUE(glIsEnabled(kGLAlphaTest));
  EXPECT_TRUE(glIsEnabled(kGLFog));
  glDisable(kGLAlphaTest);
  glDisable(kGLFog);

  // Standing still: the samples pile up where it stands and the ribbon shrinks to its head.
  for (int f = 0; f < 40; ++f) t->Update(0.03f);
  t->Render(0);
  prims = Primitives();
  ASSERT_EQ(prims.size(), 1u);
  for (const auto& p : prims[0].v) EXPECT_NEAR(p.z, z, 1e-4f);

  // Stop freezes and hides it; start resumes with the ring; a teleport empties it.
  t->Message(0x52);
  EXPECT_EQ(t->Render(1), 0);
  t->Update(0.5f);
  EXPECT_EQ(t->mCount, 8);
  t->Message(0x51);
  t->Beam(nullptr);
  EXPECT_EQ(t->mCount, 0);
  t->Render(0);
  EXPECT_TRUE(Primitives().empty());
  // The clear message empties it too.
  t->Update(0.03f);
  EXPECT_EQ(t->mCount, 1);
  t->Message(0x53);
  EXPECT_EQ(t->mCount, 0);
}

// Fade start 1/2: full alpha up to half the ribbon, then a quadratic fall; the alpha scale
// that persons write multiplies it. Saved state: the on flag; reset from parameter 1.
TEST_F(MovingTest, TrailFadeStartAlphaScaleAndSavedState) {
  TC* t = Make<TC>(Trail(6, 1, 0.5f));
  t->Message(0x51);
  t->mMultiplier = 0.5f;
  float z = 0.0f;
  for (int f = 0; f < 30; ++f) {
    MoveTo(0, 0, z += 0.5f);
    t->Update(0.05f);
  }
  ASSERT_EQ(t->mCount, 6);
  t->Render(0);
  const std::vector<Prim> prims = Primitives();
  ASSERT_EQ(prims.size(), 1u);
  ASSERT_EQ(prims[0].v.size(), 2u + 2u * 4);
  for (size_t k = 1; k <= 4; ++k) {
    const float d = (float)k / 4.0f, f = d >= 0.5f ? (d - 0.5f) / 0.5f : 0.0f;
    EXPECT_NEAR(Alpha(prims[0].v[2 * k]), 0.5f * (1.0f - f * f) * 255.0f, 1.5f) << k;
  }
  u8 saved[4];
  EXPECT_EQ(t->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(be_load<u32>(saved), 1u);
  t->PersistenceReset();
  EXPECT_EQ(t->mOn, 0);
  t->PersistenceLoad(saved);
  EXPECT_EQ(t->mOn, 1);
}

// A ring the i8 count cannot hold, one too small to taper, no subdivision or more than 64 (a
// step of 1 / 2^30 would never reach the next sample): a console line, no ring, nothing
// sampled or drawn.
TEST_F(MovingTest, TrailOutOfRangeRingIsRefusedWithALine) {
  const struct {
    s32 capacity, subdivisions;
  } cases[] = {{2, 4}, {128, 1}, {8, 0}, {-3, 2}, {8, 1 << 30}, {8, 65}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    mConsole->Clear();
    TC* t = Make<TC>(Trail(c.capacity, c.subdivisions));
    EXPECT_TRUE(mConsole->Contains("TrailComponent::Init - capacity")) << mConsole->Text();
    EXPECT_EQ(t->mpSamples, nullptr);
    t->Message(0x51);
    t->Update(0.2f);
    EXPECT_EQ(t->mCount, 0);
    t->Render(0);
    EXPECT_TRUE(Primitives().empty());
  }
}

// ---- Flock ------------------------------------------------------------------------------

using FC = FlockComponent;

Block<FC::kParamBytes> Flock(u32 rule, s32 count = 4) {
  Block<FC::kParamBytes> p;
  p.U(FC::kFlyingAtStart, 1).U(FC::kStartMsg, 0x61).U(FC::kStopMsg, 0x62).U(FC::kFreezeMsg, 0x63);
  p.U(FC::kCount, (u32)count).F(FC::kFrameTime, 0.1f).F(FC::kMaxSpeed, 2.5f).F(FC::kMaxVertical, 1.0f);
  p.F(FC::kPushBack, 0.5f).F(FC::kSeparationRadius, 1.0f).U(FC::kRule, rule);
  return p;
}

// A one-triangle mesh as the flock's only flip-book frame.
struct OneMesh {
  meshtest::DataBlock block{meshtest::MeshDataText("arrays 11\nkind lit\nv 0 0 0 0 0 1 0 0\nv 1 0 0 0 0 1 1 0\n"
                                                   "v 0 1 0 0 0 1 0 1\ngroup base 0 1 0 0\ni 0 1 2\n")};
  meshtest::MeshRecord mesh{meshtest::MeshText("data 1\n"), block.Data()};
  void Give(FC* f) {
    delete[] f->mpMeshes;
    f->mpMeshes = new Mesh3d*[1]{mesh.Get()};
    f->mNumMeshes = 1;
  }
};

// Places every member at p with velocity v inside a box from (-5 0 -5) to (5 4 5).
void PlaceMembers(FC* f, V_t p, V_t v) {
  f->mBoxMin = {-5, 0, -5};
  f->mBoxMax = {5, 4, 5};
  for (s32 i = 0; i < f->Count(); ++i) f->mpMembers[i].pos = p, f->mpMembers[i].vel = v;
}

// The limits: (3, 4, 0) with 2.5 and 1 becomes (1.5, 1, 0). A member outside the box gains
// the push-back on each axis it is out on (no other pull: the factors are 0); the flock moves
// only after it was drawn; an unknown rule moves nobody but is drawn and runs its flip-book.
TEST_F(MovingTest, FlockLimitsBoxPushDrawnGateAndUnknownRule) {
  FC* f = Make<FC>(Flock(FC::kRuleRandom));
  V_t v = {3, 4, 0};
  f->Limit(&v);
  EXPECT_NEAR(v.x, 1.5f, 1e-5f);
  EXPECT_FLOAT_EQ(v.y, 1.0f);
  EXPECT_EQ(v.z, 0.0f);
  ASSERT_EQ(f->Count(), 4);
  EXPECT_EQ(f->mMode, FC::kFlying);

  PlaceMembers(f, {-6, 2, 7}, {0, 0, 0});  // below x and above z
  const float dt = 0.1f;
  f->Update(dt);  // drawn at Init
  for (s32 i = 0; i < 4; ++i) {
    EXPECT_NEAR(f->mpMembers[i].vel.x, 0.5f, 1e-6f);
    EXPECT_NEAR(f->mpMembers[i].vel.y, 0.0f, 1e-6f);
    EXPECT_NEAR(f->mpMembers[i].vel.z, -0.5f, 1e-6f);
    EXPECT_NEAR(f->mpMembers[i].pos.x, -5.95f, 1e-5f);
  }
  // Not drawn since: it stands still.
  const V_t before = f->mpMembers[0].pos;
  f->Update(dt);
  EXPECT_EQ(f->mpMembers[0].pos.x, before.x);
  // No mesh found: nothing is drawn and the frame counters stay 0.
  GXRecord_Clear();
  EXPECT_EQ(f->Render(0), 1);
  EXPECT_TRUE(Primitives().empty());
  f->Update(dt);
  EXPECT_GT(f->mpMembers[0].pos.x, before.x);
  for (s32 i = 0; i < 4; ++i) EXPECT_EQ(f->mpMembers[i].frame, 0u);

  // An unknown rule: drawn, its flip-book steps, nobody moves.
  FC* still = Make<FC>(Flock(0x1234));
  OneMesh mesh;
  mesh.Give(still);
  PlaceMembers(still, {1, 1, 1}, {1, 0, 0});
  for (int k = 0; k < 3; ++k) {
    still->Render(0);
    still->Update(0.1f);
  }
  EXPECT_FALSE(Primitives().empty());
  for (s32 i = 0; i < 4; ++i) {
    EXPECT_EQ(still->mpMembers[i].pos.x, 1.0f);
    EXPECT_EQ(still->mpMembers[i].frame, 3u);
  }
}

// The flocking rule pulls members together and apart; the stop message hides the flock and
// scatters it afresh inside its box; freeze draws it in place; start flies again.
TEST_F(MovingTest, FlockFlockingAndModes) {
  Block<FC::kParamBytes> p = Flock(FC::kRuleFlocking, 2);
  p.F(FC::kSeparation, 1.0f);
  FC* f = Make<FC>(p);
  PlaceMembers(f, {0, 2, 0}, {0, 0, 0});
  f->mpMembers[1].pos = {0.5f, 2, 0};  // within the separation radius of the first
  f->Update(0.1f);
  // Cohesion and alignment are 0: separation alone pushes them apart along x.
  EXPECT_LT(f->mpMembers[0].vel.x, 0.0f);
  EXPECT_GT(f->mpMembers[1].vel.x, 0.0f);

  const V_t at = f->mpMembers[0].pos;
  f->Message(0x62);
  EXPECT_EQ(f->mMode, FC::kHidden);
  EXPECT_EQ(f->Render(1), 0);
  EXPECT_NE(f->mpMembers[0].pos.x, at.x);
  for (s32 i = 0; i < 2; ++i) {
    const V_t q = f->mpMembers[i].pos;
    EXPECT_TRUE(q.x >= -5 && q.x <= 5 && q.y >= 0 && q.y <= 4 && q.z >= -5 && q.z <= 5);
  }
  f->Message(0x63);
  EXPECT_EQ(f->mMode, FC::kFrozen);
  const V_t frozen = f->mpMembers[0].pos;
  f->Render(0);
  f->Update(0.1f);
  EXPECT_EQ(f->mpMembers[0].pos.x, frozen.x);
  f->Message(0x61);
  EXPECT_EQ(f->mMode, FC::kFlying);
}

// ---- Water ------------------------------------------------------------------------------

using WC = WaterComponent;

Block<WC::kParamBytes> Water(float width, float depth, float cell, float speed) {
  Block<WC::kParamBytes> p;
  p.F(WC::kWidth, width).F(WC::kDepth, depth).F(WC::kCellSize, cell).F(WC::kSpeed, speed).F(WC::kDamping, 1.0f);
  p.F(WC::kDropInterval, 0.05f).F(WC::kDropStrength, 0.5f);
  return p;
}

float MostHeight(const WC* w) {
  float most = 0.0f;
  for (u32 i = 0; i < w->mColumns * w->mRows; ++i) most = std::max(most, std::fabs(w->mpHeights[i]));
  return most;
}

// Width 2, depth 1, cell 0.5 and no edge flags: 5 x 3 drawn lines and a ghost line beyond each
// edge, 7 x 5 vertices and 48 indices, none on a ghost line; every edge flagged: 5 x 3 and 48.
TEST_F(MovingTest, WaterGridGhostLinesAndIndices) {
  WC* w = Make<WC>(Water(2, 1, 0.5f, 1));
  ASSERT_TRUE(w->Built());
  EXPECT_EQ(w->mColumns, 7u);
  EXPECT_EQ(w->mRows, 5u);
  EXPECT_EQ(w->mNumIndices, 48u);
  for (u32 k = 0; k < w->mNumIndices; ++k) {
    const u32 c = w->mpIndices[k] % 7, r = w->mpIndices[k] / 7;
    EXPECT_TRUE(c >= 1 && c <= 5 && r >= 1 && r <= 3) << k;
  }
  EXPECT_FLOAT_EQ(w->mpPositions[w->Vertex(1, 1)].x, -1.0f);
  EXPECT_FLOAT_EQ(w->mpPositions[w->Vertex(0, 0)].z, -1.0f);

  Block<WC::kParamBytes> pinned = Water(2, 1, 0.5f, 1);
  pinned.U(WC::kPinMinX, 1).U(WC::kPinMaxX, 1).U(WC::kPinMinZ, 1).U(WC::kPinMaxZ, 1);
  WC* p = Make<WC>(pinned);
  EXPECT_EQ(p->mColumns, 5u);
  EXPECT_EQ(p->mRows, 3u);
  EXPECT_EQ(p->mNumIndices, 48u);
  EXPECT_FLOAT_EQ(p->mpPositions[0].x, -1.0f);
  EXPECT_FLOAT_EQ(p->mpPositions[0].z, -0.5f);

  // No cell size, or a grid past 16-bit indices: a console line and no water.
  for (float cell : {0.0f, -1.0f, 0.001f}) {
    mConsole->Clear();
    WC* bad = Make<WC>(Water(2, 1, cell, 1));
    EXPECT_FALSE(bad->Built()) << cell;
    EXPECT_TRUE(mConsole->Contains("WaterComponent::Init")) << cell;
    bad->Update(1.0f);
    EXPECT_EQ(bad->Render(0), 0);
  }
}

// Column step 0.1: speed 4 is past the stability limit (0.02 above 0.0177) and nothing moves,
// drops included; speed 3 moves. Drops of 5 never take a height out of -1 to 1. A flagged edge
// stays flat while the unflagged one moves with the waves.
TEST_F(MovingTest, WaterStabilityClampAndPinnedEdges) {
  const struct {
    float speed;
    bool moves;
  } cases[] = {{4.0f, false}, {3.0f, true}};
  for (const auto& c : cases) {
    WC* w = Make<WC>(Water(1, 1, 0.1f, c.speed));
    for (int f = 0; f < 60; ++f) w->Update(1.0f / 60);
    EXPECT_EQ(MostHeight(w) > 0.0f, c.moves) << c.speed;
  }

  Block<WC::kParamBytes> strong = Water(2, 2, 0.25f, 2);
  strong.F(WC::kDropStrength, 5.0f).F(WC::kDropInterval, WC::kStep).U(WC::kPinMinX, 1);
  WC* w = Make<WC>(strong);
  float border = 0.0f, pinned = 0.0f;
  for (int f = 0; f < 200; ++f) {
    w->Update(1.0f / 60);
    for (u32 i = 0; i < w->mColumns * w->mRows; ++i) {
      ASSERT_LE(std::fabs(w->mpHeights[i]), 1.0f);
      ASSERT_LE(std::fabs(w->mpPositions[i].y), 1.0f);
    }
    for (u32 r = 1; r + 1 < w->mRows; ++r) {
      pinned = std::max(pinned, std::fabs(w->mpHeights[w->Vertex(0, r)]));
      border = std::max(border, std::fabs(w->mpHeights[w->Vertex(w->mColumns - 2, r)]));
    }
  }
  EXPECT_EQ(MostHeight(w), 1.0f);  // the drops reach the clamp
  EXPECT_EQ(pinned, 0.0f);         // the minimum-x edge, drawn and flagged
  EXPECT_GT(border, 0.0f);         // the maximum-x edge, drawn, with a ghost line beyond
}

// A flat surface seen from straight above one vertex: that vertex reflects the middle of the
// texture at the least opacity (alpha 51). With colour alpha 0 and no texture nothing is queued;
// with a colour the colour pass goes to bin 11 and draws the index list.
TEST_F(MovingTest, WaterReflectionAndPasses) {
  WC* w = Make<WC>(Water(2, 2, 0.5f, 1));
  const u32 under = w->Vertex(3, 3);
  const V_t p = w->mpPositions[under];
  const V_t eye = {p.x, 0.5f, p.z};
  w->CalcReflectionMap(&eye);
  EXPECT_EQ(w->mpColours[under][3], 51);
  EXPECT_NEAR(w->mpTexCoords[under][0], 0.5f, 1e-6f);
  EXPECT_NEAR(w->mpTexCoords[under][1], 0.5f, 1e-6f);
  // Further out the view is more grazing: more opaque.
  EXPECT_GT(w->mpColours[w->Vertex(1, 1)][3], 51);

  MoveTo(0, 0, 0);
  w->Update(1.0f / 60);
  EXPECT_NE(w->Render(1), 0);  // in view, but nothing to draw
  EXPECT_EQ(Bin(11)->count, 0u);
  EXPECT_EQ(Bin(12)->count, 0u);

  Block<WC::kParamBytes> tinted = Water(2, 2, 0.5f, 1);
  tinted.F(WC::kColour, 0.2f).F(WC::kColour + 4, 0.4f).F(WC::kColour + 8, 0.8f).F(WC::kColour + 12, 0.5f);
  WC* t = Make<WC>(tinted);
  EXPECT_NE(t->Render(1), 0);
  EXPECT_EQ(Bin(11)->count, 1u);
  EXPECT_EQ(Bin(12)->count, 0u);  // no reflection texture
  GXRecord_Clear();
  t->Render(0);
  const std::vector<Prim> prims = Primitives();
  size_t vertices = 0;
  for (const Prim& q : prims) vertices += q.v.size();
  EXPECT_EQ(vertices, 96u);  // 4 x 4 cells of two triangles

  // An index list past the chip's 16-bit vertex count goes in draws of at most 65,535.
  Block<WC::kParamBytes> big = Water(55, 55, 0.5f, 1);
  big.F(WC::kColour + 12, 0.5f);
  WC* b = Make<WC>(big);
  ASSERT_EQ(b->mNumIndices, 110u * 110 * 6);
  b->Render(0);
  vertices = 0;
  size_t draws = 0;
  for (const Prim& q : Primitives()) {
    EXPECT_LE(q.v.size(), 65535u);
    vertices += q.v.size();
    ++draws;
  }
  EXPECT_EQ(draws, 2u);
  EXPECT_EQ(vertices, (size_t)b->mNumIndices);
}

// Wave numbers that are not finite (they would turn every height into not-a-number): a
// console line and no water. An eye at infinity reflects at the least opacity.
TEST_F(MovingTest, WaterRefusesWaveNumbersThatAreNotFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    u32 at;
    float value;
  } cases[] = {{WC::kDamping, nan}, {WC::kDropStrength, inf}, {WC::kSpeed, nan}};
  for (const auto& c : cases) {
    mConsole->Clear();
    Block<WC::kParamBytes> p = Water(1, 1, 0.25f, 1);
    p.F(c.at, c.value);
    WC* w = Make<WC>(p);
    EXPECT_FALSE(w->Built()) << c.at;
    EXPECT_TRUE(mConsole->Contains("must be finite numbers")) << mConsole->Text();
    w->Update(1.0f);
  }
  WC* w = Make<WC>(Water(1, 1, 0.25f, 1));
  const V_t far = {inf, inf, inf};
  w->CalcReflectionMap(&far);
  EXPECT_EQ(w->mpColours[w->Vertex(2, 2)][3], 51);
}

}  // namespace
