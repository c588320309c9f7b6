// The renderer's small world services: the tree table, texture animation and the
// underwater redraw of the frame.
#include <cmath>
#include <cstring>
#include <vector>

#include "core/guest.h"
#include "render/mesh3d_data.h"
#include "render/rendermgr.h"
#include "render/texanimmgr.h"
#include "render/treemgr.h"
#include "render/underwatereffect.h"
#include "tests/render/glfixture.h"
#include "tools/vapswriter.h"

namespace {

// A tree record in console memory: header then particles of eight signed values.
class TreeRecord {
 public:
  // The header is the particle count, the kind and eight zero bytes, 16 in all, and each particle
  // adds another 16, so a record of one particle has 32 bytes. A particle must supply at least
  // eight values, since the loop indexes them unchecked. The kind is the word that tests read back
  // as texName.
  TreeRecord(u32 kind, const std::vector<std::vector<s16>>& particles) {
    vaps::Bytes b;
    b.U32((u32)particles.size()).U32(kind).Zeros(8);
    for (const std::vector<s16>& p : particles)
      for (int i = 0; i < 8; ++i) b.U16((u16)p[i]);
    mBytes = static_cast<u8*>(_Mem_Alloc((u32)b.bytes.size()));
    std::memcpy(mBytes, b.bytes.data(), b.bytes.size());
  }
  ~TreeRecord() { Mem_Free(mBytes); }
  // The destructor frees mBytes, so a copied record would free the same block twice.
  TreeRecord(const TreeRecord&) = delete;
  TreeRecord& operator=(const TreeRecord&) = delete;
  const RomTreeParticles* Get() const { return reinterpret_cast<const RomTreeParticles*>(mBytes); }

 private:
  u8* mBytes;
};

// Identity with x in element 12, so a test can recognise the matrix in a tree by that one element.
Mtx_t At(float x) {
  Mtx_t m;
  Corvanth::Math::Identity(&m);
  m.m[12] = x;
  return m;
}

// The manager is created after the base fixture is up and destroyed before it goes down. Records
// are locals of a test body, so they are already freed when TearDown runs.
class TreeMgrTest : public GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    TreeMgr::Create();
  }
  void TearDown() override {
    TreeMgr::Destroy();
    GLFixture::TearDown();
  }
  // Copies just the first mNumTrees slots, so a comparison checks order and count together, and
  // later adds or removes do not change the copy. It needs a live manager, because mpMgr is read
  // unchecked.
  static std::vector<TreeBase*> Table() {
    return std::vector<TreeBase*>(TreeMgr::mpMgr->mTrees, TreeMgr::mpMgr->mTrees + TreeMgr::mpMgr->mNumTrees);
  }
};

// The adds run a1, b1, a2. The last one goes in front of a1, not to the end, which pushes b1 to
// the third slot.
TEST_F(TreeMgrTest, TreesOfAKindStayTogetherNewestFirstAndRemovingClosesTheGap) {
  TreeRecord a(0xA, {{0, 0, 0, 0, 0, 0, 0, 0}}), b(0xB, {{0, 0, 0, 0, 0, 0, 0, 0}});
  const Mtx_t m = At(5);
  TreeBase* a1 = TreeMgr::AddTree(&m, a.Get());
  TreeBase* b1 = TreeMgr::AddTree(&m, b.Get());
  TreeBase* a2 = TreeMgr::AddTree(&m, a.Get());
  ASSERT_TRUE(a1 && b1 && a2);
  EXPECT_EQ(Table(), (std::vector<TreeBase*>{a2, a1, b1}));
  EXPECT_EQ(a2->mMtx.m[12], 5.0f);
  EXPECT_EQ(a2->mFlags & TreeBase::kVisible, TreeBase::kVisible);
  a2->SetVisible(false);
  EXPECT_EQ(a2->mFlags & TreeBase::kVisible, 0u);

  TreeMgr::RemoveTree(a1);
  EXPECT_EQ(Table(), (std::vector<TreeBase*>{a2, b1}));
  // The slot behind the new end must be cleared, not left holding the b1 that moved down from it.
  EXPECT_EQ(TreeMgr::mpMgr->mTrees[2], nullptr);
  TreeMgr::RemoveTree(a1);  // no longer there: nothing
  EXPECT_EQ(Table(), (std::vector<TreeBase*>{a2, b1}));
  TreeMgr::Update(0.25f);
  TreeMgr::Update(0.5f);
  EXPECT_FLOAT_EQ(TreeMgr::mpMgr->mClock, 0.75f);
}

