// The stream readers over stream files on a temporary disc: textures shared by mesh
// data blocks, readiness travelling up from textures to meshes, rom instance trees,
// suspension and resumption, cell records and skeletal animations.
#include <gtest/gtest.h>

#include <cstring>

#include "anim/cs_skelanim.h"
#include "core/guest.h"
#include "resources/cellstr.h"
#include "resources/mesh3dstr.h"
#include "resources/meshdata_str.h"
#include "resources/rominstancestr.h"
#include "resources/skelanimstr.h"
#include "resources/texromstr.h"
#include "tests/resources/blobs.h"
#include "tests/resources/readerrecords.h"
#include "tests/resources/threads/streamdisc.h"
#include "tests/support/consolecapture.h"
#include "tools/streamwriter.h"

namespace {

using readertest::RenderLog;

constexpr u32 kTex = 0x7E500001, kTex2 = 0x7E500002;
constexpr u32 kData1 = 0xDA7A0001, kData2 = 0xDA7A0002, kAnimated = 0xDA7A0003;
constexpr u32 kMesh = 0x3E500001, kLitMesh = 0x3E500002, kShortLitMesh = 0x3E500003;
constexpr u32 kParent = 0x0B000001, kChild = 0x0B000002, kGrandChild = 0x0B000003;
constexpr u32 kLoopA = 0x0B0000A1, kLoopB = 0x0B0000A2;  // each the other's child
constexpr u32 kCell = 0xCE110001, kBadCell = 0xCE110002;
constexpr u32 kAnim = 0xA0000001;

// 33 animation textures: the first is a texture on the disc, the others are found nowhere.
std::vector<u32> AnimTextures() {
  std::vector<u32> names = {kTex2};
  for (u32 i = 1; i < 33; ++i) names.push_back(0x5000 + i);
  return names;
}

std::string Str(const vaps::ByteVec& v) { return std::string(v.begin(), v.end()); }

std::string File(const std::vector<std::pair<u32, vaps::ByteVec>>& records) {
  vaps::StreamFileWriter w;
  for (const auto& r : records) w.Add(r.first, r.second);
  return Str(w.Build());
}

// A cell of two planes, three neighbours, the load and release lists, two extra
// objects and four views; its lists follow the fixed part.
vaps::ByteVec CellBytes(u32 badOffset = 0) {
  constexpr u32 kViews = 4;
  const u32 planes = kCityGridCellFixedSize + 4 * kViews;  // 124
  const u32 neighbours = planes + 32;
  const u32 lists = neighbours + 12;  // six lists of one entry each
  const u32 releases = lists + 24;    // six lists of one entry each
  const u32 extras = releases + 24;
  const u32 views = extras + 4;  // four views of one instance each
  vaps::Bytes b;
  b.U8(2).U8(3).U8(1).U8(kViews).U32(planes).U32(neighbours);
  for (u32 k = 0; k < 6; ++k) b.U32(lists + 4 * k);
  for (u32 k = 0; k < 6; ++k) b.U16(0).U16(1);
  for (u32 k = 0; k < 6; ++k) b.U32(releases + 4 * k);
  b.U8(5).U8(5).U16(0).U8(kCellOutdoor).U8(0);
  for (u32 k = 0; k < 6; ++k) b.U16(1);
  b.U16(2).U32(badOffset ? badOffset : extras);
  for (u32 v = 0; v < kViews; ++v) b.U32(views + 4 * v);
  for (int i = 0; i < 8; ++i) b.F32(1);
  b.U32(10).U32(11).U32(12);
  for (u32 k = 0; k < 12; ++k) b.U32(0x100 + k);
  b.U16(7).U16(8);
  for (u32 v = 0; v < kViews; ++v) b.U16(1).U16((u16)v);
  return b.bytes;
}

// A mesh of seven external lights over the one-vertex block kData2: their ids, then 4-byte
// colour sets, 128 when whole (a record is read in whole blocks, so the short one is well short).
vaps::ByteVec LitMeshBytes(u32 sets) {
  vaps::Bytes b;
  b.U16(kMesh3dExtLights).U8(7).U8(0).U32(0).U32(kData2).U32(0).Zeros(4 * 7);
  return b.Zeros(4 * sets).bytes;
}

// One animated bone: a position track, no rotation or scale track, no note track.
vaps::ByteVec AnimBytes() {
  constexpr u32 kTrack = 216 + 12;
  vaps::ByteVec b = SkelAnimBytes(0xFFFFFFFF, {{kTrack, 0xFFFFFFFF, 0xFFFFFFFF}});
  const vaps::ByteVec track = TrackBytes({0.0f, 1.0f});
  b.insert(b.end(), track.begin(), track.end());
  return b;
}

class StreamReaderTest : public StreamDiscTest {
 protected:
  void AddFiles() override {
    mDisc.Add("lvl_t.wii", File({{kTex, readertest::TextureBytes()}, {kTex2, readertest::TextureBytes()}}));
    mDisc.Add("lvl_d.wii", File({{kData1, readertest::MeshDataBytes({kTex, 0, kTex2})},
                                 {kData2, readertest::MeshDataBytes({kTex})},
                                 {kAnimated, readertest::MeshDataBytes({kTex}, AnimTextures())}}));
    mDisc.Add("lvl_m.wii", File({{kMesh, readertest::MeshBytes(kData2)},
                                 {kLitMesh, LitMeshBytes(128)},
                                 {kShortLitMesh, LitMeshBytes(1)}}));
    mDisc.Add("lvl_r.wii", File({{kParent, RomInstanceBytes(kParent, {{kRomEntryChildren, {1, kChild}}})},
                                 {kChild, RomInstanceBytes(kChild, {{kRomEntryChildren, {1, kGrandChild}}})},
                                 {kGrandChild, RomInstanceBytes(kGrandChild, {})},
                                 {kLoopA, RomInstanceBytes(kLoopA, {{kRomEntryChildren, {1, kLoopB}}})},
                                 {kLoopB, RomInstanceBytes(kLoopB, {{kRomEntryChildren, {1, kLoopA}}})}}));
    mDisc.Add("lvl_c.wii", File({{kCell, CellBytes()}, {kBadCell, CellBytes(5000)}}));
    mDisc.Add("lvl_s.wii", File({{kAnim, AnimBytes()}}));
  }
  void SetUp() override {
    StreamDiscTest::SetUp();
    StreamMgr::AddStreamFile(kStreamRomInstance, "lvl_r", 100);
    StreamMgr::AddStreamFile(kStreamMesh3d, "lvl_m", 100);
    StreamMgr::AddStreamFile(kStreamMesh3dData, "lvl_d", 100);
    StreamMgr::AddStreamFile(kStreamTexture, "lvl_t", 100);
    StreamMgr::AddStreamFile(kStreamCell, "lvl_c", 100);
    StreamMgr::AddStreamFile(kStreamSkelAnim, "lvl_s", 100);
    ASSERT_TRUE(Pump([] { return StreamMgr::isReady() == 1; }));
  }
  void TearDown() override {
    DVDTest_HoldDrive(false);
    // Whatever a test left is given back before the manager goes.
    Pump([] { return StreamMgr::isIdle() != 0; });
    StreamDiscTest::TearDown();
  }

