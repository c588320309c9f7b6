#include "bench/streetgrid.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "ai/aistoplight.h"
#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "core/qorncrc32.h"
#include "resources/descmgr.h"
#include "tests/ai/heldblock.h"

namespace streetgrid {

namespace {

// Sides of a crossing, in the road map's order, and their outward directions (x, z).
constexpr int kSides = 4;  // north (-z), east (+x), south (+z), west (-x)
constexpr float kOut[kSides][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
constexpr float kLaneOffset = 4.0f;  // lane 2 of a section: 2.0 x 2 along its side vector
constexpr float kTicksPerUnit = 1.0f;  // a car track's key time is the distance driven to it

std::string CrossName(int i, int j) { return "x" + std::to_string(i) + "_" + std::to_string(j); }
// The street along x from crossing (i, j) to (i + 1, j), and along z from (i, j) to (i, j + 1).
std::string AlongX(int i, int j) { return "ex" + std::to_string(i) + "_" + std::to_string(j); }
std::string AlongZ(int i, int j) { return "sz" + std::to_string(i) + "_" + std::to_string(j); }

// The section leaving crossing (i, j) on a side, or "-".
std::string Exit(int i, int j, int side) {
  switch (side) {
    case 0: return j > 0 ? AlongZ(i, j - 1) : "-";
    case 1: return i + 1 < kStreets ? AlongX(i, j) : "-";
    case 2: return j + 1 < kStreets ? AlongZ(i, j) : "-";
    default: return i > 0 ? AlongX(i - 1, j) : "-";
  }
}

void Point(std::ostringstream& o, float x, float z) { o << ' ' << x << " 0 " << z << ' '; }

// A section of three segments from a to b along one axis (dx, dz one of them 0).
void Section(std::ostringstream& o, const std::string& name, const std::string& start, const std::string& end, float x,
             float z, float dx, float dz) {
  o << "rsection " << name << " half 6 walk 3 lanes 0 2 0 1 0 start " << start << " end " << end
    << " speed 5 5 5 points";
  const float len = kStreetStep - 2.0f * kCrossHalf;
  for (int k = 0; k <= 3; ++k) Point(o, x + dx * (kCrossHalf + len * (float)k / 3.0f), z + dz * (kCrossHalf + len * (float)k / 3.0f));
  o << '\n';
}

// Crossing (i, j): its outline, waiting points and car tracks (lane 1 in, lane 1 out).
void Crossing(std::ostringstream& o, int i, int j) {
  const float x = Street(i), z = Street(j), h = kCrossHalf;
  o << "rcross " << CrossName(i, j) << " at " << x << " 0 " << z << " light gridlight facing 15 exits";
  for (int s = 0; s < kSides; ++s) o << ' ' << Exit(i, j, s);
  o << " corners";
  Point(o, x - h, z - h);
  Point(o, x + h, z - h);
  Point(o, x + h, z + h);
  Point(o, x - h, z + h);
  o << '\n';
  // Two waiting points a corner, one facing each of its crossings.
  const float waits[8][2] = {{-8, -10}, {-10, -8}, {10, -8}, {8, -10}, {8, 10}, {10, 8}, {-10, 8}, {-8, 10}};
  for (int k = 0; k < 8; ++k) o << "rwait " << k << ' ' << x + waits[k][0] << " 0 " << z + waits[k][1] << '\n';
  // Lane 2 of a section is driven along its points and lies on its side vector (up x
  // forward): a car travelling along d keeps to (d.z, -d.x) x 4. Cars enter on lane number 1
  // and leave on lane number 3 (the lane numbers of a crossing count from its own side).
  for (int e = 0; e < kSides; ++e) {
    if (Exit(i, j, e) == "-") continue;
    const float inX = -kOut[e][0], inZ = -kOut[e][1];
    const float ax = x + kOut[e][0] * h + inZ * kLaneOffset, az = z + kOut[e][1] * h - inX * kLaneOffset;
    for (int f = 0; f < kSides; ++f) {
      if (f == e || Exit(i, j, f) == "-") continue;
      const float bx = x + kOut[f][0] * h + kOut[f][1] * kLaneOffset, bz = z + kOut[f][1] * h - kOut[f][0] * kLaneOffset;
      o << "rtrack " << e << " 1 " << f << " 3 key 0 " << ax << " 0 " << az;
      float t = 0.0f;
      float px = ax, pz = az;
      if (inX * kOut[f][0] + inZ * kOut[f][1] < 0.5f) {  // a turn bends at the meeting of both lanes
        const float cx = inX != 0.0f ? bx : ax, cz = inX != 0.0f ? az : bz;
        t += std::hypot(cx - px, cz - pz) * kTicksPerUnit;
        o << " key " << std::lround(t) << ' ' << cx << " 0 " << cz;
        px = cx, pz = cz;
      }
      t += std::hypot(bx - px, bz - pz) * kTicksPerUnit;
      o << " key " << std::lround(t) << ' ' << bx << " 0 " << bz << '\n';
    }
  }
}

}  // namespace

std::string MapText() {
  std::ostringstream o;
  o << "cell " << kCellName << ' ' << kCellNumber << '\n';
  o << "box 0 -5 0 " << kSize << " 10 " << kSize << '\n';
  o << "sector town walk floor 0 ceiling 10 outline 0 0  " << kSize << " 0  " << kSize << ' ' << kSize << "  0 "
    << kSize << '\n';
  for (int j = 0; j < kStreets; ++j)
    for (int i = 0; i < kStreets; ++i) {
      if (i + 1 < kStreets) Section(o, AlongX(i, j), CrossName(i, j), CrossName(i + 1, j), Street(i), Street(j), 1, 0);
      if (j + 1 < kStreets) Section(o, AlongZ(i, j), CrossName(i, j), CrossName(i, j + 1), Street(i), Street(j), 0, 1);
    }
  for (int j = 0; j < kStreets; ++j)
    for (int i = 0; i < kStreets; ++i) Crossing(o, i, j);
  return o.str();
}

std::string LightText() {
  // Lanes "ab": from side a - 1 to side b - 1; "ss": the crossing of corner s - 1.
  return "<descriptors>\n"
         "  <aistoplight name=\"gridlight\" type=\"gridlight\">\n"
         "    <state time=\"10.0\" openlanes=\"13|31|12|34|14|32|22|44\"/>\n"
         "    <state time=\"10.0\" openlanes=\"24|42|23|41|21|43|11|33\"/>\n"
         "  </aistoplight>\n"
         "</descriptors>\n";
}

Town::Town() = default;
Town::~Town() { Release(); }

bool Town::Hold() {
  std::string error;
  if (!aimap::Parse(MapText(), &mMap, &error) || !aimap::Check(mMap, &error)) {
    std::printf("streetgrid: the street grid is refused: %s\n", error.c_str());
    return false;
  }
  // The light first: the road map finds its state slot when the block is resolved.
  const std::string light = LightText();
  DescMgr::AddXML(light.data(), (int)light.size(), 1);
  AiStopLightMgr::Create();
  const vaps::ByteVec bytes = aimap::BlockBytes(mMap, 0);
  mpRecord.reset(new u8[bytes.size()]);
  std::memcpy(mpRecord.get(), bytes.data(), bytes.size());
  mpBlock = std::make_unique<HeldAiMapBlock>(Str_Crc32(kCellName), mpRecord.get(), (u32)bytes.size());
  mpBlock->HandTo(MapCellMgr::spMapCellMgr);
  MapCellMgr::Update(0.0f);
  const MapRoadData* road = MapCellMgr::GetCellRoad(kCellNumber << 16);
  const int crossings = road ? (int)(u16)road->numIntersections : 0;
  bool lit = crossings == kStreets * kStreets;
  for (int i = 0; lit && i < crossings; ++i) {
    const MapRoadTrackBlock* b = MapRoad_TrackBlock(road, MapRoad_Intersection(road, (u32)i));
    lit = b && b->state.get() && b->state.get()->get();
  }
  if (!lit) std::printf("streetgrid: the road map or the crossings' light is missing\n");
  return lit;
}

void Town::Release() {
  if (mpBlock && MapCellMgr::spMapCellMgr) HeldAiMapBlock::TakeBack(MapCellMgr::spMapCellMgr);
  mpBlock.reset();
}

}  // namespace streetgrid
