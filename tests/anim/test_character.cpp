// The character body over the test disc's data set (data/anims/chartest.wii) and
// descriptors (data/chars/charbody.ddf): levels of detail and streaming, textures,
// readiness and drawing, collision capsules, damage variants and the rag-doll
// hand-over; then the animation requests: the ring, the transition kinds, play time,
// hold, speed scaling, cancelling, the mask override and the additive layer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "anim/animtreeskelanim.h"
#include "anim/animtreetransition.h"
#include "anim/character.h"
#include "anim/characterdesc.h"
#include "anim/cs_skelanim.h"
#include "anim/ragdoll.h"
#include "anim/skelanimcache.h"
#include "core/memdelay.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "render/gl.h"
#include "render/vu1skinmesh.h"
#include "resources/descmgr.h"
#include "resources/mesh3dstr.h"
#include "resources/texrom.h"
#include "resources/texromstr.h"
#include "script/dscriptmgr.h"
#include "tests/resources/streamrecords.h"
#include "tests/support/consolecapture.h"

namespace {

// A file that cannot be opened yields an empty string, so callers have to check for that before
// they use the contents.
std::string DiscFile(const char* name) {
  std::ifstream in(std::string(Z_TEST_DISC) + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

u32 Crc(const char* name) { return Str_Crc32(name); }

// Finds a move's number by comparing names. An unknown name is recorded as a failure and gives 0,
// so the test runs on with move 0 and may report further errors that follow from this one.
int Move(const char* name) {
  for (int i = 0; i < kAnimNumMoves; ++i)
    if (std::strcmp(AnimTable::Move2String(i), name) == 0) return i;
  ADD_FAILURE() << "no move " << name;
  return 0;
}

// An unrotated matrix with the translation in elements 12 to 14.
Mtx_t At(float x, float y, float z) {
  Mtx_t m;
  Corvanth::Math::Identity(&m);
  m.m[12] = x, m.m[13] = y, m.m[14] = z;
  return m;
}

// Records each animation the callback is told of, in order, including a null for one that could
// not be found.
struct Started {
  std::vector<const SkelAnim*> anims;
  static void Cb(Character*, void* data, SkelAnim* anim) { static_cast<Started*>(data)->anims.push_back(anim); }
};

class CharacterTest : public testing::Test {
 protected:
  // The order matters: heaps first, then the managers, the descriptor types before the text that
  // uses them, and the fix-up after all of it is read. The data set has to be loaded before the
  // first character looks anything up.
  void SetUp() override {
    Mem_InitMainHeaps();
    wiiglInit();
    MemDelay_New(&mFreeJob, nullptr);  // the position buffers are handed to it
    DScriptMgr::Create();
    DescMgr::Create(kDescMgrHeapSize);
    AnimTableDesc_Register();
    CharacterDesc_Register();
    const std::string ddf = DiscFile("/data/chars/charbody.ddf");
    ASSERT_FALSE(ddf.empty()) << "the test disc's charbody.ddf is missing";
    DescMgr::AddXML(ddf.data(), (int)ddf.size(), 5);
    DescMgr::Fixup();
    AnimTableMgr::Create();
    mStream = std::make_unique<StreamRecords>();
    const std::string wii = DiscFile("/data/anims/chartest.wii");
    ASSERT_FALSE(wii.empty()) << "the test disc's chartest.wii is missing";
    Dataset* ds = LoadDataset(vaps::ByteVec(wii.begin(), wii.end()));
    ASSERT_NE(ds, nullptr);
    Dataset_Fixup(ds, nullptr);
    DatabaseEntry* entry = DatabaseEntry_New(0, DB_ENTRY_DATASET, ds, "chartest");
    ASSERT_NE(entry, nullptr);
    // Entering the data set in the list of loaded ones is what lets look-ups by CRC, such as
    // DB_GetSkelAnim, find its contents.
    List_AddTail(&DB_pDB->mpDatabase->loaded, &entry->node);
    SkelAnimCache::Create();
    // A fixed seed makes the random choices the same on every run.
    QornRand_Seed(77);
  }
  void TearDown() override {
    // The characters go first, while the caches, tables and streams they refer to still exist. The
    // delayed-free job is cleaned last, after the position buffers have been handed to it.
    mChars.clear();
    SkelAnimCache::Destroy();
    mStream.reset();
    AnimTableMgr::Destroy();
    DescMgr::Destroy();
    DScriptMgr::Destroy();
    MemDelay_Clean(&mFreeJob, mFreeJob.userData);
  }

  static const CharacterDesc* Desc(const char* name) {
    return static_cast<const CharacterDesc*>(DescMgr::FindName(name, (int)kCharacterDescType));
  }
  // The character belongs to mChars. Each is held by its own pointer, so the returned address
  // stays valid when the vector grows, until TearDown. An unknown descriptor is recorded as a
  // failure and gives null.
  Character* Make(const char* name = "body", int textureSet = 0, bool load = true) {
    const CharacterDesc* d = Desc(name);
    EXPECT_NE(d, nullptr) << name;
    if (!d) return nullptr;
    mChars.push_back(std::make_unique<Character>(d, (int)Crc("animtable_body"), "skel", Notes, this, textureSet));
    if (load) mChars.back()->Loaded();
    return mChars.back().get();
  }
  // One update at the origin. A dt of 0 moves no animation on but still carries out what is
  // waiting, such as a change of level or the start of a request.
  void Step(Character* c, float dt, float groundSpeed = 1.0f) {
    const Mtx_t world = At(0, 0, 0);
    c->Update(&world, dt, groundSpeed, 0);
  }
  static const SkelAnim* Anim(const char* name) { return static_cast<const SkelAnim*>(DB_GetSkelAnim(Crc(name))); }
  // Counts the notes reported by every character of the test; the data pointer is the fixture
  // itself, as passed in Make.
  static void Notes(KeyNote*, void* self) { ++static_cast<CharacterTest*>(self)->mNotes; }

  Job mFreeJob = {};
  std::unique_ptr<StreamRecords> mStream;
  std::vector<std::unique_ptr<Character>> mChars;
  int mNotes = 0;
};

// ---- The body -----------------------------------------------------------------------

TEST_F(CharacterTest, WithoutLevelsOfDetailOnlyLevelZeroStreamsAndSetLodIsIgnored) {
  Character* c = Make("body");
  const Character::Level& l0 = c->GetLevel(0);
  ASSERT_NE(l0.skeleton, nullptr);
  // The index into a pose is the bone's place in this skeleton; later checks use 2 for the spine.
  EXPECT_EQ(BoneArray_NumBones(l0.pose), 4u);
  ASSERT_NE(l0.mesh, nullptr);
  EXPECT_TRUE(c->IsLoaded());
  EXPECT_NE(l0.skin, nullptr);
  EXPECT_NE(l0.limbs, nullptr);
  EXPECT_NE(l0.markerMtx, nullptr);
  for (int l = 1; l < Character::kLevels; ++l) {
    EXPECT_EQ(c->GetLevel(l).mesh, nullptr) << l;
    EXPECT_EQ(c->GetLevel(l).skeleton, nullptr) << l;
  }
  EXPECT_EQ(c->GetBillboardTexture(), nullptr);
  // Both position buffers, 16 bytes for each of the mesh's four vertices.
  ASSERT_TRUE(c->GetPositions(0) && c->GetPositions(1));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c->GetPositions(0)) % 32, 0u);
  c->SetLod(2);
  // The step is needed because a change of level takes effect in the update. Without it level 0
  // would prove nothing.
  Step(c, 0.0f);
  EXPECT_EQ(c->GetLod(), 0);
  EXPECT_EQ(c->GetGender(), Crc("female"));
  EXPECT_FLOAT_EQ(c->GetAlpha(), 1.0f);
  c->SetAlpha(0.5f);
  EXPECT_FLOAT_EQ(c->GetAlpha(), 0.5f);
}

TEST_F(CharacterTest, LevelsOfDetailAndTheirFaults) {
  // The capture has to exist before the character, since the complaint about level 1 is printed
  // while the body loads.
  ConsoleCapture console;
  Character* c = Make("lodbody");
  // Level 1's skin writes six vertices into buffers of four: it gets no skin. Level 2
  // has neither skeleton nor mesh; level 3 is the billboard.
  EXPECT_NE(c->GetLevel(0).skin, nullptr);
  EXPECT_NE(c->GetLevel(1).mesh, nullptr);
  // The skin's data is there and kept; it is the mismatch of 6 vertices against 4 that keeps a
  // skin from being built on it.
  EXPECT_NE(c->GetLevel(1).skinData, nullptr);
  EXPECT_EQ(c->GetLevel(1).skin, nullptr);
  EXPECT_TRUE(console.Contains("the skin of level 1 writes 6 vertices, the buffers hold 4"));
  EXPECT_EQ(c->GetLevel(2).skeleton, nullptr);
  EXPECT_EQ(c->GetLevel(2).mesh, nullptr);
  EXPECT_NE(c->GetLevel(3).mesh, nullptr);
  EXPECT_EQ(c->GetLevel(3).skeleton, nullptr);
  EXPECT_NE(c->GetBillboardTexture(), nullptr);
  c->SetLod(3);
  EXPECT_EQ(c->GetLod(), 0);  // at the next update
  Step(c, 0.0f);
  EXPECT_EQ(c->GetLod(), 3);
  EXPECT_NE(c->GetMesh(3), nullptr);
  const Mtx_t world = At(1, 2, 3);
  c->Render(&world);  // the billboard: no skin, no limbs
  c->SetLod(7);       // no such level
  Step(c, 0.0f);
  EXPECT_EQ(c->GetLod(), 3);
}

TEST_F(CharacterTest, AMeshThatIsNotReadyGetsItsBuffersLater) {
  Character* first = Make("body");
  Mesh3dStr* mesh = first->GetLevel(0).mesh;
  mesh->ClearFlags(StreamDataEntry::kReady);  // the shared entry, as if still streaming
  Character* c = Make("body");
  EXPECT_FALSE(c->IsLoaded());
  EXPECT_EQ(c->GetPositions(0), nullptr);
  // Asking for buffers while the mesh is not ready is allowed and leaves them null, so the call
  // can be repeated later.
  c->AllocVertexBuffer();
  EXPECT_EQ(c->GetPositions(0), nullptr);
  mesh->SetFlags(StreamDataEntry::kReady);
  // Binds the mesh now that it is ready; the buffers are allocated afterwards, sized by its
  // vertices.
  c->SetUp();
  EXPECT_EQ(c->GetBoundMesh(), mesh->Mesh3d());
  c->AllocVertexBuffer();
  // Both buffers: the updates alternate between them.
  ASSERT_TRUE(c->GetPositions(0) && c->GetPositions(1));
  const Mtx_t world = At(0, 0, 0);
  // Rendering names the mesh to the skinned mesh. The two updates after it can then skin, one
  // buffer each, and element 1 is the y of vertex 0 in both.
  c->Render(&world);
  Step(c, 0.0f);
  Step(c, 0.0f);
  EXPECT_FLOAT_EQ(c->GetPositions(0)[1], 1.0f);
  EXPECT_FLOAT_EQ(c->GetPositions(1)[1], 1.0f);
}

TEST_F(CharacterTest, ASkeletonOfMoreThan64BonesMakesItsLevelUnusable) {
  vaps::Bytes b;
  // Builds a skeleton by hand, one bone above the limit of 64. The bones form a chain: each names
  // the one before it as its parent, and bone 0 has 255 in that place.
  b.U16(65).U16(65).U8(0).U8(0).Zeros(2).U32(0x1234);
  for (int i = 0; i < 65; ++i)
    b.F32(0)
        .F32(0)
        .F32(0)
        .F32(1)
        .F32(0)
        .F32(0)
        .F32(0)
        .F32(1)
        .F32(1)
        .F32(1)
        .U8(i == 0 ? 255 : (u8)(i - 1))
        .U8(0)
        .U16(30);
  // The descriptor below names the skeleton "skel_big"; the character looks for it with the
  // level's suffix, hence the name with _lod0.
  ASSERT_TRUE(StreamRecords::AddDataset(kSectionBones, Crc("skel_big_lod0"), b.bytes));
  CharacterDesc d;
  CharacterDesc_Init(&d, "body", "", "skel_big", 0);
  ConsoleCapture console;
  Character c(&d, 0, "skel", nullptr, nullptr, 0);
  EXPECT_EQ(c.GetLevel(0).skeleton, nullptr);
  EXPECT_EQ(c.GetLevel(0).pose, nullptr);
  EXPECT_TRUE(console.Contains("has 65 bones, more than 64"));
  c.Loaded();  // the mesh streams; nothing is skinned
  EXPECT_NE(c.GetLevel(0).mesh, nullptr);
  EXPECT_EQ(c.GetLevel(0).skin, nullptr);
  // Updating a body whose only level has no skeleton must simply get through.
  Step(&c, 0.1f);
}

TEST_F(CharacterTest, TextureSetIsPickedOnceAndFallsBack) {
  QornRand_Seed(5);
  // Makes the same draw in advance. The seed is then set again, so the constructor's own draw
  // gives the same set, 0 or 1.
  const int expected = QornRand_Rand() % 2;
  QornRand_Seed(5);
  Character* c = Make("body", -1);
  EXPECT_EQ(c->GetTextureSet(), expected);
  // Loading must not draw again, or the textures could belong to another set than the one
  // reported.
  c->Loaded();
  EXPECT_EQ(c->GetTextureSet(), expected);
  const u32 slot = Desc("body")->skinGroup[expected];
  ASSERT_NE(c->GetTexture((int)slot), nullptr);
  EXPECT_EQ(c->GetTexture((int)slot)->GetCrc(), expected ? Crc("body_skin_b") : Crc("body_skin_a"));

  // The body has two sets, so 7 is out of range and falls back to set 0.
  Character* beyond = Make("body", 7);
  EXPECT_EQ(beyond->GetTextureSet(), 0);
  EXPECT_EQ(beyond->GetTexture(0)->GetCrc(), Crc("body_skin_a"));
  // Skin 2 ("body_skin_b") goes to slot 2; slot 0 keeps its texture.
  beyond->ChangeTextureIndex(2);
  EXPECT_EQ(beyond->GetTextureSet(), 1);
  EXPECT_EQ(beyond->GetTexture(2)->GetCrc(), Crc("body_skin_b"));
  EXPECT_EQ(beyond->GetTexture(0)->GetCrc(), Crc("body_skin_a"));
  ConsoleCapture console;
  // An index beyond the skins is refused and the set chosen before stays.
  beyond->ChangeTextureIndex(9);
  EXPECT_EQ(beyond->GetTextureSet(), 1);
}

TEST_F(CharacterTest, APendingTextureHidesEveryLevelAndOnlyLimbsAreDrawn) {
  Character* c = Make("lodbody");
  TexRomStr* tex = c->GetTexture(0);
  ASSERT_NE(tex, nullptr);
  EXPECT_TRUE(c->IsSavedTexResolved());
  // One pending texture is enough to hide all the levels, even those whose own mesh is ready.
  tex->ClearFlags(StreamDataEntry::kReady | StreamDataEntry::kResolved);
  EXPECT_FALSE(c->IsSavedTexResolved());
  for (int l = 0; l < Character::kLevels; ++l) EXPECT_EQ(c->GetMesh(l), nullptr) << l;

  Character* body = Make("body");
  body->GetTexture(0)->ClearFlags(StreamDataEntry::kReady);  // the same entry: shared
  EXPECT_EQ(body->GetMesh(0), nullptr);
  const Mtx_t world = At(0, 0, 0);
  body->Render(&world);
  // The step after the rendering shows that the update, too, has nothing to skin while the mesh is
  // withheld.
  Step(body, 0.0f);
  // Nothing reached the skinned mesh: no bones, no positions.
  EXPECT_EQ(body->GetSkinMesh()->BoneCount(), 0u);
  EXPECT_EQ(body->GetPositions(0)[1], 0.0f);
  EXPECT_EQ(body->GetPositions(1)[1], 0.0f);

  // The entry is shared, so setting the flags through the first body's pointer makes the second
  // body's texture ready as well.
  tex->SetFlags(StreamDataEntry::kReady | StreamDataEntry::kResolved);
  ASSERT_NE(body->GetMesh(0), nullptr);
  body->Render(&world);  // names the mesh to the skinned mesh
  Step(body, 0.0f);
  EXPECT_EQ(body->GetSkinMesh()->BoneCount(), 4u);
  // The index names the buffer written last. Positions lie three floats apart, so vertex 2 starts
  // at element 6: p[6] is its x and p[7] its y.
  const float* p = body->GetPositions(body->GetPositionIndex());
  // Vertex 0 on the pelvis in the bind pose: (0, 1, 0); vertex 2 on the head.
  EXPECT_FLOAT_EQ(p[1], 1.0f);
  EXPECT_FLOAT_EQ(p[7], 2.0f);
  EXPECT_FLOAT_EQ(p[6], 0.1f);
  // The next update writes the other buffer.
  const int before = body->GetPositionIndex();
  Step(body, 0.0f);
  EXPECT_NE(body->GetPositionIndex(), before);
  // Skipping bones skins nothing.
  const Mtx_t w = At(0, 0, 0);
  // The last argument asks for the bones to be skipped. With two buffers, an index that still
  // differs from the earlier one has not moved.
  body->Update(&w, 0.0f, 1.0f, 1);
  EXPECT_NE(body->GetPositionIndex(), before);
}

TEST_F(CharacterTest, CapsulesFirstInOrderWinsAndTouchingHits) {
  Character* c = Make("body");
  // The capsules follow the bone matrices, which an update has to fill before a segment can be
  // tested.
  Step(c, 0.0f);  // poses the bind pose
  const Mtx_t world = At(10, 0, 0);
  struct Case {
    float y;
    int hit;
    int zone;
  } cases[] = {
      {1.5f, 1, 1},     // exactly the pelvis capsule's radius, though the spine's axis is nearer
      {1.5001f, 1, 4},  // past the pelvis capsule: the spine's (arm zone)
      {3.0f, 0, -1},    // above everything
  };
  for (const Case& k : cases) {
    // The segment runs from x = 8 to x = 12 past a body standing at x = 10, so a hit on its top
    // lies half way along: param 0.5, with the normal pointing up.
    const V_t a = {8, k.y, 0.25f}, b = {12, k.y, 0.25f};
    float param = -1;
    // Set to -1 beforehand, so the last case also shows that a miss leaves the zone untouched.
    int zone = -1;
    V_t n = {0, 0, 0};
    EXPECT_EQ(c->IntersectSegmentCapsules(&world, &a, &b, &param, &zone, &n), k.hit) << k.y;
    EXPECT_EQ(zone, k.zone) << k.y;
    if (!k.hit) continue;
    EXPECT_NEAR(param, 0.5f, 1e-5f);
    EXPECT_NEAR(n.y, 1.0f, 1e-5f);
  }
  V_t out = {9, 9, 9};
  // The answer is the middle of the capsule relative to the body, without the world matrix: offset
  // 0.05 plus half of the length 0.2 gives z = 0.15.
  c->GetCapsulePosition(&out, 2);  // head: bone at (0, 2, 0), offset 0.05, length 0.2
  EXPECT_NEAR(out.x, 0.0f, 1e-6f);
  EXPECT_NEAR(out.y, 2.0f, 1e-6f);
  EXPECT_NEAR(out.z, 0.15f, 1e-6f);
  for (int zone : {0, 3}) {  // no capsule; a capsule whose bone the skeleton lacks
    // Filled with 9 each time, so that the zeros are known to have been written by the call.
    out = {9, 9, 9};
    c->GetCapsulePosition(&out, zone);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
  }
  float u = 1, v = 1;
  c->GetBloodCoordinates(2, &u, &v);
  EXPECT_EQ(u, 0.0f);
  EXPECT_EQ(v, 0.0f);
  // The billboard level tests against level 2's bones, which this body lacks.
  Character* lod = Make("lodbody");
  lod->SetLod(3);
  Step(lod, 0.0f);
  const V_t a = {8, 1.5f, 0.25f}, b = {12, 1.5f, 0.25f};
  float param;
  int zone;
  V_t n;
  EXPECT_EQ(lod->IntersectSegmentCapsules(&world, &a, &b, &param, &zone, &n), 0);
}

TEST_F(CharacterTest, RagDollIsHandedOverOnce) {
  Character* c = Make("lodbody");
  ASSERT_EQ(c->PlayAnim(Move("idle"), 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  Step(c, 0.0f);
  // The request for level 1 is still waiting when the rag doll takes over. The level must end up
  // as 0, as must the request for level 2 made afterwards.
  c->SetLod(1);
  const Mtx_t world = At(4, 5, 6);
  const V_t vel = {1, 0, 0};
  c->ActivateRagDoll(&world, &vel, 0, 0, nullptr);
  RagDoll* r = c->GetRagDoll();
  ASSERT_NE(r, nullptr);
  // A second activation, even with other arguments, keeps the first doll and does not build a new
  // one.
  c->ActivateRagDoll(&world, &vel, 1, 1, nullptr);
  EXPECT_EQ(c->GetRagDoll(), r);
  c->SetLod(2);
  Step(c, 0.6f);  // the idle note at 0.5 s is not reported
  EXPECT_EQ(c->GetLod(), 0);
  EXPECT_EQ(c->GetNotesMainAnim(), 0);
  // Without a physics world the doll has no bodies and keeps the place it was handed.
  V_t pos;
  r->GetPos(&pos);
  EXPECT_EQ(pos.x, 4.0f);
  EXPECT_EQ(pos.y, 5.0f);
}

TEST_F(CharacterTest, DamageCharacters) {
  Character* c = Make("body", 1);
  // body_hurt has three skins (another count: a random one), body_twin two (kept).
  for (u32 seed = 1; seed < 12; ++seed) {
    QornRand_Seed(seed);
    // Repeats the draws in their order: first which of the two damage bodies, then, for body_hurt
    // alone, one of its three skins. body_twin has as many skins as the original and keeps skin 1
    // without a second draw.
    const int pick = QornRand_Rand() % 2;
    const int skin = pick == 0 ? QornRand_Rand() % 3 : 1;
    QornRand_Seed(seed);
    // The caller owns the new character, which is why it goes into a unique_ptr.
    std::unique_ptr<Character> d(c->CreateDamageCharacter("skel"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetDesc(), Desc(pick == 0 ? "body_hurt" : "body_twin")) << seed;
    EXPECT_EQ(d->GetTextureSet(), skin) << seed;
    EXPECT_TRUE(d->IsLoaded());
    EXPECT_EQ(d->GetAnimTable(), c->GetAnimTable());
  }
  // A body whose descriptor lists no damage bodies gives null, so callers have to check.
  EXPECT_EQ(Make("lodbody")->CreateDamageCharacter("skel"), nullptr);
}

TEST_F(CharacterTest, BlendTextureCopiesAPaletteRange) {
  Character* c = Make("body");
  EXPECT_EQ(c->BlendTexture(Crc("body_skin_a"), Crc("body_skin_a"), Crc("hair")), 1);
  // A mesh without material groups.
  EXPECT_EQ(c->BlendTexture(Crc("body_skin_a"), Crc("body_skin_b"), Crc("hair")), 0);

  Character* pal = Make("palbody");
  // Each Create is matched by a Delete at the end of the test.
  TexRomStr* target = TexRomStr::Create(Crc("body_pal_b"), 0, 0);
  TexRomStr* plain = TexRomStr::Create(Crc("body_skin_b"), 0, 0);
  ASSERT_TRUE(target && plain);
  const TexRom* a = pal->GetTexture(1)->TexRom();
  // Points into the source texture's own palette, which the blend changes in place; the checks
  // below therefore see the change without fetching it again.
  const be_u16* palette = TexRom_Palette(a);
  // The case that succeeds comes last. The refused ones check that entry 16 still holds 0x1111,
  // which would no longer be true after a success.
  struct Case {
    u32 from, to, section;
    int result;
  } cases[] = {
      {Crc("body_skin_c"), Crc("body_pal_b"), Crc("hair"), 0},  // not one of the body's textures
      {Crc("body_pal_a"), Crc("body_pal_b"), Crc("eyes"), 0},   // no such palette section
      {Crc("body_pal_a"), Crc("body_skin_b"), Crc("hair"), 0},  // a texture without a palette
      {Crc("body_pal_a"), Crc("body_pal_b"), Crc("hair"), 1},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(pal->BlendTexture(k.from, k.to, k.section), k.result);
    EXPECT_EQ((u16)palette[16], k.result ? 0x2222 : 0x1111);
  }
  // Entries 16 to 23 of both banks.
  for (u32 bank = 0; bank < 2; ++bank)
    for (u32 i = 14; i < 26; ++i)
      EXPECT_EQ((u16)palette[bank * 256 + i], i >= 16 && i < 24 ? 0x2222 : 0x1111) << bank << " " << i;
  // A target that is not ready is refused although its names and sections match.
  target->ClearFlags(StreamDataEntry::kReady);
  EXPECT_EQ(pal->BlendTexture(Crc("body_pal_a"), Crc("body_pal_b"), Crc("hair")), 0);
  target->SetFlags(StreamDataEntry::kReady);
  target->Delete(0);
  plain->Delete(0);
}

// ---- Animation requests -------------------------------------------------------------

TEST_F(CharacterTest, RingAcceptsNineWithoutAnUpdate) {
  Character* c = Make();
  const int moves[2] = {Move("idle"), Move("alert")};
  // Two moves take turns because a request equal to the newest one is refused, which would hide
  // how many the ring can hold.
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(c->PlayAnim(moves[i % 2], 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1) << i;
  EXPECT_EQ(c->PlayAnim(moves[1], 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
  // The nine requests fill slots 0 to 8; the refused tenth has not moved the end.
  EXPECT_EQ(c->GetLast(), 8);
  Step(c, 0.0f);  // the first starts: one more fits
  EXPECT_EQ(c->GetFirst(), 0);
  EXPECT_EQ(c->GetPlaying(), 0);
  EXPECT_EQ(c->PlayAnim(moves[1], 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(c->PlayAnim(moves[0], 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(CharacterTest, SameKeyIsRefusedUnlessARandomRekickAtTheEnd) {
  Character* c = Make();
  const int idle = Move("idle"), jump = Move("jump");
  EXPECT_EQ(c->PlayAnim(idle, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(c->PlayAnim(idle, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
  // The same looping animation under another key does not restart.
  EXPECT_EQ(c->PlayAnim(Move("default"), 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
  // Another animation is accepted while the idle is still waiting, so two requests are now in the
  // ring and the two steps below start them in turn.
  EXPECT_EQ(c->PlayAnim(jump, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  Step(c, 0.0f);
  Step(c, 0.0f);
  ASSERT_EQ(c->GetMainLeaf()->mpAnim, Anim("body_hit"));
  EXPECT_EQ(c->PlayAnim(jump, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);  // not at its end
  // Runs the animation past its end. A request for the same key is refused in the middle of it and
  // accepted from here on.
  Step(c, 0.6f);
  EXPECT_EQ(c->PlayAnim(jump, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);  // re-kicked
  EXPECT_EQ(c->PlayAnim(jump, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);  // now one is pending
}

TEST_F(CharacterTest, AnInterruptDropsEveryPendingRequest) {
  Character* c = Make();
  ASSERT_EQ(c->PlayAnim(Move("idle"), 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  Step(c, 0.0f);
  ASSERT_EQ(c->PlayAnim(Move("alert"), 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(c->PlayAnim(Move("idle"), 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  // Slot 0 is playing; slots 1 and 2 hold the waiting alert and idle.
  EXPECT_EQ(c->GetLast(), 2);
  ASSERT_EQ(c->PlayAnim(Move("hitmelee"), 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(c->GetRequest(1).transition, 3);
  EXPECT_EQ(c->GetFirst(), 0);
  // The end was taken back to the slot behind the playing one, and the hit was written there over
  // the waiting alert. The idle in slot 2 is dropped with it.
  EXPECT_EQ(c->GetLast(), 1);
  EXPECT_EQ(c->GetRequest(1).anim, Crc("body_hit"));
  Step(c, 0.0f);
  EXPECT_EQ(c->GetMainLeaf()->mpAnim, Anim("body_hit"));
  // First and last being equal means that nothing is waiting.
  EXPECT_EQ(c->GetFirst(), c->GetLast());
}

TEST_F(CharacterTest, AWalkAfterARunKeepsThePhase) {
  Character* c = Make();
  ASSERT_EQ(c->PlayAnim(Move("runfwd"), 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  Step(c, 0.0f, 4.0f);
  // At a ground speed equal to the run's velocity the animation plays at its own speed, so 0.25 s
  // brings it to 0.25.
  Step(c, 0.25f, 4.0f);  // ground speed = velocity: natural speed
  ASSERT_NEAR(c->GetAnimTime(), 0.25f, 1e-5f);
  ASSERT_EQ(c->PlayAnim(Move("walkfwd"), 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(c->GetRequest(c->GetLast()).transition, 2);
  Step(c, 0.0f, 4.0f);
  EXPECT_EQ(c->GetMainLeaf()->mpAnim, Anim("body_walk"));
  // The walk begins at the run's 0.25 and not at 0, so the legs do not jump.
  EXPECT_NEAR(c->GetAnimTime(), 0.25f, 1e-5f);
}

TEST_F(CharacterTest, AWaitingRequestStartsAfterTheLoopWraps) {
  Character* c = Make();
  // The record is made by hand, so the test gets a jump that loops. SyncAnim takes it directly in
  // place of a table entry.
  AnimTable::AnimData rec = {};
  rec.moveClass = 8;  // a jump whose animation loops: a fall waits for its end
  rec.loop = 1;
  rec.transition = 3;
  rec.velocity = 1.0f;
  ASSERT_EQ(c->SyncAnim(Crc("body_idle"), 0, &rec, nullptr, nullptr), 1);
  Step(c, 0.0f);
  ASSERT_EQ(c->GetMainLeaf()->mpAnim, Anim("body_idle"));
  ASSERT_EQ(c->PlayAnim(Move("fall"), 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(c->GetRequest(c->GetLast()).transition, 1);
  // The idle lasts 1 s: the steps reach 0.5, 0.9 and then 1.1, which wraps. The wrapping update
  // still shows the idle, and the fall starts in the one after it.
  Step(c, 0.5f);
  Step(c, 0.4f);
  EXPECT_EQ(c->GetMainLeaf()->mpAnim, Anim("body_idle"));
  Step(c, 0.2f);  // wraps in this update
  EXPECT_EQ(c->GetMainLeaf()->mpAnim, Anim("body_idle"));
  Step(c, 0.0f);
  EXPECT_EQ(c->GetMainLeaf()->mpAnim, Anim("body_run"));
}

TEST_F(CharacterTest, PlayTimeHoldAndGroundSpeedSetTheMainSpeed) {
  Character* c = Make();
  ASSERT_EQ(c->PlayAnim(Move("idle"), 0, 0, 0, 2.0f, nullptr, nullptr, nullptr, nullptr), 1);
  Step(c, 0.0f);
  // A play time of 2 s for an animation of 1 s gives half speed, so the 0.5 s step below advances
  // it by 0.25.
  EXPECT_FLOAT_EQ(c->GetMainLeaf()->mSpeed, 0.5f);
  Step(c, 0.5f);
  EXPECT_NEAR(c->GetAnimTime(), 0.25f, 1e-5f);
  EXPECT_FLOAT_EQ(c->GetAnimDuration(), 1.0f);

  // Hold at velocity 1.0 and 0.5.
  c->mbHoldPose = 1;
  c->mfHoldTime = 0.25f;
  // While the pose is held the 0.1 s does not count: the time comes from the hold time.
  Step(c, 0.1f);
  EXPECT_NEAR(c->GetAnimTime(), 0.25f, 1e-6f);
  ASSERT_EQ(c->PlayAnim(Move("walkfwd"), 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  c->mfHoldTime = 0.75f;
  Step(c, 0.1f);
  ASSERT_EQ(c->GetMainLeaf()->mpAnim, Anim("body_walk"));
  // 0.75 at velocity 0.5 agrees with 0.75 / 0.5 = 1.5 less one whole loop, that is 0.5; at
  // velocity 1 the hold time of 0.25 was kept as it is.
  EXPECT_NEAR(c->GetAnimTime(), 0.5f, 1e-6f);
  EXPECT_TRUE(c->GetRequest(c->GetPlaying()).hold);
  c->mbHoldPose = 0;
  // Once released, play goes on from the held 0.5 and does not return to the start.
  Step(c, 0.1f, 0.5f);
  EXPECT_NEAR(c->GetAnimTime(), 0.7f, 1e-5f);

  // A run at velocity 4 on ground speed 2 plays at half speed.
  ASSERT_EQ(c->PlayAnim(Move("runfwd"), 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  Step(c, 0.0f, 2.0f);
  ASSERT_EQ(c->GetMainLeaf()->mpAnim, Anim("body_run"));
  // Ground speed 2 over velocity 4.
  EXPECT_FLOAT_EQ(c->GetMainLeaf()->mSpeed, 0.5f);
}

TEST_F(CharacterTest, CancellingKeepsThePlayingAnimationAndDropsCallbacks) {
  Character* c = Make();
  Started started;
  ASSERT_EQ(c->PlayAnim(Move("idle"), 0, 0, 0, 0, Started::Cb, &started, nullptr, nullptr), 1);
  // Called before any update, while the request is still waiting in the ring.
  c->CancelLoadingAnim();
  Step(c, 0.0f);  // the request still starts, without its callback
  EXPECT_EQ(c->GetMainLeaf()->mpAnim, Anim("body_idle"));
  EXPECT_TRUE(started.anims.empty());

  // An animation found nowhere never arrives: the request starts but never enters (the
  // playing one goes on), and its callback is told at once that it has no animation, so
  // whoever waits for it goes on (a person's interaction waited for ever).
  ConsoleCapture console;
  c->PlayAnim(Crc("no_such_anim"), 0, nullptr, 0, Started::Cb, &started, 0, 0, nullptr, nullptr);
  Step(c, 0.1f);
  // The request has left the queue, yet the playing slot is not its slot: it was taken up without
  // an animation to enter.
  EXPECT_EQ(c->GetFirst(), c->GetLast());
  EXPECT_NE(c->GetPlaying(), c->GetFirst());
  ASSERT_EQ(started.anims.size(), 1u);
  EXPECT_EQ(started.anims[0], nullptr);
  c->CancelLoadingAnim();
  // A further update must not report the missing animation again.
  Step(c, 0.1f);
  EXPECT_EQ(c->GetMainLeaf()->mpAnim, Anim("body_idle"));
  EXPECT_EQ(started.anims.size(), 1u);  // once
  // A new request replaces it.
  ASSERT_EQ(c->PlayAnim(Move("alert"), 0, 0, 0, 0, Started::Cb, &started, nullptr, nullptr), 1);
  Step(c, 0.0f);
  ASSERT_EQ(started.anims.size(), 2u);
  EXPECT_EQ(started.anims[1], Anim("body_alert"));
  EXPECT_EQ(c->GetPlaying(), c->GetFirst());
}

TEST_F(CharacterTest, MaskOverrideEndsByItselfAndRestoresTheMask) {
  Character* c = Make();
  ASSERT_EQ(c->PlayAnim(Move("walkfwd"), 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  Step(c, 0.0f);
  const auto* maskBody =
      static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindName("mask_body", (int)kCharacterBlendMaskType));
  const auto* maskHead =
      static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindName("mask_head", (int)kCharacterBlendMaskType));
  ASSERT_TRUE(maskBody && maskHead);
  // The walk brings its own mask animation and mask, body_aim with mask_body; these are what the
  // override has to give back.
  EXPECT_EQ(c->GetMaskLeaf()->mpAnim, Anim("body_aim"));
  EXPECT_EQ(c->GetMasker()->mpMask, maskBody);

  Started started;
  c->PlayMaskOverrideAnim(Crc("body_over"), maskHead, 0.0f, Started::Cb, &started);
  // The override starts within the call. With the animation already in memory the callback has run
  // too, before any update.
  EXPECT_TRUE(c->IsOverrideActive());
  ASSERT_EQ(started.anims.size(), 1u);
  EXPECT_EQ(started.anims[0], Anim("body_over"));
  EXPECT_EQ(c->GetMaskLeaf()->mpAnim, Anim("body_over"));
  EXPECT_EQ(c->GetMasker()->mpMask, maskHead);
  Step(c, 0.3f);
  EXPECT_TRUE(c->IsOverrideActive());
  Step(c, 0.3f);  // reaches its end
  // The end is noticed by the update after the one that reached it, so one more step is needed,
  // and a dt of 0 will do.
  Step(c, 0.0f);
  EXPECT_FALSE(c->IsOverrideActive());
  EXPECT_EQ(c->GetMaskLeaf()->mpAnim, Anim("body_aim"));
  EXPECT_EQ(c->GetMasker()->mpMask, maskBody);
  // Giving the mask back starts a fade of its own: a rate of 5 per second is 0.2 s, and weight 0
  // says it has just begun.
  EXPECT_NEAR(c->GetTransition()->mRate, 5.0f, 1e-5f);
  EXPECT_EQ(c->GetTransition()->mWeight, 0.0f);

  // The table form; a move without animation does nothing.
  c->PlayMaskOverrideAnim(Move("hitmelee"), 0, 0, 0, maskHead, nullptr, nullptr);
  EXPECT_TRUE(c->IsOverrideActive());
  EXPECT_EQ(c->GetMaskLeaf()->mpAnim, Anim("body_hit"));
  // Stopping by hand restores the walk's mask animation at once, without an update.
  c->StopMaskOverrideAnim();
  EXPECT_EQ(c->GetMaskLeaf()->mpAnim, Anim("body_aim"));
}

TEST_F(CharacterTest, AdditiveLayerEndsByItself) {
  Character* c = Make();
  ASSERT_EQ(c->PlayAnim(Move("idle"), 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  Step(c, 0.0f);
  c->PlayAddAnim(Crc("body_add"));
  EXPECT_TRUE(c->IsAddActive());
  EXPECT_EQ(c->GetAddLeaf()->mpAnim, Anim("body_add"));
  Step(c, 0.6f);
  // As with the override, the layer ends in the update after the one that ran it out, and its leaf
  // is then emptied.
  Step(c, 0.0f);
  EXPECT_FALSE(c->IsAddActive());
  EXPECT_EQ(c->GetAddLeaf()->mpAnim, nullptr);
}

TEST_F(CharacterTest, NotesMoveDataAndTableQueries) {
  Character* c = Make();
  // Keeps a copy of the move data from each call, since the pointer handed to the callback need
  // not outlive it.
  struct Seen {
    std::vector<MoveData_t> calls;
    static void Cb(void* data, const AnimTable::AnimData*, MoveData_t* m) {
      static_cast<Seen*>(data)->calls.push_back(*m);
    }
  } seen;
  ASSERT_EQ(c->PlayAnim(Move("idle"), 2, 1, 3, 0, nullptr, nullptr, Seen::Cb, &seen), 1);
  // The callback runs inside PlayAnim, before any update.
  ASSERT_EQ(seen.calls.size(), 1u);
  EXPECT_EQ(seen.calls[0].move, Move("idle"));
  EXPECT_EQ(seen.calls[0].weaponType, 2);
  EXPECT_EQ(seen.calls[0].mood, 3);
  Step(c, 0.0f);
  // 2400 ticks at 4800 per second is 0.5 s, so a step of 0.6 s passes the note.
  Step(c, 0.6f);  // the idle's note at 2,400 ticks
  EXPECT_EQ(c->GetNotesMainAnim() & 2, 2);
  EXPECT_EQ(mNotes, 1);
  Step(c, 0.1f);
  // The flags cover the last update alone, so they have to be read after each one.
  EXPECT_EQ(c->GetNotesMainAnim(), 0);
  c->PlayAnim(Crc("body_run"), 0, nullptr, 0, nullptr, nullptr, 0, 1, Seen::Cb, &seen);
  ASSERT_EQ(seen.calls.size(), 2u);
  // A request by animation and not by move has no move number and reports -1.
  EXPECT_EQ(seen.calls[1].move, -1);
  c->PlayAnim(Crc("body_run"), 0, nullptr, 0, nullptr, nullptr, 0, 1, Seen::Cb, &seen);  // the same looping one
  // The repeat is refused, and a refused request does not reach the callback.
  EXPECT_EQ(seen.calls.size(), 2u);

  EXPECT_EQ(c->GetAnimFromTable(Move("runfwd"), 3, 2, 1), Crc("body_run"));
  // The table has no entry for the throw: the look-up falls back to the idle, while HasAnimInTable
  // below says that there is none. The two must not be used in place of each other.
  EXPECT_EQ(c->GetAnimFromTable(Move("throw"), 0, 0, 0), Crc("body_idle"));
  EXPECT_TRUE(c->HasAnimInTable(Move("walkfwd")));
  EXPECT_FALSE(c->HasAnimInTable(Move("throw")));
  // An unknown table leaves the character without one. Requests by move are then refused and
  // look-ups give 0.
  c->ChangeAnimTable((int)Crc("no_such_table"));
  EXPECT_EQ(c->GetAnimTable(), nullptr);
  EXPECT_EQ(c->PlayAnim(Move("idle"), 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(c->GetAnimFromTable(Move("idle"), 0, 0, 0), 0u);
}

TEST_F(CharacterTest, LockedPoseRefusesRequestsAndStillSkins) {
  Character* c = Make();
  const Mtx_t world = At(0, 0, 0);
  // Names the mesh to the skinned mesh; without it the updates would skin nothing and the buffer
  // index checked below would not change.
  c->Render(&world);
  ASSERT_EQ(c->PlayAnim(Move("runfwd"), 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 1);
  Step(c, 0.0f);
  Step(c, 0.5f, 4.0f);
  c->PlayAddAnim(Crc("body_add"));
  c->ReleaseAllAnimsAndLockPose();
  EXPECT_TRUE(c->IsFrozen());
  EXPECT_EQ(c->GetMainLeaf()->mpAnim, nullptr);
  EXPECT_EQ(c->GetAddLeaf()->mpAnim, Anim("body_add"));  // the additive layer keeps its animation
  // A copy of the spine's matrix as locked, compared byte for byte after the next update.
  const Mtx_t spine = c->GetLevel(0).boneMtx[2];
  EXPECT_EQ(c->PlayAnim(Move("idle"), 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
  // The lock refuses both ways of asking, by move and by a record handed over directly.
  EXPECT_EQ(c->SyncAnim(Crc("body_idle"), 0, &c->GetRequest(0), nullptr, nullptr), 0);
  const int index = c->GetPositionIndex();
  Step(c, 0.5f);
  // The other buffer was written, so skinning goes on from the fixed bones although no animation
  // moves them.
  EXPECT_NE(c->GetPositionIndex(), index);
  EXPECT_EQ(std::memcmp(&spine, &c->GetLevel(0).boneMtx[2], sizeof spine), 0);
}

}  // namespace
