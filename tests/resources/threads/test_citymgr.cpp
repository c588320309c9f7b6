// The world grid over a row of cells on a stream disc: D [-10, 0), A [0, 10),
// B [10, 20) and C [20, 30) along x.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/hashfixed.h"
#include "core/qornqueue.h"
#include "resources/citygrid.h"
#include "resources/citymgr.h"
#include "tests/resources/blobs.h"
#include "tests/resources/threads/cellrecords.h"
#include "tests/resources/threads/streamdisc.h"
#include "tests/support/consolecapture.h"

namespace {

using namespace celltest;

constexpr u32 kBig = 0xC10000FF;  // 41 neighbours that exist nowhere
constexpr u32 kD = 0xC1000000, kA = 0xC1000001, kB = 0xC1000002, kC = 0xC1000003;

// The views read as 0 for +x, 1 for +z, 2 for -x and 3 for -z. The axis with the larger magnitude
// gives the first view and its opposite the last, and the sign of the smaller axis orders the
// middle two. (0.1, -1) gives 3, 0, 2, 1. On equal magnitudes z leads, and a component of exactly
// zero counts as negative, so (1, 0) gives 0, 3, 1, 2.
TEST(CityMgrViewOrder, FacesTheViewsTheDirectionPointsAtFirst) {
  struct Row {
    float x, z;
    std::vector<u32> order;
  } rows[] = {
      {1.0f, 0.1f, {0, 1, 3, 2}},   {0.1f, 1.0f, {1, 0, 2, 3}},  {1.0f, 1.0f, {1, 0, 2, 3}},
      {1.0f, -0.1f, {0, 3, 1, 2}},  {0.1f, -1.0f, {3, 0, 2, 1}}, {1.0f, 0.0f, {0, 3, 1, 2}},
      {-1.0f, 0.1f, {2, 1, 3, 0}},  {-0.1f, 1.0f, {1, 2, 0, 3}}, {-1.0f, -0.1f, {2, 3, 1, 0}},
      {-0.1f, -1.0f, {3, 2, 0, 1}}, {0.0f, -1.0f, {3, 2, 0, 1}},
  };
  for (const Row& r : rows) {
    V_t dir{r.x, 0, r.z};
    u32 order[4];
    CityMgr::ViewOrder(&dir, order);
    EXPECT_EQ(std::vector<u32>(order, order + 4), r.order) << r.x << ", " << r.z;
  }
}

// The two planes have outward normals and bound x alone, so the cell is endless in y and z. A
// point is inside where -x <= -lo and x <= hi. The first `physical` entries of the neighbour list
// are the physical ones, so their order matters.
CellSpec Slab(float lo, float hi, std::vector<u32> neighbours, u8 physical) {
  CellSpec s;
  s.planes = {{-1, 0, 0, -lo}, {1, 0, 0, hi}};
  s.neighbours = std::move(neighbours);
  s.physicalNeighbours = physical;
  return s;
}

// The render call is a plain function pointer without user data, so the log has to be static. It
// keeps guest addresses only and never looks into the object.
struct RenderLog {
  static std::vector<u32> drawn;
  static int Render(ComponentContainer* c) {
    drawn.push_back(toGuest(c));
    return 1;
  }
};
std::vector<u32> RenderLog::drawn;
const CityMgrObjectCalls kCalls = {nullptr, &RenderLog::Render, nullptr, nullptr};

class CityMgrTest : public StreamDiscTest {
 protected:
  void AddFiles() override {
    CellSpec d = Slab(-10, 0, {kA}, 1);
    // With a count of 2, B and D are A's physical neighbours and C is a neighbour that is not
    // physical. The stepping test depends on this order.
    CellSpec a = Slab(0, 10, {kB, kD, kC}, 2);
    a.views[0] = {5, 6};
    a.views[1] = {5};  // instance 5 lies in two views
    CellSpec b = Slab(10, 20, {kA, kC}, 2);
    CellSpec c = Slab(20, 30, {kB, kA}, 1);
    CellSpec big = Slab(0, 10, {}, 0);
    for (u32 i = 0; i < 41; ++i) big.neighbours.push_back(0xC1100000 + i);
    mDisc.Add(
        "lvl_c.wii",
        File({{kD, CellBytes(d)}, {kA, CellBytes(a)}, {kB, CellBytes(b)}, {kC, CellBytes(c)}, {kBig, CellBytes(big)}}));
  }
  // The stream file must be ready before the grid manager is made. GridDefinition_SetPointers
  // works on the blob's own bytes, so mGrid points into mGridBlob and lives only as long as it
  // does.
  void SetUp() override {
    StreamDiscTest::SetUp();
    StreamMgr::AddStreamFile(kStreamCell, "lvl_c", 100);
    ASSERT_TRUE(Pump([] { return StreamMgr::isReady() == 1; }));
    mGridBlob = new HeapBlob(GridBytes());
    mGrid = reinterpret_cast<GridDefinition*>(mGridBlob->data());
    GridDefinition_SetPointers(mGrid);
    mPub = new CityMgrPub(mGrid);
    RenderLog::drawn.clear();
  }
  // The manager goes first, then the streamer is pumped until idle so that its cells can drain,
  // and only then is the city memory released. The grid blob outlives all of this because mGrid
  // lies inside it.
  void TearDown() override {
    CityMgrPub_SetObjectCalls(nullptr);
    delete mPub;
    Pump([] { return StreamMgr::isIdle() != 0; });
    StreamMgr::FlushDelayedDelete();
    StreamMgr::ReleaseCityMemory();
    delete mGridBlob;
    StreamDiscTest::TearDown();
  }

