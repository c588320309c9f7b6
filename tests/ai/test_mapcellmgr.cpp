// The AI map cells' request queue (its shared budget of steps, refusal when full, done
// requests leaving it) and the registry of driving actions per road section.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ai/mapcellmgr.h"
#include "core/guest.h"
#include "core/qornhash.h"

namespace {

class CountingRequest : public MapReqBase {
 public:
  void Update(int budget) override {
    budgets.push_back(budget);
    if (finishAfter && budgets.size() >= (size_t)finishAfter) mStatus |= kStatusDone | kStatusResult;
  }
  void Render() override {}
  std::vector<int> budgets;
  int finishAfter = 0;
};

class MapCellMgrTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(MapCellMgr::Create(), nullptr); }
  void TearDown() override { MapCellMgr::Destroy(); }
};

TEST_F(MapCellMgrTest, QueuedRequestsShareThirtyStepsAndDoneOnesLeaveTheQueue) {
  std::vector<std::unique_ptr<CountingRequest>> r;
  for (int i = 0; i < 31; ++i) r.push_back(std::make_unique<CountingRequest>());
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(MapCellMgr::AddMapRequest(r[i].get()));
  EXPECT_TRUE(MapCellMgr::AddMapRequest(r[3].get()));  // already queued: once only
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mNumRequests, 7);
  MapCellMgr::Update(0.0f);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(r[i]->budgets, std::vector<int>{4}) << i;

  // The third reports done: it leaves before being updated again, and the last request,
  // moved into its slot, is still updated in this frame (with the budget of seven).
  r[2]->mStatus |= MapReqBase::kStatusDone | MapReqBase::kStatusResult;
  MapCellMgr::Update(0.0f);
  EXPECT_EQ(r[2]->budgets.size(), 1u);
  EXPECT_EQ(r[2]->mQueued, 0);
  EXPECT_EQ(r[6]->budgets, (std::vector<int>{4, 4}));
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mNumRequests, 6);
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mpRequests[2], r[6].get());
  EXPECT_TRUE(r[2]->GetResult());
  EXPECT_FALSE(r[2]->GetResult());  // the done bit is spent
  EXPECT_TRUE(r[2]->IsResult());

  // Thirty fill the queue: each gets one step; the thirty-first is refused.
  for (int i = 7; i < 30; ++i) ASSERT_TRUE(MapCellMgr::AddMapRequest(r[i].get())) << i;
  ASSERT_TRUE(MapCellMgr::AddMapRequest(r[2].get()));
  EXPECT_FALSE(MapCellMgr::AddMapRequest(r[30].get()));
  EXPECT_EQ(r[30]->mQueued, 0);
  MapCellMgr::Update(0.0f);
  EXPECT_EQ(r[29]->budgets, std::vector<int>{1});
  EXPECT_EQ(r[2]->budgets.back(), 1);

  // A request that dies leaves the queue; removing one not queued changes nothing.
  r[0].reset();
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mNumRequests, 29);
  MapCellMgr::RemoveMapRequest(r[30].get());
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mNumRequests, 29);
  MapCellMgr::RemoveMapRequest(r[1].get());
  EXPECT_EQ(r[1]->mQueued, 0);
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mNumRequests, 28);

  // A failed request gives no result; without a manager nothing is queued.
  r[1]->mStatus = MapReqBase::kStatusDone | MapReqBase::kStatusFailed;
  EXPECT_FALSE(r[1]->GetResult());
  MapCellMgr::Destroy();
  EXPECT_FALSE(MapCellMgr::AddMapRequest(r[1].get()));
  MapCellMgr::Create();
}

TEST_F(MapCellMgrTest, DrivingActionsAreRegisteredPerSectionUnderTheirAddresses) {
  // Stand-ins for three actions in console memory (the registry keys them by guest address).
  std::unique_ptr<u8[]> memory(new u8[3 * 16]);
  ActionDriveSection* a[3];
  for (int i = 0; i < 3; ++i) a[i] = reinterpret_cast<ActionDriveSection*>(memory.get() + 16 * i);
  const u32 section = 0x00030002, intersection = 0x80030001;
  EXPECT_EQ(MapCellMgr::HashSectionGet(section), nullptr);
  MapCellMgr::HashSectionAdd(a[0], section);
  MapCellMgr::HashSectionAdd(a[1], section);
  MapCellMgr::HashSectionAdd(a[2], intersection);
  HashTab* cars = MapCellMgr::HashSectionGet(section);
  ASSERT_NE(cars, nullptr);
  EXPECT_EQ(HashTab_NumEntries(cars), 2u);
  EXPECT_EQ(HashTab_Find(cars, toGuest(a[1])), a[1]);
  EXPECT_EQ(HashTab_NumEntries(MapCellMgr::HashSectionGet(intersection)), 1u);

  MapCellMgr::HashSectionRem(a[0], section);
  EXPECT_EQ(MapCellMgr::HashSectionGet(section), cars);
  EXPECT_EQ(HashTab_Find(cars, toGuest(a[0])), nullptr);
  MapCellMgr::HashSectionRem(a[2], section);  // not on that section: nothing
  EXPECT_EQ(HashTab_NumEntries(cars), 1u);
  MapCellMgr::HashSectionRem(a[1], section);  // the last one: the section's table goes
  EXPECT_EQ(MapCellMgr::HashSectionGet(section), nullptr);
  // The intersection's table is still there at destruction, which frees it (the leak
  // checker watches).
}

}  // namespace
