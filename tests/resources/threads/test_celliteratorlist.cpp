// The active cell list over a stream disc of small cells: cells arrive, their objects
// are counted view by view within budgets, cell changes queue up and data is requested
// and released per cell.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/qornqueue.h"
#include "resources/celliteratorlist.h"
#include "resources/citygrid.h"
#include "resources/rominstancestr.h"
#include "tests/resources/blobs.h"
#include "tests/resources/threads/streamdisc.h"
#include "tests/support/consolecapture.h"
#include "tools/streamwriter.h"

namespace {

constexpr u32 kA = 0xC0000001, kB = 0xC0000002, kC = 0xC0000003, kD = 0xC0000004, kMissing = 0xC00000FF;
constexpr u32 kRomX = 0x0B000010, kRomY = 0x0B000011;
constexpr u32 kNumRows = 64;

struct CellSpec {
  std::vector<u32> neighbours;
  u8 physicalNeighbours = 0;
  std::vector<std::vector<u16>> views = {{}, {}, {}, {}};
  std::vector<u16> extras;
  std::array<std::vector<u32>, kCellNumLists> loads;
  std::array<u16, kCellNumLists> diff{};
  std::array<std::vector<u32>, kCellNumLists> releases;
  u8 createPerFrame = 15, releasePerFrame = 20, flags = 0;
};

vaps::ByteVec CellBytes(const CellSpec& s) {
  const u32 nViews = (u32)s.views.size();
  u32 at = kCityGridCellFixedSize + 4 * nViews;
  const u32 planes = at;  // one plane
  at += 16;
  const u32 neighbours = at;
  at += 4 * (u32)s.neighbours.size();
  u32 loads[kCellNumLists], releases[kCellNumLists];
  for (u32 k = 0; k < kCellNumLists; ++k) loads[k] = at, at += 4 * (u32)s.loads[k].size();
  for (u32 k = 0; k < kCellNumLists; ++k) releases[k] = at, at += 4 * (u32)s.releases[k].size();
  const u32 extras = at;
  at += 2 * (u32)s.extras.size();
  std::vector<u32> views;
  for (const auto& v : s.views) views.push_back(at), at += 2 + 2 * (u32)v.size();

  vaps::Bytes b;
  b.U8(1).U8((u8)s.neighbours.size()).U8(s.physicalNeighbours).U8((u8)nViews).U32(planes).U32(neighbours);
  for (u32 k = 0; k < kCellNumLists; ++k) b.U32(loads[k]);
  for (u32 k = 0; k < kCellNumLists; ++k) b.U16(s.diff[k]).U16((u16)s.loads[k].size());
  for (u32 k = 0; k < kCellNumLists; ++k) b.U32(releases[k]);
  b.U8(s.createPerFrame).U8(s.releasePerFrame).U16(0).U8(s.flags).U8(0);
  for (u32 k = 0; k < kCellNumLists; ++k) b.U16((u16)s.releases[k].size());
  b.U16((u16)s.extras.size()).U32(extras);
  for (u32 v : views) b.U32(v);
  b.F32(1).F32(0).F32(0).F32(100);
  for (u32 n : s.neighbours) b.U32(n);
  for (u32 k = 0; k < kCellNumLists; ++k)
    for (u32 c : s.loads[k]) b.U32(c);
  for (u32 k = 0; k < kCellNumLists; ++k)
    for (u32 c : s.releases[k]) b.U32(c);
  for (u16 e : s.extras) b.U16(e);
  for (const auto& v : s.views) {
    b.U16((u16)v.size());
    for (u16 i : v) b.U16(i);
  }
  return b.bytes;
}

std::vector<u16> Range(u16 from, u16 to) {
  std::vector<u16> r;
  for (u16 i = from; i < to; ++i) r.push_back(i);
  return r;
}

std::string File(const std::vector<std::pair<u32, vaps::ByteVec>>& records) {
  vaps::StreamFileWriter w;
  for (const auto& r : records) w.Add(r.first, r.second);
  const vaps::ByteVec v = w.Build();
  return std::string(v.begin(), v.end());
}

vaps::ByteVec GridBytes() {
  vaps::Bytes b;
  b.U32(kNumRows).U32(0).U16(0).U8(0).U8(0).U32(0);
  for (u32 i = 0; i < kNumRows; ++i) b.U32(0x1000 + i).U32(0).U32(0);
  return b.bytes;
}

std::vector<int> gBadStreaming;
void OnBadStreaming(int on, void*) { gBadStreaming.push_back(on); }

class CellIteratorListTest : public StreamDiscTest {
 protected:
  // Cells: A and B physical neighbours of each other, C beyond B, D a cell of ten new
  // instances made three per frame. A lists instances 0 to 59 in view 0; B shares
  // instance 0 with A; B's diff data is a rom instance, its release list another.
  void AddFiles() override {
    CellSpec a;
    a.neighbours = {kB}, a.physicalNeighbours = 1;
    a.views[0] = Range(0, 60);
    a.loads[kCellListRomInstances] = {kRomX, kRomY}, a.diff[kCellListRomInstances] = 1;
    CellSpec b;
    b.neighbours = {kA, kC}, b.physicalNeighbours = 2;
    b.views[1] = {0, 60};
    b.loads[kCellListRomInstances] = {kRomX}, b.diff[kCellListRomInstances] = 1;
    b.releases[kCellListRomInstances] = {kRomY};
    CellSpec c;
    c.neighbours = {kB}, c.physicalNeighbours = 1;
    c.views[2] = {61};
    CellSpec d;
    d.views = {Range(0, 10), {}};  // two views only
    d.createPerFrame = 3;
    mDisc.Add("lvl_c.wii", File({{kA, CellBytes(a)}, {kB, CellBytes(b)}, {kC, CellBytes(c)}, {kD, CellBytes(d)}}));
    mDisc.Add("lvl_r.wii", File({{kRomX, RomInstanceBytes(kRomX, {})}, {kRomY, RomInstanceBytes(kRomY, {})}}));
  }
  void SetUp() override {
    StreamDiscTest::SetUp();
    StreamMgr::AddStreamFile(kStreamRomInstance, "lvl_r", 100);
    StreamMgr::AddStreamFile(kStreamCell, "lvl_c", 100);
    ASSERT_TRUE(Pump([] { return StreamMgr::isReady() == 1; }));
    mGridBlob = new HeapBlob(GridBytes());
    mGrid = reinterpret_cast<GridDefinition*>(mGridBlob->data());
    GridDefinition_SetPointers(mGrid);
    mList = new CellIteratorList(mGrid);
    mList->SetBadStreamingCB(OnBadStreaming, nullptr);
    gBadStreaming.clear();
    CellIteratorList::m_gnNotCreatedCells = 0;
  }
  void TearDown() override {
    delete mList;
    Pump([] { return StreamMgr::isIdle() != 0; });
    StreamMgr::FlushDelayedDelete();
    delete mGridBlob;
    StreamDiscTest::TearDown();
  }

