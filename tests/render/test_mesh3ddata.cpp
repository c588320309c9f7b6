// Mesh data blocks: layout, host order, the checks of a resolve, texture animation, and the
// colour sets of placed meshes.
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "render/varnis.h"
#include "tests/render/glfixture.h"
#include "tests/render/meshblocks.h"
#include "tools/vapstext.h"

namespace {

using meshtest::DataBlock;
using meshtest::MeshDataText;
using meshtest::MeshRecord;
using meshtest::MeshText;

class MeshData : public GLFixture {};

// Value k of vertex i is i * 10 + k, so a number read back names its vertex and its place: 13 is
// the fourth value of vertex 1.
std::string Verts(int n, int values) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += "v";
    for (int k = 0; k < values; ++k) s += " " + std::to_string(i * 10 + k);
    s += "\n";
  }
  return s;
}

// Signed distance in bytes from a to b.
ptrdiff_t Gap(const void* a, const void* b) { return static_cast<const u8*>(b) - static_cast<const u8*>(a); }

TEST_F(MeshData, ArraysFollowEachOtherPaddedTo32Bytes) {
  // An array is followed by 1 to 32 bytes of padding, never none. In the third case 36 bytes of
  // positions put the normals at 64, 36 bytes of normals put the texture coordinates at 128, and
  // their 24 bytes put the groups at 160.
  struct Case {
    int verts, arrays, values;
    ptrdiff_t normals, texCoords, groups;  // after the positions; -1: absent
  } cases[] = {
      {8, 3, 6, 128, -1, 256},  // 96 bytes, a full 32 of padding
      {3, 9, 5, -1, 64, 96},    // 36 + 28, then 24 + 8
      {3, 11, 8, 64, 128, 160},
      {2, 0, 3, -1, -1, 32},
  };
  for (const Case& c : cases) {
    DataBlock b(MeshDataText("arrays " + std::to_string(c.arrays) + "\n" + Verts(c.verts, c.values) +
                             "group base 0 1 0 0\ni 0 1 1\n"));
    ASSERT_TRUE(b.ok) << c.verts;
    Mesh3dData* d = b.Data();
    EXPECT_EQ(Gap(d, d->positions), 128);
    EXPECT_EQ(d->normals ? Gap(d->positions, d->normals) : -1, c.normals) << c.verts;
    EXPECT_EQ(d->texCoords ? Gap(d->positions, d->texCoords) : -1, c.texCoords) << c.verts;
    EXPECT_EQ(Gap(d->positions, d->groups), c.groups) << c.verts;
    // The groups get no padding: the indices follow the single 36-byte group directly.
    EXPECT_EQ(Gap(d->groups, d->indices), 36);
    // Host order: the values as written.
    EXPECT_EQ(d->positions[3 * (c.verts - 1) + 1], (c.verts - 1) * 10 + 1);
    if (d->normals) {
      // The x of vertex 1's normal, its fourth value, after three position values.
      EXPECT_EQ(d->normals[3], 13.0f);
    }
    if (d->texCoords) {
      // Second texture coordinate of vertex 0. Without normals it is value 4, with three normal
      // values before it value 7.
      EXPECT_EQ(d->texCoords[1], c.arrays == 9 ? 4.0f : 7.0f);
    }
    EXPECT_EQ(d->indices[1], 1);
  }
}

TEST_F(MeshData, ResolvingTwiceChangesNothing) {
  DataBlock b(MeshDataText("arrays 11\nkind lit\n" + Verts(4, 8) + "group base tex 1 0 0\ni 0 1 2 2 3 0\n"));
  ASSERT_TRUE(b.ok);
  // Copied after the constructor has already resolved the block. A second resolve that swapped the
  // bytes again or moved the offsets would differ from this copy.
  const std::vector<u8> once(b.blob.data(), b.blob.data() + b.blob.size());
  EXPECT_TRUE(Mesh3dData_Resolve(b.Data(), b.blob.size()));
  EXPECT_EQ(std::memcmp(once.data(), b.blob.data(), once.size()), 0);
  EXPECT_EQ(b.Data()->positions[4], 11.0f);
  EXPECT_EQ(b.Data()->indices[5], 0);
  u32 names[2] = {};
  // There is room for two names, but the one group has one, and the return value counts it.
  EXPECT_EQ(Mesh3dData_GetTexNames(b.Data(), 2, names), 1);
  EXPECT_EQ(names[0], vaps::NameKey("tex"));
}