// Tests the sphere from both sides: it must reach all four corners of each particle's box, yet its
// radius may be at most twice the distance to the farthest corner. A huge sphere would pass the
// first test alone.
TEST_F(TreeMgrTest, TheSphereCoversEveryParticleBox) {
  // s0 z (16ths), s1 y (16ths), s2 x (16ths), s3 half width in x and s7 in y (4096ths).
  const std::vector<std::vector<std::vector<s16>>> records = {
      {{16, 32, 48, 4096, 0, 0, 0, 8192}},
      {{-160, 320, -480, 2048, 0, 0, 0, 1024}, {320, -64, 800, 16384, 0, 0, 0, 4096}},
      {{0, 0, 0, 0, 0, 0, 0, 0}, {-32768, 32767, -32768, 32767, 0, 0, 0, 32767}, {100, 100, 100, -4096, 0, 0, 0, 0}},
  };
  for (const auto& particles : records) {
    SCOPED_TRACE(particles.size());
    TreeRecord rec(1, particles);
    const Mtx_t m = At(0);
    TreeBase* tree = TreeMgr::AddTree(&m, rec.Get());
    ASSERT_NE(tree, nullptr);
    const V_t c = tree->mCentre;
    float farthest = 0;
    for (const std::vector<s16>& p : particles) {
      for (float sx : {-1.0f, 1.0f}) {
        for (float sy : {-1.0f, 1.0f}) {
          // For {16, 32, 48, 4096, 0, 0, 0, 8192} this gives x = 3 ± 1, y = 2 ± 2 and z = 1. A
          // negative half width only swaps the two corners, because both signs are tried.
          const float x = p[2] / 16.0f + sx * p[3] / 4096.0f, y = p[1] / 16.0f + sy * p[7] / 4096.0f, z = p[0] / 16.0f;
          const float d = std::sqrt((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y) + (z - c.z) * (z - c.z));
          // The factor leaves room for float rounding, which grows with coordinates as large as
          // 32768 / 16 = 2048.
          EXPECT_LE(d, tree->mRadius * 1.0001f) << x << " " << y << " " << z;
          farthest = std::max(farthest, d);
        }
      }
    }
    // Not larger than the box round the particles needs.
    EXPECT_GE(farthest, tree->mRadius * 0.5f);
    // The tree has to leave the table before rec is freed at the end of this round.
    TreeMgr::RemoveTree(tree);
  }
  // One particle: the centre is its box's centre, the radius half the box diagonal.
  TreeRecord one(1, {{16, 32, 48, 4096, 0, 0, 0, 8192}});
  const Mtx_t m = At(0);
  TreeBase* tree = TreeMgr::AddTree(&m, one.Get());
  EXPECT_FLOAT_EQ(tree->mCentre.x, 3.0f);
  EXPECT_FLOAT_EQ(tree->mCentre.y, 2.0f);
  EXPECT_FLOAT_EQ(tree->mCentre.z, 1.0f);
  // The half sizes are 1 in x and 2 in y, with no depth in z.
  EXPECT_FLOAT_EQ(tree->mRadius, std::sqrt(1.0f + 4.0f));
}

TEST_F(TreeMgrTest, The501stTreeIsRefused) {
  TreeRecord a(0xA, {}), b(0xB, {});
  const Mtx_t m = At(0);
  // The kinds alternate, so trees must be inserted into their group and not appended. The first
  // tree (i = 0) is a b, which is why the b group comes first below. Records without particles are
  // accepted too.
  for (u32 i = 0; i < TreeMgr::kMaxTrees; ++i) ASSERT_NE(TreeMgr::AddTree(&m, (i % 2 ? a : b).Get()), nullptr) << i;
  EXPECT_EQ(TreeMgr::AddTree(&m, a.Get()), nullptr);
  EXPECT_TRUE(mCapture->Contains("TreeMgr: too many trees (500), tree refused"));
  EXPECT_EQ(TreeMgr::mpMgr->mNumTrees, TreeMgr::kMaxTrees);
  // The kinds are still together: 250 of b, then 250 of a.
  const std::vector<TreeBase*> table = Table();
  for (u32 i = 0; i < table.size(); ++i) EXPECT_EQ(table[i]->mpParticles->texName, i < 250 ? 0xBu : 0xAu) << i;
  // A freed place takes a tree again.
  TreeMgr::RemoveTree(table[10]);
  EXPECT_NE(TreeMgr::AddTree(&m, a.Get()), nullptr);
}

