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
#include "tests/resources/threads/cellrecords.h"
#include "tests/resources/threads/streamdisc.h"
#include "tests/support/consolecapture.h"

namespace {

using namespace celltest;

constexpr u32 kA = 0xC0000001, kB = 0xC0000002, kC = 0xC0000003, kD = 0xC0000004, kMissing = 0xC00000FF;
constexpr u32 kMany = 0xC0001000;  // 51 empty cells
constexpr u32 kRomX = 0x0B000010, kRomY = 0x0B000011;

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
    std::vector<std::pair<u32, vaps::ByteVec>> cells = {
        {kA, CellBytes(a)}, {kB, CellBytes(b)}, {kC, CellBytes(c)}, {kD, CellBytes(d)}};
    for (u32 i = 0; i < CellIteratorList::kMaxRequested + 1; ++i) cells.push_back({kMany + i, CellBytes(CellSpec())});
    mDisc.Add("lvl_c.wii", File(cells));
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

TEST_F(CellIteratorListTest, ObjectsMissingWhileThePlayerIsOutOfTheWorldReportBadStreaming) {
  mList->SetIsPlayerInWorldCB([](void*) { return 0; }, nullptr);
  Add(kD, 1);
  ASSERT_TRUE(Arrive(kD, 1));  // three of ten made, the rest still to make
  EXPECT_EQ(mList->OnCellChanged(Index(kD), 0), 1);
  EXPECT_EQ(CellIteratorList::m_gnNotCreatedCells, 1);
  EXPECT_TRUE(gBadStreaming.empty());
  Frame(kD);
  EXPECT_EQ(gBadStreaming, (std::vector<int>{1}));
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

TEST_F(CellIteratorListTest, CellsPastTheRequestedListAreRefusedWithAConsoleLine) {
  ConsoleCapture con;
  for (u32 i = 0; i < CellIteratorList::kMaxRequested + 1; ++i) Add(kMany + i, 0);
  EXPECT_EQ(mList->mNumRequested, CellIteratorList::kMaxRequested);
  EXPECT_TRUE(con.Contains("c0001032 refused"));
  EXPECT_EQ(StreamMgr::FindEntry(kMany + CellIteratorList::kMaxRequested, kStreamCell), nullptr);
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
