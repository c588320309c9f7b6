// The walking map of writer-made blocks streamed from a disc: finding sectors (below the
// floor, the tolerant pass, foreign sectors), steering through portals, ground planes, the
// nearest sector of a point and of a ray, mutual adjacency, cells without a walking map,
// bad blocks answering nothing, and resolution repeated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ai/maparea.h"
#include "ai/maproad.h"
#include "tests/ai/threads/aimapfixture.h"
#include "tests/support/consolecapture.h"

namespace {

using namespace aimaptest;

class MapAreaTest : public AiMapDiscTest {
 protected:
  void SetUp() override {
    AiMapDiscTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(StartIn("town_a"));
    ASSERT_EQ(Loaded(), (std::vector<u32>{Key("town_a"), Key("town_b")}));
  }
  static MapAreaPortalNew* Portal(u32 cell, u32 index) {
    return MapArea_Portal(MapCellMgr::GetCellArea(cell), index);
  }
};

TEST_F(MapAreaTest, SectorsAreFoundInsideBelowTheFloorWithinHalfAUnitAndThroughForeignIds) {
  struct Case {
    V_t p;
    u32 id;
  } cases[] = {
      {{-2, 0.5f, 0}, kWest},
      {{2, 0.5f, 0}, kEast},
      {{-2, -1.0f, 0}, kWest},       // 1.0 below the floor: the probe is raised by 1.0
      {{-2, -1.2f, 0}, kWest},       // the tolerant pass still takes 0.2 below the probe
      {{-2, 0.5f, 2.3f}, kWest},     // 0.3 outside one wall
      {{-2, 0.5f, 2.6f}, kAiMapNone},  // more than 0.5 outside every sector
      {{-7, 0.5f, 0}, kAiMapNone},   // inside the jump sector only, which holds nothing
      {{11, 0.5f, 0}, kBridge},      // in town_b's box, in town_a's sector that it lists
      {{16, 0.5f, 0}, kFar},
      {{50, 0, 50}, kAiMapNone},     // no block
  };
  for (const Case& c : cases) {
    MapAreaSectorNew* sector = nullptr;
    MapAreaData* area = nullptr;
    EXPECT_EQ(MapArea_SectorFind(&c.p, &sector, &area, 0), c.id) << c.p.x << " " << c.p.y << " " << c.p.z;
    EXPECT_EQ(sector, c.id == kAiMapNone ? nullptr : MapArea_SectorOfId(c.id, nullptr));
  }
  // The sector test keeps an id that still holds the point (unraised), else finds it anew.
  const V_t inWest = {-2, 0.5f, 0}, below = {-2, -0.5f, 0};
  u32 id = kWest;
  EXPECT_TRUE(MapArea_SectorTest(&inWest, &id));
  EXPECT_EQ(id, kWest);
  id = kEast;
  EXPECT_FALSE(MapArea_SectorTest(&inWest, &id));
  EXPECT_EQ(id, kWest);
  EXPECT_FALSE(MapArea_SectorTest(&below, &id));  // found again through the raised probe
  EXPECT_EQ(id, kWest);
  id = kA | 99;
  EXPECT_FALSE(MapArea_SectorTest(&inWest, &id));
  EXPECT_EQ(id, kWest);
}

TEST_F(MapAreaTest, PortalsAreCrossedInTheirMiddleOrAHalfUnitFromTheirEnds) {
  const MapAreaPortalNew* shared = Portal(kA, 0);  // (0, 0, -2)-(0, 0, 2), 4 long
  const MapAreaPortalNew* narrow = Portal(kA, 1);  // (1.6, 0, 2)-(2.4, 0, 2), 0.8 long
  ASSERT_TRUE(shared && narrow);
  EXPECT_EQ(Portal(kA, 2), nullptr);
  struct Case {
    const MapAreaPortalNew* portal;
    V_t from, to, expected;
  } cases[] = {
      {shared, {-2, 0, 1}, {2, 0, -3}, {0, 0, -1.5f}},  // the goal lies before p0
      {shared, {-2, 0, -1}, {2, 0, 5}, {0, 0, 1.5f}},   // the goal lies past p1
      {shared, {-2, 0, -3}, {2, 0, 1}, {0, 0, -1.5f}},  // then the start is tested the same way
      {shared, {-2, 0, 3}, {2, 0, 1}, {0, 0, 1.5f}},
      {shared, {-2, 0, -1}, {2, 0, 1}, {0, 0, 0}},      // halfway between the two projections
      {shared, {-2, 0, -1.9f}, {2, 0, -1.7f}, {0, 0, -1.5f}},  // clamped to the margin
      {narrow, {2, 0, 0}, {2, 0, 4}, {2, 0, 2}},        // 0.8 long: always its middle
      {narrow, {0, 0, 0}, {0.5f, 0, 4}, {2, 0, 2}},
      {narrow, {3.9f, 0, 0}, {2.2f, 0, 4}, {2, 0, 2}},
      {narrow, {1.7f, 0, 0}, {1.8f, 0, 4}, {2, 0, 2}},
  };
  for (const Case& c : cases) {
    V_t out;
    MapArea_SmoothPath(&out, c.portal, &c.from, &c.to);
    EXPECT_NEAR(out.x, c.expected.x, 1e-5f);
    EXPECT_NEAR(out.y, c.expected.y, 1e-5f);
    EXPECT_NEAR(out.z, c.expected.z, 1e-5f) << c.from.z << " " << c.to.z;
  }
  // The portal's normal points away from the side of the point given.
  const V_t west = {-2, 0, 0}, east = {2, 0, 0};
  V_t n;
  MapArea_GetPortalVector(&n, shared, &west);
  EXPECT_NEAR(n.x, 1.0f, 1e-6f);
  MapArea_GetPortalVector(&n, shared, &east);
  EXPECT_NEAR(n.x, -1.0f, 1e-6f);
  EXPECT_NEAR(n.y * n.y + n.z * n.z, 0.0f, 1e-6f);
  // Seen from the west, heading east passes between its ends; heading north does not.
  const V_t north = {-2, 0, 10};
  EXPECT_TRUE(MapArea_PortalTestPoint(shared, &west, &east));
  EXPECT_FALSE(MapArea_PortalTestPoint(shared, &west, &north));
}

TEST_F(MapAreaTest, GroundPlanesSideFractionsAndAdjacency) {
  Plane ground = {{9, 9, 9}, 9};
  EXPECT_TRUE(MapArea_GetGndPlane(&ground, kWest));
  EXPECT_EQ(ground.normal.y, 1.0f);
  EXPECT_EQ(ground.d, 0.0f);
  V_t p = {1, 7, 1};
  MapArea_AdjustPoint2GndPlane(&p, &ground);
  EXPECT_NEAR(p.y, 0.1f, 1e-6f);
  Plane untouched = {{9, 9, 9}, 9};
  EXPECT_FALSE(MapArea_GetGndPlane(&untouched, kHop));
  EXPECT_FALSE(MapArea_GetGndPlane(&untouched, kA | 77));
  EXPECT_FALSE(MapArea_GetGndPlane(&untouched, kAiMapNone));
  EXPECT_EQ(untouched.d, 9.0f);

  // A walk east from x = -2 leaves west through x = 0 halfway; the side fraction stops half
  // a unit short: (4 x 0.5 - 0.5) / 4.
  struct Side {
    u32 sector;
    V_t a, b;
    float fraction;
  } sides[] = {
      {kWest, {-2, 0, 0}, {2, 0, 0}, 0.375f},
      {kWest, {-3, 0, 0}, {-1, 0, 0}, 0.0f},  // stays inside
      {kWest, {-2, 0, 0}, {-2, 5, 0}, 0.0f},  // no horizontal step
      {kEast, {2, 0, 0}, {2, 0, 6}, (6 * (2.0f / 6) - 0.5f) / 6},
      {kHop, {-7, 0, 0}, {0, 0, 0}, 0.0f},    // a jump sector has no walls
  };
  for (const Side& s : sides)
    EXPECT_NEAR(MapArea_PositionOnSectorSide(s.sector, &s.a, &s.b), s.fraction, 1e-5f) << s.a.x << " " << s.b.z;

  const V_t inWest = {-2, 0.5f, 0}, inEast = {2, 0.5f, 0}, inNorth = {2, 0.5f, 4}, nowhere = {-2, 0.5f, 9};
  EXPECT_TRUE(MapArea_Clear2Position(kWest, &inWest));
  EXPECT_TRUE(MapArea_Clear2Position(kWest, &inEast));
  EXPECT_TRUE(MapArea_Clear2Position(kEast, &inNorth));
  EXPECT_FALSE(MapArea_Clear2Position(kWest, &inNorth));  // not adjacent
  EXPECT_FALSE(MapArea_Clear2Position(kWest, &nowhere));
  EXPECT_FALSE(MapArea_Clear2Position(kA | 99, &inWest));
}

TEST_F(MapAreaTest, TheNearestSectorOfAPointAndWhereARayMeetsOne) {
  u32 id = 0;
  MapAreaSectorNew* sector = nullptr;
  MapAreaData* area = nullptr;
  const V_t inEast = {3, 1, 1}, offNorth = {2, 1, 8.5f}, outside = {50, 0, 50};
  EXPECT_TRUE(MapArea_SectorCloseBy(&inEast, &id, &sector, &area));
  EXPECT_EQ(id, kEast);
  EXPECT_FALSE(MapArea_SectorCloseBy(&offNorth, &id, &sector, &area));
  EXPECT_EQ(id, kNorth);  // the nearest sphere centre
  EXPECT_EQ(sector, MapArea_SectorOfId(kNorth, nullptr));
  EXPECT_FALSE(MapArea_SectorCloseBy(&outside, &id, &sector, &area));
  EXPECT_EQ(id, kAiMapNone);

  float distance = -1.0f;
  const Ray inside = {{-2, 1, 0}, {1, 0, 0}, 20};
  EXPECT_EQ(MapArea_SectorCloseBy(&inside, &id, &distance), 1);
  EXPECT_EQ(id, kWest);
  EXPECT_EQ(distance, -1.0f);  // not written
  // From x = -5 heading east the first wall met is west's x = -4, one unit on; the jump
  // sector's sphere is passed but it has no planes to hit.
  const Ray east = {{-5, 1, 0}, {1, 0, 0}, 20};
  EXPECT_EQ(MapArea_SectorCloseBy(&east, &id, &distance), 2);
  EXPECT_EQ(id, kWest);
  EXPECT_NEAR(distance, 1.0f, 1e-5f);
  const Ray away = {{-5, 1, 8}, {0, 0, 1}, 1};
  EXPECT_EQ(MapArea_SectorCloseBy(&away, &id, &distance), 0);
}

// A cell without a walking map but with a road map, one whose road map is switched off, and
// a sector listing a neighbour of another cell that does not list it back.
class MapAreaShapesTest : public AiMapDiscTest {
 protected:
  aimap::Map Map() override {
    aimap::Map map;
    std::string error;
    EXPECT_TRUE(aimap::Parse(std::string(kTown) + R"(
cell roads 3
box -10 -5 20 10 5 40
nowalk
road 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
cell unused_road 4
box -10 -5 50 10 5 60
road 0 7
sector s walk floor 0 ceiling 3 outline 0 50 2 50 2 52 0 52
cell oneway 5
box -10 -5 -40 10 5 -20
neighbours town_a
sector lone walk floor 0 ceiling 3 outline -4 -30 0 -30 0 -26 -4 -26
portal lone town_a.west -4 0 -30 0 0 -30
)",
                             &map, &error))
        << error;
    return map;
  }
  bool Unchecked() override { return true; }  // the one-way neighbour breaks the rules
};

