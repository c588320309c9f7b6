// The road map: writer-made crossroads held by the AI map cells, its resolution (light state
// slots, car tracks, switchable sections, bad road maps refused), the polygon test, sections
// and intersections under a point, sidewalk points, lanes, car tracks across an intersection
// and a pedestrian's options at one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ai/actionbase.h"
#include "ai/aistoplight.h"
#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "anim/animtrack.h"
#include "core/qorncrc32.h"
#include "core/qornrand.h"
#include "resources/descmgr.h"
#include "tests/ai/heldblock.h"
#include "tests/support/consolecapture.h"
#include "tools/aimapwriter.h"

namespace {

// Cell 9: crossroads x1 at the origin (outline -6..6, light "Crossing"), sections north, east
// (start at x1) and south, west (end at x1); an alley and a narrow lane off to the side; x2
// (uncontrolled, 17 tracks entering alike) and x3 (a light no one has). Cell 10 east of it
// holds "spur", which reaches into cell 9 and is listed there as foreign.
std::string Town() {
  std::string t = R"(
cell town 9
box -100 -10 -100 100 10 100
neighbours edge
sector pad walk floor 0 ceiling 3 outline -90 -90 -80 -90 -80 -80 -90 -80
rsection north half 4 walk 2 lanes 0 2 0 1 0 start x1 speed 3 7 points 0 0 -6  0 0 -40  0 0 -80
rsection east half 4 walk 4 lanes 0 2 0 1 0 start x1 points 6 0 0  40 0 0  80 0 0
rsection south half 4 walk 2 lanes 0 2 0 1 2 end x1 points 0 0 80  0 0 40  0 0 6
rsection west half 4 walk 2 lanes 0 2 0 1 1 end x1 nopeds points -80 0 0  -40 0 0  -6 0 0
rsection alley half 2 walk 1 lanes 0 0 1 0 0 narrow closed points -80 0 60  -40 0 60
rsection lane half 4 walk 2 lanes 0 2 0 1 0 narrow points -80 0 80  -40 0 80
rsection blocked half 4 walk 2 lanes 0 4 4 4 0 points 40 0 80  80 0 80
rcross x1 at 0 0 0 light Crossing facing 15 exits north east south west corners -6 0 -6  6 0 -6  6 0 6  -6 0 6
rwait 0 -5 0 -7
rwait 1 -7 0 -5
rwait 2 5 0 -7
rwait 3 7 0 -5
rwait 4 5 0 7
rwait 5 7 0 5
rwait 6 -5 0 7
rwait 7 -7 0 5
rtrack 3 1 1 1 key 0 -6 0 2 key 4800 6 0 2
rtrack 3 1 0 1 key 0 -6 0 2 key 9600 2 0 -6
rtrack 3 0 2 0 key 100 -6 0 4 key 2500 -4 0 6
rcross x2 at -60 0 -60 uncontrolled exits alley east corners -66 0 -66  -54 0 -66  -54 0 -54  -66 0 -54
rwait 0 -67 0 -67
rwait 2 -53 0 -67
rwait 4 -53 0 -53
rcross x3 at 60 0 -60 light nosuch exits east corners 54 0 -66  66 0 -66  66 0 -54  54 0 -54
rwait 0 53 0 -67
rwait 2 67 0 -67
rswitch 7003 east
rswitch 7004 alley
rforeign edge.spur
)";
  for (int i = 0; i < 17; ++i) {
    const int end = i == 16 ? 9999 : 1000 + i;
    t += "rtrack 0 2 1 1 key 0 -60 0 -60 key " + std::to_string(end) + " -59 0 -60\n";
  }
  // The tracks belong to the last intersection: move them under x2.
  const size_t x3 = t.find("rcross x3");
  const size_t tracks = t.find("rtrack 0 2 1 1");
  std::string x2tracks = t.substr(tracks);
  t = t.substr(0, tracks);
  t.insert(x3, x2tracks);
  t += R"(
cell edge 10
box 100 -10 -100 300 10 100
neighbours town
nowalk
rsection spur half 3 walk 1 lanes 0 0 1 0 0 points 90 0 50  150 0 50
)";
  return t;
}

constexpr u32 kTown = 9u << 16, kEdge = 10u << 16;
constexpr u32 kNorth = kTown | 0, kEast = kTown | 1, kSouth = kTown | 2, kWest = kTown | 3, kAlley = kTown | 4,
              kLane = kTown | 5, kBlocked = kTown | 6;
constexpr u32 kX1 = 0x80000000u | kTown, kX2 = kX1 | 1, kX3 = kX1 | 2;

struct Held {
  std::unique_ptr<u8[]> record;
  std::unique_ptr<HeldAiMapBlock> block;
};

// The descriptor registry with one light ("Crossing": crossing 0 and lanes 1-2 open for 10 s,
// then only lane index 24 for 3 s), the lights, the cells; the blocks are handed over as the
// stream manager would have loaded them and resolved by one update.
class MapRoadTest : public testing::Test {
 protected:
  void SetUp() override {
    DescMgr::Create(kDescMgrHeapSize);
    AiDesc_Register();
    const std::string lights = R"(<descriptors>
  <aistoplight name="corner_main" type="Crossing">
    <state time="10.0" openlanes="11|23"/>
    <state time="3.0" openlanes="55"/>
  </aistoplight>
</descriptors>)";
    DescMgr::AddXML(lights.data(), (int)lights.size(), 1);
    AiStopLightMgr::Create();
    ASSERT_NE(MapCellMgr::Create(), nullptr);
  }
  void TearDown() override {
    if (MapCellMgr* m = MapCellMgr::spMapCellMgr) {
      for (int i = 0; i < m->mNumBlocks; ++i) m->mpBlocks[i] = nullptr;
      m->mNumBlocks = 0;
      m->mCurrent = -1;
    }
    mHeld.clear();
    MapCellMgr::Destroy();
    AiStopLightMgr::Destroy();
    DescMgr::Destroy();
  }

  static std::vector<vaps::ByteVec> Blocks(const std::string& text) {
    aimap::Map map;
    std::string error;
    EXPECT_TRUE(aimap::Parse(text, &map, &error)) << error;
    EXPECT_TRUE(aimap::Check(map, &error)) << error;
    std::vector<vaps::ByteVec> out;
    for (size_t i = 0; i < map.cells.size(); ++i) out.push_back(aimap::BlockBytes(map, i));
    return out;
  }
  void Hold(const std::vector<vaps::ByteVec>& blocks, const std::vector<std::string>& names) {
    MapCellMgr* m = MapCellMgr::spMapCellMgr;
    for (size_t i = 0; i < blocks.size(); ++i) {
      Held h;
      h.record.reset(new u8[blocks[i].size()]);
      std::memcpy(h.record.get(), blocks[i].data(), blocks[i].size());
      h.block = std::make_unique<HeldAiMapBlock>(Str_Crc32(names[i].c_str()), h.record.get(), (u32)blocks[i].size());
      m->mpBlocks[i] = h.block.get();
      mHeld.push_back(std::move(h));
    }
    m->mNumBlocks = (int)blocks.size();
    m->mCurrent = -1;
    MapCellMgr::Update(0.0f);
  }
  void HoldTown() { Hold(Blocks(Town()), {"town", "edge"}); }
  AiMapHeader* Block(size_t i) { return reinterpret_cast<AiMapHeader*>(mHeld[i].record.get()); }
  static MapRoadData* Road() { return MapCellMgr::GetCellRoad(kTown); }

  std::vector<Held> mHeld;
  ConsoleCapture mConsole;
};

V_t P(float x, float y, float z) { return V_t{x, y, z}; }

// How a line about a held block names it: no stream file holds it, and its name.
std::string Where(const char* block) {
  char text[64];
  std::snprintf(text, sizeof text, "(no stream file), block %08x", Str_Crc32(block));
  return text;
}