  u32 Uses(u32 row) const { return mGrid->instances.get()[row].useCount; }
  u32 Made(u32 from, u32 to) const {
    u32 n = 0;
    for (u32 i = from; i < to; ++i) n += Uses(i) ? 1 : 0;
    return n;
  }
  void Add(u32 id, int physical) {
    CityCellRef r;
    CityCellRef_Init(&r, id, physical);
    mList->Add(&r);
  }
  void Remove(u32 id, int physical) {
    CityCellRef r;
    CityCellRef_Init(&r, id, physical);
    mList->Remove(&r);
  }
  // One frame of the list with the given current cell.
  void Frame(u32 current) {
    CityCellRef r;
    CityCellRef_Init(&r, current, 1);
    unsigned order[4] = {0, 1, 2, 3};  // as the grid manager sets it every frame
    mList->SetViewOrder(4, order);
    StreamMgr::Update(0);
    mList->Update(15, &r, 1);
  }
  bool Arrive(u32 current, u32 count) {
    return Pump([&] {
      Frame(current);
      return mList->NumOfActive() == count;
    });
  }
  int Index(u32 id) {
    for (u32 i = 0; i < mList->NumOfActive(); ++i) {
      unsigned got = 0;
      mList->GetActiveCell(i, &got);
      if (got == id) return (int)i;
    }
    return -1;
  }