TEST_F(MapAreaShapesTest, AMissingWalkingMapLeavesTheRoadMapAndAOneWayNeighbourIsNoClearWay) {
  ASSERT_TRUE(StartIn("roads"));
  const u32 roads = 3u << 16;
  const V_t inRoads = {0, 0, 30};
  EXPECT_EQ(MapCellMgr::GetCellArea(roads), nullptr);
  ASSERT_NE(MapCellMgr::GetCell(roads), nullptr);
  EXPECT_EQ(MapCellMgr::GetCell(roads)->area.get(), nullptr);
  MapRoadData* road = MapCellMgr::GetCellRoad(roads);
  ASSERT_NE(road, nullptr);
  EXPECT_EQ(MapCellMgr::GetCellRoad(&inRoads), road);
  EXPECT_EQ((u32)road->inUse, 1u);
  EXPECT_EQ(MapArea_SectorFind(&inRoads, nullptr, nullptr, 0), kAiMapNone);
  u32 id = roads;
  EXPECT_FALSE(MapArea_SectorTest(&inRoads, &id));
  EXPECT_EQ(id, kAiMapNone);
  Plane ground = {};
  EXPECT_FALSE(MapArea_GetGndPlane(&ground, roads));
  EXPECT_EQ(MapArea_PositionOnSectorSide(roads, &inRoads, &inRoads), 0.0f);

  ASSERT_TRUE(StartIn("unused_road"));
  EXPECT_NE(MapCellMgr::GetCell(4u << 16), nullptr);
  EXPECT_EQ(MapCellMgr::GetCellRoad(4u << 16), nullptr);  // its first word is 0
  EXPECT_NE(MapCellMgr::GetCellArea(4u << 16), nullptr);

  // "oneway" lists town_a's west, which does not list it back: no clear way either way.
  mpPlayer->mPos = {-2, 0, -28};
  ASSERT_TRUE(StartIn("oneway"));
  ASSERT_NE(MapCellMgr::GetCell(kA), nullptr);
  const u32 lone = 5u << 16;
  const V_t inLone = {-2, 0.5f, -28}, inWest = {-2, 0.5f, 0};
  EXPECT_TRUE(MapArea_Clear2Position(lone, &inLone));
  EXPECT_FALSE(MapArea_Clear2Position(lone, &inWest));
  EXPECT_FALSE(MapArea_Clear2Position(kWest, &inLone));
}

