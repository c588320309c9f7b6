// Walking-route requests: the crossing cost of a portal, the routes written for near, far,
// blocked and unreachable goals, the depth limit, the step budget, the open list's bound and
// the request pages; the whole route: its pieces, detours, no way, its budget and maps that
// change while it searches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/mapcellmgr.h"
#include "ai/mrapath.h"
#include "ai/mrawholepath.h"
#include "tests/ai/gridmaps.h"
#include "tests/ai/heldmap.h"

namespace {

using Entry = MRAPath::AStarPath;

// Cell 5: a corridor c0..c13 along x (each 2 wide), dead-end nooks north and south of c1 and
// c2, a gate square ga | gb with a way round through gn, two sectors m0 | m1 joined by 40
// portals, and an island joined to nothing.
constexpr u32 kCell = 5u << 16;
constexpr u32 C(int i) { return kCell | (u32)i; }
constexpr u32 kN1 = C(14), kS1 = C(15), kN2 = C(16), kS2 = C(17), kGa = C(18), kGb = C(19), kGn = C(20),
              kM0 = C(21), kM1 = C(22), kIsland = C(23);

std::string Yard() {
  std::string t = "cell yard 5\nbox -50 -5 -50 50 10 50\n";
  const auto rect = [&](const std::string& name, float x0, float z0, float x1, float z1) {
    t += "sector " + name + " walk floor 0 ceiling 3 outline " + std::to_string(x0) + " " + std::to_string(z0) + " " +
         std::to_string(x1) + " " + std::to_string(z0) + " " + std::to_string(x1) + " " + std::to_string(z1) + " " +
         std::to_string(x0) + " " + std::to_string(z1) + "\n";
  };
  const auto portal = [&](const std::string& a, const std::string& b, float x0, float z0, float x1, float z1) {
    t += "portal " + a + " " + b + " " + std::to_string(x0) + " 0 " + std::to_string(z0) + " " + std::to_string(x1) +
         " 0 " + std::to_string(z1) + "\n";
  };
  for (int i = 0; i < 14; ++i) rect("c" + std::to_string(i), 2.0f * i, -1, 2.0f * i + 2, 1);
  rect("n1", 2, 1, 4, 3);
  rect("s1", 2, -3, 4, -1);
  rect("n2", 4, 1, 6, 3);
  rect("s2", 4, -3, 6, -1);
  rect("ga", 0, 20, 2, 22);
  rect("gb", 2, 20, 4, 22);
  rect("gn", 0, 22, 4, 24);
  rect("m0", -20, -40, -18, 40);
  rect("m1", -18, -40, -16, 40);
  rect("island", -30, 0, -28, 2);
  for (int i = 0; i < 13; ++i) portal("c" + std::to_string(i), "c" + std::to_string(i + 1), 2.0f * i + 2, -1, 2.0f * i + 2, 1);
  portal("c1", "n1", 2, 1, 4, 1);
  portal("c1", "s1", 2, -1, 4, -1);
  portal("c2", "n2", 4, 1, 6, 1);
  portal("c2", "s2", 4, -1, 6, -1);
  portal("ga", "gb", 2, 20, 2, 22);
  portal("ga", "gn", 0, 22, 2, 22);
  portal("gn", "gb", 2, 22, 4, 22);
  for (int j = 0; j < 40; ++j) portal("m0", "m1", -18, -40.0f + 2 * j, -18, -38.0f + 2 * j);
  return t;
}

class MRAPathTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(MapCellMgr::Create(), nullptr);
    ASSERT_TRUE(mMap.Hold(Yard()));
    mpReq = MRAPath::Create();
    ASSERT_NE(mpReq, nullptr);
  }
  void TearDown() override {
    MRAPath::Destroy(mpReq);
    mMap.Release();
    MapCellMgr::Destroy();
  }
  static V_t Mid(u32 sector) {
    const MapAreaSectorNew* s = MapArea_SectorOfId(sector, nullptr);
    return s ? V_t{s->sphere[0], 0.0f, s->sphere[2]} : V_t{0, 0, 0};
  }
  void StartSearch(u32 from, u32 to, u8 capacity) {
    const V_t a = Mid(from), b = Mid(to);
    mpReq->Setup(mPath, capacity, from, to, &a, &b);
  }
  // Updates with the budget until a result is ready; the number of updates.
  int Run(int budget = 1000) {
    int updates = 0;
    while (!mpReq->IsResult() && updates < 10000) {
      mpReq->Update(budget);
      ++updates;
    }
    return updates;
  }
  // The written entries, index 0 first.
  std::vector<std::pair<u32, u32>> Entries(char last) const {
    std::vector<std::pair<u32, u32>> out;
    for (int i = 0; i <= last; ++i) out.emplace_back(mPath[i].sector, mPath[i].slot);
    return out;
  }
  static u32 Slot(u32 a, u32 b) { return (u32)aitest::HeldMap::SlotTo(a, b); }

  aitest::HeldMap mMap;
  MRAPath* mpReq = nullptr;
  Entry mPath[12] = {};
};