// With the manager gone the static calls must do nothing, and AddTree must return null. The
// manager is then made again so that the null record is what causes the last refusal.
TEST_F(TreeMgrTest, NothingWithoutAManagerOrARecord) {
  TreeMgr::Destroy();
  TreeRecord a(0xA, {});
  const Mtx_t m = At(0);
  EXPECT_EQ(TreeMgr::AddTree(&m, a.Get()), nullptr);
  TreeMgr::RemoveTree(nullptr);
  TreeMgr::Update(1);
  TreeMgr::Render();
  TreeMgr::Create();
  EXPECT_EQ(TreeMgr::AddTree(&m, nullptr), nullptr);
}

TEST_F(TreeMgrTest, QueuedTreesLeaveRoomForTranslucentDrawsAfterThem) {
  ASSERT_NE(RenderMgr_New(), nullptr);
  TreeRecord a(0xA, {});
  const Mtx_t m = At(0);
  for (int i = 0; i < 300; ++i) ASSERT_NE(TreeMgr::AddTree(&m, a.Get()), nullptr);
  TreeMgr::Render();
  // A lambda without captures can reach a static but not a local. The separate assignment resets
  // it when the test runs more than once in a process, since the initialiser runs only once.
  static int drawn = 0;
  drawn = 0;
  RenderObj_AddCB(
      11, 0, [](void*) { ++drawn; }, nullptr, nullptr);
  // The one entry is the callback just added: the 300 trees took no place in bin 11.
  EXPECT_EQ(RenderMgr_pSingleton->bins[11]->count, 1u);
  RenderMgr_Render();
  EXPECT_EQ(drawn, 1);
  // The singleton is global, so a later test would otherwise find this test's manager.
  RenderMgr_pSingleton = nullptr;
}

// Mesh data blocks in console memory with one animated group each.
class TexAnimTest : public GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    TexAnimMgr::Create();
  }
  void TearDown() override {
    // The registry goes first, so it never holds addresses of blocks already freed.
    TexAnimMgr::Destroy();
    for (u8* b : mBlocks) Mem_Free(b);
    GLFixture::TearDown();
  }
  // Writes one block, resolves it in place and returns it. mBlocks owns the memory, so tests must
  // not free it.
  Mesh3dData* Block() {
    // 128-byte header, one position padded to 32 bytes, two groups (the first animated
    // over two entries), no indices, the table.
    vaps::Bytes b;
    b.U32(0).U32(1).Zeros(20).U16(2).U8(0).U8(1).Zeros(96);
    b.Zeros(32);
    // A group takes 36 bytes. The second of its four single bytes is its number of table entries,
    // 2 here and 0 in the next group, which is why only the clock of group 0 moves.
    b.U32(0x11).F32(1).F32(0).U32(0).U16(0).U16(0).U16(1).Zeros(6).U8(0).U8(2).U8(0).U8(0).F32(0);
    b.U32(0x22).F32(1).F32(0).U32(0).U16(0).U16(0).U16(1).Zeros(6).U8(0).U8(0).U8(0).U8(0).F32(0);
    b.F32(0.5f).U32(0x31).F32(0.5f).U32(0x32);
    // The alignment is given as a power of two: 5 means 32 bytes.
    u8* mem = static_cast<u8*>(_Mem_AllocAlign((u32)b.bytes.size(), 5));
    std::memcpy(mem, b.bytes.data(), b.bytes.size());
    mBlocks.push_back(mem);
    Mesh3dData* data = reinterpret_cast<Mesh3dData*>(mem);
    // EXPECT and not ASSERT, because a fatal assertion needs a function returning void.
    EXPECT_TRUE(Mesh3dData_Resolve(data, (u32)b.bytes.size())) << mCapture->Text();
    return data;
  }
  static float Clock(Mesh3dData* d, int group = 0) { return d->groups.get()[group].animClock; }

  std::vector<u8*> mBlocks;
};

