// Skinning on the processor: the palette order, the four vertex formats against their
// bind poses, two-bone weights, normals under scaled bones, formats that skin nothing,
// bones outside the palette and skins whose vertices run past their record; the
// skinned mesh's cap of 64 bones; the skins the data-set builder makes of bone-tagged
// mesh data.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "anim/skin_4.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "render/mesh3d.h"
#include "render/vu1skinmesh.h"
#include "resources/dataset.h"
#include "tests/resources/blobs.h"
#include "tests/support/consolecapture.h"
#include "tools/vapstext.h"

namespace {

using Corvanth::Math::Identity;

// A matrix keeps its axes in elements 0, 4 and 8 onwards and its translation in 12 to 14, so a
// bone's lift in y can be read back from m[13].
Mtx_t Translate(float x, float y, float z) {
  Mtx_t m;
  Identity(&m);
  m.m[12] = x, m.m[13] = y, m.m[14] = z;
  return m;
}

// A rotation about an axis, a scale on each axis and a translation.
Mtx_t BoneMtx(float angle, float sx, float sy, float sz, V_t t) {
  Mtx_t m;
  Mtx_Euler(&m, angle, 0.5f * angle, -angle);
  // Each scale multiplies the three elements of one whole axis, so a vertex is scaled along the
  // bone's own axes before the rotation turns it.
  for (int c = 0; c < 3; ++c) m.m[c] *= sx, m.m[4 + c] *= sy, m.m[8 + c] *= sz;
  m.m[12] = t.x, m.m[13] = t.y, m.m[14] = t.z;
  return m;
}

// One vertex description serves all the formats. Formats 4 and 5 store only boneA and drop boneB
// and both weights, and only formats 3 and 5 store nrm.
struct Vert {
  V_t pos;
  V_t nrm;
  u32 boneA, boneB;
  float wA, wB;
};

void V3(vaps::Bytes& b, const V_t& v) { b.F32(v.x).F32(v.y).F32(v.z); }

// The skin record of the format over the vertices (pairs for formats 2 and 3).
vaps::ByteVec SkinBytes(u8 format, const std::vector<Vert>& verts, const Mtx_t* mesh = nullptr, u32 count = ~0u) {
  Mtx_t id;
  Identity(&id);
  if (!mesh) mesh = &id;
  vaps::Bytes b;
  for (float f : mesh->m) b.F32(f);
  const bool pairs = format == 2 || format == 3;
  // A count of ~0u means "as many as were given": four vertices are 2 pairs in formats 2 and 3 and
  // 4 singles otherwise. An explicit count is written as it stands, so a record can claim more
  // than it holds.
  if (count == ~0u) count = (u32)(pairs ? verts.size() / 2 : verts.size());
  // The matrix takes 64 bytes and these fields 32, so the vertices start at byte 96.
  b.U32(0).U8(format).Zeros(3).U32(count).Zeros(20);
  if (pairs) {
    // A pair needs both its vertices, so an odd last one is left out.
    for (size_t i = 0; i + 1 < verts.size(); i += 2) {
      const Vert& v1 = verts[i];
      const Vert& v2 = verts[i + 1];
      // Two-bone formats store a bone times 64, the size in bytes of a matrix of 16 floats: bone 2
      // becomes 128. A pair without normals takes 48 bytes.
      b.U16((u16)(v1.boneA * 64)).U16((u16)(v1.boneB * 64));
      V3(b, v1.pos);
      b.U16((u16)(v2.boneA * 64)).U16((u16)(v2.boneB * 64));
      V3(b, v2.pos);
      b.F32(v1.wA).F32(v1.wB).F32(v2.wA).F32(v2.wB);
      // The normals follow both positions and the weights, each padded to 16 bytes, which makes a
      // format 3 pair 80 bytes long.
      if (format == 3) {
        V3(b, v1.nrm);
        b.Zeros(4);
        V3(b, v2.nrm);
        b.Zeros(4);
      }
    }
  } else {
    for (const Vert& v : verts) {
      V3(b, v.pos);
      // The one-bone formats store the bone times 4 in a single byte. Bone 63 gives 252, while 64
      // would give 256 and wrap to 0.
      b.U8((u8)(v.boneA * 4)).Zeros(3);
      if (format == 5) {
        V3(b, v.nrm);
        b.Zeros(4);
      }
    }
  }
  return b.bytes;
}

V_t Unit(float x, float y, float z) {
  V_t v{x, y, z};
  V_Norm(&v);
  return v;
}

float Len(const V_t& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// With an eps of 0 the components must match exactly, which is how the tests show that a buffer
// was left untouched.
void ExpectNear(const V_t& v, const V_t& want, float eps = 1e-4f) {
  EXPECT_NEAR(v.x, want.x, eps);
  EXPECT_NEAR(v.y, want.y, eps);
  EXPECT_NEAR(v.z, want.z, eps);
}

// Skins loaded from a data set as the game gets them, with a skeleton of bind
// matrices and their inverses.
class Skin4Test : public testing::Test {
 protected:
  // SampleVerts uses bones 0 to 4, so five cover it, and the bone 40 of a later test lies well
  // outside.
  static constexpr u32 kBones = 5;

  void SetUp() override {
    for (u32 i = 0; i < kBones; ++i) {
      bind[i] = BoneMtx(0.3f * (float)i, 1.0f + 0.25f * (float)i, 1.0f, 0.8f, V_t{(float)i, 2.0f, -1.0f});
      // Bind times its inverse is the identity. Posing the skeleton with bind itself must
      // therefore give back the stored vertices.
      Mtx_Inverse(&invBind[i], &bind[i]);
    }
  }
  void TearDown() override {
    // The skins go first, since they point into records that the data set owns. A test that builds
    // its own ds or skin stores it in these members to have it freed here.
    for (Skin4* s : skins) Skin4_Delete(s);
    if (ds) Dataset_Delete(ds);
  }

  // Loads the records (keys 1, 2, ...) and makes a skin of each.
  void Load(const std::vector<vaps::ByteVec>& records) {
    vaps::DatasetWriter w;
    for (size_t i = 0; i < records.size(); ++i) w.Section(kSectionSkins).Add((u32)i + 1, records[i]);
    ds = LoadDataset(w.Build());
    ASSERT_NE(ds, nullptr);
    Dataset_Fixup(ds, nullptr);
    for (size_t i = 0; i < records.size(); ++i) {
      auto* rom = static_cast<Skin4Rom*>(Dataset_Find(ds, kSectionSkins, (u32)i + 1));
      ASSERT_NE(rom, nullptr);
      // Every skin keeps a pointer to the fixture's invBind rather than a copy. Skins are added in
      // record order, so skins[i] belongs to records[i] and key i + 1.
      skins.push_back(Skin4_New(rom, invBind));
      ASSERT_NE(skins.back(), nullptr);
    }
  }

  Mtx_t bind[kBones];
  Mtx_t invBind[kBones];
  Dataset* ds = nullptr;
  std::vector<Skin4*> skins;
};

// The weights of each vertex add up to 1, so blending two bones in their bind poses still gives
// the bind position. With other sums the pair formats would fail the bind pose test.
std::vector<Vert> SampleVerts() {
  return {{{0.5f, 1.0f, -0.25f}, Unit(0, 1, 0), 0, 1, 0.75f, 0.25f},
          {{-1.0f, 0.0f, 2.0f}, Unit(1, 1, 0), 1, 2, 0.5f, 0.5f},
          {{0.0f, 3.0f, 1.0f}, Unit(0, 0, 1), 4, 3, 1.0f, 0.0f},
          {{2.0f, -1.0f, 0.5f}, Unit(-1, 2, 3), 3, 0, 0.1f, 0.9f}};
}

TEST_F(Skin4Test, NewIsAlignedAndNamesItsData) {
  Load({SkinBytes(4, SampleVerts())});
  EXPECT_EQ(reinterpret_cast<uintptr_t>(skins[0]) % 16, 0u);
  EXPECT_EQ(skins[0]->invBind, invBind);
  EXPECT_EQ(skins[0]->rom->vertexData.addr(), toGuest(skins[0]->rom) + 96);
}

// Posing with the bind matrices cancels the inverses, so positions and normals must come back as
// stored, whichever format carried them. The buffers start at 9, a value no sample holds, to show
// which ones were written.
TEST_F(Skin4Test, BindPoseGivesBindPositionsInEveryFormat) {
  const u8 formats[] = {2, 3, 4, 5};
  std::vector<vaps::ByteVec> records;
  for (u8 f : formats) records.push_back(SkinBytes(f, SampleVerts()));
  Load(records);
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(testing::Message() << "format " << (int)formats[k]);
    std::vector<V_t> pos(4, V_t{9, 9, 9}), nrm(4, V_t{9, 9, 9});
    Skin4_Xform(skins[k], kBones, bind, pos.data(), nrm.data());
    const bool withNormals = formats[k] == 3 || formats[k] == 5;
    for (size_t i = 0; i < 4; ++i) {
      ExpectNear(pos[i], SampleVerts()[i].pos);
      if (withNormals)
        ExpectNear(nrm[i], SampleVerts()[i].nrm);
      else
        ExpectNear(nrm[i], V_t{9, 9, 9}, 0);  // formats without normals leave them
    }
  }
}

TEST_F(Skin4Test, PaletteAppliesMeshThenInverseBindThenBone) {
  Mtx_t mesh = Translate(1, 0, 0);
  Mtx_t inv[2], bones[2];
  Identity(&inv[0]);
  Identity(&inv[1]);
  // The doubling makes the order visible. With the mesh offset applied after it, x would be 1 * 2
  // + 1 = 3 instead of 4; with the bone's lift before it, y would be (1 + 5) * 2 = 12 instead of
  // 7.
  inv[1].m[0] = inv[1].m[5] = inv[1].m[10] = 2.0f;
  bones[0] = Translate(0, 0, 0);
  bones[1] = Translate(0, 5, 0);
  vaps::DatasetWriter w;
  w.Section(kSectionSkins).Add(1, SkinBytes(4, {{{1, 1, 1}, {}, 1, 0, 1, 0}}, &mesh));
  ds = LoadDataset(w.Build());
  ASSERT_NE(ds, nullptr);
  Dataset_Fixup(ds, nullptr);
  Skin4* s = Skin4_New(static_cast<Skin4Rom*>(Dataset_Find(ds, kSectionSkins, 1)), inv);
  ASSERT_NE(s, nullptr);
  skins.push_back(s);
  V_t out{};
  Skin4_Xform(s, 2, bones, &out, nullptr);
  // (1, 1, 1) + (1, 0, 0) = (2, 1, 1), doubled, then lifted by 5.
  ExpectNear(out, V_t{4, 7, 2}, 0);
}

// The same vertices go through format 2 and format 4. Second bones 4 and 1 have weight 0 and must
// add nothing, so the two results are compared for exact equality.
TEST_F(Skin4Test, TwoBoneVertexWithWeightsOneAndZeroLandsWhereItsFirstBoneMovesIt) {
  std::vector<Vert> two = {{{0.5f, 1.5f, -2.0f}, Unit(0, 1, 0), 2, 4, 1.0f, 0.0f},
                           {{-3.0f, 0.25f, 1.0f}, Unit(1, 0, 0), 3, 1, 1.0f, 0.0f}};
  std::vector<Vert> one = {two[0], two[1]};
  Load({SkinBytes(2, two), SkinBytes(4, one)});
  Mtx_t pose[kBones];
  for (u32 i = 0; i < kBones; ++i) pose[i] = BoneMtx(-0.2f * (float)i, 1.5f, 0.5f, 2.0f, V_t{0, (float)i, 3});
  V_t a[2], b[2];
  Skin4_Xform(skins[0], kBones, pose, a, nullptr);
  Skin4_Xform(skins[1], kBones, pose, b, nullptr);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(a[i].x, b[i].x);
    EXPECT_EQ(a[i].y, b[i].y);
    EXPECT_EQ(a[i].z, b[i].z);
    // And that is the bone's own move of the bind position.
    Mtx_t m;
    // Builds the palette matrix by hand, multiplying the inverse bind by the pose four floats at a
    // time. The record's mesh matrix is the identity here and can be left out.
    for (int r = 0; r < 4; ++r) Mtx_MulV4(&pose[two[i].boneA], &invBind[two[i].boneA].m[4 * r], &m.m[4 * r]);
    V_t want;
    Mtx_MulV(&m, &two[i].pos, &want);
    ExpectNear(a[i], want, 1e-4f);
  }
}