  static bool Has(StreamDataEntry* e, u8 flag) { return e && e->Is(flag); }
  // Reads the record of a city-data entry without resolving it (nobody references it).
  template <class T>
  static T* Preload(unsigned crc) {
    T* e = T::Create(crc, 1, 0);
    EXPECT_NE(e, nullptr);
    EXPECT_TRUE(Pump([e] { return e->Is(StreamDataEntry::kLoaded); }));
    EXPECT_FALSE(e->Is(StreamDataEntry::kResolved));
    return e;
  }

  RenderLog mRender;
};

TEST_F(StreamReaderTest, ATextureOfTwoBlocksIsMadeOnceWithTwoReferencesAndReadiesBoth) {
  Mesh3dDataStr* a = Mesh3dDataStr::Create(kData1, 0, 0);
  Mesh3dDataStr* b = Mesh3dDataStr::Create(kData2, 0, 0);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(Pump([&] { return a->Is(StreamDataEntry::kReady) && b->Is(StreamDataEntry::kReady); }));
  StreamDataEntry* tex = StreamMgr::FindEntry(kTex, kStreamTexture);
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->GetRefCount(), 2);
  EXPECT_EQ(mRender.Count("add " + RenderLog::Hex(kTex)), 1);
  // The unnamed middle group of the first block is skipped.
  EXPECT_EQ(a->GetNumTextures(), 3);
  EXPECT_EQ(a->GetTexture(1), nullptr);
  EXPECT_EQ(a->GetTexture(0), b->GetTexture(0));
  a->Delete(0);
  b->Delete(0);
  EXPECT_EQ(tex->GetRefCount(), 2);  // the blocks die between frames, then their textures
  StreamMgr::Update(0);
  StreamMgr::Update(0);
  EXPECT_EQ(StreamMgr::FindEntry(kTex, kStreamTexture), nullptr);
  EXPECT_EQ(mRender.Count("remove " + RenderLog::Hex(kTex)), 1);
}