TEST(PointInPoly, TheFirstRejectingEdgeOrTheLastValue) {
  const V_t square[4] = {P(0, 0, 0), P(10, 0, 0), P(10, 0, 10), P(0, 0, 10)};  // clockwise from +y
  const V_t withShortEdge[5] = {P(0, 0, 0), P(10, 0, 0), P(10.05f, 0, 0.05f), P(10, 0, 10), P(0, 0, 10)};
  const struct {
    const char* what;
    V_t p;
    const V_t* poly;
    int n;
    float expected;
  } kCases[] = {
      {"centre: the last edge's value", P(5, 3, 5), square, 4, -50.0f},
      {"on an edge", P(0, 0, 5), square, 4, 0.0f},
      {"beyond the first edge", P(5, 0, -2), square, 4, 20.0f},
      {"beyond the second edge only", P(12, 0, 5), square, 4, 20.0f},
      {"a short edge is passed over", P(5, 0, 5), withShortEdge, 5, -50.0f},
      {"no corners", P(5, 0, 5), square, 0, 0.0f},
  };
  for (const auto& c : kCases) EXPECT_FLOAT_EQ(Point_in_Poly(&c.p, c.poly, c.n), c.expected) << c.what;
  const V_t dot[3] = {P(1, 0, 1), P(1.05f, 0, 1), P(1, 0, 1.05f)};
  const V_t far = P(50, 0, 50);
  EXPECT_EQ(Point_in_Poly(&far, dot, 3), 0.0f) << "every edge passed over";
}

TEST_F(MapRoadTest, ResolutionSetsSlotsLightsAndTracksAndAgainGivesTheSameBlock) {
  HoldTown();
  MapRoadData* road = Road();
  ASSERT_NE(road, nullptr);
  EXPECT_EQ(MapCellMgr::GetCellRoad(kEdge), Block(1)->road.get());
  EXPECT_EQ(MapRoad_NumSections(road), 7u);
  EXPECT_EQ(road->numIntersections, 3u);
  EXPECT_EQ(road->numForeignSections, 1u);
  EXPECT_EQ((u32)road->foreignSections.get()[0], kEdge | 0);
  EXPECT_EQ(reinterpret_cast<u8*>(road->intersections.get()), reinterpret_cast<u8*>(road) + 80);
  EXPECT_EQ((u32)MapRoad_FindSection(kEast)->id, kEast);
  EXPECT_EQ(MapRoad_FindSection(kTown | 7), nullptr);
  EXPECT_EQ((u32)MapRoad_FindIntersection(kX3)->id, kX3);
  EXPECT_EQ(MapRoad_FindIntersection(kX1 | 3), nullptr);
  EXPECT_EQ(MapRoad_SpeedCode(road, MapRoad_FindSection(kNorth), 0), 3u);
  EXPECT_EQ(MapRoad_SpeedCode(road, MapRoad_FindSection(kNorth), 1), 7u);

  // x1 follows the light's slot; x3's light is nobody's.
  MapRoadTrackBlock* b1 = MapRoad_TrackBlock(road, MapRoad_FindIntersection(kX1));
  EXPECT_EQ(b1->state.get(), AiStopLightMgr::GetCurrentState(Str_Crc32("crossing")));
  EXPECT_NE(b1->state.get(), nullptr);
  EXPECT_EQ(MapRoad_TrackBlock(road, MapRoad_FindIntersection(kX3))->state.get(), nullptr);
  AnimTrack* track = nullptr;
  ASSERT_TRUE(MapRoad_ResolveIntersectionAnimTrack(road, kX1, &track, 1));
  const MapRoadCarTrack* second = reinterpret_cast<const MapRoadCarTrack*>(track) - 1;
  EXPECT_EQ(second->track.get(), track);
  EXPECT_EQ(second->entry, 0x13);
  EXPECT_EQ(second->exit, 0x10);
  EXPECT_FALSE(MapRoad_ResolveIntersectionAnimTrack(road, kX1, &track, 3));

  // 17 tracks enter x2 alike: one console line, the 17th is never chosen.
  EXPECT_EQ(mConsole.Count("more than 16 car tracks enter by code 20"), 1);
  std::set<u32> chosen;
  for (u32 seed = 1; seed < 200; ++seed) {
    QornRand_Seed(seed);
    u32 number = 99, exit = 0, code = 0;
    int lane = 0;
    EXPECT_GT(MapRoad_GetIntersectionAnimTrack(road, kX2, kAlley, 0, &number, &lane, &exit, &code), 0.0f);
    chosen.insert(number);
  }
  EXPECT_EQ(chosen.size(), 16u);
  EXPECT_EQ(chosen.count(16), 0u);

  // Resolving again (as after a reload) gives the same bytes.
  const vaps::ByteVec before(mHeld[0].record.get(), mHeld[0].record.get() + mHeld[0].block->GetSize());
  ASSERT_TRUE(MapArea_ResolveBlock(Block(0), mHeld[0].block->GetSize(), nullptr));
  EXPECT_EQ(vaps::ByteVec(mHeld[0].record.get(), mHeld[0].record.get() + mHeld[0].block->GetSize()), before);
}

TEST_F(MapRoadTest, SectionsUnderAPointByTheGridAndTheHeightBand) {
  HoldTown();
  const struct {
    const char* what;
    V_t p;
    u32 section;
    int segment;
  } kCases[] = {
      {"on east's first segment", P(20, 0, 1), kEast, 0},
      {"on east's second segment", P(60, 0, -1), kEast, 1},
      {"on east's sidewalk", P(20, 0, -7.5f), kEast, 0},
      {"1.9 above the highest corner", P(20, 1.9f, 0), kEast, 0},
      {"2.0 above it", P(20, 2.0f, 0), kAiMapNone, -1},
      {"1.9 below", P(20, -1.9f, 0), kEast, 0},
      {"beside every section", P(30, 0, 30), kAiMapNone, -1},
      {"on north in the next grid square", P(1, 0, -70), kNorth, 1},
      {"outside every cell", P(-120, 0, 0), kAiMapNone, -1},
  };
  for (const auto& c : kCases) {
    u8 segment = 200;
    const MapRoadSection* s = MapRoad_FindSection(&c.p, &segment);
    EXPECT_EQ(s ? (u32)s->id : kAiMapNone, c.section) << c.what;
    if (c.segment >= 0) {
      EXPECT_EQ(segment, c.segment) << c.what;
      EXPECT_TRUE(MapRoad_CheckInSection(&c.p, c.section, (u32)c.segment)) << c.what;
    } else {
      EXPECT_EQ(segment, 200) << c.what;
      EXPECT_FALSE(MapRoad_CheckInSection(&c.p, kEast, 0)) << c.what;
    }
  }

  // Closest: on the carriageway or the sidewalk, near a section, and off the cell's own
  // sections but on a foreign one.
  MapRoadData* road = nullptr;
  u8 segment = 0;
  int carriageway = -1;
  V_t p = P(20, 0, 1);
  ASSERT_EQ(MapRoad_FindClosestSection(&p, &road, &segment, 5.0f, &carriageway), MapRoad_FindSection(kEast));
  EXPECT_EQ(road, Road());
  EXPECT_EQ(carriageway, 1);
  p = P(20, 0, -7.5f);
  ASSERT_EQ(MapRoad_FindClosestSection(&p, &road, &segment, 5.0f, &carriageway), MapRoad_FindSection(kEast));
  EXPECT_EQ(carriageway, 0);
  p = P(95, 0, 50);
  road = nullptr;
  const MapRoadSection* spur = MapRoad_FindClosestSection(&p, &road, &segment, 5.0f, nullptr);
  ASSERT_NE(spur, nullptr);
  EXPECT_EQ((u32)spur->id, kEdge | 0);
  EXPECT_EQ(road, MapCellMgr::GetCellRoad(kEdge));
  EXPECT_EQ(segment, 0);
  p = P(95, 0, 30);
  road = nullptr;
  EXPECT_EQ(MapRoad_FindClosestSection(&p, &road, &segment, 5.0f, nullptr), nullptr);
}