TEST_F(Skin4Test, NormalsAreUnitLengthUnderScaledBones) {
  Load({SkinBytes(5, SampleVerts()), SkinBytes(3, SampleVerts())});
  Mtx_t pose[kBones];
  // Scales of 3, 0.2 and 5 would stretch or shrink a normal that was only multiplied by its bone,
  // so unit length shows that it is normalised afterwards, in the one-bone and the two-bone format
  // alike.
  for (u32 i = 0; i < kBones; ++i) pose[i] = BoneMtx(0.7f, 3.0f, 0.2f, 5.0f, V_t{1, 1, 1});
  for (Skin4* s : skins) {
    V_t pos[4], nrm[4];
    Skin4_Xform(s, kBones, pose, pos, nrm);
    for (const V_t& n : nrm) EXPECT_NEAR(Len(n), 1.0f, 1e-5f);
  }
}

// Formats 1 and 6 load and give a skin, but transforming it must write neither positions nor
// normals, so the sevens stay.
TEST_F(Skin4Test, FormatsThatSkinNothingLeaveTheBuffers) {
  Load({SkinBytes(1, SampleVerts(), nullptr, 4), SkinBytes(6, SampleVerts(), nullptr, 4)});
  for (Skin4* s : skins) {
    std::vector<V_t> pos(4, V_t{7, 7, 7}), nrm(4, V_t{7, 7, 7});
    Skin4_Xform(s, kBones, bind, pos.data(), nrm.data());
    for (int i = 0; i < 4; ++i) {
      ExpectNear(pos[i], V_t{7, 7, 7}, 0);
      ExpectNear(nrm[i], V_t{7, 7, 7}, 0);
    }
  }
}