TEST(MRAPathCost, CrossingOfAPortalAndItsNearerEnd) {
  MapAreaPortalNew portal = {};
  const float p0[3] = {0, 0, -2}, p1[3] = {0, 0, 2};
  for (int i = 0; i < 3; ++i) {
    portal.p0[i] = p0[i];
    portal.p1[i] = p1[i];
  }
  struct Case {
    V_t a, b;
    u16 fraction;
    f32 costA, costB;
  } cases[] = {
      {{-3, 5, 0}, {1, -7, 0}, 32767, 3.0f, 1.0f},        // straight across the middle (heights ignored)
      {{-2, 0, -1}, {2, 0, -1}, 16383, 2.0f, 2.0f},       // a quarter along: 0.25 x 65,535 truncated
      {{-1, 0, 2}, {1, 0, 2}, 65535, 1.0f, 1.0f},         // through p1 exactly
      {{-3, 0, -6}, {3, 0, -6}, 0, 5.0f, 5.0f},           // past p0's end: p0 is nearer to both
      {{-3, 0, 5}, {4, 0, 6}, 65535, 4.2426405f, 5.6568542f},  // past p1's end
      {{-1, 0, 0}, {-3, 0, 0}, 65535, 2.236068f, 3.6055512f},  // not reaching it: p0 and p1 tie, p1 taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.z << " -> " << c.b.x << "," << c.b.z);
    f32 a = -1, b = -1;
    const u16 fraction = MRAPath::CalculateCost(&c.a, &c.b, &portal, &a, &b);
    EXPECT_EQ(fraction, c.fraction);
    EXPECT_NEAR(a, c.costA, 1e-4f);
    EXPECT_NEAR(b, c.costB, 1e-4f);
  }
}