// Blocks that do not fit their bytes, each named for its fault, beside one good block.
class MapAreaBadBlocksTest : public AiMapDiscTest {
 protected:
  static constexpr u32 kArea = 64 + 4;             // one neighbour name, no road map
  static constexpr u32 kSector0 = kArea + 60 + 20;  // five sectors' offsets
  static constexpr u32 kSector0Portals = kSector0 + 36 + 6 * 16 + 4;

  static vaps::ByteVec Patched(vaps::ByteVec b, u32 at, u32 value, int width = 4) {
    for (int i = 0; i < width; ++i) b[at + i] = (u8)(value >> (8 * (width - 1 - i)));
    return b;
  }
  static vaps::ByteVec Good() {
    aimap::Map map;
    std::string error;
    EXPECT_TRUE(aimap::Parse(kTown, &map, &error));
    return aimap::BlockBytes(map, 0);
  }
  static std::vector<std::pair<std::string, vaps::ByteVec>> Cases() {
    const vaps::ByteVec good = Good();
    return {
        {"cut short", vaps::ByteVec(good.begin(), good.begin() + 100)},
        {"neighbour count", Patched(good, 0x1C, 0x40000000)},
        {"walking-map size", Patched(good, 0x28, 0xFFFFFFF0)},
        {"road-map size", Patched(good, 0x30, 2)},
        {"cell id", Patched(good, 0, 0x80010000)},
        {"sector count", Patched(good, kArea, 5000)},
        {"portal count", Patched(good, kArea + 8, 0x10000000)},
        {"sector offset", Patched(good, kArea + 60 + 8, 0x7FFFFFF0)},
        {"overlapping sectors", Patched(good, kArea + 60 + 4, 8)},  // its slots would change sector 0's counts
        {"neighbours past the area", Patched(good, kSector0 + 0x16, 250, 1)},
        {"portal index", Patched(good, kSector0Portals, 9, 2)},
    };
  }
  void AddFiles() override {
    vaps::StreamFileWriter w;
    for (const auto& c : Cases()) w.Add(aimap::BlockKey(c.first), c.second);
    w.Add(Key("good"), Good());
    const vaps::ByteVec bytes = w.Build();
    mDisc.Add("lvl_a.wii", std::string(bytes.begin(), bytes.end()));
  }
};