TEST_F(MeshData, BadBlocksAreRefusedAndDrawNothing) {
  // A block that resolves, with 3 vertices, 3 indices, one group and one animation entry. The
  // cases below spoil one thing each in a copy of it.
  const vaps::ByteVec good =
      MeshDataText("arrays 3\nkind lit\n" + Verts(3, 6) + "group base 0 1 0 0\ni 0 1 2\nanim 0 1\nframe 0.1 0\n");
  // Both arrays are 36 bytes padded to 64. Values are stored high byte first, so indices + 5 is
  // the low byte of the third index, and a 3 there is one past the last vertex.
  const u32 indices = 128 + 64 + 64 + 36;  // positions, normals, group
  struct Case {
    const char* what;
    std::function<void(vaps::ByteVec&)> spoil;
  } cases[] = {
      {"index past the vertex count", [&](vaps::ByteVec& v) { v[indices + 5] = 3; }},
      {"group past the index count", [&](vaps::ByteVec& v) { v[128 + 128 + 0x13] = 4; }},
      {"index count past the end", [&](vaps::ByteVec& v) { vaps::PutU32(v, 0x14, 1000); }},
      {"vertex count past the end", [&](vaps::ByteVec& v) { vaps::PutU32(v, 0x04, 0x01000000); }},
      {"vertices past 16-bit indices", [&](vaps::ByteVec& v) { vaps::PutU32(v, 0x04, 0x10001); }},
      {"animation entries past the end", [&](vaps::ByteVec& v) { v[128 + 128 + 0x1D] = 2; }},
      {"lit without normals", [&](vaps::ByteVec& v) { v[3] = 0; }},
      {"cut short", [&](vaps::ByteVec& v) { v.resize(indices + 4); }},
      {"header cut short", [&](vaps::ByteVec& v) { v.resize(100); }},
  };
  for (const Case& c : cases) {
    vaps::ByteVec v = good;
    c.spoil(v);
    // Emptied for each case, so the message found below belongs to this block.
    mCapture->Clear();
    DataBlock b(v);
    EXPECT_FALSE(b.ok) << c.what;
    EXPECT_TRUE(mCapture->Contains("Mesh3dData_Resolve")) << c.what;
    // Less than a header is left here, so its fields cannot be read.
    if (b.blob.size() < sizeof(Mesh3dData)) continue;
    EXPECT_FALSE(Mesh3dData_IsResolved(b.Data())) << c.what;
    u32 names[1];
    EXPECT_EQ(Mesh3dData_GetTexNames(b.Data(), 1, names), 0) << c.what;
    // Nothing to compare: the call just has to leave a refused block alone and return.
    Mesh3dData_SetTexID(b.Data(), 5, -1);
  }
  // The unspoiled block still resolves, so the refusals above come from the changes.
  DataBlock fine(good);
  EXPECT_TRUE(fine.ok);
}