TEST_F(MRAPathTest, RoutesNearFarLimitedAndImpossible) {
  struct Case {
    const char* what;
    u32 from, to;
    u8 capacity;
    bool ok;
    int complete;
    std::vector<std::pair<u32, u32>> entries;
  } cases[] = {
      {"same sector", C(3), C(3), 12, true, 0, {}},
      {"same sector, one entry", C(3), C(3), 1, true, 0, {}},
      {"adjacent", C(0), C(1), 12, true, 1, {{C(1), 0xFFFF}, {C(0), Slot(C(0), C(1))}}},
      {"three portals",
       C(0),
       C(3),
       12,
       true,
       1,
       {{C(3), 0xFFFF}, {C(2), Slot(C(2), C(3))}, {C(1), Slot(C(1), C(2))}, {C(0), Slot(C(0), C(1))}}},
      {"into a nook", C(0), kN2, 12, true, 1, {{kN2, 0xFFFF}, {C(2), Slot(C(2), kN2)}, {C(1), Slot(C(1), C(2))}, {C(0), Slot(C(0), C(1))}}},
      {"eleven portals fit", C(0), C(11), 12, true, 1, {}},
      {"one entry only", C(0), C(1), 1, false, 0, {}},
      {"no way to the island", kGa, kIsland, 12, false, 0, {}},
      {"no start", kAiMapNone, C(1), 12, false, 0, {}},
      {"no goal", C(1), kAiMapNone, 12, false, 0, {}},
      {"a cell not loaded", C(0), (9u << 16) | 1, 12, false, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartSearch(c.from, c.to, c.capacity);
    Run();
    EXPECT_TRUE(mpReq->IsDone());
    char last = 99;
    EXPECT_EQ(mpReq->GetResult(&last), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ((int)mpReq->mComplete, c.complete);
    if (c.from == c.to) {
      EXPECT_EQ(last, -1);
      EXPECT_TRUE(mpReq->GetResult());  // done and not failed
    } else if (c.entries.empty()) {
      ASSERT_EQ(last, 11);
      EXPECT_EQ(mPath[0].sector, c.to);
      EXPECT_EQ(mPath[11].sector, c.from);
    } else {
      EXPECT_EQ(Entries(last), c.entries);
    }
    EXPECT_FALSE(mpReq->GetResult(&last));  // the result bit is spent
  }
}

TEST_F(MRAPathTest, ALongRouteComesBackInPiecesOfTwelve) {
  StartSearch(C(0), C(13), 12);
  Run();
  char last = -2;
  ASSERT_TRUE(mpReq->GetResult(&last));
  EXPECT_EQ(mpReq->mComplete, 0);
  EXPECT_EQ(mpReq->mInconclusive, 0);
  ASSERT_EQ(last, 11);
  for (int i = 0; i <= 11; ++i) {
    EXPECT_EQ(mPath[i].sector, C(11 - i)) << i;
    EXPECT_EQ(mPath[i].slot, Slot(C(11 - i), C(12 - i))) << i;
  }
  // Asked again from where the piece ends: the rest, complete.
  StartSearch(C(11), C(13), 12);
  Run();
  ASSERT_TRUE(mpReq->GetResult(&last));
  EXPECT_EQ(mpReq->mComplete, 1);
  EXPECT_EQ(Entries(last), (std::vector<std::pair<u32, u32>>{
                               {C(13), 0xFFFF}, {C(12), Slot(C(12), C(13))}, {C(11), Slot(C(11), C(12))}}));
}

TEST_F(MRAPathTest, APortalClosedAfterSetupIsNeverCrossed) {
  // Open: straight through the gate.
  StartSearch(kGa, kGb, 12);
  Run();
  char last = 0;
  ASSERT_TRUE(mpReq->GetResult(&last));
  EXPECT_EQ(Entries(last), (std::vector<std::pair<u32, u32>>{{kGb, 0xFFFF}, {kGa, Slot(kGa, kGb)}}));

  // Closed after Setup, before the search reaches it: round through gn.
  StartSearch(kGa, kGb, 12);
  ASSERT_TRUE(MapArea_PortalDeactivate(mMap.PortalBetween(kGa, kGb)));
  Run();
  ASSERT_TRUE(mpReq->GetResult(&last));
  EXPECT_EQ(Entries(last),
            (std::vector<std::pair<u32, u32>>{{kGb, 0xFFFF}, {kGn, Slot(kGn, kGb)}, {kGa, Slot(kGa, kGn)}}));

  MapArea_PortalActivate(mMap.PortalBetween(kGa, kGb));
}

TEST_F(MRAPathTest, TheBudgetCountsStates) {
  // c0 -> c5 with two nooks off c1 and c2: a search of 40 steps.
  StartSearch(C(0), C(5), 12);
  EXPECT_EQ(Run(1), 40);
  char last = 0;
  ASSERT_TRUE(mpReq->GetResult(&last));
  const std::vector<std::pair<u32, u32>> route = Entries(last);
  EXPECT_EQ(route.size(), 6u);

  // The same search in one update of 39 steps is not done; the 40th step ends it.
  StartSearch(C(0), C(5), 12);
  mpReq->Update(39);
  EXPECT_FALSE(mpReq->IsResult());
  mpReq->Update(1);
  ASSERT_TRUE(mpReq->GetResult(&last));
  EXPECT_EQ(Entries(last), route);
  // A finished search is not run again before the next Setup.
  mpReq->Update(100);
  EXPECT_EQ(mpReq->mLast, last);

  // Queued with the map cells: the thirty steps of a frame, unqueued once done.
  StartSearch(C(0), C(5), 12);
  ASSERT_TRUE(MapCellMgr::AddMapRequest(mpReq));
  MapCellMgr::Update(0.0f);
  EXPECT_FALSE(mpReq->IsResult());
  MapCellMgr::Update(0.0f);
  EXPECT_TRUE(mpReq->IsResult());
  MapCellMgr::Update(0.0f);
  EXPECT_EQ(mpReq->mQueued, 0);
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mNumRequests, 0);
}

TEST_F(MRAPathTest, AStartSectorWithMorePortalsThanTheOpenListHolds) {
  StartSearch(kM0, kM1, 12);
  mpReq->Update(1);  // seeded: 40 open portals, 35 kept
  EXPECT_EQ(mpReq->mOpenCount, MRAPath::kOpenMax);
  Run();
  char last = 0;
  ASSERT_TRUE(mpReq->GetResult(&last));
  EXPECT_EQ(mpReq->mInconclusive, 1);  // (its failure would prove nothing)
  ASSERT_EQ(last, 1);
  EXPECT_EQ(mPath[1].sector, kM0);
  EXPECT_EQ((u32)MapArea_SectorOfId(kM0, nullptr)->neighbours.get()[mPath[1].slot], kM1);
}

TEST_F(MRAPathTest, RequestPagesAndTheQueue) {
  std::vector<MRAPath*> more;
  for (MRAPath* r = MRAPath::Create(); r; r = MRAPath::Create()) more.push_back(r);
  EXPECT_EQ(more.size(), (size_t)MapCellMgr::kRequestPages - 1);
  // Destroying a queued request takes it out of the queue and frees its page.
  more[0]->Setup(mPath, 12, C(0), C(13), nullptr, nullptr);
  ASSERT_TRUE(MapCellMgr::AddMapRequest(more[0]));
  MRAPath::Destroy(more[0]);
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mNumRequests, 0);
  MRAPath* again = MRAPath::Create();
  EXPECT_EQ(again, more[0]);
  more[0] = again;
  for (MRAPath* r : more) MRAPath::Destroy(r);
  MRAPath::Destroy(nullptr);
}