  HeapBlob* mGridBlob = nullptr;
  GridDefinition* mGrid = nullptr;
  CellIteratorList* mList = nullptr;
};

TEST_F(CellIteratorListTest, ABudgetOfThreeMakesTenNewInstancesOverFourFrames) {
  Add(kD, 1);
  std::vector<u32> made;
  ASSERT_TRUE(Arrive(kD, 1));
  made.push_back(Made(0, 10));
  while (made.size() < 5) Frame(kD), made.push_back(Made(0, 10));
  EXPECT_EQ(made, (std::vector<u32>{3, 6, 9, 10, 10}));
  EXPECT_EQ(mList->isIdle(), 1);
}

TEST_F(CellIteratorListTest, AfterASpawnTheFirstUpdateLoadsTheFullListsAndCreatesFifty) {
  mList->OnPlayerSpawn();
  Add(kA, 1);
  StreamMgr::SetGameCell(kA, 0);
  ASSERT_TRUE(Arrive(kA, 1));
  // The full list only: the diff part (kRomX) is skipped.
  EXPECT_NE(StreamMgr::FindEntry(kRomY, kStreamRomInstance), nullptr);
  EXPECT_EQ(StreamMgr::FindEntry(kRomX, kStreamRomInstance), nullptr);
  ASSERT_TRUE(Pump([&] {
    Frame(kA);
    return Made(0, 60) > 0;
  }));
  EXPECT_EQ(Made(0, 60), 50u);
  Frame(kA);
  EXPECT_EQ(Made(0, 60), 60u);
}

TEST_F(CellIteratorListTest, ASharedInstanceIsMadeOnceAndAReAddedCellKeepsItsObjects) {
  Add(kA, 1);
  Add(kB, 1);
  ASSERT_TRUE(Arrive(kA, 2));
  ASSERT_TRUE(Pump([&] {
    Frame(kA);
    return mList->isIdle() == 1;
  }));
  EXPECT_EQ(Uses(0), 2u);
  EXPECT_EQ(Uses(60), 1u);
  // B drops out and comes back before its release ran: nothing is released.
  Remove(kB, 1);
  Add(kB, 1);
  EXPECT_EQ(mList->NumOfActive(), 2u);
  mList->OnCellChanged(Index(kA), kB);
  Frame(kA);
  EXPECT_EQ(Uses(0), 2u);
  EXPECT_EQ(Uses(60), 1u);
  // B drops out for good: its release runs on the next cell change, the shared
  // instance costs nothing and keeps A's use.
  Remove(kB, 1);
  EXPECT_EQ(mList->NumOfActive(), 1u);
  mList->OnCellChanged(Index(kA), kB);
  Frame(kA);
  EXPECT_EQ(Uses(0), 1u);
  EXPECT_EQ(Uses(60), 0u);
  EXPECT_EQ(StreamMgr::FindEntry(kB, kStreamCell), nullptr);
}

TEST_F(CellIteratorListTest, SteppingBackIntoTheQueueHeadCutsTheQueueAndBadStreamingIsReportedThenWithdrawn) {
  Add(kA, 1);
  Add(kB, 1);
  Add(kC, 0);
  ASSERT_TRUE(Arrive(kA, 3));
  EXPECT_EQ(mList->OnCellChanged(Index(kB), kA), 1);
  StreamMgr::SetGameCell(kB, kA);
  EXPECT_EQ(mList->OnCellChanged(Index(kC), kB), 0);
  EXPECT_EQ(mList->mpCellChanges->count, 2);
  EXPECT_EQ(gBadStreaming, (std::vector<int>{1}));
  EXPECT_EQ(mList->OnCellChanged(Index(kB), kC), 0);
  EXPECT_EQ(mList->mpCellChanges->count, 1);
  // The queue drains, B's data is requested and the objects are made.
  ASSERT_TRUE(Pump([&] {
    Frame(kB);
    return mList->isIdle() == 1 && !mList->mObjectsToCreate;
  }));
  EXPECT_EQ(mList->mpCellChanges->count, 0);
  EXPECT_EQ(gBadStreaming, (std::vector<int>{1, 0}));
  EXPECT_EQ(CellIteratorList::m_gnNotCreatedCells, 0);
}

TEST_F(CellIteratorListTest, ACellWithoutDiffDataLoadsNoneButAppliesItsReleaseList) {
  RomInstanceStr* held = RomInstanceStr::Create(kRomY, 1, 1);  // city data of the cell left
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(Pump([&] { return StreamMgr::isIdle() != 0; }));
  Add(kA, 1);
  Add(kB, 1);
  ASSERT_TRUE(Arrive(kA, 2));
  // B's record marked as having no diff data.
  unsigned id = 0;
  CityGridCell* b = mList->GetActiveCell((u32)Index(kB), &id);
  b->flags = kCellNoDiffData;
  mList->OnCellChanged(Index(kB), kA);
  StreamMgr::SetGameCell(kB, kA);
  Frame(kB);
  EXPECT_EQ(mList->mpCellChanges->count, 0);
  EXPECT_EQ(StreamMgr::FindEntry(kRomX, kStreamRomInstance), nullptr);
  StreamMgr::Update(0);
  StreamMgr::FlushDelayedDelete();
  EXPECT_EQ(StreamMgr::FindEntry(kRomY, kStreamRomInstance), nullptr);
}

TEST_F(CellIteratorListTest, CrossingIntoACellWithDiffDataRequestsItsDiffPart) {
  Add(kA, 1);
  Add(kB, 1);
  ASSERT_TRUE(Arrive(kA, 2));
  mList->OnCellChanged(Index(kB), kA);
  StreamMgr::SetGameCell(kB, kA);
  Frame(kB);
  EXPECT_NE(StreamMgr::FindEntry(kRomX, kStreamRomInstance), nullptr);
  EXPECT_EQ(mList->mpCellChanges->count, 0);
}

TEST_F(CellIteratorListTest, AMissingCellIsSkippedWithAConsoleLine) {
  ConsoleCapture con;
  Add(kMissing, 1);
  Add(kA, 1);
  EXPECT_TRUE(con.Contains("c00000ff is found nowhere"));
  ASSERT_TRUE(Arrive(kA, 1));
  EXPECT_EQ(mList->mNumRequested, 0u);
}

TEST_F(CellIteratorListTest, LoadPriorityPutsPhysicalCellsFirstThenLowerIds) {
  Add(kC, 0);
  Add(kB, 1);
  Add(kA, 1);
  ASSERT_TRUE(Arrive(kC, 3));
  unsigned ids[3];
  for (u32 i = 0; i < 3; ++i) mList->GetActiveCell(i, &ids[i]);
  EXPECT_EQ(ids[0], kC);  // the current cell stays first
  EXPECT_EQ(ids[1], kA);
  EXPECT_EQ(ids[2], kB);
  EXPECT_EQ(mList->mNumActivePhysical, 2u);
}

}  // namespace