TEST_F(MapRoadTest, IntersectionsUnderAPoint) {
  HoldTown();
  const struct {
    V_t p;
    u32 id;
  } kCases[] = {
      {P(0, 0, 0), kX1},   {P(5.9f, 1.9f, -5.9f), kX1}, {P(0, 2.0f, 0), kAiMapNone}, {P(7, 0, 0), kAiMapNone},
      {P(-60, 0, -60), kX2}, {P(60, -1, -58), kX3},
  };
  for (const auto& c : kCases) {
    const MapRoadIntersection* in = MapRoad_FindIntersection(&c.p);
    EXPECT_EQ(in ? (u32)in->id : kAiMapNone, c.id) << c.p.x << " " << c.p.y << " " << c.p.z;
    EXPECT_EQ(MapRoad_CheckInIntersection(&c.p, kX1), c.id == kX1);
  }
  // The road ids of a position: a held intersection is kept without searching, a held section
  // while the point is over its segment; otherwise searched, intersections first.
  const struct {
    const char* what;
    V_t p;
    unsigned intersection, section;
    u8 lane;
    int result;
    unsigned wantIntersection, wantSection;
    u8 wantLane;
  } kIds[] = {
      {"in x1, searched", P(1, 0, 1), kAiMapNone, kAiMapNone, 0, 0, kX1, kAiMapNone, 0},
      {"in x1, held", P(1, 0, 1), kX1, kEast, 1, 0, kX1, kEast, 1},
      {"left x1 for east", P(20, 0, 1), kX1, kAiMapNone, 0, 1, kX1, kEast, 0},
      {"on east, held", P(60, 0, 1), kAiMapNone, kEast, 1, 1, kAiMapNone, kEast, 1},
      {"on east's other segment", P(20, 0, 1), kAiMapNone, kEast, 1, 1, kAiMapNone, kEast, 0},
      {"off the roads", P(30, 0, 30), kX2, kWest, 1, 2, kX2, kWest, 1},
  };
  for (const auto& c : kIds) {
    unsigned intersection = c.intersection, section = c.section;
    unsigned char lane = c.lane;
    EXPECT_EQ(ActionUtilsFindRoadId(&c.p, &intersection, &section, &lane), c.result) << c.what;
    EXPECT_EQ(intersection, c.wantIntersection) << c.what;
    EXPECT_EQ(section, c.wantSection) << c.what;
    EXPECT_EQ(lane, c.wantLane) << c.what;
  }
}

TEST_F(MapRoadTest, SidewalkPointsVectorsPlanesAndLaneDistances) {
  HoldTown();
  // East: side vector (0, 0, -1); side +2's outer line at z = -8, inner at -4; side -2 mirrored.
  const struct {
    int side;
    float fraction;
    V_t expected;
  } kCases[] = {
      {2, 0.0f, P(40, 0.1f, -7)}, {2, 1.0f, P(40, 0.1f, -5.5f)}, {2, 0.5f, P(40, 0.1f, -6.25f)},
      {-2, 0.0f, P(40, 0.1f, 7)}, {5, 1.0f, P(40, 0.1f, 5.5f)},
  };
  for (const auto& c : kCases) {
    V_t out{};
    ASSERT_TRUE(MapRoad_GetRandomSideWalkPos(&out, kEast, 1, c.side, c.fraction));
    EXPECT_NEAR(out.x, c.expected.x, 1e-4f);
    EXPECT_NEAR(out.y, c.expected.y, 1e-4f);
    EXPECT_NEAR(out.z, c.expected.z, 1e-4f) << c.side << " " << c.fraction;
  }
  // On narrower sidewalks the points keep 0.45 inside both lines: north's are 2 wide (side +2
  // from x -4 to -6, its points 1.0 and 0.5 in from the outer line, as on a wide one), the
  // alley's 1 wide (side +2 from z 58 to 57: only its middle 0.1; the ends would lie on its kerb and
  // 0.5 beyond its outer line).
  const struct {
    u32 section;
    int side;
    float fraction, across;  // x for north, z for the alley
  } kNarrow[] = {
      {kNorth, 2, 0.0f, -5.0f}, {kNorth, 2, 1.0f, -5.5f}, {kNorth, -2, 1.0f, 5.5f},
      {kAlley, 2, 0.0f, 57.55f}, {kAlley, 2, 1.0f, 57.45f}, {kAlley, -2, 0.3f, 62.48f},
  };
  for (const auto& c : kNarrow) {
    V_t out{};
    ASSERT_TRUE(MapRoad_GetRandomSideWalkPos(&out, c.section, 1, c.side, c.fraction));
    EXPECT_NEAR(c.section == kNorth ? out.x : out.z, c.across, 1e-4f) << c.section << " " << c.side << " " << c.fraction;
  }
  for (u32 seed : {1u, 77u, 4242u}) {
    QornRand_Seed(seed);
    const float f = (float)(QornRand_Rand() % 10001) * 0.0001f;
    QornRand_Seed(seed);
    V_t out{};
    ASSERT_TRUE(MapRoad_GetRandomSideWalkPos(&out, kEast, 0, 2, -1.0f));
    EXPECT_NEAR(out.z, -7.0f + f * 1.5f, 1e-4f);
    EXPECT_NEAR(out.y, 0.1f, 1e-6f);
  }
  V_t out = P(9, 9, 9);
  EXPECT_FALSE(MapRoad_GetRandomSideWalkPos(&out, kTown | 40, 0, 2, 0.0f));
  EXPECT_FALSE(MapRoad_GetRandomSideWalkPos(&out, kEast, 3, 2, 0.0f));
  EXPECT_EQ(out.x, 9.0f);

  V_t dir{}, point{};
  ASSERT_TRUE(MapRoad_GetSideWalkLine(&dir, &point, kEast, 0, 2));
  EXPECT_EQ(point.z, -4.0f);
  EXPECT_EQ(dir.x, 34.0f);
  EXPECT_FALSE(MapRoad_GetSideWalkLine(&dir, &point, kEast, 2, 2));

  V_t v{};
  ASSERT_TRUE(MapRoad_GetForward(&v, kNorth, 1, 1));
  EXPECT_EQ(v.z, 1.0f);
  ASSERT_TRUE(MapRoad_GetUp(&v, kNorth, 1));
  EXPECT_NEAR(v.y, 1.0f, 1e-6f);
  Plane plane{};
  ASSERT_TRUE(MapRoad_GetGndPlane(&plane, kEast, 1));
  EXPECT_NEAR(plane.normal.y, 1.0f, 1e-6f);
  EXPECT_NEAR(plane.d, 0.1f, 1e-6f);
  EXPECT_FALSE(MapRoad_GetGndPlane(&plane, kAiMapNone, 0));

  const V_t at = P(50, 0, 0);
  EXPECT_NEAR(MapRoad_GetDistanceInLane(kEast, 1, 0, 0, &at), 44.0f, 1e-4f);
  EXPECT_NEAR(MapRoad_GetDistanceInLane(kEast, 1, 0, 1, &at), 30.0f, 1e-4f);
  const V_t onLane2 = P(50, 0, -4);  // lane 2 lies 4 units out along the side vector
  EXPECT_NEAR(MapRoad_GetDistanceInLane(kEast, 1, 2, 0, &onLane2), 44.0f, 1e-4f);
  EXPECT_NEAR(MapRoad_GetDistanceInLane(kEast, 1, 1, 1, &at), 74.0f - (34.0f + std::sqrt(104.0f)), 1e-3f);
}