TEST_F(StreamReaderTest, BlockWhoseTexturesAreReadyIsReadyInsideItsResolveWithItsCallbacks) {
  TexRomStr* tex = TexRomStr::Create(kTex, 0, 0);
  ASSERT_TRUE(Pump([&] { return tex->Is(StreamDataEntry::kReady); }));
  Mesh3dDataStr* data = Preload<Mesh3dDataStr>(kData2);
  int calls = 0;
  data->AddReadyCallback([](StreamDataEntry*, void* n) { ++*static_cast<int*>(n); }, &calls, 1);
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(Mesh3dDataStr::Create(kData2, 0, 0), data);  // resumed: resolves now
  EXPECT_TRUE(data->Is(StreamDataEntry::kReady));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(tex->GetRefCount(), 2);
  data->Delete(0);
  data->Delete(1);
  tex->Delete(0);
}

TEST_F(StreamReaderTest, AMeshMadeWhileItsBlockWaitsForATextureIsReadyOnlyAfterTheUpload) {
  Mesh3dDataStr* data = Preload<Mesh3dDataStr>(kData2);
  Mesh3dStr* mesh = Preload<Mesh3dStr>(kMesh);
  DVDTest_HoldDrive(true);
  ASSERT_EQ(Mesh3dDataStr::Create(kData2, 0, 0), data);
  EXPECT_TRUE(data->Is(StreamDataEntry::kResolved));
  EXPECT_FALSE(data->Is(StreamDataEntry::kReady));  // its texture is on its way
  ASSERT_EQ(Mesh3dStr::Create(kMesh, 0, 0), mesh);
  EXPECT_TRUE(mesh->Is(StreamDataEntry::kResolved));
  EXPECT_FALSE(mesh->Is(StreamDataEntry::kReady));
  EXPECT_EQ(mesh->RenderNow(nullptr), 0);
  EXPECT_TRUE(mRender.calls.empty());

  DVDTest_HoldDrive(false);
  ASSERT_TRUE(Pump([&] { return mesh->Is(StreamDataEntry::kReady); }));
  ASSERT_EQ(mRender.calls.size(), 1u);
  EXPECT_EQ(mRender.calls[0], "add " + RenderLog::Hex(kTex));
  EXPECT_EQ(static_cast<Mesh3dData*>(mesh->Mesh3d()->meshData), data->Mesh3dData());
  EXPECT_EQ(mesh->RenderNow(nullptr), 1);

  // Suspending the mesh gives its block back; resuming takes it again.
  Mesh3dStr::Create(kMesh, 1, 0);
  mesh->Delete(0);
  EXPECT_EQ(data->GetRefCount(), 1);
  Mesh3dStr::Create(kMesh, 0, 0);
  EXPECT_EQ(data->GetRefCount(), 2);
  EXPECT_TRUE(mesh->Is(StreamDataEntry::kReady));
  mesh->Delete(0);
  mesh->Delete(1);
  data->Delete(0);
  data->Delete(1);
}

TEST_F(StreamReaderTest, AMeshWhoseColourSetsDoNotFitItsRecordIsNeverReady) {
  struct Case {
    u32 crc;
    bool ready;
  } cases[] = {{kLitMesh, true}, {kShortLitMesh, false}};
  for (const Case& c : cases) {
    ConsoleCapture console;
    Mesh3dDataStr* data = Mesh3dDataStr::Create(kData2, 0, 0);
    Mesh3dStr* mesh = Mesh3dStr::Create(c.crc, 0, 0);
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(Pump([&] { return data->Is(StreamDataEntry::kReady) && mesh->Is(StreamDataEntry::kResolved); }));
    EXPECT_EQ(mesh->Is(StreamDataEntry::kReady), c.ready) << std::hex << c.crc;
    EXPECT_EQ(mesh->RenderNow(nullptr), c.ready ? 1 : 0);
    EXPECT_EQ(console.Contains("colour sets outside the record"), !c.ready) << console.Text();
    mesh->Delete(0);
    data->Delete(0);
    Pump([] { return StreamMgr::isIdle() != 0; });
  }
}

