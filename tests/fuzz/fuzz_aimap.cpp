// Any bytes as an AI map block handed to the AI map cells: it is resolved (or refused as
// empty), resolving it again changes no byte, every walking-map query is asked around its
// sectors and portals, and every road-map query around its sections and intersections.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "resources/aimapstr.h"
#include "tests/ai/heldblock.h"

namespace {

// Query results are added into this volatile so the optimiser can't discard the calls; its value
// is never checked, so a query fails here only by crashing or trapping.
volatile float gSink;

V_t Centre(const MapAreaSectorNew* s) { return V_t{s->sphere[0], s->sphere[1], s->sphere[2]}; }

// Chains the walking-map queries for one pair of points: the number the close-by search leaves in
// near feeds the ground plane, clear-position, side and sector tests without being checked first,
// so those also run when it stayed 0.
void Ask(const V_t& p, const V_t& q) {
  MapAreaSectorNew* sector = nullptr;
  MapAreaData* area = nullptr;
  u32 id = MapArea_SectorFind(&p, &sector, &area, 0);
  gSink = gSink + (float)id;
  u32 near = 0;
  MapArea_SectorCloseBy(&p, &near, &sector, &area);
  Plane ground = {};
  if (MapArea_GetGndPlane(&ground, near)) {
    V_t on = p;
    MapArea_AdjustPoint2GndPlane(&on, &ground);
    gSink = gSink + on.y;
  }
  gSink = gSink + (float)MapArea_Clear2Position(near, &q);
  gSink = gSink + MapArea_PositionOnSectorSide(near, &p, &q);
  MapArea_SectorTest(&q, &near);
  V_t d = {q.x - p.x, q.y - p.y, q.z - p.z};
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // The points come from fuzzed floats. Coincident points give 0 and a NaN length fails the
  // comparison, so the division only sees a positive finite length. From (0, 0, 0) to (3, 0, 4)
  // the length is 5 and the direction (0.6, 0, 0.8).
  if (len > 0.0f && std::isfinite(len)) {
    const Ray ray = {p, {d.x / len, d.y / len, d.z / len}, len};
    float distance = 0.0f;
    gSink = gSink + (float)MapArea_SectorCloseBy(&ray, &id, &distance) + distance;
  }
}

// Asks by id and by position about each section, intersection and switch, up to fixed caps that
// bound the time one input can take.
void AskRoad(MapRoadData* road, const V_t& corner, const V_t& far) {
  const u32 n = MapRoad_NumSections(road);
  for (u32 i = 0; i < n && i < 32; ++i) {
    const MapRoadSection* s = MapRoad_Section(road, i);
    const u32 id = s->id;
    const V_t at = MapRoad_Point(road, s->centre, 0);
    // Starts at 0 and is passed by address to both position searches; the later queries use
    // whatever they leave in it.
    u8 segment = 0;
    gSink = gSink + (float)(MapRoad_FindSection(id) != nullptr) + (float)(MapRoad_FindSection(&at, &segment) != nullptr);
    MapRoadData* found = nullptr;
    int carriageway = 0;
    gSink = gSink + (float)(MapRoad_FindClosestSection(&at, &found, &segment, 5.0f, &carriageway) != nullptr);
    gSink = gSink + (float)MapRoad_CheckInSection(&far, id, segment);
    V_t v{}, w{};
    Plane plane{};
    for (int side : {2, -2}) {
      MapRoad_GetRandomSideWalkPos(&v, id, segment, side, -1.0f);
      MapRoad_GetSideWalkLine(&v, &w, id, segment, side);
    }
    MapRoad_GetForward(&v, id, segment, 1);
    MapRoad_GetUp(&v, id, segment);
    MapRoad_GetGndPlane(&plane, id, segment);
    gSink = gSink + v.x + plane.d + MapRoad_GetDistanceInLane(id, segment, 3, 1, &corner);
    gSink = gSink + (float)MapRoad_LaneChange(id, s->endLink, 2, 1) + (float)MapRoad_SpeedCode(road, s, 0);
  }
  for (u32 i = 0; i < road->numIntersections && i < 8; ++i) {
    const MapRoadIntersection* in = MapRoad_Intersection(road, i);
    const u32 id = in->id;
    gSink = gSink + (float)(MapRoad_FindIntersection(id) != nullptr) + (float)(MapRoad_FindIntersection(&corner) != nullptr);
    gSink = gSink + (float)MapRoad_CheckInIntersection(&far, id) + (float)MapRoad_GetIntersectionTrackState(road, id, 0x44);
    for (int e = 0; e < 5; ++e) {
      const u32 exit = in->exits[e];
      u32 number = 0, outSection = 0, code = 0;
      int lane = 0, side = 0;
      gSink = gSink + MapRoad_GetIntersectionAnimTrack(road, id, exit, 2, &number, &lane, &outSection, &code);
      AnimTrack* track = nullptr;
      gSink = gSink + (float)MapRoad_ResolveIntersectionAnimTrack(road, id, &track, number);
      // The option query gets waiting by address, so each round starts from a fresh copy of k.
      for (u32 k : {255u, 0xF0u, 0x13u, 0x09u}) {
        V_t point{};
        u8 waiting = (u8)k;
        gSink = gSink + (float)MapRoad_GetIntersectionPedOption(road, id, exit, 2, &point, &side, &outSection, &waiting);
      }
      V_t point{};
      // The last of the five rounds passes kAiMapNone in place of the exit. The local copy also
      // keeps the call from writing to exit.
      u32 section = e == 4 ? kAiMapNone : exit;
      gSink = gSink + (float)MapRoad_GetIntersectionPedEntryPoint(road, &corner, id, &section, -2, &point);
    }
  }
  for (u32 i = 0; i < road->numSwitches && i < 8; ++i) {
    const s32 id = (s32)(u32)road->switches.get()[i].id;
    // Off, then on, so activation is the last request made for each switch.
    MapCellMgr::DeactivateRoadSection(id);
    MapCellMgr::ActivateRoadSection(id);
  }
}

}  // namespace