TEST_F(TexAnimTest, UpdateAdvancesEveryRegisteredBlockAndARemovedOneStops) {
  Mesh3dData* a = Block();
  Mesh3dData* b = Block();
  Mesh3dData* c = Block();
  ASSERT_NE(a->texAnim.addr(), 0u);
  TexAnimMgr::Add(a);
  TexAnimMgr::Add(b);
  TexAnimMgr::Add(b);  // once only
  TexAnimMgr::Add(c);
  EXPECT_EQ(TexAnimMgr::NumBlocks(), 3u);
  TexAnimMgr::Update(0.25f);
  TexAnimMgr::Update(0.0f);  // no step, no mark
  for (Mesh3dData* d : {a, b, c}) {
    // This holds for b as well, which was added twice: a second entry would have stepped it to
    // 0.5.
    EXPECT_FLOAT_EQ(Clock(d), 0.25f);
    EXPECT_EQ(Clock(d, 1), 0.0f);  // not animated
    // The mark stems from the 0.25 step, and the zero step after it must not clear it.
    EXPECT_EQ(d->flags & kMesh3dDataTexAnimAdvanced, kMesh3dDataTexAnimAdvanced);
  }
  // b sits between a and c, so c must still advance once the gap is closed. The second removal
  // finds nothing and must leave the count at 2.
  TexAnimMgr::Remove(b);
  TexAnimMgr::Remove(b);
  EXPECT_EQ(TexAnimMgr::NumBlocks(), 2u);
  TexAnimMgr::Update(0.5f);
  EXPECT_FLOAT_EQ(Clock(a), 0.75f);
  EXPECT_FLOAT_EQ(Clock(b), 0.25f);
  EXPECT_FLOAT_EQ(Clock(c), 0.75f);

  // Without the registry nothing is kept and nothing moves.
  TexAnimMgr::Destroy();
  TexAnimMgr::Add(a);
  TexAnimMgr::Update(1);
  EXPECT_FLOAT_EQ(Clock(a), 0.75f);
  EXPECT_EQ(TexAnimMgr::NumBlocks(), 0u);
}

TEST_F(TexAnimTest, AFullTableRefusesTheBlockWithALine) {
  // Distinct addresses are enough to fill it; only the last block is a real one.
  u8* many = static_cast<u8*>(_Mem_Alloc(TexAnimMgr::kMaxBlocks * 4));
  for (u32 i = 0; i < TexAnimMgr::kMaxBlocks; ++i) TexAnimMgr::Add(reinterpret_cast<Mesh3dData*>(many + 4 * i));
  EXPECT_EQ(TexAnimMgr::NumBlocks(), TexAnimMgr::kMaxBlocks);
  EXPECT_FALSE(mCapture->Contains("TexAnimMgr"));
  Mesh3dData* late = Block();
  TexAnimMgr::Add(late);
  EXPECT_EQ(TexAnimMgr::NumBlocks(), TexAnimMgr::kMaxBlocks);
  EXPECT_EQ(mCapture->Count("TexAnimMgr: table full (500 blocks)"), 1);
  // The fake addresses must all be out before Update runs, since it would read groups through
  // them. With the table empty, a clock of 0 shows that the refused block was not kept for later.
  for (u32 i = 0; i < TexAnimMgr::kMaxBlocks; ++i) TexAnimMgr::Remove(reinterpret_cast<Mesh3dData*>(many + 4 * i));
  Mem_Free(many);
  TexAnimMgr::Update(1);
  EXPECT_EQ(Clock(late), 0.0f);
}

class UnderwaterTest : public GLFixture {
 protected:
  void TearDown() override {
    UnderwaterEffect::Destroy();
    GLFixture::TearDown();
  }
};