TEST_F(Skin4Test, BoneOutsideThePaletteKeepsTheBindPositionWithOneLinePerSkin) {
  std::vector<Vert> v = SampleVerts();
  // Vertex 1 has weight 0.5 on each bone, yet one bad bone is enough to keep the whole vertex at
  // its bind position. Formats 4 and 5 never store boneB, so there it still moves with bone 1.
  v[1].boneB = 40;  // a pair in the formats 2 and 3, alone in 4 and 5
  v[2].boneA = 40;
  Load({SkinBytes(2, v), SkinBytes(3, v), SkinBytes(4, v), SkinBytes(5, v)});
  Mtx_t pose[kBones];
  for (u32 i = 0; i < kBones; ++i) pose[i] = Translate(0, 10, 0);
  ConsoleCapture console;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    V_t pos[4], nrm[4];
    // Each skin has one or two bad vertices and runs twice, yet the count of 4 below allows one
    // line per skin, so repeats must stay silent.
    for (int run = 0; run < 2; ++run) Skin4_Xform(skins[k], kBones, pose, pos, nrm);
    const bool pairs = k < 2;
    for (int i = 0; i < 4; ++i) {
      const bool outside = pairs ? (i == 1 || i == 2) : i == 2;
      if (outside)
        ExpectNear(pos[i], v[i].pos, 0);
      else
        EXPECT_NE(pos[i].y, v[i].pos.y);
      if (outside && (k == 1 || k == 3)) ExpectNear(nrm[i], v[i].nrm, 0);
    }
  }
  EXPECT_EQ(console.Count("outside the palette"), 4);
}

