/*
 * Follows a data set from raw bytes through checking, lookup and fixup, where names and indices in
 * its records become addresses, to fixdown. Byte builders make a blob, and LoadDataset copies it
 * to the heap and gives the copy to the data set only if it is accepted. The fixture puts
 * recording functions in place of the renderer, so the order of its calls can be compared as
 * strings in gCalls. Both the hook and that log are global, so SetUp sets them afresh for each
 * test. Tests without the fixture delete their own data sets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/animtrack.h"
#include "anim/cs_skelanim.h"
#include "anim/skin_4.h"
#include "core/guest.h"
#include "render/mesh3d.h"
#include "resources/citygrid.h"
#include "resources/dataset.h"
#include "resources/rominstance.h"
#include "tests/resources/blobs.h"
#include "tests/support/consolecapture.h"

namespace {

using vaps::Bytes;

// Render calls recorded in order.
std::vector<std::string> gCalls;

// Gives the guest address in decimal, not hexadecimal. The log and the expected strings both use
// it, so they agree whatever the base.
std::string Hex(const void* p) { return std::to_string(toGuest(p)); }

// The entries are matched to the members by position. The two texture functions share one type, as
// do the two mesh functions, so a swapped pair would compile and log the wrong names. The
// functions capture nothing, which is why the log is global.
const DatasetRenderCalls kRecordingCalls = {
    [](TexRom* t, u32 name) { gCalls.push_back("addtex " + Hex(t) + " " + std::to_string(name)); },
    [](TexRom* t, u32 name) { gCalls.push_back("removetex " + Hex(t) + " " + std::to_string(name)); },
    [](Mesh3dData* d, u32) {
      // Reports success without touching the mesh data, so zeroed bytes will do as a record.
      gCalls.push_back("resolve " + Hex(d));
      return true;
    },
    [](Mesh3d* m) { gCalls.push_back("setptrs " + Hex(m)); },
    [](Mesh3d* m) { gCalls.push_back("setptrsmeshdata " + Hex(m)); },
};

class DatasetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    Dataset_SetRenderCalls(&kRecordingCalls);
  }
  // The hook is removed before the data set is deleted, so the deletion reaches no recorder. ds is
  // null when a test has deleted its own.
  void TearDown() override {
    Dataset_SetRenderCalls(nullptr);
    Dataset_Delete(ds);
  }
  // Overwrites ds without deleting the old one, so a test that loads repeatedly must delete in
  // between.
  bool Load(const vaps::DatasetWriter& w) {
    ds = LoadDataset(w.Build());
    return ds != nullptr;
  }
  // The cast is unchecked: T has to match the section asked for. The result is null when the
  // section or the key is absent.
  template <class T = void>
  T* Find(s32 section, u32 key) {
    return static_cast<T*>(Dataset_Find(ds, section, key));
  }
  Dataset* ds = nullptr;
};

// A 128-byte header followed by one byte per pixel: 8 x 8 gives 192 bytes. The bad cases below cut
// or alter exactly this layout.
vaps::ByteVec TexBytes(u16 w, u16 h) {
  Bytes b;
  b.U32(0x70848000).U16(0).U16(w).U16(h).U16(0).U32(0).Zeros(112).Zeros((size_t)w * h);
  return b.bytes;
}

// A 16-byte mesh without lights. The mesh data is given by name, and fixup puts an address or 0 in
// its place.
vaps::ByteVec MeshBytes(u32 meshDataCrc) {
  Bytes b;
  b.U16(0).U8(0).U8(0).U32(0).U32(meshDataCrc).U32(0);
  return b.bytes;
}

TEST_F(DatasetTest, SectionsAreCollectedByType) {
  vaps::DatasetWriter w;
  w.Section(kSectionMeshes).Add(0x100, MeshBytes(0));
  w.Section(kSectionCollision).Add(0x200, Bytes().Zeros(64).bytes);
  w.Section(kSectionCars).Add(0x300, Bytes().Text("car", 16).bytes);
  w.Section(24).Add(0x400, Bytes().U32(1).bytes);
  ASSERT_TRUE(Load(w));
  for (s32 s = 0; s < kDatasetSections; ++s) {
    const bool present = s == kSectionMeshes || s == kSectionCollision || s == kSectionCars || s == 24;
    EXPECT_EQ(ds->sections[s] != nullptr, present) << s;
  }
  EXPECT_NE(Dataset_GetMesh3d(ds, 0x100), nullptr);
  EXPECT_NE(Dataset_GetICS(ds, 0x200), nullptr);
  EXPECT_EQ(std::string(Find<char>(kSectionCars, 0x300)), "car");
  // The key 0x200 exists, but as collision: a lookup stays within its own section.
  EXPECT_EQ(Dataset_GetMesh3d(ds, 0x200), nullptr);
  EXPECT_EQ(Find(kSectionGrid, 0x100), nullptr);  // absent section
  // One below and one past the valid section numbers; both must give null and not index the array.
  EXPECT_EQ(Find(-1, 0x100), nullptr);
  EXPECT_EQ(Find(kDatasetSections, 0x100), nullptr);
  void* out[2];
  EXPECT_EQ(Dataset_FindAll(ds, kSectionCars, 0x300, 2, out), 1);
  EXPECT_EQ(Dataset_FindAll(ds, kSectionGrid, 0x300, 2, out), 0);
  EXPECT_TRUE(Data_isDataset(ds->container->blob));
}

// Both blobs have the same type and the same key, so the text found tells which section was kept.
TEST(Dataset, LaterSectionOfATypeReplacesTheEarlierAndNothingLeaks) {
  vaps::BlobWriter first(kSectionCars), second(kSectionCars);
  first.Add(1, Bytes().Text("first", 8).bytes);
  second.Add(1, Bytes().Text("second", 8).bytes);
  vaps::BlobWriter container;
  container.Add(10, first.Build());
  container.Add(11, second.Build());
  const vaps::ByteVec bytes = container.Build();

  // A heap of its own, so its used count covers only what this data set allocates.
  Heap* heap = Heap_NewInMem1(8192, "dataset test", 3);
  {
    HeapScope scope(heap);
    Dataset* ds = LoadDataset(bytes);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(Dataset_Find(ds, kSectionCars, 1))), "second");
    List_t list;
    List_Init(&list);
    // Deleting the data set must also unlink it from the list it is in.
    List_AddTail(&list, &ds->node);
    Dataset_Delete(ds);
    EXPECT_TRUE(List_IsEmpty(&list));
  }
  // Zero shows that the blob copy and the replaced first section were freed too.
  EXPECT_EQ(heap->used, 0u);
  Heap_Delete(heap);
}

// Each case breaks one rule of one record. Its name is also the text the console message must
// contain, so rewording a message means changing the case with it.
TEST(Dataset, BadDataSetsAreNotUsed) {
  struct Case {
    const char* what;
    vaps::DatasetWriter writer;
  };
  std::vector<Case> cases;
  // The reference points into the vector and dies when the next case is added, so each writer is
  // filled within the statement that adds it.
  auto add = [&](const char* what) -> vaps::DatasetWriter& { return cases.emplace_back(Case{what, {}}).writer; };
  add("section number out of range").Section(25).Add(1, Bytes().U32(0).bytes);
  add("entry area outside the record").Section(kSectionInstances).Add(1, [] {
    vaps::ByteVec v = RomInstanceBytes(1, {{kRomEntryMesh, {5, 5}}});
    // The word count stands at byte 104 and the entries start at 108. The true count is 4: tag,
    // length and two payload words.
    vaps::PutU32(v, 104, 5);  // one word more than the entries
    return v;
  }());
  add("malformed tagged entry").Section(kSectionInstances).Add(1, [] {
    vaps::ByteVec v = RomInstanceBytes(1, {{kRomEntryMesh, {5, 5}}, {kRomEntryChildren, {0}}});
    // This is the length word of the first entry. A walk that steps by it would never move on.
    vaps::PutU32(v, 108 + 4, 0);  // an entry of length 0
    return v;
  }());
  // Three instances of 12 bytes need 36 bytes, and only 24 follow the 16-byte header.
  add("grid tables outside the record")
      .Section(kSectionGrid)
      .Add(1, Bytes().U32(3).U32(0).U16(0).U16(0).U32(0).Zeros(24).bytes);
  add("too many animated bones").Section(kSectionSkelAnims).Add(1, [] {
    vaps::ByteVec v = SkelAnimBytes(0xFFFFFFFF, {});
    // The bone count is at byte 72. The record is then enlarged to hold 65 rows of 12 bytes, so
    // the number of bones is the only thing wrong.
    vaps::PutU32(v, 72, 65);
    v.resize(216 + 65 * 12);
    return v;
  }());
  add("bone tracks outside the record").Section(kSectionSkelAnims).Add(1, [] {
    vaps::ByteVec v = SkelAnimBytes(0xFFFFFFFF, {{0, 0, 0}});
    // The count claims two bones while the record holds one row of three references.
    vaps::PutU32(v, 72, 2);
    return v;
  }());
  add("track keys outside the record").Section(kSectionAnimTracks).Add(1, [] {
    vaps::ByteVec v = TrackBytes({0, 1});
    // Two keys of 8 bytes follow an 8-byte header; the cut takes the second half of the last key.
    v.resize(v.size() - 4);
    return v;
  }());
  add("texture image outside the record").Section(kSectionTextures).Add(1, [] {
    vaps::ByteVec v = TexBytes(8, 8);
    v.resize(v.size() - 1);
    return v;
  }());
  add("texture palette outside the record").Section(kSectionTextures).Add(1, [] {
    vaps::ByteVec v = TexBytes(8, 8);
    vaps::PutU32(v, 0, 0x30800000);  // palettised, and no room for its palette
    return v;
  }());
  // A skin's vertex data starts at byte 96, so 95 bytes fall one short of the header.
  add("record cut short").Section(kSectionSkins).Add(1, Bytes().Zeros(95).bytes);
  add("collision mesh outside the record").Section(kSectionCollision).Add(1, [] {
    Bytes b;
    // Only 48 bytes follow the 64-byte header, fewer than the hull needs.
    b.Zeros(52).U32(1).Zeros(8);              // one mesh
    b.U32(0).U32(1).U32(4).U32(1).Zeros(32);  // a hull of one group, one plane: needs 44 + 48 + 16
    return b.bytes;
  }());
  add("triangle index past the vertices").Section(kSectionCollision).Add(1, [] {
    Bytes b;
    // The sizes all fit here: 36 bytes are three vertices of 12. Only the last index is wrong, as
    // 3 is one past the highest vertex, 2.
    b.Zeros(52).U32(1).Zeros(8);
    b.U32(1).U32(3).U32(1).U32(0).Zeros(16);  // soup: 3 vertices, 1 triangle, no code
    b.Zeros(36).U16(0).U16(1).U16(3).Zeros(2);
    return b.bytes;
  }());

  for (Case& c : cases) {
    // A new capture for each case, so that a message from an earlier one cannot satisfy the check.
    ConsoleCapture console;
    HeapBlob blob(c.writer.Build());
    Dataset* ds = Dataset_New();
    EXPECT_EQ(Dataset_NewROM(ds, blob.data(), blob.size()), 0) << c.what;
    EXPECT_TRUE(console.Contains(c.what)) << c.what << ": " << console.Text();
    EXPECT_TRUE(console.Contains("not used")) << c.what;
    // A refusal must leave nothing half set: no section and no container may still refer to the
    // blob, which the caller is about to free.
    for (VarArray* va : ds->sections) EXPECT_EQ(va, nullptr);
    EXPECT_EQ(ds->container, nullptr);
    Dataset_Delete(ds);  // the blob is still ours and freed by HeapBlob
  }
}

TEST(Dataset, RecordOutsideItsBlobIsRefused) {
  vaps::DatasetWriter w;
  w.Section(kSectionCars).Add(1, Bytes().U32(1).bytes);
  vaps::ByteVec v = w.Build();
  // The container's one element: {key, size, offset} right after its 1-word bucket table.
  const size_t element = 32 + 32 + 4;
  // The first value makes the record longer than the blob. The second is an offset so high that
  // adding a size can wrap round 32 bits: 0xFFFFFFF0 + 0x20 gives 0x10, which would look like a
  // place inside.
  for (auto [at, value] : {std::pair<size_t, u32>{element + 4, 0x10000}, {element + 8, 0xFFFFFFF0}}) {
    vaps::ByteVec bad = v;
    vaps::PutU32(bad, at, value);
    ConsoleCapture console;
    EXPECT_EQ(LoadDataset(bad), nullptr);
    EXPECT_TRUE(console.Contains("record outside the blob")) << console.Text();
  }
}

TEST_F(DatasetTest, FixupResolvesRecordsInRowOrder) {
  vaps::DatasetWriter w;
  // With a single bucket the elements keep the order they were added in, which the expected call
  // list relies on.
  w.Section(kSectionTextures).buckets = 1;  // element order = added order
  w.Section(kSectionMeshes).buckets = 1;
  w.Section(kSectionTextures).Add(0xA1, TexBytes(8, 8));
  w.Section(kSectionTextures).Add(0xA2, TexBytes(16, 8));
  w.Section(kSectionMeshData).Add(0xD1, Bytes().Zeros(128).bytes);
  w.Section(kSectionMeshes).Add(0xE1, MeshBytes(0xD1));
  w.Section(kSectionMeshes).Add(0xE2, MeshBytes(0xD9));  // its mesh data is elsewhere
  w.Section(kSectionSkins).Add(0x51, Bytes().Zeros(100).bytes);
  w.Section(kSectionBones).Add(0x61, Bytes().Zeros(12).bytes);  // a skeleton without bones
  w.Section(kSectionGrid)
      .Add(0x71, Bytes()
                     .U32(2)
                     .U32(0)
                     .U16(1)
                     .U8(0)
                     .U8(0)
                     .U32(0)
                     .U32(0x111)
                     .U32(0)
                     .U32(0)
                     .U32(0x222)
                     .U32(0)
                     .U32(0)
                     .U32(4096)
                     .U16(3)
                     .U16(0)
                     .bytes);
  ASSERT_TRUE(Load(w));

  // The records are looked up first because the expected strings contain their addresses.
  TexRom* t1 = Find<TexRom>(kSectionTextures, 0xA1);
  TexRom* t2 = Find<TexRom>(kSectionTextures, 0xA2);
  void* md = Find(kSectionMeshData, 0xD1);
  Mesh3d* m1 = Find<Mesh3d>(kSectionMeshes, 0xE1);
  Mesh3d* m2 = Find<Mesh3d>(kSectionMeshes, 0xE2);
  Dataset_Fixup(ds, nullptr);
  // Textures come first, then mesh data, then the meshes that point to it. The second mesh gets no
  // setptrsmeshdata call, since its mesh data is not in this set. 161 and 162 are 0xA1 and 0xA2 in
  // decimal.
  EXPECT_EQ(gCalls,
            (std::vector<std::string>{"addtex " + Hex(t1) + " 161", "addtex " + Hex(t2) + " 162", "resolve " + Hex(md),
                                      "setptrs " + Hex(m1), "setptrsmeshdata " + Hex(m1), "setptrs " + Hex(m2)}));
  // The field held the name 0xD1 and now holds an address. A name not found here becomes 0, not a
  // stale name that could be taken for an address.
  EXPECT_EQ(m1->meshData.addr(), toGuest(md));
  EXPECT_EQ(m2->meshData.addr(), 0u);

  Skin4Rom* skin = Find<Skin4Rom>(kSectionSkins, 0x51);
  EXPECT_EQ(skin->vertexData.addr(), toGuest(skin) + 96);

  GridDefinition* grid = Find<GridDefinition>(kSectionGrid, 0x71);
  // The tables follow the 16-byte header: two instances of 12 bytes, then the block statistics at
  // byte 40.
  EXPECT_EQ(grid->instances.addr(), toGuest(grid) + 16);
  EXPECT_EQ(grid->blockStats.addr(), toGuest(grid) + 16 + 24);
  EXPECT_EQ((u32)grid->blockStats->blockSize, 4096u);
  EXPECT_EQ(GridDefinition_FindInstanceIndex(grid, 0x222), grid->instances.get() + 1);

  gCalls.clear();
  // Fixdown takes the textures out in the order they were added, and makes no calls for meshes or
  // mesh data.
  Dataset_Fixdown(ds, nullptr);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"removetex " + Hex(t1) + " 161", "removetex " + Hex(t2) + " 162"}));
}

TEST_F(DatasetTest, FixupDropsTheMeshDataOfAMeshWhoseColourSetsDoNotFit) {
  // Mesh data of 3 vertices: each colour set is 12 bytes, one per mask of the lights.
  vaps::ByteVec meshData = Bytes().Zeros(128).bytes;
  // The vertex count is the second word of the mesh data.
  vaps::PutU32(meshData, 4, 3);
  // Builds the 16-byte mesh header, then four bytes of id per light, then the colour sets. The
  // cases agree with two sets per light doubled up: one light needs 2, two lights need 4 (so 3 are
  // short), and 255 lights need 256, the number of masks a byte can hold.
  auto lit = [](u8 lights, u8 mask, size_t setBytes) {
    Bytes b;
    b.U16(kMesh3dExtLights).U8(lights).U8(mask).U32(0).U32(0xD1).U32(0);
    return b.Zeros(4u * lights + setBytes).bytes;
  };
  struct Case {
    const char* what;
    vaps::ByteVec mesh;
    bool kept;
  } cases[] = {
      {"no colour sets", MeshBytes(0xD1), true},
      {"one light, both sets", lit(1, 1, 2 * 12), true},
      {"two lights, a set short", lit(2, 3, 3 * 12), false},
      {"one light, cut by a byte", lit(1, 1, 2 * 12 - 1), false},
      {"255 lights: ids and 256 sets", lit(255, 0, 256 * 12), true},
      {"255 lights without their sets", lit(255, 0, 12), false},
  };
  for (Case& c : cases) {
    vaps::DatasetWriter w;
    w.Section(kSectionMeshData).Add(0xD1, meshData);
    w.Section(kSectionMeshes).Add(0xE1, c.mesh);
    // The set loads in all cases. The misfit shows only at fixup, where the mesh meets the vertex
    // count held in another record, and it costs the mesh its mesh data but not the whole set.
    ASSERT_TRUE(Load(w)) << c.what;
    ConsoleCapture console;
    Dataset_Fixup(ds, nullptr);
    Mesh3d* m = Find<Mesh3d>(kSectionMeshes, 0xE1);
    EXPECT_EQ(m->meshData.addr(), c.kept ? toGuest(Find(kSectionMeshData, 0xD1)) : 0u) << c.what;
    EXPECT_EQ(console.Contains("colour sets outside the record"), !c.kept) << c.what << ": " << console.Text();
    // Needed before the next Load, which would lose this data set; the null keeps TearDown from
    // deleting the last one again.
    Dataset_Delete(ds);
    ds = nullptr;
  }
}

TEST_F(DatasetTest, FixupWithoutRendererSkipsItsCalls) {
  Dataset_SetRenderCalls(nullptr);
  vaps::DatasetWriter w;
  w.Section(kSectionTextures).Add(0xA1, TexBytes(8, 8));
  w.Section(kSectionMeshData).Add(0xD1, Bytes().Zeros(128).bytes);
  w.Section(kSectionMeshes).Add(0xE1, MeshBytes(0xD1));
  ASSERT_TRUE(Load(w));
  Dataset_Fixup(ds, nullptr);
  Dataset_Fixdown(ds, nullptr);
  EXPECT_TRUE(gCalls.empty());
  // The link from mesh to mesh data is made by the data set itself, so it does not depend on a
  // renderer.
  EXPECT_EQ(Find<Mesh3d>(kSectionMeshes, 0xE1)->meshData.addr(), toGuest(Find(kSectionMeshData, 0xD1)));
}

TEST_F(DatasetTest, RomInstanceEntriesPointIntoThisDataSetOnly) {
  vaps::DatasetWriter w;
  w.Section(kSectionMeshes).Add(0xE1, MeshBytes(0));
  w.Section(kSectionCollision).Add(0xC1, Bytes().Zeros(64).bytes);
  w.Section(kSectionInstances)
      .Add(0x1, RomInstanceBytes(0x1, {
                                          {kRomEntryMesh, {0xE1, 0xE1}},
                                          {kRomEntryMesh2, {0xE9, 0xE9}},  // elsewhere
                                          {kRomEntryCollision, {0xC1, 0xC1}},
                                          {kRomEntryTrack1, {7, 7}},
                                          {kRomEntryPath, {8}},
                                          {kRomEntryCollision, {0xE1, 0xE1}},
                                      }));
  ASSERT_TRUE(Load(w));
  RomInstance* ri = Find<RomInstance>(kSectionInstances, 0x1);
  Dataset_Fixup(ds, nullptr);

  // Entries start right after the instance, each with a tag and a length word before its payload.
  // With two payload words an entry takes 16 bytes, so the payloads are at 8, 24, 40 and 56. The
  // path entry has one word at 72 and takes 12 bytes, which puts the last payload at 84.
  const u8* area = reinterpret_cast<const u8*>(ri + 1);
  EXPECT_EQ(be_load<u32>(area + 8), toGuest(Dataset_GetMesh3d(ds, 0xE1)));
  EXPECT_EQ(be_load<u32>(area + 12), 0xE1u);  // the name stays
  EXPECT_EQ(be_load<u32>(area + 24), 0u);     // mesh of another data set
  EXPECT_EQ(be_load<u32>(area + 40), toGuest(Dataset_GetICS(ds, 0xC1)));
  EXPECT_EQ(be_load<u32>(area + 84), 0u);  // a collision name that is a mesh here
  EXPECT_EQ(RomInstance_MeshName(ri), 0xE1u);
  EXPECT_EQ(RomInstance_IcsName(ri), 0xC1u);

  EXPECT_EQ(ri->tracks[0].addr(), 0u);
  // Tracks and path point at the payload inside the record, behind tag and length. Kinds without
  // an entry stay 0.
  EXPECT_EQ(ri->tracks[1].addr(), toGuest(area + 56));
  EXPECT_EQ(ri->tracks[2].addr(), 0u);
  EXPECT_EQ(ri->path.addr(), toGuest(area + 72));
  EXPECT_EQ(ri->data.addr(), 0u);
}

TEST_F(DatasetTest, SkeletalAnimationTracksComeFromTheTrackSection) {
  vaps::DatasetWriter w;
  vaps::BlobWriter& tracks = w.Section(kSectionAnimTracks);
  // Bones refer to tracks by their index in the section, so the order of the elements matters
  // here.
  tracks.buckets = 1;  // element order = added order
  tracks.Add(0x90, TrackBytes({0, 4800}));
  tracks.Add(0x91, TrackBytes({160, 4000}));
  tracks.Add(0x92, TrackBytes({}, 10));
  w.Section(kSectionSkelAnims).Add(0x80, SkelAnimBytes(2, {{0, 0xFFFFFFFF, 1}, {1, 3, 0x80000000}}));
  ASSERT_TRUE(Load(w));
  SkelAnim* anim = Find<SkelAnim>(kSectionSkelAnims, 0x80);
  AnimTrack* t0 = Find<AnimTrack>(kSectionAnimTracks, 0x90);
  AnimTrack* t1 = Find<AnimTrack>(kSectionAnimTracks, 0x91);
  AnimTrack* t2 = Find<AnimTrack>(kSectionAnimTracks, 0x92);
  Dataset_Fixup(ds, nullptr);

  EXPECT_EQ(SkelAnim_Notetrack(anim), t2);
  EXPECT_EQ(SkelAnim_PosAnim(anim, 0), t0);
  EXPECT_EQ(SkelAnim_RotAnim(anim, 0), nullptr);  // 0xFFFFFFFF: none
  EXPECT_EQ(SkelAnim_ScaleAnim(anim, 0), t1);
  EXPECT_EQ(SkelAnim_PosAnim(anim, 1), t1);
  EXPECT_EQ(SkelAnim_RotAnim(anim, 1), nullptr);    // index 3: past the section
  EXPECT_EQ(SkelAnim_ScaleAnim(anim, 1), nullptr);  // an index no int holds
  // The range spans the keys of the tracks in use: the earliest of 0 and 160, and the latest of
  // 4800 and 4000.
  EXPECT_EQ((f32)anim->startTime, 0.0f);
  EXPECT_EQ((f32)anim->endTime, 4800.0f);
  for (AnimTrack* t : {t0, t1, t2}) EXPECT_EQ(t->flags, kAnimTrackPrepared);
}

TEST_F(DatasetTest, SkeletalAnimationWithoutTrackSectionGetsNoTracks) {
  vaps::DatasetWriter w;
  w.Section(kSectionSkelAnims).Add(0x80, SkelAnimBytes(0, {{0, 0, 0}}));
  ASSERT_TRUE(Load(w));
  SkelAnim* anim = Find<SkelAnim>(kSectionSkelAnims, 0x80);
  Dataset_Fixup(ds, nullptr);
  // The references were index 0, which must become "no track" and not remain as an unresolved
  // number.
  EXPECT_EQ(SkelAnim_NotetrackOffset(anim), 0u);
  EXPECT_EQ(SkelAnim_PosAnimOffset(anim, 0), 0u);
  // No track narrowed the range, so the start lies after the end.
  EXPECT_EQ((f32)anim->startTime, 1e7f);
  EXPECT_EQ((f32)anim->endTime, -1e7f);
}

TEST(Dataset, GenNameJoinsAndFits) {
  char out[12];
  Dataset_GenName(out, sizeof out, "data/", "lvl", "_r");
  EXPECT_STREQ(out, "data/lvl_r");
  // The full name has 14 characters. The buffer of 12 keeps the first 11 and the closing zero.
  Dataset_GenName(out, sizeof out, "data/", "level01", "_r");
  EXPECT_STREQ(out, "data/level0");
}

}  // namespace