  // One game frame with the streamer updated before the grid. The direction leans slightly to +z,
  // which avoids the zero case of ViewOrder.
  void Frame(float x) {
    V_t pos{x, 0, 0}, dir{1, 0, 0.1f};
    StreamMgr::Update(0);
    mPub->Update(0, &pos, &dir);
  }
  // Starts in A and runs until the grid is idle.
  void Start() {
    // The 4 active cells are A and its three neighbours B, D and C. All three conditions must hold
    // in the same frame.
    mPub->SetStartCellID(kA);
    ASSERT_TRUE(Pump([&] {
      Frame(5);
      return mPub->mpMgr->mCellKnown && mPub->isIdle() && mPub->mpMgr->mpCells->NumOfActive() == 4;
    }));
  }
  bool Settle(float x) {
    return Pump([&] {
      Frame(x);
      return mPub->isIdle() != 0;
    });
  }
  CellStr* Entry(u32 id) { return static_cast<CellStr*>(StreamMgr::FindEntry(id, kStreamCell)); }

  HeapBlob* mGridBlob = nullptr;
  GridDefinition* mGrid = nullptr;
  CityMgrPub* mPub = nullptr;
};

TEST_F(CityMgrTest, APointOnAPlaneOrUpToATenthOutsideIsInside) {
  Start();
  CityGridCell* a = mPub->mpMgr->mpCurrentCell;
  ASSERT_NE(a, nullptr);
  // A spans 0 to 10, so -0.09 and 10.09 fall within the tolerance of a tenth, while -0.2 and 10.2
  // below fall outside it.
  for (float x : {0.0f, 10.0f, -0.09f, 10.09f, 5.0f}) {
    V_t p{x, 0, 0};
    EXPECT_EQ(CityGridCell_Contains(a, &p), 1) << x;
  }
  for (float x : {-0.2f, 10.2f}) {
    V_t p{x, 0, 0};
    EXPECT_EQ(CityGridCell_Contains(a, &p), 0) << x;
  }
}

TEST_F(CityMgrTest, TheCityIsLoadedOnceTheArrivedCellsHaveTheirObjects) {
  EXPECT_EQ(mPub->IsCityLoaded(), 1);  // nothing asked for yet
  mPub->SetStartCellID(kA);
  bool sawLoading = false;
  ASSERT_TRUE(Pump([&] {
    Frame(5);
    // Latches any frame that reported loading. Without it, a call that returned 1 all the time
    // would pass.
    sawLoading |= mPub->IsCityLoaded() == 0;
    return mPub->mpMgr->mCellKnown && mPub->isIdle() && mPub->mpMgr->mpCells->NumOfActive() == 4;
  }));
  EXPECT_TRUE(sawLoading);
  EXPECT_EQ(mPub->IsCityLoaded(), 1);
}

TEST_F(CityMgrTest, StepsThroughTheSharedNeighbourAndSwapsAddsAndRemovals) {
  Start();
  EXPECT_EQ(mPub->mpMgr->mCurrent.cellId, kA);
  EXPECT_EQ(Entry(kC)->IsPhysical(), 0u);
  // A jump from A into C goes through B, their shared physical neighbour.
  Frame(25);
  EXPECT_EQ(mPub->mpMgr->mCurrent.cellId, kB);
  // A to B: D (only A's) is dropped, C (in both) only becomes physical.
  ASSERT_TRUE(Settle(25));
  EXPECT_EQ(Entry(kC)->IsPhysical(), 1u);
  EXPECT_EQ(Entry(kD), nullptr);
  // The position is still 25, yet it takes this further frame to make the second step, from B to
  // C.
  Frame(25);
  EXPECT_EQ(mPub->mpMgr->mCurrent.cellId, kC);
}

TEST_F(CityMgrTest, AnInstanceInTwoViewsIsDrawnOnceAFrameAlsoWhenTheStampWraps) {
  Start();
  CityMgrPub_SetObjectCalls(&kCalls);
  CityGridInstance* rows = mGrid->instances;
  // Instance 5 is listed in views 0 and 1 of A, instance 6 in view 0 only.
  ASSERT_EQ((u32)rows[5].useCount, 2u);  // one use per view
  ASSERT_EQ((u32)rows[6].useCount, 1u);
  // The two addresses only have to differ, since Render records them without reading through them.
  rows[5].object = reinterpret_cast<ComponentContainer*>(mGridBlob->data());  // stand-ins for the objects
  rows[6].object = reinterpret_cast<ComponentContainer*>(mGridBlob->data() + 4);
  // 300 frames are more than an 8-bit counter can tell apart. Exactly 300 draws of each object
  // then mean that no frame skipped one or drew it twice.
  for (int frame = 0; frame < 300; ++frame) mPub->RenderCell();
  u32 five = 0, six = 0;
  for (u32 g : RenderLog::drawn) five += g == toGuest(mGridBlob->data()), six += g == toGuest(mGridBlob->data() + 4);
  EXPECT_EQ(five, 300u);
  EXPECT_EQ(six, 300u);
  // A dynamic object is drawn with the cell, once.
  mPub->SetObjectDynamicState(&rows[5], 1);
  RenderLog::drawn.clear();
  mPub->RenderCell();
  EXPECT_EQ(RenderLog::drawn.size(), 2u);
  // The addresses point into the grid blob and are no real objects, so they are taken out before
  // the teardown runs.
  rows[5].object = nullptr;
  rows[6].object = nullptr;
}

// What is in view is what the cell draws: its views' objects (one without an object left out)
// and the dynamic objects.
TEST_F(CityMgrTest, WhatIsInViewIsWhatTheCellDraws) {
  Start();
  CityMgrPub_SetObjectCalls(&kCalls);
  CityGridInstance* rows = mGrid->instances;
  rows[5].object = reinterpret_cast<ComponentContainer*>(mGridBlob->data());
  // The callback has no captures and gets the set through its user pointer. A set hides
  // duplicates, which is why the length of the draw log is checked separately.
  const auto inView = [&] {
    std::set<u32> seen;
    mPub->ForEachObjectInView(
        [](ComponentContainer* c, void* user) { static_cast<std::set<u32>*>(user)->insert(toGuest(c)); }, &seen);
    return seen;
  };
  const auto drawn = [] { return std::set<u32>(RenderLog::drawn.begin(), RenderLog::drawn.end()); };
  mPub->RenderCell();
  EXPECT_EQ(inView(), drawn());
  // Instance 6 is in view 0 too but has no object yet, so only instance 5 is drawn.
  EXPECT_EQ(RenderLog::drawn.size(), 1u);
  rows[6].object = reinterpret_cast<ComponentContainer*>(mGridBlob->data() + 4);
  mPub->SetObjectDynamicState(&rows[6], 1);
  RenderLog::drawn.clear();
  mPub->RenderCell();
  EXPECT_EQ(inView(), drawn());
  EXPECT_EQ(RenderLog::drawn.size(), 2u);
  rows[5].object = nullptr;
  rows[6].object = nullptr;
}

TEST_F(CityMgrTest, SetStartCellIdDropsEveryActiveCellAndStreamsTheCellFromOriginZero) {
  Start();
  StreamMgr::StopCellReq();
  mPub->SetStartCellID(kB);
  // No frame runs between SetStartCellID and these checks, so the active cells and the uses held
  // by A's views must be given up inside the call itself.
  EXPECT_EQ(mPub->mpMgr->mpCells->NumOfActive(), 0u);
  EXPECT_EQ(StreamMgr::mpMgr->mCellChangePending, 1u);
  EXPECT_EQ(mPub->mpMgr->mCellKnown, 0u);
  EXPECT_EQ((u32)mGrid->instances.get()[5].useCount, 0u);
  ASSERT_TRUE(Pump([&] {
    Frame(15);
    return mPub->mpMgr->mCurrent.cellId == kB && mPub->mpMgr->mCellKnown && mPub->isIdle();
  }));
  EXPECT_EQ(Entry(kD), nullptr);  // not a neighbour of B
}

TEST_F(CityMgrTest, ANeighbourPastTheQueueIsNamedOnTheConsole) {
  ConsoleCapture con;
  mPub->SetStartCellID(kBig);
  ASSERT_TRUE(Pump([&] {
    Frame(5);
    return mPub->mpMgr->mCellKnown != 0;
  }));
  Frame(5);
  // The ids run from c1100000 to c1100028, which is 41 of them. The last is the one dropped, so 40
  // fit.
  EXPECT_TRUE(con.Contains("cell c10000ff has more neighbours than fit, cell c1100028 is dropped"));
}

TEST_F(CityMgrTest, DestroyDrainsTheCellsAndEndsDead) {
  Start();
  // Destroy only starts the end. Frames must go on until isDead, and the manager can still be read
  // afterwards.
  mPub->Destroy();
  ASSERT_TRUE(Pump([&] {
    Frame(5);
    return mPub->isDead() != 0;
  }));
  EXPECT_EQ(mPub->mpMgr->mpCells->NumOfActive(), 0u);
  EXPECT_EQ((u32)mGrid->instances.get()[5].useCount, 0u);
}

}  // namespace