// The record holds 2 pairs of 80 bytes after its 96-byte header, 256 bytes in all, but its count
// of 3 would need 336.
TEST_F(Skin4Test, VerticesPastTheRecordAreRefused) {
  // The data set refuses the section...
  vaps::ByteVec big = SkinBytes(3, SampleVerts(), nullptr, 3);
  {
    ConsoleCapture console;
    vaps::DatasetWriter w;
    w.Section(kSectionSkins).Add(1, big);
    EXPECT_EQ(LoadDataset(w.Build()), nullptr);
  }
  // ...and a skin made over a record of known size checks it too.
  HeapBlob rom(big);
  ConsoleCapture console;
  EXPECT_EQ(Skin4_New(reinterpret_cast<Skin4Rom*>(rom.data()), invBind, rom.size()), nullptr);
  EXPECT_TRUE(console.Contains("Skin4_New"));
  // The same vertices with their true count end exactly at the record's size, which must still be
  // accepted.
  HeapBlob fits(SkinBytes(3, SampleVerts()));
  Skin4* s = Skin4_New(reinterpret_cast<Skin4Rom*>(fits.data()), invBind, fits.size());
  EXPECT_NE(s, nullptr);
  // Deleted here and not left to TearDown, because the blob it points into is gone once the test
  // body ends.
  Skin4_Delete(s);
}