// A section whose carriageway's middle lies off its centre line: its kerbs and sidewalks are
// laid from the middle (as those of a plain section along it), its lanes still from the centre
// line.
TEST_F(MapRoadTest, ASectionsMiddleOffItsCentreLineMovesItsKerbsAndSidewalksNotItsLanes) {
  Hold(Blocks(R"(
cell town 9
box -100 -10 -100 100 10 100
nowalk
rsection moved half 2.5 walk 1.5 middle 2 lanes 0 0 0 1 0 points 0 0 0  40 0 0
rsection plain half 2.5 walk 1.5 lanes 0 0 0 1 0 points 0 0 48  40 0 48
)"),
       {"town"});
  const u32 moved = kTown | 0, plain = kTown | 1;
  // The side vector is (0, 0, -1): the moved section's middle lies at z = -2, as the plain one's
  // centre line (z = 48) would 50 to the south.
  for (int side : {2, -2}) {
    V_t dir{}, at{}, plainAt{};
    ASSERT_TRUE(MapRoad_GetSideWalkLine(&dir, &at, moved, 0, side));
    ASSERT_TRUE(MapRoad_GetSideWalkLine(&dir, &plainAt, plain, 0, side));
    EXPECT_NEAR(at.z, plainAt.z - 50.0f, 1e-4f) << side;
    ASSERT_TRUE(MapRoad_GetRandomSideWalkPos(&at, moved, 0, side, 0.5f));
    ASSERT_TRUE(MapRoad_GetRandomSideWalkPos(&plainAt, plain, 0, side, 0.5f));
    EXPECT_NEAR(at.z, plainAt.z - 50.0f, 1e-4f) << side;
  }
  V_t dir{}, kerb{};
  ASSERT_TRUE(MapRoad_GetSideWalkLine(&dir, &kerb, moved, 0, 2));
  EXPECT_NEAR(kerb.z, -4.5f, 1e-4f);
  // Lane 1 lies 2 out along the side vector: on the middle.
  const V_t onLane1 = P(10, 0, -2);
  EXPECT_NEAR(MapRoad_GetDistanceInLane(moved, 0, 1, 0, &onLane1), 10.0f, 1e-4f);
}

TEST_F(MapRoadTest, LaneChanges) {
  HoldTown();
  const struct {
    const char* what;
    u32 from, to;
    int lane, flag;
    std::set<int> results;
  } kCases[] = {
      {"same kinds are kept", kNorth, kEast, 2, 0, {2}},
      {"an odd lane goes away from zero", kNorth, kEast, -1, 0, {-2}},
      {"onto a narrow road 2 turns into 1", kEast, kLane, 2, 0, {1}},
      {"onto a narrow road -4 into -3", kEast, kLane, -4, 0, {-3}},
      {"no candidate keeps the lane", kEast, kBlocked, 2, 0, {2}},
      {"the lane itself or the neighbour of the wanted kind", kEast, kAlley, 2, 0, {1, 0}},
      {"a missing section keeps the lane", kEast, kTown | 50, 2, 0, {2}},
  };
  for (const auto& c : kCases) {
    std::set<int> seen;
    for (u32 seed = 1; seed < 40; ++seed) {
      QornRand_Seed(seed);
      seen.insert(MapRoad_LaneChange(c.from, c.to, c.lane, c.flag));
    }
    EXPECT_EQ(seen, c.results) << c.what;
  }
}

TEST_F(MapRoadTest, TrackStatesAndCarTracksFollowTheLightAndTheSwitches) {
  HoldTown();
  MapRoadData* road = Road();
  // Uncontrolled, or a light no one has: every lane open. Controlled: its light's state.
  for (u32 code : {0x00u, 0x12u, 0x44u, 0x31u}) {
    EXPECT_TRUE(MapRoad_GetIntersectionTrackState(road, kX2, code)) << code;
    EXPECT_TRUE(MapRoad_GetIntersectionTrackState(road, kX3, code)) << code;
  }
  EXPECT_TRUE(MapRoad_GetIntersectionTrackState(road, kX1, 0x00));
  EXPECT_TRUE(MapRoad_GetIntersectionTrackState(road, kX1, 0x12));
  EXPECT_FALSE(MapRoad_GetIntersectionTrackState(road, kX1, 0x44));
  AiStopLightMgr::Update(10.5f);
  EXPECT_FALSE(MapRoad_GetIntersectionTrackState(road, kX1, 0x12));
  EXPECT_TRUE(MapRoad_GetIntersectionTrackState(road, kX1, 0x44));
  EXPECT_FALSE(MapRoad_GetIntersectionTrackState(road, kX1 | 9, 0x44));

  // From west (its end at x1, side 3) in lane 2 (number 1): to east or north.
  std::set<u32> exits;
  for (u32 seed = 1; seed < 40; ++seed) {
    QornRand_Seed(seed);
    u32 number = 99, exit = 0, code = 0;
    int lane = 99;
    const float duration = MapRoad_GetIntersectionAnimTrack(road, kX1, kWest, 2, &number, &lane, &exit, &code);
    exits.insert(exit);
    if (exit == kEast) {
      EXPECT_EQ(duration, 4800.0f);
      EXPECT_EQ(number, 0u);
      EXPECT_EQ(lane, -2);  // east starts at x1
      EXPECT_EQ(code, 0x31u);
    } else {
      EXPECT_EQ(duration, 9600.0f);
      EXPECT_EQ(number, 1u);
      EXPECT_EQ(exit, kNorth);
      EXPECT_EQ(code, 0x30u);
    }
  }
  EXPECT_EQ(exits, (std::set<u32>{kEast, kNorth}));
  u32 number = 99, exit = 7, code = 0;
  int lane = 99;
  EXPECT_EQ(MapRoad_GetIntersectionAnimTrack(road, kX1, kWest, 4, &number, &lane, &exit, &code), 2400.0f);
  EXPECT_EQ(exit, kSouth);
  EXPECT_EQ(lane, 4);
  exit = 7;
  EXPECT_EQ(MapRoad_GetIntersectionAnimTrack(road, kX1, kAlley, 2, &number, &lane, &exit, &code), 0.0f);
  EXPECT_EQ(MapRoad_GetIntersectionAnimTrack(road, kX1, kWest, -4, &number, &lane, &exit, &code), 0.0f);
  EXPECT_EQ(exit, 7u);

  // Switches: a stored 0 closes a section, 1 opens it, none keeps the file's flags.
  const auto flags = [](u32 id) { return MapRoad_FindSection(id)->flags & kRoadSwitchedFlags; };
  EXPECT_EQ(flags(kEast), 0);
  EXPECT_EQ(flags(kAlley), kRoadSwitchedFlags);
  MapArea_ResolveBlock(Block(0), mHeld[0].block->GetSize(), [](u32 id, u32* value) {
    *value = id == 7003 ? 0 : 1;
    return id == 7003 || id == 7004 ? 1 : 0;
  });
  EXPECT_EQ(flags(kEast), kRoadSwitchedFlags);
  EXPECT_EQ(flags(kAlley), 0);
  for (u32 seed = 1; seed < 20; ++seed) {
    QornRand_Seed(seed);
    EXPECT_EQ(MapRoad_GetIntersectionAnimTrack(road, kX1, kWest, 2, &number, &lane, &exit, &code), 9600.0f);
  }
  MapRoad_SwitchSections(Block(0), 7003, true);
  EXPECT_EQ(flags(kEast), 0);
  MapRoad_ApplySwitches(Block(0), [](u32, u32*) { return 0; });
  EXPECT_EQ(flags(kAlley), 0);
  MapRoad_ApplySwitches(Block(0), [](u32, u32*) { return 0; }, true);
  EXPECT_EQ(flags(kEast), 0);
}