// ---- The whole route -----------------------------------------------------------------------

class WholePathTest : public MRAPathTest {
 protected:
  void SetUp() override {
    MRAPathTest::SetUp();
    mpWhole = MRAWholePath::Create();
    ASSERT_NE(mpWhole, nullptr);
  }
  void TearDown() override {
    MRAWholePath::Destroy(mpWhole);
    MRAPathTest::TearDown();
  }
  void Search(u32 from, u32 to) {
    const V_t a = Mid(from), b = Mid(to);
    ASSERT_TRUE(mpWhole->Setup(from, to, &a, &b));
  }
  // Updates of one step until an answer; the number of updates.
  int RunWhole() {
    int updates = 0;
    while (!mpWhole->IsResult() && updates < 10000) {
      mpWhole->Update(1);
      ++updates;
    }
    return updates;
  }
  // The piece from the sector as entries, index 0 first, and whether it reaches the goal.
  std::pair<std::vector<std::pair<u32, u32>>, bool> Piece(u32 from, int capacity = 12) {
    bool reaches = true;
    const int last = mpWhole->Piece(from, mPath, capacity, &reaches);
    return {Entries((char)last), reaches};
  }

  MRAWholePath* mpWhole = nullptr;
};

// A route of 13 portals comes in pieces of 12 sectors from wherever the agent stands on it, in
// the route request's form; a sector off the route, or a piece whose portal has closed since,
// gives no piece. The same sector is a route of one.
TEST_F(WholePathTest, TheWholeRouteComesInPiecesFromAnySectorOnIt) {
  Search(C(0), C(13));
  RunWhole();
  ASSERT_TRUE(mpWhole->Found());
  EXPECT_EQ(mpWhole->mRouteLength, 14u);
  const auto first = Piece(C(0));
  ASSERT_EQ(first.first.size(), 12u);
  EXPECT_FALSE(first.second);
  for (int i = 0; i <= 11; ++i) {
    EXPECT_EQ(mPath[i].sector, C(11 - i)) << i;
    EXPECT_EQ(mPath[i].slot, Slot(C(11 - i), C(12 - i))) << i;
  }
  EXPECT_EQ(Piece(C(11)), std::make_pair(std::vector<std::pair<u32, u32>>{{C(13), 0xFFFF},
                                                                          {C(12), Slot(C(12), C(13))},
                                                                          {C(11), Slot(C(11), C(12))}},
                                         true));
  EXPECT_EQ(Piece(C(5), 2), std::make_pair(std::vector<std::pair<u32, u32>>{{C(6), Slot(C(6), C(7))},
                                                                           {C(5), Slot(C(5), C(6))}},
                                          false));
  EXPECT_EQ(mpWhole->Piece(kN1, mPath, 12, nullptr), -1);  // off the route
  MapAreaPortalNew* gate = mMap.PortalBetween(C(5), C(6));
  ASSERT_TRUE(MapArea_PortalDeactivate(gate));
  EXPECT_EQ(mpWhole->Piece(C(0), mPath, 12, nullptr), -1);
  EXPECT_EQ(Piece(C(6)).second, true);  // beyond the closed portal
  MapArea_PortalActivate(gate);

  Search(C(3), C(3));
  RunWhole();
  ASSERT_TRUE(mpWhole->Found());
  EXPECT_EQ(Piece(C(3)), std::make_pair(std::vector<std::pair<u32, u32>>{{C(3), 0xFFFF}}, true));
}