TEST_F(MapAreaBadBlocksTest, EachBadBlockSaysSoOnceAndAnswersNothing) {
  const V_t origin = {0, 0.5f, 0}, inWest = {-2, 0.5f, 0};
  for (const auto& c : Cases()) {
    ConsoleCapture console;
    MapCellMgr::SetStartCellID(Key(c.first.c_str()));
    ASSERT_EQ(Loaded().size(), 1u) << c.first;
    ASSERT_TRUE(Frames([] { return Settled(); })) << c.first;
    for (int i = 0; i < 3; ++i) MapCellMgr::Update(0.0f);  // resolved once, never retried
    // The line names the stream file and the block.
    char where[64];
    std::snprintf(where, sizeof where, "lvl_a.wii, block %08x: AI map block is bad", aimap::BlockKey(c.first));
    EXPECT_EQ(console.Count(where), 1) << c.first << "\n" << console.Text();
    EXPECT_EQ(Loaded().size(), 1u) << c.first;  // no neighbour is asked for
    EXPECT_EQ(MapCellMgr::GetCell(&origin), nullptr) << c.first;
    EXPECT_EQ(MapCellMgr::GetCell(kA), nullptr) << c.first;
    EXPECT_EQ(MapCellMgr::GetCellArea(kWest), nullptr) << c.first;
    EXPECT_EQ(MapCellMgr::GetCellRoad(kWest), nullptr) << c.first;
    EXPECT_EQ(MapArea_SectorFind(&inWest, nullptr, nullptr, 0), kAiMapNone) << c.first;
    EXPECT_FALSE(MapArea_Clear2Position(kWest, &inWest)) << c.first;
  }
  // The good block of the same bytes answers.
  ConsoleCapture console;
  ASSERT_TRUE(StartIn("good"));
  EXPECT_FALSE(console.Contains("bad"));
  EXPECT_EQ(MapArea_SectorFind(&inWest, nullptr, nullptr, 0), kWest);
}

