// Road-route requests: the routes written for a goal next door, through an intersection,
// beyond the array's capacity and across a cell that is not loaded; the step budget; the
// request queue.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "ai/mrrpath.h"
#include "tests/ai/heldmap.h"

namespace {

using Entry = MRRPath::AStarPath;

// Cell 6: a street r0..r6 along x (each 10 long, joined end to start), a pair p | q where q
// runs back toward p (its end joins p's end), two intersections whose exit lists hold the
// arriving section twice, and a section that leads into cell 7, which is not held.
const char* kStreets = R"(cell streets 6
box -100 -10 -100 200 10 200
sector pad walk floor 0 ceiling 3 outline -90 -90 -80 -90 -80 -80 -90 -80
rsection r0 half 3 walk 2 lanes 0 2 0 1 0 end r1 points 0 0 0  10 0 0
rsection r1 half 3 walk 2 lanes 0 2 0 1 0 start r0 end r2 points 10 0 0  20 0 0
rsection r2 half 3 walk 2 lanes 0 2 0 1 0 start r1 end r3 points 20 0 0  30 0 0
rsection r3 half 3 walk 2 lanes 0 2 0 1 0 start r2 end r4 points 30 0 0  40 0 0
rsection r4 half 3 walk 2 lanes 0 2 0 1 0 start r3 end r5 points 40 0 0  50 0 0
rsection r5 half 3 walk 2 lanes 0 2 0 1 0 start r4 end r6 points 50 0 0  60 0 0
rsection r6 half 3 walk 2 lanes 0 2 0 1 0 start r5 points 60 0 0  70 0 0
rsection p half 3 walk 2 lanes 0 2 0 1 0 end q points 0 0 40  10 0 40
rsection q half 3 walk 2 lanes 0 2 0 1 0 end p points 20 0 40  10 0 40
rsection in1 half 3 walk 2 lanes 0 2 0 1 0 end x1 points 0 0 80  20 0 80
rsection a1 half 3 walk 2 lanes 0 2 0 1 0 start x1 points 30 0 80  50 0 80
rsection in2 half 3 walk 2 lanes 0 2 0 1 0 end x2 points 0 0 120  20 0 120
rsection a2 half 3 walk 2 lanes 0 2 0 1 0 start x2 points 30 0 120  50 0 120
rsection out half 3 walk 2 lanes 0 2 0 1 0 end elsewhere.o0 points 0 0 160  20 0 160
rcross x1 at 25 0 80 uncontrolled exits in1 - a1 in1 - corners 20 0 75  30 0 75  30 0 85  20 0 85
rwait 0 19 0 74
rwait 2 31 0 74
rwait 4 31 0 86
rwait 6 19 0 86
rcross x2 at 25 0 120 uncontrolled exits a2 in2 - - in2 corners 20 0 115  30 0 115  30 0 125  20 0 125
rwait 0 19 0 114
rwait 2 31 0 114
rwait 4 31 0 126
cell elsewhere 7
box 200 -10 -100 400 10 200
nowalk
rsection o0 half 3 walk 2 lanes 0 2 0 1 0 start streets.out points 200 0 160  220 0 160
)";
constexpr u32 kCell = 6u << 16;
constexpr u32 R(int i) { return kCell | (u32)i; }
constexpr u32 kP = R(7), kQ = R(8), kIn1 = R(9), kA1 = R(10), kIn2 = R(11), kA2 = R(12), kOut = R(13);
constexpr u32 kO0 = 7u << 16;

class MRRPathTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(MapCellMgr::Create(), nullptr);
    ASSERT_TRUE(mMap.Hold(kStreets)) << "the walking map";
    ASSERT_NE(MapCellMgr::GetCellRoad(kCell), nullptr);
    mpReq = MRRPath::Create();
    ASSERT_NE(mpReq, nullptr);
  }
  void TearDown() override {
    MRRPath::Destroy(mpReq);
    mMap.Release();
    MapCellMgr::Destroy();
  }
  // The middle of a section's centre line (a point far east for one not held).
  static V_t Mid(u32 section) {
    MapRoadData* road = nullptr;
    const MapRoadSection* s = MapRoad_FindSection(section, &road);
    if (!s) return {210, 0, 160};
    const V_t a = MapRoad_Point(road, s->centre, 0), b = MapRoad_Point(road, s->centre, s->numPoints - 1u);
    return {(a.x + b.x) * 0.5f, 0.0f, (a.z + b.z) * 0.5f};
  }
  void StartSearch(u32 from, u32 to, u8 capacity) {
    const V_t a = Mid(from), b = Mid(to);
    mpReq->Setup(mPath, capacity, from, to, &a, &b);
  }
  // Updates with the budget until the request is done; the number of updates.
  int Run(int budget = 30) {
    int n = 0;
    while (!mpReq->IsDone() && n < 1000) {
      mpReq->Update(budget);
      ++n;
    }
    return n;
  }
  std::vector<u32> Sections(char last) const {
    std::vector<u32> out;
    for (int i = 0; i <= last; ++i) out.push_back(mPath[i].section);
    return out;
  }

  aitest::HeldMap mMap;
  MRRPath* mpReq = nullptr;
  Entry mPath[8] = {};
};