// Round a closed gate; no way to the island: the search fails once it has settled every
// sector it can reach (the gate square's three); no start, no goal, a goal whose walking map
// is not loaded: it fails at once.
TEST_F(WholePathTest, DetoursAndNoWay) {
  MapAreaPortalNew* gate = mMap.PortalBetween(kGa, kGb);
  ASSERT_TRUE(MapArea_PortalDeactivate(gate));
  Search(kGa, kGb);
  RunWhole();
  ASSERT_TRUE(mpWhole->Found());
  EXPECT_EQ(Piece(kGa), std::make_pair(std::vector<std::pair<u32, u32>>{{kGb, 0xFFFF},
                                                                       {kGn, Slot(kGn, kGb)},
                                                                       {kGa, Slot(kGa, kGn)}},
                                       true));
  MapArea_PortalActivate(gate);

  Search(kGa, kIsland);
  RunWhole();
  EXPECT_TRUE(mpWhole->IsDone());
  EXPECT_FALSE(mpWhole->Found());
  EXPECT_EQ(mpWhole->mSettled, 3u);
  EXPECT_EQ(mpWhole->Piece(kGa, mPath, 12, nullptr), -1);
  for (const auto& [from, to] : {std::make_pair(kAiMapNone, C(1)), std::make_pair(C(1), kAiMapNone),
                                 std::make_pair(C(0), (9u << 16) | 1)}) {
    const V_t a = Mid(C(0));
    ASSERT_TRUE(mpWhole->Setup(from, to, &a, &a));
    EXPECT_EQ(RunWhole(), 1);
    EXPECT_TRUE(mpWhole->IsDone());
    EXPECT_FALSE(mpWhole->Found());
    EXPECT_EQ(mpWhole->mSettled, 0u);
  }
}