TEST(MapAreaResolve, ResolvingAgainOrOverStaleSlotsGivesTheSameBytes) {
  aimap::Map map;
  std::string error;
  ASSERT_TRUE(aimap::Parse(kTown, &map, &error)) << error;
  const vaps::ByteVec bytes = aimap::BlockBytes(map, 0);
  const u32 size = (u32)bytes.size();
  // Blocks live in console memory (the slots hold guest addresses).
  std::unique_ptr<u8[]> a(new u8[size]), b(new u8[size]);
  std::memcpy(a.get(), bytes.data(), size);
  AiMapHeader* block = reinterpret_cast<AiMapHeader*>(a.get());
  ASSERT_TRUE(MapArea_ResolveBlock(block, size, nullptr));
  std::memcpy(b.get(), a.get(), size);
  ASSERT_TRUE(MapArea_ResolveBlock(block, size, nullptr));
  EXPECT_EQ(std::memcmp(a.get(), b.get(), size), 0);
  // A copy whose slots hold stale addresses resolves to its own addresses.
  std::memcpy(b.get(), a.get(), size);
  AiMapHeader* copy = reinterpret_cast<AiMapHeader*>(b.get());
  ASSERT_TRUE(MapArea_ResolveBlock(copy, size, nullptr));
  EXPECT_EQ(reinterpret_cast<u8*>(copy->area.get()) - b.get(), reinterpret_cast<u8*>(block->area.get()) - a.get());
  const MapAreaSectorNew* s = MapArea_Sector(copy->area.get(), 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(reinterpret_cast<const u8*>(s->neighbours.get()) - b.get(),
            reinterpret_cast<const u8*>(MapArea_Sector(block->area.get(), 4)->neighbours.get()) - a.get());
}

}  // namespace