TEST_F(MapRoadTest, PedestrianOptionsAndEntryPoints) {
  HoldTown();
  MapRoadData* road = Road();
  struct Outcome {
    int result;
    u8 code;
    u32 section;
    int side;
    bool operator<(const Outcome& o) const {
      return std::tie(result, code, section, side) < std::tie(o.result, o.code, o.section, o.side);
    }
    bool operator==(const Outcome& o) const {
      return result == o.result && code == o.code && section == o.section && side == o.side;
    }
  };
  const auto outcomes = [&](u32 section, int side, u8 code) {
    std::set<Outcome> seen;
    for (u32 seed = 1; seed < 60; ++seed) {
      QornRand_Seed(seed);
      V_t point{};
      int outSide = 77;
      u32 outSection = 77;
      u8 c = code;
      const int r = MapRoad_GetIntersectionPedOption(road, kX1, section, side, &point, &outSide, &outSection, &c);
      seen.insert({r, c, outSection, outSide});
    }
    return seen;
  };
  // At corner 0's next-facing point (0; facing bits set), crossing 0 open: the other point of
  // the corner, corner 1's previous-facing point (3) across, or leaving along north (side 0).
  EXPECT_EQ(outcomes(kNorth, 2, 0xF0),
            (std::set<Outcome>{{1, 0x01, kNorth, 2}, {1, 0x03, kNorth, 2}, {0, 255, kNorth, 2}}));
  // Crossing 0 closed: only the corner's other point and north.
  AiStopLightMgr::Update(10.5f);
  EXPECT_EQ(outcomes(kNorth, 2, 0xF0), (std::set<Outcome>{{1, 0x01, kNorth, 2}, {0, 255, kNorth, 2}}));
  // Coming back from point 1 to 0: point 1 is not offered again.
  EXPECT_EQ(outcomes(kNorth, 2, 0x10), (std::set<Outcome>{{0, 255, kNorth, 2}}));
  // Arriving from a section that is no exit: nothing, outputs untouched.
  EXPECT_EQ(outcomes(kAlley, 2, 255), (std::set<Outcome>{{0, 255, 77, 77}}));
  // Arriving along north on side +2 (it starts at x1, so the side is taken as -2): corner 0,
  // its next-facing point; the crossing there is closed, the corner's other point is not.
  EXPECT_EQ(outcomes(kNorth, 2, 255), (std::set<Outcome>{{1, 0x01, kNorth, 2}}));

  // Entry points.
  V_t point{};
  u32 section = kNorth;
  ASSERT_TRUE(MapRoad_GetIntersectionPedEntryPoint(road, nullptr, kX1, &section, 2, &point));
  EXPECT_EQ(point.x, -5.0f);  // waiting point 0
  EXPECT_EQ(point.z, -7.0f);
  section = kNorth;
  ASSERT_TRUE(MapRoad_GetIntersectionPedEntryPoint(road, nullptr, kX1, &section, -2, &point));
  EXPECT_EQ(point.x, 7.0f);  // corner 1's previous-facing point, 3
  EXPECT_EQ(point.z, -5.0f);
  section = kAlley;
  point = P(1, 2, 3);
  EXPECT_FALSE(MapRoad_GetIntersectionPedEntryPoint(road, nullptr, kX1, &section, 2, &point));
  EXPECT_EQ(point.x, 1.0f);
  section = kAiMapNone;
  const V_t near6 = P(-5.5f, 0, 8);
  ASSERT_TRUE(MapRoad_GetIntersectionPedEntryPoint(road, &near6, kX1, &section, 2, &point));
  EXPECT_EQ(section, kWest);  // the nearest point is 6, of corner 3, whose side is west's
  EXPECT_EQ(point.x, -5.0f);
  EXPECT_EQ(point.z, 7.0f);
}

// Bad road maps: one console line, the cell answers no road map; its walking map stays.
TEST_F(MapRoadTest, BadRoadMapsAreRefusedWithAConsoleLine) {
  const std::vector<vaps::ByteVec> blocks = Blocks(Town());
  const vaps::ByteVec& good = blocks[0];
  const size_t road = 0x40;
  const auto u32at = [&](size_t at) { return vaps::GetU32(good, at); };
  const size_t intersections = road + 80, tracks = intersections + u32at(road + 0x10);
  const size_t sections = tracks + u32at(road + 0x14);
  const size_t switches = sections + u32at(road + 0x0C);
  const size_t points = switches + 8 * (good[road + 0x0A] << 8 | good[road + 0x0B]);
  const size_t foreign = points + u32at(road + 0x18);
  const size_t index = foreign + 4;
  const size_t buckets = index + u32at(road + 0x1C);
  const auto patched = [&](size_t at, std::vector<u8> bytes) {
    vaps::ByteVec b = good;
    for (size_t i = 0; i < bytes.size(); ++i) b[at + i] = bytes[i];
    return b;
  };
  const struct {
    const char* what;
    vaps::ByteVec bytes;
    const char* line;
  } kCases[] = {
      {"point index past the table", patched(sections + 52 + 0x08, {0xFF, 0xF0}), "points past the point table"},
      {"speed codes past the end", patched(sections + 0x14, {0xFF, 0xFF}), "speed codes past"},
      {"a track's keys past the data", patched(tracks + 0xC4 + 8 + 6, {0x7F, 0xFF}), "track"},
      {"corner count", patched(tracks + 4, {6}), "more than 5 corners"},
      {"track block offset", patched(intersections + 0x44, {0, 0, 0, 4}), "track block is not one"},
      {"exit past the sections", patched(intersections + 0x48, {0, 9, 0, 40}), "exit past"},
      {"section link", patched(sections + 0x18, {0x80, 9, 0, 9}), "link past"},
      {"switch", patched(switches + 4, {0, 0, 0, 99}), "switchable section past"},
      {"foreign id", patched(foreign, {0x80, 10, 0, 0}), "foreign section id"},
      {"grid index", patched(index + 16, {0, 0, 0, 4}), "index elements too small"},
      {"bucket offset", patched(index + u32at(index + 12) + 4, {0, 1, 0, 0}), "grid bucket past"},
      {"bucket count", patched(buckets, {0x7F, 0xFF}), "grid bucket"},
      {"buckets overlapping", patched(index + u32at(index + 12) + 8 + 4, {0, 0, 0, (u8)(u32at(index + u32at(index + 12) + 4) + 4)}),
       "grid buckets overlap"},
      {"section sizes", patched(road + 0x0C, {0, 0, 0, 53}), "partial record"},
      {"parts past the end", patched(road + 0x18, {0, 0x10, 0, 0}), "past its end"},
  };
  for (const auto& c : kCases) {
    mConsole.Clear();
    Hold({c.bytes, blocks[1]}, {"town", "edge"});
    EXPECT_TRUE(mConsole.Contains(c.line)) << c.what << ": " << mConsole.Text();
    EXPECT_EQ(mConsole.Count(Where("town") + ": road map of cell 00090000 is bad"), 1) << c.what << mConsole.Text();
    EXPECT_EQ(MapCellMgr::GetCellRoad(kTown), nullptr) << c.what;
    EXPECT_NE(MapCellMgr::GetCellArea(kTown), nullptr) << c.what;
    const V_t p = P(20, 0, 1);
    u8 segment = 0;
    EXPECT_EQ(MapRoad_FindSection(&p, &segment), nullptr) << c.what;
    EXPECT_EQ(MapRoad_FindSection(kEast), nullptr) << c.what;
    TearDown();
    SetUp();
  }
  // A box too large for the grid's keys: no square there, nothing found, nothing said.
  mConsole.Clear();
  vaps::ByteVec huge = good;
  vaps::PutU32(huge, 4 + 12, 0x7E967699u);  // maximum x 1e38
  Hold({huge, blocks[1]}, {"town", "edge"});
  ASSERT_NE(MapCellMgr::GetCellRoad(kTown), nullptr);
  const V_t onEast = P(20, 0, 1);
  u8 segment = 0;
  EXPECT_EQ(MapRoad_FindSection(&onEast, &segment), nullptr);
  EXPECT_EQ(MapRoad_FindClosestSection(&onEast, nullptr, &segment, 5.0f, nullptr), nullptr);
  EXPECT_FALSE(mConsole.Contains("is bad"));
  TearDown();
  SetUp();
  // An in-use word of 0: no road map, and nothing said.
  mConsole.Clear();
  Hold({patched(road, {0, 0, 0, 0}), blocks[1]}, {"town", "edge"});
  EXPECT_EQ(MapCellMgr::GetCellRoad(kTown), nullptr);
  EXPECT_FALSE(mConsole.Contains("MapRoad"));
}