TEST_F(MeshData, AnimationClocksPassEntriesAndKeepTheRest) {
  // "anim 0 2" covers entries 0 and 1, "anim 2 3" entries 2 to 4. Group z has no animation and
  // must keep its name and clock.
  DataBlock b(MeshDataText(Verts(1, 3) + "group base a 1 0 0\nanim 0 2\ngroup base z 1 0 0\n"
                                         "group base c 1 0 0\nanim 2 3\n"
                                         "frame 0.1 a\nframe 0.2 b\nframe 0 x\nframe nan y\nframe 0.5 c\n"));
  ASSERT_TRUE(b.ok);
  Mesh3dData* d = b.Data();
  Mesh3dGroup* g = d->groups;
  // No time has passed, so the flag that lets TexAnimUpdate do its work stays clear.
  Mesh3dData_Update(d, 0.0f);
  EXPECT_FALSE(d->flags & kMesh3dDataTexAnimAdvanced);
  // Update adds the time and sets the flag; TexAnimUpdate then moves the entries and clears it.
  // 0.35 less 0.1 for a and 0.2 for b leaves 0.05.
  Mesh3dData_Update(d, 0.35f);
  EXPECT_TRUE(d->flags & kMesh3dDataTexAnimAdvanced);
  Mesh3dData_TexAnimUpdate(d);
  EXPECT_FALSE(d->flags & kMesh3dDataTexAnimAdvanced);
  // Two entries on, back to the first, 0.05 left.
  EXPECT_EQ(g[0].animCurrent, 0);
  EXPECT_NEAR(g[0].animClock, 0.05f, 1e-6f);
  EXPECT_EQ(g[0].texName, vaps::NameKey("a"));
  EXPECT_EQ(g[1].texName, vaps::NameKey("z"));
  EXPECT_EQ(g[1].animClock, 0.0f);
  // The zero and the NaN entries are passed over: the third group sits on its last entry.
  EXPECT_EQ(g[2].animCurrent, 2);
  EXPECT_EQ(g[2].texName, vaps::NameKey("c"));
  // Without an update in between nothing moves.
  g[0].animClock = 0.15f;
  // The clock is past a's 0.1, but with the flag clear the entry stays.
  Mesh3dData_TexAnimUpdate(d);
  EXPECT_EQ(g[0].animCurrent, 0);
  // A clock of many cycles is walked in a few steps and keeps less than a cycle.
  Mesh3dData_Update(d, 3.0e7f);
  Mesh3dData_TexAnimUpdate(d);
  EXPECT_LT(g[0].animClock, 0.3f);
  EXPECT_EQ(g[0].texName, vaps::NameKey(g[0].animCurrent ? "b" : "a"));
  // Infinity leaves no remainder to keep, so the clock starts again from zero.
  Mesh3dData_Update(d, INFINITY);
  Mesh3dData_TexAnimUpdate(d);
  EXPECT_EQ(g[0].animClock, 0.0f);

  u32 ids[8];
  EXPECT_EQ(Mesh3dData_GetTexAnimIDs(d, ids, 8), 5);
  EXPECT_EQ(ids[4], vaps::NameKey("c"));
  // The count is that of all entries, even when the array has room for fewer, so a caller can tell
  // that it was too small.
  EXPECT_EQ(Mesh3dData_GetTexAnimIDs(d, ids, 2), 5);
}

TEST_F(MeshData, ExternalLightsMoveTheColourSet) {
  DataBlock b(MeshDataText("kind prelit\n" + Verts(2, 3) + "group base 0 1 0 0\n"));
  ASSERT_TRUE(b.ok);
  std::string sets;
  // Three lights make eight masks and so eight colour sets. The first colour byte is the set's
  // number, which lets the checks below read off which set is in use.
  for (int m = 0; m < 8; ++m) sets += "fill 2 " + std::to_string(m) + " 0 0 255\n";
  MeshRecord m(MeshText("data 1\nlights 10 11 12\n" + sets), b.Data());
  Mesh3d* mesh = m.Get();
  // The sets start after the 16-byte record and three light ids of 4 bytes.
  const u8* set0 = m.blob.data() + 16 + 12;
  EXPECT_EQ(mesh->colourSet.get(), set0);
  EXPECT_EQ(Mesh3d_ColourSet(mesh), set0);
  EXPECT_EQ(mesh->extLightIds.get()[1], 11u);
  Mesh3d_SetExtLightState(mesh, 0, true);
  Mesh3d_SetExtLightState(mesh, 2, true);
  EXPECT_EQ(mesh->extLightMask, 5);
  EXPECT_TRUE(mesh->flags & kMesh3dExtLightChanged);
  // Lights 0 and 2 make mask 5. Set 5 lies five sets of 2 vertices with 4 bytes each further on,
  // 40 bytes.
  EXPECT_EQ(mesh->colourSet.get(), set0 + 5 * 2 * 4);
  EXPECT_EQ(Mesh3d_ColourSet(mesh)[4], 5);
  // A light without colour sets changes nothing.
  Mesh3d_SetExtLightState(mesh, 3, true);
  // The mesh has lights 0 to 2, so 3 and 9 are both out of range.
  Mesh3d_SetExtLightState(mesh, 9, true);
  EXPECT_EQ(mesh->extLightMask, 5);
  Mesh3d_SetExtLightState(mesh, 0, false);
  EXPECT_EQ(Mesh3d_ColourSet(mesh)[0], 4);
  // Set up again with the mask kept: the colours drawn are still the mask's.
  Mesh3d_SetPtrs(mesh);
  EXPECT_EQ(Mesh3d_ColourSet(mesh)[0], 4);
  EXPECT_EQ(Mesh3d_NumElements(mesh), 2u);
  EXPECT_FALSE(Mesh3d_hasNormals(mesh));

  // No colour sets without flag 0x1, nor for a mask past them.
  MeshRecord plain(MeshText("data 1\n"), b.Data());
  EXPECT_EQ(plain.Get()->colourSet.addr(), 0u);
  EXPECT_EQ(Mesh3d_ColourSet(plain.Get()), nullptr);
  // One light gives sets 0 and 1, so mask 2 points past them and the answer is null.
  MeshRecord stray(MeshText("data 1\nlights 10\nmask 2\nfill 2 1 1 1 1\nfill 2 2 2 2 2\n"), b.Data());
  EXPECT_EQ(Mesh3d_ColourSet(stray.Get()), nullptr);
}