TEST_F(UnderwaterTest, TheGridWobblesWithinTheScreen) {
  UnderwaterEffect* e = UnderwaterEffect::Create();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(UnderwaterEffect::Create(), e);
  // 16 by 12 vertices make 15 * 11 = 165 cells, each with two triangles of three indices.
  EXPECT_EQ(e->mNumIndices, 990);
  EXPECT_EQ(toGuest(e->mpPositions) % 32, 0u);
  // Positions: columns 640 / 15 apart, rows 480 / 11; two triangles a cell.
  EXPECT_FLOAT_EQ(e->mpPositions[3 * 17], 640.0f / 15);
  EXPECT_FLOAT_EQ(e->mpPositions[3 * 17 + 1], 480.0f / 11);
  EXPECT_FLOAT_EQ(e->mpPositions[3 * 191], 640.0f);
  const u16 first[6] = {0, 16, 1, 1, 16, 17};
  EXPECT_EQ(std::memcmp(e->mpIndices, first, sizeof first), 0);
  EXPECT_EQ(e->mpIndices[989], 191);
  bool phasesDiffer = false;
  for (int i = 0; i < UnderwaterEffect::kVerts; ++i) {
    for (float p : e->mPhase[i]) {
      EXPECT_GE(p, -1.0f);
      EXPECT_LE(p, 1.0f);
      phasesDiffer |= p != e->mPhase[0][0];
    }
  }
  EXPECT_TRUE(phasesDiffer);

  // Vertex (3, 5) with phases 0: u sits 0.0025 to the right, v where it was.
  const int still = 5 * 16 + 3;
  // Zero phases stop the wobble of this vertex alone, leaving the constant shift: u stays at
  // 0.2025 for the whole run.
  e->mPhase[still][0] = e->mPhase[still][1] = 0;
  for (int step = 0; step < 3000; ++step) {
    UnderwaterEffect::Update(1.0f / 30);
    EXPECT_NEAR(e->mpTexCoords[2 * still], 3.0f / 15 + 0.0025f, 1e-6f);
    EXPECT_NEAR(e->mpTexCoords[2 * still + 1], 1.0f - 5.0f / 11, 1e-6f);
    // The full scan runs at step 0 and then at each 97th step; the still vertex is checked at all
    // 3000.
    if (step % 97) continue;
    for (int i = 0; i < 2 * UnderwaterEffect::kVerts; ++i) {
      // At the rim this is tighter than the 0.0045 below: u in column 15 starts from 1 and may not
      // pass it.
      ASSERT_GE(e->mpTexCoords[i], 0.0f) << step << " " << i;
      ASSERT_LE(e->mpTexCoords[i], 1.0f) << step << " " << i;
    }
  }
  // Every vertex stays within 0.0045 of its place.
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 16; ++c) {
      const int i = 16 * r + c;
      EXPECT_NEAR(e->mpTexCoords[2 * i], c / 15.0f, 0.0045f + 1e-6f);
      EXPECT_NEAR(e->mpTexCoords[2 * i + 1], 1.0f - r / 11.0f, 0.0045f + 1e-6f);
    }
  }
}

TEST_F(UnderwaterTest, TheDrawGrabsTheFrameAndLeavesTheStateAsScreenPassesExpect) {
  UnderwaterEffect* e = UnderwaterEffect::Create();
  glEffectAcquireFameBufferEXT();  // an earlier grab this frame
  glEnable(kGLCullFace);
  glEnable(kGLTexture2D);
  // Calls() empties the record, so the counts below cover only what follows it.
  Calls();
  UnderwaterEffect::RenderCB(e);
  const std::vector<GXCallRecord>& calls = GXRecord_Calls();
  int copies = 0, draws = 0;
  std::string projection;
  for (const GXCallRecord& c : calls) {
    const std::string name = c.name;
    if (name == "GXCopyTex") ++copies;
    // Keeps the latest projection, so each draw is compared with the one in force at that moment.
    // Its scales are 2 / 640 = 0.003125 and 2 / 480 = 0.00416667.
    if (name == "GXSetProjection") projection = c.args;
    if (name == "GXBegin") {
      ++draws;
      EXPECT_EQ(c.args, "0x90, 0, 990");
      // Screen space: the orthographic projection of the 640 x 480 screen.
      EXPECT_EQ(projection, "[0.003125 0 0 -1 0 0.00416667 0 -1 0 0 -0.0005 -0.5 0 0 0 1], 1");
    }
  }
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(draws, 1);
  EXPECT_TRUE(glIsEnabled(kGLCullFace));
  EXPECT_FALSE(glIsEnabled(kGLTexture2D));
  EXPECT_TRUE(__gl.depth.writeEnabled);
  EXPECT_TRUE(glIsEnabled(kGLDepthTest));  // back from screen space

  // Queued in bin 14 and drawn from there.
  ASSERT_NE(RenderMgr_New(), nullptr);
  // Render only queues the effect; the draw happens in RenderMgr_Render.
  UnderwaterEffect::Render();
  EXPECT_EQ(RenderMgr_pSingleton->bins[14]->count, 1u);
  Calls();
  RenderMgr_Render();
  EXPECT_EQ(GXRecord_Count("GXBegin"), 1);
  RenderMgr_pSingleton = nullptr;

  // An effect switched off after it was queued draws nothing.
  UnderwaterEffect::Destroy();
  Calls();
  // A queued callback still carries the old pointer, so e no longer names a live effect here.
  UnderwaterEffect::RenderCB(e);
  EXPECT_EQ(GXRecord_Count("GXBegin"), 0);
}

}  // namespace