// Bad values of an intersection's waiting points, car tracks and outline: the writer refuses
// each naming its line; the reader given the same value in a road map names the file, the cell
// and the record, leaves out a waiting point it cannot use (a crossing's second point without
// its first, and a corner without a point, are named and kept), never chooses a car track it
// cannot drive (nor a second copy of one), and takes the road map off for an outline out of
// reach.
TEST_F(MapRoadTest, BadIntersectionValuesAreRefusedByTheWriterAndNamedByTheReader) {
  enum Effect { kWaitLeftOut, kWaitKept, kTrackNeverChosen, kCopyNeverChosen, kRoadOff };
  const std::string lastOfX1 = "rtrack 3 0 2 0 key 100 -6 0 4 key 2500 -4 0 6\n";
  const std::string track0 = "rtrack 3 1 1 1 key 0 -6 0 2 key 4800 6 0 2";
  const struct {
    const char* what;
    std::string from, to;  // the text replaced in the town's description ("": after x1's last line)
    std::string at;        // the statement whose line the writer names
    const char* writer;    // its message, after "line N: "
    std::function<void(aimap::RoadCross&)> bad;  // the same value in the map the reader gets
    const char* reader;    // what the reader's line says
    Effect effect;
    int which;  // the waiting point or the car track
  } kCases[] = {
      {"a waiting point of NaN", "rwait 2 5 0 -7", "rwait 2 nan 0 -7", "rwait 2 nan",
       "rwait <0 to 9> x y z: 'nan' is no finite number", [](aimap::RoadCross& x) { x.waits[2][0] = NAN; },
       "intersection 0: waiting point 2 is no finite position, it is left out", kWaitLeftOut, 2},
      {"a waiting point of inf", "rwait 2 5 0 -7", "rwait 2 5 0 inf", "rwait 2 5 0 inf",
       "rwait <0 to 9> x y z: 'inf' is no finite number", [](aimap::RoadCross& x) { x.waits[2][2] = INFINITY; },
       "intersection 0: waiting point 2 is no finite position, it is left out", kWaitLeftOut, 2},
      {"a waiting point far off", "rwait 2 5 0 -7", "rwait 2 4700 0 2500", "rwait 2 4700",
       "waiting point 2 of intersection 'x1' lies 5323.5 from its place, more than 16.5 (8.0 beyond its farthest corner)",
       [](aimap::RoadCross& x) { x.waits[2] = {4700, 0, 2500}; },
       "intersection 0: waiting point 2 lies 5323.5 from its place, more than 16.5, it is left out", kWaitLeftOut, 2},
      {"a waiting point given twice, its corner's first left out", "rwait 2 5 0 -7", "rwait 3 5 0 -7", "rwait 3 7 0 -5",
       "waiting point 3 of intersection 'x1' is given twice (line", [](aimap::RoadCross& x) { x.hasWait[2] = false; },
       "intersection 0: corner 1 has the second waiting point of a crossing (3) without its first (2)", kWaitKept, 3},
      {"a crossing's second waiting point without its first", "rwait 2 5 0 -7\n", "", "rwait 3 7 0 -5",
       "waiting point 3 of intersection 'x1' is the second of corner 1, whose first (2) is not given",
       [](aimap::RoadCross& x) { x.hasWait[2] = false; },
       "intersection 0: corner 1 has the second waiting point of a crossing (3) without its first (2)", kWaitKept, 3},
      {"a waiting point 14 above the road (its reach across is 8.6)", "rwait 2 5 0 -7", "rwait 2 5 14 -7",
       "rwait 2 5 14",
       "waiting point 2 of intersection 'x1' lies 14.0 above its corners, 2.0 or more",
       [](aimap::RoadCross& x) { x.waits[2][1] = 14; },
       "intersection 0: waiting point 2 lies 14.0 above its corners, 2.0 or more, it is left out", kWaitLeftOut, 2},
      {"a waiting point 2 below the road", "rwait 2 5 0 -7", "rwait 2 5 -2 -7", "rwait 2 5 -2",
       "waiting point 2 of intersection 'x1' lies 2.0 below its corners, 2.0 or more",
       [](aimap::RoadCross& x) { x.waits[2][1] = -2; },
       "intersection 0: waiting point 2 lies 2.0 below its corners, 2.0 or more, it is left out", kWaitLeftOut, 2},
      {"a corner that an exit meets without a waiting point", "rwait 2 5 0 -7\nrwait 3 7 0 -5\n", "", "rcross x1",
       "corner 1 of intersection 'x1' has no waiting point (2), though exit 'east' meets it",
       [](aimap::RoadCross& x) { x.hasWait[2] = x.hasWait[3] = false; },
       "intersection 0: corner 1 has no waiting point (2), though exit 1 meets it", kWaitLeftOut, 2},
      {"a waiting point of a corner past the outline", "", "rwait 8 5 0 7", "rwait 8",
       "waiting point 8 of intersection 'x1' belongs to corner 4, past its 4 corners",
       [](aimap::RoadCross& x) { x.hasWait[8] = true, x.waits[8] = {5, 0, 7}; },
       "intersection 0: waiting point 8 belongs to corner 4, past its 4 corners, it is left out", kWaitLeftOut, 8},
      {"a track key's time of NaN", track0, "rtrack 3 1 1 1 key 0 -6 0 2 key nan 6 0 2", "key nan",
       "rtrack: key t x y z expected: 'nan' is no finite number", [](aimap::RoadCross& x) { x.tracks[0].keys[1][0] = NAN; },
       "intersection 0: car track 0 (entry 13, exit 11) key 1's time nan does not follow the key before, it is never "
       "chosen",
       kTrackNeverChosen, 0},
      {"a track key's place of NaN", track0, "rtrack 3 1 1 1 key 0 -6 0 2 key 4800 6 nan 2", "6 nan 2",
       "rtrack: key t x y z expected: 'nan' is no finite number", [](aimap::RoadCross& x) { x.tracks[0].keys[1][2] = NAN; },
       "intersection 0: car track 0 (entry 13, exit 11) key 0 is no finite position, it is never chosen",
       kTrackNeverChosen, 0},
      {"track keys out of time order", track0, "rtrack 3 1 1 1 key 100 -6 0 2 key 50 6 0 2", "key 50",
       "car track key 1 at time 50.0 does not follow key 0 at 100.0: keys go in increasing time",
       [](aimap::RoadCross& x) { x.tracks[0].keys[0][0] = 100, x.tracks[0].keys[1][0] = 50; },
       "intersection 0: car track 0 (entry 13, exit 11) key 1's time 50 does not follow the key before, it is never "
       "chosen",
       kTrackNeverChosen, 0},
      {"a track key 4,200 from its crossroads", track0, "rtrack 3 1 1 1 key 0 -6 0 2 key 4800 4200 0 2", "key 4800 4200",
       "car track key 1 lies 4200.0 from intersection 'x1', more than 16.5 (8.0 beyond its farthest corner)",
       [](aimap::RoadCross& x) { x.tracks[0].keys[1][1] = 4200; },
       "intersection 0: car track 0 (entry 13, exit 11) key 1 lies 4200.0 from the intersection's place, more than "
       "16.5, it is never chosen",
       kTrackNeverChosen, 0},
      {"a track key 14 above the road", track0, "rtrack 3 1 1 1 key 0 -6 0 2 key 4800 6 14 2", "6 14 2",
       "car track key 1 lies 14.0 above the corners of intersection 'x1', 2.0 or more",
       [](aimap::RoadCross& x) { x.tracks[0].keys[1][2] = 14; },
       "intersection 0: car track 0 (entry 13, exit 11) key 1 lies 14.0 above the intersection's corners, 2.0 or more, "
       "it is never chosen",
       kTrackNeverChosen, 0},
      {"track key times of plus and minus 1e30", track0, "rtrack 3 1 1 1 key -1e30 -6 0 2 key 1e30 6 0 2", "key -1e30",
       "car track key 0 at time -1e+30 lies more than 100000 from 0",
       [](aimap::RoadCross& x) { x.tracks[0].keys[0][0] = -1e30f, x.tracks[0].keys[1][0] = 1e30f; },
       "intersection 0: car track 0 (entry 13, exit 11) key 0's time -1e+30 lies more than 100000 from 0, it is never "
       "chosen",
       kTrackNeverChosen, 0},
      {"a track key time of 1e30", track0, "rtrack 3 1 1 1 key 0 -6 0 2 key 1e30 6 0 2", "key 1e30",
       "car track key 1 at time 1e+30 lies more than 100000 from 0",
       [](aimap::RoadCross& x) { x.tracks[0].keys[1][0] = 1e30f; },
       "intersection 0: car track 0 (entry 13, exit 11) key 1's time 1e+30 lies more than 100000 from 0, it is never "
       "chosen",
       kTrackNeverChosen, 0},
      {"a track out to lane 4 of a two-lane road (lane -4 of east, which starts there)", track0,
       "rtrack 3 1 1 0 key 0 -6 0 2 key 4800 6 0 2", "rtrack 3 1 1 0",
       "car track goes out to lane -4 of section 'east' (lane number 0), where no car drives (lane kind 0)",
       [](aimap::RoadCross& x) { x.tracks[0].exitLane = 0; },
       "intersection 0: car track 0 (entry 13, exit 01) goes out to lane -4 of section 00090001, where no car drives "
       "(lane kind 0), it is never chosen",
       kTrackNeverChosen, 0},
      {"a track in from a lane of a two-lane road that runs the other way's neighbour", track0,
       "rtrack 3 4 1 1 key 0 -6 0 2 key 4800 6 0 2", "rtrack 3 4 1 1",
       "car track comes in from lane -4 of section 'west' (lane number 4), where no car drives (lane kind 0)",
       [](aimap::RoadCross& x) { x.tracks[0].entryLane = 4; },
       "intersection 0: car track 0 (entry 43, exit 11) comes in from lane -4 of section 00090003, where no car drives "
       "(lane kind 0), it is never chosen",
       kTrackNeverChosen, 0},
      {"the same track given twice", track0, track0 + "\n" + "rtrack 3 1 1 1 key 0 -6 0 2 key 4800  6 0 2", "4800  6",
       "car track repeats the one of line",
       [](aimap::RoadCross& x) { x.tracks.insert(x.tracks.begin() + 1, x.tracks[0]); },
       "intersection 0: car track 1 (entry 13, exit 11) repeats car track 0, it is never chosen", kCopyNeverChosen, 1},
      {"a track of one key", track0, "rtrack 3 1 1 1 key 0 -6 0 2", "rtrack 3 1 1 1 key 0 -6 0 2\n",
       "a car track has at least 2 keys, this one 1", [](aimap::RoadCross& x) { x.tracks[0].keys.resize(1); },
       "intersection 0: car track 0 (entry 13, exit 11) has 1 key(s), fewer than 2, it is never chosen",
       kTrackNeverChosen, 0},
      {"an outline corner far off", "corners -6 0 -6  6 0 -6  6 0 6  -6 0 6", "corners -6 0 -6  6 0 -6  60 0 60  -6 0 6",
       "rcross x1", "corner 2 of intersection 'x1' lies 84.9 from its place, more than 40.0",
       [](aimap::RoadCross& x) { x.corners[2] = {60, 0, 60}; },
       "road map of cell 00090000 is bad (intersection 0's corner 2 lies 84.9 from its place, more than 40.0)",
       kRoadOff, 0},
  };
  const std::string town = Town();
  for (const auto& c : kCases) {
    // The writer, given the value in the text.
    std::string text = town;
    if (c.from.empty()) {
      text.insert(text.find(lastOfX1) + lastOfX1.size(), c.to + "\n");
    } else {
      ASSERT_NE(text.find(c.from), std::string::npos) << c.what;
      text.replace(text.find(c.from), c.from.size(), c.to);
    }
    ASSERT_NE(text.find(c.at), std::string::npos) << c.what;
    const int line = (int)std::count(text.begin(), text.begin() + (long)text.find(c.at), '\n') + 1;
    vaps::ByteVec out;
    std::string error;
    EXPECT_FALSE(aimap::BuildFromText(text, &out, &error)) << c.what;
    EXPECT_EQ(error.rfind("line " + std::to_string(line) + ": " + c.writer, 0), 0u) << c.what << "\n  " << error;

    // The reader, given the same value in the bytes of the town's road map.
    aimap::Map map;
    ASSERT_TRUE(aimap::Parse(town, &map, &error)) << error;
    c.bad(map.cells[0].roadCrosses[0]);
    mConsole.Clear();
    Hold({aimap::BlockBytes(map, 0), aimap::BlockBytes(map, 1)}, {"town", "edge"});
    // One line, naming the file and the record (beside the town's own line about x2's tracks).
    EXPECT_EQ(mConsole.Count(Where("town") + ": cell 00090000, intersection "), c.effect == kRoadOff ? 0 : 1)
        << c.what << ": " << mConsole.Text();
    EXPECT_EQ(mConsole.Count(Where("town") + ": " + (c.effect == kRoadOff ? "" : "cell 00090000, ") + c.reader), 1)
        << c.what << ": " << mConsole.Text();
    MapRoadData* road = Road();
    if (c.effect == kRoadOff) {
      EXPECT_EQ(road, nullptr) << c.what;
      EXPECT_NE(MapCellMgr::GetCellArea(kTown), nullptr) << c.what;
    } else {
      ASSERT_NE(road, nullptr) << c.what;
      const MapRoadTrackBlock* b = MapRoad_TrackBlock(road, MapRoad_FindIntersection(kX1));
      const bool has = (u32)b->waitMask >> (15 + c.which) & 1u;
      if (c.effect == kWaitLeftOut) EXPECT_FALSE(has) << c.what;
      if (c.effect == kWaitKept) EXPECT_TRUE(has) << c.what;
      if (c.effect == kCopyNeverChosen) {
        AnimTrack* track = nullptr;
        EXPECT_FALSE(MapRoad_ResolveIntersectionAnimTrack(road, kX1, &track, (u32)c.which)) << c.what;
        // From west in lane 2 the first copy (to east) and the track to north, as often as before.
        std::map<u32, int> chosen;
        for (u32 seed = 1; seed < 200; ++seed) {
          QornRand_Seed(seed);
          u32 number = 99, exit = 0, code = 0;
          int lane = 0;
          MapRoad_GetIntersectionAnimTrack(road, kX1, kWest, 2, &number, &lane, &exit, &code);
          ++chosen[number];
        }
        EXPECT_EQ(chosen.size(), 2u) << c.what;
        EXPECT_GT(chosen[0], 60) << c.what;
        EXPECT_GT(chosen[2], 60) << c.what;
      }
      if (c.effect == kTrackNeverChosen) {
        AnimTrack* track = nullptr;
        EXPECT_FALSE(MapRoad_ResolveIntersectionAnimTrack(road, kX1, &track, (u32)c.which)) << c.what;
        // From west in lane 2 only the other track, to north, is left.
        for (u32 seed = 1; seed < 20; ++seed) {
          QornRand_Seed(seed);
          u32 number = 99, exit = 0, code = 0;
          int lane = 0;
          EXPECT_EQ(MapRoad_GetIntersectionAnimTrack(road, kX1, kWest, 2, &number, &lane, &exit, &code), 9600.0f);
          EXPECT_EQ(number, 1u) << c.what;
        }
      }
      // The rest of the road map answers as before.
      EXPECT_EQ((u32)MapRoad_FindSection(kEast)->id, kEast) << c.what;
    }
    TearDown();
    SetUp();
  }
}