TEST_F(MeshData, DataSetTextCarriesBlocksThatTheFixUpResolves) {
  vaps::ByteVec blob;
  std::string error;
  ASSERT_TRUE(
      vaps::BuildFromText("dataset\nsection 4\nrecord quad\n  meshdata\n    arrays 9\n    kind lit\n"
                          "    v 0 0 0 0 0\n  end\n",
                          &blob, &error));
  EXPECT_EQ(error, "");
  // A lit kind without normals: the writer lets it through, the resolve refuses it.
  Varnis_InstallDatasetCalls();
  Dataset* ds = LoadDataset(blob);
  ASSERT_NE(ds, nullptr);
  // The fix-up resolves the block and logs the refusal. The data set itself still loads and can be
  // deleted as usual.
  Dataset_Fixup(ds, nullptr);
  EXPECT_TRUE(mCapture->Contains("a lit vertex kind without normals"));
  Dataset_Delete(ds);

  ASSERT_TRUE(
      vaps::BuildFromText("dataset\nsection 4\nrecord quad\n  meshdata\n    arrays 3\n    kind lit\n"
                          "    v 0 0 0 0 1 0\n    group base 0 1 0 0\n    i 0 0 0\n  end\n"
                          "section 3\nrecord quad_mesh\n  mesh\n    data quad\n  end\n",
                          &blob, &error));
  ds = LoadDataset(blob);
  ASSERT_NE(ds, nullptr);
  Dataset_Fixup(ds, nullptr);
  // The mesh names its data as "quad", and the fix-up turns that name into the block of section 4.
  Mesh3d* mesh = Dataset_GetMesh3d(ds, vaps::NameKey("quad_mesh"));
  ASSERT_NE(mesh, nullptr);
  ASSERT_NE(Mesh3d_Data(mesh), nullptr);
  EXPECT_EQ(Mesh3d_Nrm(mesh)->y, 1.0f);
  Dataset_Delete(ds);
  // Takes out the calls installed above, so later tests start without them.
  Dataset_SetRenderCalls(nullptr);

  // Writer errors name the line of the data-set text.
  EXPECT_FALSE(vaps::BuildFromText("dataset\nsection 4\nrecord q\n  meshdata\n    v 0 0\n  end\n", &blob, &error));
  // Lines count from 1 with "dataset" as the first. This block has three values a vertex, and the
  // v line gives two.
  EXPECT_EQ(error, "line 5: meshdata: v takes the values of the arrays");
  EXPECT_FALSE(
      vaps::BuildFromText("dataset\nsection 4\nrecord q\n  meshdata\n    v 0 0 0\n    group base 0 1 0 0\n"
                          "    i 1\n  end\n",
                          &blob, &error));
  EXPECT_EQ(error, "line 8: meshdata: group 0: index 1 past the vertices");
  EXPECT_FALSE(vaps::BuildFromText("dataset\nsection 3\nrecord q\n  mesh\n    set 1 2 3 4\n  end\n", &blob, &error));
  EXPECT_EQ(error, "line 5: mesh: set before lights");
}

}  // namespace