TEST_F(Skin4Test, SkinMeshSkinsWithAtMost64Bones) {
  // One vertex on bone 0 and one on bone 63, each bone lifting by its index.
  std::vector<Mtx_t> inv(70), pose(70);
  for (u32 i = 0; i < 70; ++i) {
    Identity(&inv[i]);
    pose[i] = Translate(0, (float)i, 0);
  }
  vaps::DatasetWriter w;
  w.Section(kSectionSkins).Add(1, SkinBytes(4, {{{1, 0, 0}, {}, 0, 0, 1, 0}, {{2, 0, 0}, {}, 63, 0, 1, 0}}));
  ds = LoadDataset(w.Build());
  ASSERT_NE(ds, nullptr);
  Dataset_Fixup(ds, nullptr);
  Skin4* s = Skin4_New(static_cast<Skin4Rom*>(Dataset_Find(ds, kSectionSkins, 1)), inv.data());
  ASSERT_NE(s, nullptr);
  skins.push_back(s);

  HeapBlob meshRecord(vaps::ByteVec(sizeof(Mesh3d), 0));
  Mesh3d* mesh = reinterpret_cast<Mesh3d*>(meshRecord.data());
  SkinMesh sm;
  // The output is packed as x, y, z per vertex, so out[1] is the height of the first vertex and
  // out[4] that of the second.
  float out[6] = {5, 5, 5, 5, 5, 5};
  // Nothing is skinned before a mesh has been drawn.
  sm.SetBoneMatrix(70, pose.data(), s, out);
  EXPECT_EQ(out[1], 5.0f);
  sm.Render(mesh, 1.0f, 0);
  sm.SetBoneMatrix(70, pose.data(), s, out);
  // Of the 70 matrices passed in, 64 are kept. Bone 63 is the last of them, and its lift of 63
  // must reach the second vertex.
  EXPECT_EQ(sm.BoneCount(), 64u);
  EXPECT_EQ(sm.Bones()[63].m[13], 63.0f);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[3], 2.0f);
  EXPECT_EQ(out[4], 63.0f);
}

// The data-set text's "skin" of a mesh data block: each box follows the bone its block
// gave it, normals turn with it, and a skin before its mesh data or a bone past 63 is
// refused.
TEST_F(Skin4Test, DataSetTextSkinsEachBoxWithItsBone) {
  // The first box comes before any bone statement and so falls to bone 0; the second follows "bone
  // 2". Each box gives 24 vertices, 48 in all, and the lit kind brings normals, hence format 5.
  const char* text = R"(dataset
section 4
record limb
  meshdata
    arrays 3
    kind lit
    group base 0 1 0 0
    box 0 0.5 0 0.2 1 0.2
    bone 2
    box 0 1.5 0 0.2 1 0.2
  end
section 22
record limb
  skin limb
)";
  vaps::ByteVec blob;
  std::string error;
  ASSERT_TRUE(vaps::BuildFromText(text, &blob, &error)) << error;
  ds = LoadDataset(blob);
  ASSERT_NE(ds, nullptr);
  Dataset_Fixup(ds, nullptr);
  const auto* rom = static_cast<const Skin4Rom*>(Dataset_Find(ds, kSectionSkins, CrcExact("limb")));
  ASSERT_NE(rom, nullptr);
  EXPECT_EQ(rom->format, 5);
  ASSERT_EQ((u32)rom->numVerts, 48u);
  Mtx_t inv[3], pose[3];
  for (Mtx_t& m : inv) Identity(&m);
  pose[0] = Translate(0, 0, 0);
  pose[1] = Translate(5, 5, 5);  // carries nothing
  Mtx_Euler(&pose[2], 0, 0, 1.5707963f);  // a quarter turn about z, then a lift
  pose[2].m[13] = 1;
  Skin4* s = Skin4_New(rom, inv);
  ASSERT_NE(s, nullptr);
  skins.push_back(s);
  std::vector<V_t> pos(48), nrm(48);
  Skin4_Xform(s, 3, pose, pos.data(), nrm.data());
  const auto* v = reinterpret_cast<const Skin4Vtx1N*>(rom->vertexData.get());
  for (u32 i = 0; i < 48; ++i) {
    SCOPED_TRACE(testing::Message() << "vertex " << i);
    const V_t bindPos{v[i].pos[0], v[i].pos[1], v[i].pos[2]}, bindNrm{v[i].nrm[0], v[i].nrm[1], v[i].nrm[2]};
    V_t want = bindPos, wantN = bindNrm;
    // Vertices from 24 on belong to the second box. Their positions take the turn and the lift,
    // their normals the turn alone; the first box stays put, as pose[0] is the identity.
    if (i >= 24) {
      Mtx_MulV(&pose[2], &bindPos, &want);
      Mtx_MulV3(&pose[2], &bindNrm, &wantN);
    }
    ExpectNear(pos[i], want);
    ExpectNear(nrm[i], wantN);
    // Bones are stored times 4, so bone 2 reads as 8.
    EXPECT_EQ(v[i].bone, i < 24 ? 0 : 8);
  }

  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"dataset\nsection 22\nrecord limb\nskin limb\n", "line 4: no mesh data 'limb' before the skin"},
      {"dataset\nsection 4\nrecord limb\nmeshdata\nbone 64\nend\n", "line 5: meshdata: bone <0 to 63>"},
  };
  // The whole message is compared, line number included, so a change of wording in the builder has
  // to be made here too.
  for (const auto& c : bad) {
    EXPECT_FALSE(vaps::BuildFromText(c.text, &blob, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

}  // namespace