TEST_F(StreamReaderTest, AnimationTexturesPastThe32ndAreCutWithAConsoleLine) {
  ConsoleCapture console;
  Mesh3dDataStr* data = Mesh3dDataStr::Create(kAnimated, 0, 0);
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(Pump([&] { return data->Is(StreamDataEntry::kReady); }));
  EXPECT_EQ(data->GetNumAnimTextures(), 32);
  EXPECT_NE(data->GetAnimTexture(0), nullptr);
  EXPECT_EQ(data->GetAnimTexture(1), nullptr);  // found nowhere: skipped
  EXPECT_EQ(console.Count("animation textures, the first 32 are used"), 1);
  EXPECT_EQ(mRender.Count("texanim add"), 1);
  EXPECT_EQ(be_load<u32>(data->GetData()) & 0x40, 0x40u);
  data->Delete(0);
  StreamMgr::Update(0);
  EXPECT_EQ(mRender.Count("texanim remove"), 1);
}

TEST_F(StreamReaderTest, ASuspendedTextureThatDiesIsRemovedFromGlOnce) {
  TexRomStr* tex = TexRomStr::Create(kTex, 0, 0);
  ASSERT_TRUE(Pump([&] { return tex->Is(StreamDataEntry::kReady); }));
  TexRomStr::Create(kTex, 1, 0);
  tex->Delete(0);
  EXPECT_TRUE(tex->Is(StreamDataEntry::kSuspended));
  EXPECT_EQ(mRender.Count("remove " + RenderLog::Hex(kTex)), 1);
  // Taken again: uploaded again.
  TexRomStr::Create(kTex, 0, 0);
  EXPECT_EQ(mRender.Count("add " + RenderLog::Hex(kTex)), 2);
  tex->Delete(0);
  EXPECT_EQ(mRender.Count("remove " + RenderLog::Hex(kTex)), 2);
  tex->Delete(1);
  StreamMgr::Update(0);
  EXPECT_EQ(StreamMgr::FindEntry(kTex, kStreamTexture), nullptr);
  EXPECT_EQ(mRender.Count("remove " + RenderLog::Hex(kTex)), 2);
}

// A texture a memory lock took from GL and that dies before the read-back is not taken
// from GL a second time (the name may be another texture's by then).
TEST_F(StreamReaderTest, ATextureFlushedByAMemoryLockThatDiesIsRemovedFromGlOnce) {
  TexRomStr* tex = TexRomStr::Create(kTex, 0, 0);
  ASSERT_TRUE(Pump([&] { return tex->Is(StreamDataEntry::kReady); }));
  tex->OnFlushData();
  EXPECT_EQ(mRender.Count("remove " + RenderLog::Hex(kTex)), 1);
  tex->Delete(0);
  StreamMgr::Update(0);
  EXPECT_EQ(StreamMgr::FindEntry(kTex, kStreamTexture), nullptr);
  EXPECT_EQ(mRender.Count("remove " + RenderLog::Hex(kTex)), 1);
}

// Two instances that name each other as children: the second to resolve takes no hold on
// the first, so that releasing the first lets both go.
TEST_F(StreamReaderTest, RomInstancesThatAreEachOthersChildrenDoNotHoldEachOther) {
  ConsoleCapture console;
  RomInstanceStr* a = RomInstanceStr::Create(kLoopA, 0, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(Pump([&] {
    StreamDataEntry* b = StreamMgr::FindEntry(kLoopB, kStreamRomInstance);
    return b && b->Is(StreamDataEntry::kResolved);
  }));
  EXPECT_TRUE(console.Contains("rom instance 0b0000a2 names 0b0000a1, which holds it already")) << console.Text();
  EXPECT_FALSE(a->isReady());  // a loop never counts as ready
  EXPECT_EQ(a->GetRefCount(), 1);
  a->Delete(0);
  EXPECT_EQ(StreamMgr::FindEntry(kLoopA, kStreamRomInstance), nullptr);
  EXPECT_EQ(StreamMgr::FindEntry(kLoopB, kStreamRomInstance), nullptr);
  EXPECT_EQ(StreamMgr::GetNumEntries(kStreamRomInstance), 0);
}

TEST_F(StreamReaderTest, RomInstanceIsReadyOnceEveryDescendantIsResolved) {
  RomInstanceStr* parent = RomInstanceStr::Create(kParent, 0, 0);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->RomInstance(), nullptr);
  ASSERT_TRUE(Pump([&] { return parent->Is(StreamDataEntry::kResolved); }));
  EXPECT_NE(parent->RomInstance(), nullptr);
  EXPECT_FALSE(parent->isReady());  // its child was only just asked for
  EXPECT_GE(RomInstanceStr_CountPending(parent), 1);
  ASSERT_TRUE(Pump([&] { return parent->isReady() != 0; }));
  RomInstanceStr* grandChild = static_cast<RomInstanceStr*>(StreamMgr::FindEntry(kGrandChild, kStreamRomInstance));
  ASSERT_NE(grandChild, nullptr);
  EXPECT_TRUE(grandChild->isReady());  // resolved, no children
  EXPECT_EQ(RomInstanceStr_CountPending(nullptr), 1);

  // Suspended, the parent lets its child go (and with it the grandchild); resumed,
  // it asks for the child again.
  RomInstanceStr::Create(kParent, 1, 0);
  parent->Delete(0);
  EXPECT_EQ(StreamMgr::FindEntry(kChild, kStreamRomInstance), nullptr);
  EXPECT_EQ(StreamMgr::FindEntry(kGrandChild, kStreamRomInstance), nullptr);
  RomInstanceStr::Create(kParent, 0, 0);
  StreamDataEntry* child = StreamMgr::FindEntry(kChild, kStreamRomInstance);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetRefCount(), 1);
  ASSERT_TRUE(Pump([&] { return parent->isReady() != 0; }));
  parent->Delete(0);
  parent->Delete(1);
  EXPECT_EQ(StreamMgr::GetNumEntries(kStreamRomInstance), 0);
}