// The test level's road maps (the town's and the byway's), as the level's build writes them.
aimap::Map TestLevelMap() {
  std::ifstream in(Z_LEVEL_SOURCE);
  std::string line, text;
  while (std::getline(in, line))
    if (line.rfind("aimap ", 0) == 0) text += line.substr(6) + "\n";
  aimap::Map map;
  std::string error;
  EXPECT_TRUE(aimap::Parse(text, &map, &error)) << error;
  EXPECT_TRUE(aimap::Check(map, &error)) << error;
  return map;
}

// Every point of every carriageway of the test level (points across each segment from kerb to
// kerb, along it from end to end, bends included) finds its own section by the grid; and the
// points a walker aims at on a sidewalk, and the way between two of them, lie on the sidewalk,
// clear of the kerb by more than a walker's round.
TEST_F(MapRoadTest, EveryPointOfTheTestLevelsCarriagewaysFindsItsSectionAndItsSidewalksLieOffThem) {
  const aimap::Map map = TestLevelMap();
  std::vector<vaps::ByteVec> blocks;
  std::vector<std::string> names;
  for (size_t i = 0; i < map.cells.size(); ++i)
    if (!map.cells[i].roadSections.empty()) {
      blocks.push_back(aimap::BlockBytes(map, i));
      names.push_back(map.cells[i].name);
    }
  ASSERT_EQ(names.size(), 2u);
  Hold(blocks, names);
  int points = 0, walks = 0;
  for (const aimap::Cell& c : map.cells) {
    for (size_t si = 0; si < c.roadSections.size(); ++si) {
      const aimap::RoadSection& rs = c.roadSections[si];
      const u32 id = c.number << 16 | (u32)si;
      MapRoadData* road = nullptr;
      const MapRoadSection* s = MapRoad_FindSection(id, &road);
      ASSERT_NE(s, nullptr) << rs.name;
      for (size_t j = 0; j + 1 < rs.centre.size(); ++j) {
        const V_t a = P(rs.centre[j][0], rs.centre[j][1], rs.centre[j][2]);
        const V_t b = P(rs.centre[j + 1][0], rs.centre[j + 1][1], rs.centre[j + 1][2]);
        const float len = std::hypot(b.x - a.x, b.z - a.z);
        const V_t side = {(b.z - a.z) / len, 0.0f, -(b.x - a.x) / len};
        // Every 0.1 along and across, kept a hair inside the section's ends and its kerbs.
        const int along = (int)(len / 0.1f) + 1, across = (int)(2.0f * rs.half / 0.1f) + 1;
        for (int u = 0; u <= along; ++u)
          for (int v = 0; v <= across; ++v) {
            const float t = std::clamp((float)u / (float)along, 1e-3f, 1.0f - 1e-3f);
            const float o = rs.middle - rs.half + 2.0f * rs.half * std::clamp((float)v / (float)across, 1e-3f, 1.0f - 1e-3f);
            const V_t p = {a.x + (b.x - a.x) * t + side.x * o, a.y + 0.5f, a.z + (b.z - a.z) * t + side.z * o};
            u8 segment = 255;
            const MapRoadSection* found = MapRoad_FindSection(&p, &segment);
            ASSERT_NE(found, nullptr) << rs.name << " segment " << j << " at " << p.x << " " << p.z;
            ASSERT_EQ((u32)found->id, id) << rs.name << " segment " << j << " at " << p.x << " " << p.z;
            ASSERT_LE(std::abs((int)segment - (int)j), 1) << rs.name << " at " << p.x << " " << p.z;
            ++points;
          }
      }
      // The walkers' points on each side, at the ends of their fractions and between, and the
      // way from each to the next: off every carriageway by 0.4 or more.
      for (int lane : {2, -2})
        for (float f : {0.0f, 0.5f, 1.0f}) {
          V_t last = {0, 0, 0};
          for (u32 k = 0; k < s->numPoints; ++k) {
            V_t w;
            ASSERT_TRUE(MapRoad_GetRandomSideWalkPos(&w, id, k, lane, f));
            for (int step = 0; step <= (k ? 10 : 0); ++step) {
              const float t = (float)step / 10.0f;
              const V_t p = k ? P(last.x + (w.x - last.x) * t, w.y, last.z + (w.z - last.z) * t) : w;
              for (u32 i = 0; i < MapRoad_NumSections(road); ++i) {
                const MapRoadSection* o = MapRoad_Section(road, i);
                for (u32 q = 0; q + 1 < o->numPoints; ++q) {
                  V_t wide[4];
                  const V_t quad[4] = {MapRoad_Point(road, o->innerMinus, q), MapRoad_Point(road, o->innerPlus, q),
                                 MapRoad_Point(road, o->innerPlus, q + 1), MapRoad_Point(road, o->innerMinus, q + 1)};
                  // The carriageway's quad widened by 0.4 each way across.
                  for (int e = 0; e < 4; ++e) {
                    const V_t& other = quad[e ^ 1];
                    const V_t d = {quad[e].x - other.x, 0.0f, quad[e].z - other.z};
                    const float l = std::hypot(d.x, d.z);
                    wide[e] = P(quad[e].x + 0.4f * d.x / l, quad[e].y, quad[e].z + 0.4f * d.z / l);
                  }
                  ASSERT_GT(Point_in_Poly(&p, wide, 4), 0.0f) << rs.name << " side " << lane << " fraction " << f
                                                              << " by point " << k << " at " << p.x << " " << p.z;
                }
              }
              ++walks;
            }
            last = w;
          }
        }
    }
  }
  EXPECT_GT(points, 10000);
  EXPECT_GT(walks, 500);
}