TEST_F(MRRPathTest, RoutesAlongLinksThroughIntersectionsAndUpToTheCapacity) {
  const struct {
    const char* what;
    u32 from, to;
    u8 capacity;
    std::vector<u32> sections;  // entry 0 first
    std::vector<u8> directions;
    std::vector<u8> viaIntersection;
    u8 complete;
  } kCases[] = {
      {"the goal next door", R(0), R(1), 5, {R(1), R(0)}, {0, 0}, {0, 0}, 1},
      {"the goal next door, running back toward it", kP, kQ, 5, {kQ, kP}, {1, 0}, {0, 0}, 1},
      {"backwards along the street", R(3), R(1), 5, {R(1), R(2), R(3)}, {1, 1, 1}, {0, 0, 0}, 1},
      {"through an intersection", kIn1, kA1, 5, {kA1, kIn1}, {0, 0}, {1, 0}, 1},
      {"seven sections, capacity 5", R(0), R(6), 5, {R(4), R(3), R(2), R(1), R(0)}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0},
      {"the goal taken at depth 5 of 5", R(0), R(4), 5, {R(4), R(3), R(2), R(1), R(0)}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0},
       0},
      {"seven sections, capacity 8", R(0), R(6), 8, {R(6), R(5), R(4), R(3), R(2), R(1), R(0)}, {0, 0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 0, 0}, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    StartSearch(c.from, c.to, c.capacity);
    Run();
    char last = 99;
    ASSERT_TRUE(mpReq->GetResult(&last));
    EXPECT_FALSE(mpReq->IsResult()) << "the result bit is cleared";
    EXPECT_EQ(Sections(last), c.sections);
    for (int i = 0; i <= last && i < (int)c.directions.size(); ++i) {
      EXPECT_EQ(mPath[i].direction, c.directions[i]) << i;
      EXPECT_EQ(mPath[i].viaIntersection, c.viaIntersection[i]) << i;
    }
    EXPECT_EQ(mpReq->mComplete, c.complete);
  }
}

// Whichever slots hold the arriving section and the empty exits, only the other exit is
// expanded from the intersection.
TEST_F(MRRPathTest, AnIntersectionOffersOnlyItsOtherExits) {
  for (const auto& [from, exit] : {std::pair{kIn1, kA1}, std::pair{kIn2, kA2}}) {
    StartSearch(from, R(6), 5);  // unreachable: the search runs dry
    std::multiset<u32> made;
    for (int i = 0; i < 200 && !mpReq->IsDone(); ++i) {
      mpReq->Update(1);
      if (mpReq->mState == MRRPath::kStateInsert) made.insert(mpReq->mNew.section);
    }
    EXPECT_EQ(made, (std::multiset<u32>{exit}));
    char last = 5;
    EXPECT_FALSE(mpReq->GetResult(&last));
    EXPECT_EQ(last, -1);
  }
}

TEST_F(MRRPathTest, SameSectionNoSectionAndACellNotLoaded) {
  // One update: done with an empty route.
  StartSearch(R(2), R(2), 5);
  mpReq->Update(30);
  ASSERT_TRUE(mpReq->IsDone());
  char last = 7;
  ASSERT_TRUE(mpReq->GetResult(&last));
  EXPECT_EQ(last, -1);

  const struct {
    const char* what;
    u32 from, to;
  } kFailures[] = {
      {"no start", kAiMapNone, R(1)},
      {"no goal", R(1), kAiMapNone},
      {"a start not loaded", kO0, R(1)},
      {"a cell on the way not loaded", kOut, kO0},
  };
  for (const auto& c : kFailures) {
    StartSearch(c.from, c.to, 5);
    Run();
    EXPECT_TRUE(mpReq->IsDone()) << c.what;
    last = 7;
    EXPECT_FALSE(mpReq->GetResult(&last)) << c.what;
    EXPECT_EQ(last, -1) << c.what;
    EXPECT_EQ(mpReq->mState, MRRPath::kStateFailed) << c.what;
  }
}

TEST_F(MRRPathTest, ABudgetOfOneAdvancesOneStatePerUpdate) {
  StartSearch(R(0), R(2), 5);
  std::vector<int> states = {mpReq->mState};
  while (!mpReq->IsDone() && states.size() < 100) {
    mpReq->Update(1);
    states.push_back(mpReq->mState);
  }
  // Seed, take r0 forward, test, expand into r1, insert, expand (finished), close, take r1,
  // test, expand into r2, insert, finished, close, take r2, test: the goal, write.
  const std::vector<int> expected = {0, 1, 2, 3, 4, 3, 5, 1, 2, 3, 4, 3, 5, 1, 2, 7, 7};
  EXPECT_EQ(states, expected);
  char last = 0;
  ASSERT_TRUE(mpReq->GetResult(&last));
  EXPECT_EQ(Sections(last), (std::vector<u32>{R(2), R(1), R(0)}));
}

// Queued with the map cells, the request is advanced by their update and leaves the queue
// when done; a second request shares the pool's pages.
TEST_F(MRRPathTest, TheMapCellsRunQueuedRequests) {
  MRRPath* other = MRRPath::Create();
  ASSERT_NE(other, nullptr);
  EXPECT_NE((void*)other, (void*)mpReq);
  Entry otherPath[5] = {};
  const V_t a = Mid(kIn2), b = Mid(kA2);
  other->Setup(otherPath, 5, kIn2, kA2, &a, &b);
  StartSearch(R(0), R(6), 8);
  ASSERT_TRUE(MapCellMgr::AddMapRequest(mpReq));
  ASSERT_TRUE(MapCellMgr::AddMapRequest(other));
  for (int i = 0; i < 20 && !(mpReq->IsDone() && other->IsDone()); ++i) MapCellMgr::Update(1.0f / 60.0f);
  ASSERT_TRUE(mpReq->IsDone());
  ASSERT_TRUE(other->IsDone());
  MapCellMgr::Update(1.0f / 60.0f);
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mNumRequests, 0);
  char last = 0;
  ASSERT_TRUE(other->GetResult(&last));
  EXPECT_EQ(last, 1);
  EXPECT_EQ(otherPath[0].section, kA2);
  ASSERT_TRUE(mpReq->GetResult(&last));
  EXPECT_EQ(last, 6);
  MRRPath::Destroy(other);
}

}  // namespace