// Each step of the budget settles 32 sectors; in the map cells' queue the search shares the
// frame's thirty steps with the other requests. A walking map that goes while the search runs
// is not read again: the search starts over on the maps loaded now.
TEST_F(WholePathTest, TheBudgetAndMapsThatChange) {
  aitest::HeldMap walls;
  mMap.Release();
  ASSERT_TRUE(walls.Hold(aitest::GridText(aitest::WalledMap(32))));
  const u32 cell = 6u << 16, from = cell, to = cell | 31;  // the near corner, and beyond the last wall
  const V_t a = {1, 0, 1}, b = {63, 0, 1};
  ASSERT_TRUE(mpWhole->Setup(from, to, &a, &b));
  mpWhole->Update(1);
  EXPECT_EQ(mpWhole->mLastSettled, (u32)MRAWholePath::kSectorsPerStep);
  mpWhole->Update(3);
  EXPECT_EQ(mpWhole->mLastSettled, 3u * MRAWholePath::kSectorsPerStep);
  EXPECT_FALSE(mpWhole->IsResult());

  // Queued beside 9 route requests: 3 steps a frame each.
  std::vector<MRAPath*> others;
  for (int i = 0; i < 9; ++i) {
    others.push_back(MRAPath::Create());
    ASSERT_NE(others.back(), nullptr);
    others.back()->Setup(mPath, 12, from, to, &a, &b);
    ASSERT_TRUE(MapCellMgr::AddMapRequest(others.back()));
  }
  ASSERT_TRUE(MapCellMgr::AddMapRequest(mpWhole));
  MapCellMgr::Update(0.0f);
  EXPECT_EQ(mpWhole->mLastSettled, 3u * MRAWholePath::kSectorsPerStep);
  for (MRAPath* r : others) MRAPath::Destroy(r);
  MapCellMgr::RemoveMapRequest(mpWhole);

  // The map goes and another comes (the same walls with the last one closed).
  walls.Release();
  ASSERT_TRUE(walls.Hold(aitest::GridText(aitest::WalledMap(32, false))));
  const u32 before = mpWhole->mSettled;
  RunWhole();
  EXPECT_TRUE(mpWhole->IsDone());
  EXPECT_FALSE(mpWhole->Found());
  EXPECT_EQ(mpWhole->mSettled - before, 32u * 24u);  // the three quarters before the last wall
  walls.Release();
}

// On the maze of the seed 19 the route request's best chain loses its way back through its
// closed list (a node on it left the list for a cheaper one): the request fails, but says
// that its failure proves nothing, and the whole route finds the way.
TEST_F(WholePathTest, ARequestThatLosesItsWayBackProvesNothing) {
  aitest::HeldMap maze;
  mMap.Release();
  ASSERT_TRUE(maze.Hold(aitest::GridText(aitest::Maze(19))));
  const V_t a = {35, 0, 47}, b = {53, 0, 27};
  const u32 from = (6u << 16) | (23 * 32 + 17), to = (6u << 16) | (13 * 32 + 26);
  mpReq->Setup(mPath, 12, from, to, &a, &b);
  Run();
  char last = 0;
  EXPECT_FALSE(mpReq->GetResult(&last));
  EXPECT_EQ(mpReq->mInconclusive, 1);
  ASSERT_TRUE(mpWhole->Setup(from, to, &a, &b));
  RunWhole();
  EXPECT_TRUE(mpWhole->Found());
  EXPECT_EQ(mpWhole->mRouteLength, 20u);
  maze.Release();
}

}  // namespace