// The test level's crossroads: its own cell's road map answers by position, its intersection
// follows the disc's light "town", and cars from the west go straight on to the east.
TEST_F(MapRoadTest, TheTestLevelsCrossroads) {
  const aimap::Map map = TestLevelMap();
  size_t roads = map.cells.size();
  for (size_t i = 0; i < map.cells.size(); ++i)
    if (map.cells[i].name == "aimap_roads") roads = i;
  ASSERT_LT(roads, map.cells.size());
  // The disc's lights (its AI descriptors) in place of the fixture's.
  AiStopLightMgr::Destroy();
  std::ifstream discIn(std::string(Z_TEST_DISC) + "/data/scripts/ai_descs.ddf", std::ios::binary);
  const std::string descs((std::istreambuf_iterator<char>(discIn)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(descs.empty());
  DescMgr::AddXML(descs.data(), (int)descs.size(), 1);
  AiStopLightMgr::Create();
  Hold({aimap::BlockBytes(map, roads)}, {"aimap_roads"});
  const u32 cell = map.cells[roads].number << 16;
  MapRoadData* road = MapCellMgr::GetCellRoad(cell);
  ASSERT_NE(road, nullptr);
  EXPECT_EQ(MapRoad_NumSections(road), 4u);  // the long street west and east, north and south
  // The east section comes round the block's south-east corner into the crossroads: its last
  // segment runs along the long street.
  const struct {
    V_t p;
    u32 section;
    u8 segment;
  } kCases[] = {{P(26, 0, 27), cell | 0, 0}, {P(50, 0, 29), cell | 1, 2}, {P(43, 0, 36), cell | 2, 0},
                {P(41, 0, 20), cell | 3, 0}};
  for (const auto& c : kCases) {
    u8 segment = 9;
    const MapRoadSection* s = MapRoad_FindSection(&c.p, &segment);
    ASSERT_NE(s, nullptr) << c.section;
    EXPECT_EQ((u32)s->id, c.section);
    EXPECT_EQ(segment, c.segment);
  }
  const V_t centre = P(42, 0.5f, 28);
  const MapRoadIntersection* x = MapRoad_FindIntersection(&centre);
  ASSERT_NE(x, nullptr);
  const u32 id = x->id;
  EXPECT_NE(MapRoad_TrackBlock(road, x)->state.get(), nullptr);
  // East turning north (side 1 to side 2) has green for 8 s, then amber, then north to south
  // (side 2 to side 0) has green.
  EXPECT_TRUE(MapRoad_GetIntersectionTrackState(road, id, 0x12));
  EXPECT_FALSE(MapRoad_GetIntersectionTrackState(road, id, 0x20));
  AiStopLightMgr::Update(8.5f);
  EXPECT_FALSE(MapRoad_GetIntersectionTrackState(road, id, 0x12));
  EXPECT_FALSE(MapRoad_GetIntersectionTrackState(road, id, 0x20));
  AiStopLightMgr::Update(2.0f);
  EXPECT_FALSE(MapRoad_GetIntersectionTrackState(road, id, 0x12));
  EXPECT_TRUE(MapRoad_GetIntersectionTrackState(road, id, 0x20));
  // The block's traffic comes in from the east section's one lane (along the carriageway's
  // middle) and always turns north, on the one track, into the north section's lane.
  for (u32 seed = 1; seed < 10; ++seed) {
    QornRand_Seed(seed);
    u32 number = 0, exit = 0, code = 0;
    int lane = 0;
    EXPECT_NEAR(MapRoad_GetIntersectionAnimTrack(road, id, cell | 1, 1, &number, &lane, &exit, &code), 9.43f, 1e-4f);
    EXPECT_EQ(exit, cell | 2);
    EXPECT_EQ(code, 0x12u);
    EXPECT_EQ(lane, 2) << "the north section's lane driven away from the crossroads (the section starts there)";
  }
}

}  // namespace