// libFuzzer calls this once before the first input. The manager made here serves all later inputs,
// so each run has to take its block back out.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  MapCellMgr::Create();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  // The record lives in console memory, rounded up as the stream manager reads it.
  const u32 bytes = ((u32)size + 127) & ~127u;
  // The trailing () zeroes the buffer, so the padding is the same on every run. A size of 130
  // rounds up to 256; a size of 0 keeps bytes at 0 but still allocates 128.
  std::unique_ptr<u8[]> record(new u8[bytes ? bytes : 128]());
  std::memcpy(record.get(), data, size);
  MapCellMgr* m = MapCellMgr::spMapCellMgr;
  HeldAiMapBlock* entry = new HeldAiMapBlock(0xF022, record.get(), bytes);
  entry->HandTo(m);
  MapCellMgr::Update(0.0f);
  MapCellMgr::Update(0.0f);

  AiMapHeader* block = static_cast<AiMapHeader*>(entry->GetData());
  if (!entry->mEmpty) {
    // Resolving again changes nothing.
    std::unique_ptr<u8[]> before(new u8[bytes]);
    std::memcpy(before.get(), record.get(), bytes);
    MapArea_ResolveBlock(block, bytes, MapCellMgr::LookupSwitch);
    // Compares the whole rounded length, padding included, with the copy taken after the first
    // resolve.
    if (std::memcmp(before.get(), record.get(), bytes) != 0) __builtin_trap();

    const V_t corner = {block->box[0], block->box[1], block->box[2]};
    const V_t far = {block->box[3], block->box[4], block->box[5]};
    Ask(corner, far);
    // A cell without a walking map gives null; the counts below then become 0 and their loops are
    // skipped.
    MapAreaData* area = MapCellMgr::GetCellArea(block->cellId);
    const u32 sectors = area ? (u32)area->numSectors : 0;
    for (u32 i = 0; i < sectors && i < 32; ++i) {
      const MapAreaSectorNew* s = MapArea_Sector(area, i);
      Ask(Centre(s), corner);
      Ask(far, Centre(s));
      gSink = gSink + (float)MapArea_IsIsec(s, &far);
    }
    const u32 portals = area ? (u32)area->numPortals : 0;
    for (u32 i = 0; i < portals && i < 32; ++i) {
      MapAreaPortalNew* p = MapArea_Portal(area, i);
      V_t out;
      MapArea_SmoothPath(&out, p, &corner, &far);
      MapArea_GetPortalVector(&out, p, &corner);
      gSink = gSink + out.x + (float)MapArea_PortalTestPoint(p, &corner, &far);
    }
    const u32 switches = area ? (u32)area->numSwitches : 0;
    for (u32 i = 0; i < switches && i < 8; ++i) {
      const s32 id = (s32)(u32)area->switches.get()[i].id;
      MapCellMgr::DeactivatePortal(id);
      MapCellMgr::ActivatePortal(id);
    }
    if (MapRoadData* road = MapCellMgr::GetCellRoad(block->cellId)) AskRoad(road, corner, far);
    MapCellMgr::PersistenceUpdate();
    gSink = gSink + (float)(MapCellMgr::GetCellRoad(&corner) != nullptr);
  }
  // The manager outlives this input, so the entry is taken back before it is deleted; record is
  // freed last, on return.
  HeldAiMapBlock::TakeBack(m);
  delete entry;
  return 0;
}