TEST_F(StreamReaderTest, CellRecordRelocatesItsOffsetsAgainAfterAReadBack) {
  CellStr* cell = CellStr::Create(kCell, 1, 0);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->GetPriority(), 1u);
  EXPECT_EQ(cell->CityGridCell(), nullptr);
  ASSERT_TRUE(Pump([&] { return cell->Is(StreamDataEntry::kReady); }));
  const vaps::ByteVec bytes = CellBytes();
  const u8* base = static_cast<const u8*>(cell->GetData());
  const u32 baseAddr = toGuest(base);
  static const u32 kFields[15] = {4, 8, 12, 16, 20, 24, 28, 32, 60, 64, 68, 72, 76, 80, 104};
  auto expectRelocated = [&] {
    for (u32 at : kFields) EXPECT_EQ(be_load<u32>(base + at), baseAddr + vaps::GetU32(bytes, at)) << at;
    for (u32 v = 0; v < 4; ++v) EXPECT_EQ(be_load<u32>(base + 108 + 4 * v), vaps::GetU32(bytes, 108 + 4 * v));
  };
  expectRelocated();
  CityGridCell* c = cell->CityGridCell();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ((u32)c->neighbours[2], 12u);
  EXPECT_EQ((u32)c->loadLists[kCellListTextures][0], 0x105u);
  EXPECT_EQ((u16)c->extras[1], 8u);
  EXPECT_EQ((u16)CityGridCell_View(c, 3)->instances[0], 3u);
  EXPECT_EQ(CityGridCell_View(c, 4), nullptr);

  // A memory lock read the record back over the relocated one.
  std::memcpy(cell->GetData(), bytes.data(), bytes.size());
  StreamDataEntry_ReloadedCB(cell);
  expectRelocated();

  // The physical value follows the last user.
  ASSERT_EQ(CellStr::Create(kCell, 0, 0), cell);
  EXPECT_EQ(cell->IsPhysical(), 0u);
  cell->Delete(0);
  cell->Delete(0);
}

TEST_F(StreamReaderTest, CellWithAnOffsetPastItsBytesIsRefusedAsMissing) {
  ConsoleCapture console;
  CellStr* cell = CellStr::Create(kBadCell, 1, 0);
  ASSERT_NE(cell, nullptr);
  ASSERT_TRUE(Pump([&] { return cell->Is(StreamDataEntry::kMissing); }));
  EXPECT_EQ(cell->CityGridCell(), nullptr);
  EXPECT_EQ(console.Count("treated as missing"), 1);
  cell->Delete(0);
}

TEST_F(StreamReaderTest, SkelAnimTrackOfOffsetMinusOneIsNull) {
  SkelAnimStr* anim = SkelAnimStr::Create(kAnim, 0, 0);
  ASSERT_NE(anim, nullptr);
  ASSERT_TRUE(Pump([&] { return anim->SkelAnim() != nullptr; }));
  SkelAnim* a = anim->SkelAnim();
  EXPECT_EQ(SkelAnim_PosAnim(a, 0), reinterpret_cast<AnimTrack*>(static_cast<u8*>(anim->GetData()) + 228));
  EXPECT_EQ(SkelAnim_RotAnim(a, 0), nullptr);
  EXPECT_EQ(SkelAnim_ScaleAnim(a, 0), nullptr);
  EXPECT_EQ(SkelAnim_Notetrack(a), nullptr);
  anim->Delete(0);
}

}  // namespace
