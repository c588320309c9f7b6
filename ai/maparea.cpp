/*
 * Checks a freshly read AI map block against its byte count, turns its packed layout into
 * pointers, and answers point, ray and portal questions about the convex sectors inside.
 * MapArea_ResolveBlock has to run first, because the queries follow the slots it writes. Queries
 * about a position get their block from MapCellMgr by bounding box, while queries about a sector
 * id go through MapArea_SectorOfId and may land in a different cell. Whether a sector holds a
 * point comes down to plane tests.
 */
#include "ai/maparea.h"

#include <cmath>

#include "ai/mapcellmgr.h"
#include "ai/maproad.h"
#include "platform/os/os.h"
#include "platform/os/reportfile.h"

using namespace Corvanth::Math;

namespace {

// Slack on the plane tests, so that a point on a face shared by two sectors is not lost to
// rounding. It doubles as the near-zero limit for a normal's y and a squared length.
constexpr float kHullEpsilon = 0.00001f;
constexpr float kTolerantPass = 0.5f;
constexpr float kFar = 1000000000.0f;

V_t Vec3(const be_f32* v) { return V_t{v[0], v[1], v[2]}; }

// Negative is inside. For a floor at height 2 with n (0, -1, 0) and d -2, a point at y 2.3 gives
// -0.3.
float PlaneSide(const MapAreaPlane& pl, const V_t& p) { return pl.n[0] * p.x + pl.n[1] * p.y + pl.n[2] * p.z - pl.d; }

Plane HostPlane(const MapAreaPlane& pl) { return Plane{Vec3(pl.n), pl.d}; }

// A jump sector's bounds are 4-byte entries, so reading them as planes would run into the lists
// behind them. Open sectors store planes but are kept out of the point tests too.
bool HasHull(const MapAreaSectorNew* s) { return s->kind != kSectorJump && s->kind != kSectorOpen; }

// The point inside every bound plane (none: outside).
bool InHull(const MapAreaSectorNew* s, const V_t& p) {
  const u32 m = s->numBounds;
  if (m == 0) return false;
  const MapAreaPlane* planes = s->bounds.get();
  for (u32 i = 0; i < m; ++i) {
    if (PlaneSide(planes[i], p) > kHullEpsilon) return false;
  }
  return true;
}

// Within the tolerance of every plane: the smallest |side| over the planes, capped at the
// tolerance, in *nearest.
bool InHullTolerant(const MapAreaSectorNew* s, const V_t& p, float tolerance, float* nearest) {
  const u32 m = s->numBounds;
  if (m == 0) return false;
  const MapAreaPlane* planes = s->bounds.get();
  *nearest = tolerance;
  for (u32 i = 0; i < m; ++i) {
    const float side = PlaneSide(planes[i], p);
    if (side > tolerance) return false;
    // Sides of -3.0 and -0.2 with a tolerance of 0.5 leave 0.2; a side of -3.0 alone leaves the
    // cap of 0.5.
    if (std::fabs(side) <= *nearest) *nearest = std::fabs(side);
  }
  return true;
}

bool ListsId(const MapAreaSectorNew* s, u32 id) {
  const be_u32* ids = s->neighbours.get();
  for (u32 i = 0; i < s->numNeighbours; ++i) {
    if (ids[i] == id) return true;
  }
  return false;
}

// ORed with a sector index to make an id: cell 0x00030000 and index 5 give 0x00030005.
u32 CellPart(const AiMapHeader* block) { return block->cellId; }

// ---- Checks of a block against its bytes

bool Fits(u64 at, u64 bytes, u64 size) { return at + bytes <= size; }

// Goes through the tables in file order and returns the reason for the first misfit, or null when
// there is none. *badSector names the sector under test during the loop and is reset to none for
// the switch table; for the checks before the loop it keeps what the caller put there.
const char* CheckArea(const u8* area, u64 areaSize, u32* badSector) {
  if (areaSize < sizeof(MapAreaData)) return "walking map cut short";
  const MapAreaData* a = reinterpret_cast<const MapAreaData*>(area);
  const u64 s = a->numSectors, p = a->numPortals;
  if (s > 0x10000) return "more sectors than ids can name";
  if (a->offsetTableBytes < 4 * s) return "sector offset table shorter than its sectors";
  // Summed in 64 bits: the counts come from the file, and a 32-bit sum could wrap round to a small
  // number that passes.
  const u64 tables = (u64)sizeof(MapAreaData) + a->offsetTableBytes + a->sectorAreaBytes + 4ull * a->numForeign +
                     28 * p + 8ull * a->numSwitches + 8ull * a->numTrailing;
  if (tables > areaSize) return "walking-map tables past its end";
  const u8* offsets = area + sizeof(MapAreaData);
  const u8* sectors = offsets + (u32)a->offsetTableBytes;
  const u64 sectorBytes = a->sectorAreaBytes;
  u64 previousEnd = 0;
  for (u32 i = 0; i < s; ++i) {
    *badSector = i;
    const u32 at = be_load<u32>(offsets + 4 * i);
    // The fixed head has to fit before its kind and counts are read to measure the lists behind
    // it.
    if (!Fits(at, sizeof(MapAreaSectorNew), sectorBytes)) return "sector past its area";
    // Records one after the other: the slots written into one never change another's counts.
    if (at < previousEnd) return "sector overlaps the one before";
    const MapAreaSectorNew* sec = reinterpret_cast<const MapAreaSectorNew*>(sectors + at);
    const u64 bound = sec->kind == kSectorJump ? 4 : 16;
    const u64 n = sec->numNeighbours;
    // A walk sector with 6 bounds and 3 neighbours needs 36 + 96 + 18 = 150 bytes: each neighbour
    // takes 4 for its id and 2 for its portal index.
    if (!Fits((u64)at + sizeof(MapAreaSectorNew), bound * sec->numBounds + 6 * n, sectorBytes))
      return "sector lists past its area";
    const u8* portals = sectors + at + sizeof(MapAreaSectorNew) + bound * sec->numBounds + 4 * n;
    previousEnd = (u64)at + sizeof(MapAreaSectorNew) + bound * sec->numBounds + 6 * n;
    for (u32 k = 0; k < n; ++k) {
      if (be_load<u16>(portals + 2 * k) >= p) return "sector names a portal past the portal table";
    }
  }
  *badSector = kAiMapNone;
  const u8* switches = sectors + sectorBytes + 4ull * a->numForeign + 28 * p;
  for (u32 i = 0; i < a->numSwitches; ++i) {
    if (be_load<u32>(switches + 8 * i + 4) >= p) return "switchable portal past the portal table";
  }
  return nullptr;
}

const char* CheckBlock(const AiMapHeader* b, u32 size, u32* badSector) {
  *badSector = kAiMapNone;
  if (size < sizeof(AiMapHeader)) return "block cut short";
  // Bits 0 to 15 have to be clear to take the sector index, and bit 31 so that no id can equal
  // kAiMapNone.
  if (b->cellId & ~kAiMapCellMask) return "cell id outside bits 16 to 30";
  const u64 road = b->roadSize, names = 4ull * b->numNeighbours, area = b->areaSize;
  // The road map checks its own parts at resolution; here only its in-use word must be there.
  if (road != 0 && road < 4) return "road map cut short";
  if (sizeof(AiMapHeader) + road + names + area > size) return "road map, neighbour names or walking map past the end";
  if (area == 0) return nullptr;
  const u8* base = reinterpret_cast<const u8*>(b);
  return CheckArea(base + sizeof(AiMapHeader) + road + names, area, badSector);
}

}  // namespace

// ---- Resolution ------------------------------------------------------------------------------

bool MapArea_ResolveBlock(AiMapHeader* block, u32 size, MapSwitchLookupFn lookup) {
  if (!block) return false;
  u32 badSector = kAiMapNone;
  if (const char* why = CheckBlock(block, size, &badSector)) {
    if (badSector != kAiMapNone)
      OSReport("MapArea: %s: AI map block is bad (%s, sector %u), it answers nothing\n", ReportFile_Name(), why,
               badSector);
    else
      OSReport("MapArea: %s: AI map block is bad (%s), it answers nothing\n", ReportFile_Name(), why);
    // Null slots make the lookups find nothing here. A block shorter than its header is not
    // written to, as the slots could lie past its end.
    if (size >= sizeof(AiMapHeader)) {
      block->neighbours = nullptr;
      block->area = nullptr;
      block->road = nullptr;
    }
    return false;
  }
  // The part order and strides repeat those of CheckBlock and CheckArea, so a layout change has to
  // be made in both places.
  u8* road = reinterpret_cast<u8*>(block) + sizeof(AiMapHeader);
  u8* names = road + (u32)block->roadSize;
  u8* area = names + 4 * (u32)block->numNeighbours;
  block->road = block->roadSize ? reinterpret_cast<MapRoadData*>(road) : nullptr;
  block->neighbours = reinterpret_cast<be_u32*>(names);
  block->area = block->areaSize ? reinterpret_cast<MapAreaData*>(area) : nullptr;

  if (MapAreaData* a = block->area.get()) {
    u8* offsets = area + sizeof(MapAreaData);
    u8* sectors = offsets + (u32)a->offsetTableBytes;
    u8* foreign = sectors + (u32)a->sectorAreaBytes;
    u8* portals = foreign + 4 * (u32)a->numForeign;
    u8* switches = portals + 28 * (u32)a->numPortals;
    u8* trailing = switches + 8 * (u32)a->numSwitches;
    a->offsets = reinterpret_cast<be_u32*>(offsets);
    a->sectors = sectors;
    a->foreign = reinterpret_cast<be_u32*>(foreign);
    a->portals = reinterpret_cast<MapAreaPortalNew*>(portals);
    a->switches = reinterpret_cast<MapAreaSwitchPortal*>(switches);
    a->trailing = trailing;
    a->end = trailing + 8 * (u32)a->numTrailing;
    for (u32 i = 0; i < a->numSectors; ++i) {
      MapAreaSectorNew* s = reinterpret_cast<MapAreaSectorNew*>(sectors + (u32)a->offsets.get()[i]);
      u8* bounds = reinterpret_cast<u8*>(s) + sizeof(MapAreaSectorNew);
      u8* ids = bounds + (s->kind == kSectorJump ? 4u : 16u) * s->numBounds;
      s->bounds = reinterpret_cast<MapAreaPlane*>(bounds);
      s->neighbours = reinterpret_cast<be_u32*>(ids);
      s->portals = reinterpret_cast<be_u16*>(ids + 4 * s->numNeighbours);
    }
    // Needs the portal and switch slots set above. With openMissing false, a portal without a
    // stored value keeps its state from the file.
    MapArea_ApplySwitches(block, lookup, false);
  }
  MapRoad_Resolve(block, lookup);
  return true;
}

// A stored 0 closes a portal and any other stored value opens it. A null lookup counts as nothing
// stored.
void MapArea_ApplySwitches(AiMapHeader* block, MapSwitchLookupFn lookup, bool openMissing) {
  MapAreaData* a = block ? block->area.get() : nullptr;
  if (!a) return;
  MapAreaSwitchPortal* sw = a->switches.get();
  for (u32 i = 0; i < a->numSwitches; ++i) {
    u32 value = 0;
    const bool stored = lookup && lookup(sw[i].id, &value);
    if (!stored && !openMissing) continue;
    MapAreaPortalNew* portal = MapArea_Portal(a, sw[i].portal);
    if (!stored || value != 0)
      MapArea_PortalActivate(portal);
    else
      MapArea_PortalDeactivate(portal);
  }
}

void MapArea_SwitchPortals(AiMapHeader* block, u32 id, bool on) {
  MapAreaData* a = block ? block->area.get() : nullptr;
  if (!a) return;
  MapAreaSwitchPortal* sw = a->switches.get();
  for (u32 i = 0; i < a->numSwitches; ++i) {
    // The loop goes on after a match, because one id may be listed for several portals.
    if (sw[i].id != id) continue;
    MapAreaPortalNew* portal = MapArea_Portal(a, sw[i].portal);
    if (on)
      MapArea_PortalActivate(portal);
    else
      MapArea_PortalDeactivate(portal);
  }
}

// ---- Records ---------------------------------------------------------------------------------

MapAreaSectorNew* MapArea_Sector(const MapAreaData* area, u32 index) {
  if (!area || index >= area->numSectors) return nullptr;
  // Sector records differ in length, so the index goes through the offset table.
  return reinterpret_cast<MapAreaSectorNew*>(area->sectors.get() + (u32)area->offsets.get()[index]);
}

MapAreaSectorNew* MapArea_SectorOfId(u32 id, MapAreaData** areaOut) {
  // kAiMapNone is caught first, as its bits would otherwise name cell 0x7FFF0000 and index 0xFFFF.
  MapAreaData* area = id == kAiMapNone ? nullptr : MapCellMgr::GetCellArea(id);
  if (areaOut) *areaOut = area;
  return MapArea_Sector(area, id & kAiMapIndexMask);
}

MapAreaPortalNew* MapArea_Portal(const MapAreaData* area, u32 index) {
  if (!area || index >= area->numPortals) return nullptr;
  return area->portals.get() + index;
}

// ---- Queries ---------------------------------------------------------------------------------

bool MapArea_GetGndPlane(Plane* plane, const MapAreaSectorNew* sector) {
  if (!sector || !HasHull(sector) || sector->numBounds == 0) return false;
  const Plane floor = HostPlane(sector->bounds.get()[0]);
  // The floor plane faces down, out of the hull. Negating both parts keeps the plane and turns it
  // up: n (0, -1, 0) with d -2 becomes (0, 1, 0) with d 2.
  plane->normal = Scale(floor.normal, -1.0f);
  plane->d = -floor.d;
  return true;
}

bool MapArea_GetGndPlane(Plane* plane, u32 sector) {
  return MapArea_GetGndPlane(plane, MapArea_SectorOfId(sector, nullptr));
}

void MapArea_AdjustPoint2GndPlane(V_t* p, const Plane* plane) {
  if (std::fabs(plane->normal.y) < kHullEpsilon) return;  // a wall: no height to take
  p->y = (plane->d - plane->normal.x * p->x - plane->normal.z * p->z) / plane->normal.y + 0.1f;
}

// Projects both ends of the move onto the portal's line and picks a crossing that keeps off the
// portal's ends. On a portal 4 long, tTo 1 and tFrom 3 give the midpoint 2, while a tTo of 5 gives
// 3.5. The target is looked at first, so it decides when both projections lie past the ends.
void MapArea_SmoothPath(V_t* out, const MapAreaPortalNew* portal, const V_t* from, const V_t* to) {
  const V_t p0 = Vec3(portal->p0), p1 = Vec3(portal->p1);
  const V_t span = Sub(p1, p0);
  const float length = Length(span);
  if (length <= 0.0f) {
    *out = p0;
    return;
  }
  const V_t d = Scale(span, 1.0f / length);
  // A short portal gets half its length as margin: at length 0.6 both limits meet at 0.3, where a
  // fixed 0.5 would put the upper limit below the lower one.
  const float margin = length <= 1.0f ? 0.5f * length : 0.5f;
  const float tTo = Dot(Sub(*to, p0), d), tFrom = Dot(Sub(*from, p0), d);
  float t;
  if (tTo <= 0.0f) {
    t = margin;
  } else if (tTo >= length) {
    t = length - margin;
  } else if (tFrom <= 0.0f) {
    t = margin;
  } else if (tFrom >= length) {
    t = length - margin;
  } else {
    t = tTo + 0.5f * (tFrom - tTo);
    if (t < margin)
      t = margin;
    else if (t > length - margin)
      t = length - margin;
  }
  *out = Add(p0, Scale(d, t));
}

bool MapArea_PortalTestPoint(const MapAreaPortalNew* portal, const V_t* a, const V_t* b) {
  const V_t dir = Sub(*b, *a), to0 = Sub(Vec3(portal->p0), *a), to1 = Sub(Vec3(portal->p1), *a);
  return Line_between_2Lines(&dir, &to0, &to1) != 0;
}

void MapArea_GetPortalVector(V_t* out, const MapAreaPortalNew* portal, const V_t* inside) {
  const V_t p0 = Vec3(portal->p0);
  V_t v = Cross(Sub(Vec3(portal->p1), p0), V_t{0.0f, 1.0f, 0.0f});
  if (Dot(Sub(*inside, p0), v) > 0.0f) v = Scale(v, -1.0f);
  // A nearly vertical or tiny portal leaves almost no horizontal vector; it is passed out unscaled
  // rather than divided by a length near zero.
  if (LengthSq(v) > kHullEpsilon) v = Scale(v, 1.0f / Length(v));
  *out = v;
}

bool MapArea_IsIsec(const MapAreaSectorNew* sector, const V_t* p) {
  return sector && HasHull(sector) && InHull(sector, *p);
}

bool MapArea_PortalActivate(MapAreaPortalNew* portal) {
  if (portal) portal->closed = 0;
  return true;
}

bool MapArea_PortalDeactivate(MapAreaPortalNew* portal) {
  if (portal) portal->closed = 1;
  return true;
}

// Makes three passes: the cell's own sectors, the foreign ones, then its own again with tolerance.
// In the two strict passes the first sector that holds the probe wins. On failure the walking-map
// output is left unwritten.
u32 MapArea_SectorFind(const V_t* p, MapAreaSectorNew** sectorOut, MapAreaData** areaOut, int) {
  MapAreaSectorNew* dummySector;
  MapAreaData* dummyArea;
  if (!sectorOut) sectorOut = &dummySector;
  if (!areaOut) areaOut = &dummyArea;
  *sectorOut = nullptr;
  // Raised so that a point on the floor, or a little below it, falls inside the hull. The cell is
  // still chosen by the point as given.
  const V_t probe = {p->x, p->y + 1.0f, p->z};
  AiMapHeader* block = MapCellMgr::GetCell(p);
  MapAreaData* area = block ? block->area.get() : nullptr;
  if (!area) return kAiMapNone;
  for (u32 i = 0; i < area->numSectors; ++i) {
    MapAreaSectorNew* s = MapArea_Sector(area, i);
    if (HasHull(s) && InHull(s, probe)) {
      *sectorOut = s;
      *areaOut = area;
      return CellPart(block) | i;
    }
  }
  const be_u32* foreign = area->foreign.get();
  for (u32 i = 0; i < area->numForeign; ++i) {
    const u32 id = foreign[i];
    MapAreaData* other = nullptr;
    MapAreaSectorNew* s = MapArea_SectorOfId(id, &other);
    if (s && HasHull(s) && InHull(s, probe)) {
      *sectorOut = s;
      *areaOut = other;
      return id;
    }
  }
  u32 best = kAiMapNone;
  float bestReport = kTolerantPass;
  for (u32 i = 0; i < area->numSectors; ++i) {
    MapAreaSectorNew* s = MapArea_Sector(area, i);
    float report;
    // A smaller score wins, so 0.1 beats 0.3. The score has to be below 0.5, which leaves out a
    // sector whose nearest plane is exactly 0.5 away.
    if (HasHull(s) && InHullTolerant(s, probe, kTolerantPass, &report) && report < bestReport) {
      bestReport = report;
      best = i;
      *sectorOut = s;
    }
  }
  if (best == kAiMapNone) return kAiMapNone;
  *areaOut = area;
  return CellPart(block) | best;
}

// Tests the point as given, not raised. The distance to the sphere centres also takes in jump and
// open sectors, so the fallback may name a sector that the point tests never accept.
bool MapArea_SectorCloseBy(const V_t* p, u32* id, MapAreaSectorNew** sector, MapAreaData** areaOut) {
  *id = kAiMapNone;
  *sector = nullptr;
  AiMapHeader* block = MapCellMgr::GetCell(p);
  MapAreaData* area = block ? block->area.get() : nullptr;
  if (areaOut) *areaOut = area;
  if (!area) return false;
  float best = kFar;
  for (u32 i = 0; i < area->numSectors; ++i) {
    MapAreaSectorNew* s = MapArea_Sector(area, i);
    if (HasHull(s) && InHull(s, *p)) {
      *id = CellPart(block) | i;
      *sector = s;
      return true;
    }
    const float distance = Length(Sub(Vec3(s->sphere), *p));
    if (distance < best) {
      best = distance;
      *id = CellPart(block) | i;
      *sector = s;
    }
  }
  return false;
}

// *distance is written just with a result of 2; a start inside a sector or a miss leaves the
// caller's value.
int MapArea_SectorCloseBy(const Ray* ray, u32* id, float* distance) {
  *id = kAiMapNone;
  AiMapHeader* block = MapCellMgr::GetCell(&ray->origin);
  MapAreaData* area = block ? block->area.get() : nullptr;
  if (!area) return 0;
  float best = kFar;
  int result = 0;
  for (u32 i = 0; i < area->numSectors; ++i) {
    MapAreaSectorNew* s = MapArea_Sector(area, i);
    if (HasHull(s) && InHull(s, ray->origin)) {
      *id = CellPart(block) | i;
      return 1;
    }
    // Does the ray's segment come within the bounding sphere?
    const V_t centre = Vec3(s->sphere);
    // Finds the point of the segment nearest to the centre. With a unit direction and length 10, a
    // centre 14 along is measured from the ray's end; the gap of 4 passes for a radius of 5.
    float along = Dot(Sub(centre, ray->origin), ray->dir);
    if (along < 0.0f) along = 0.0f;
    if (along > ray->length) along = ray->length;
    const V_t nearest = Add(ray->origin, Scale(ray->dir, along));
    if (LengthSq(Sub(centre, nearest)) > s->sphere[3] * s->sphere[3]) continue;
    if (s->kind == kSectorJump) continue;
    const MapAreaPlane* planes = s->bounds.get();
    for (u32 k = 1; k < s->numBounds; ++k) {
      const Plane plane = HostPlane(planes[k]);
      float t;
      if (!Ray_x_Plane(ray, &plane, &t)) continue;
      // t is taken as a fraction of the ray: 0.25 on a ray 8 long is a distance of 2.
      const float hit = t * ray->length;
      if (hit < best) {
        best = hit;
        *distance = hit;
        *id = CellPart(block) | i;
        result = 2;
      }
    }
  }
  return result;
}

// The test uses the point as given but the search raises it by 1.0, so false can come back with
// the same id as before. The id becomes kAiMapNone when no sector is found.
bool MapArea_SectorTest(const V_t* p, u32* sector) {
  const MapAreaSectorNew* s = MapArea_SectorOfId(*sector, nullptr);
  if (s && HasHull(s) && InHull(s, *p)) return true;
  *sector = MapArea_SectorFind(p, nullptr, nullptr, 0);
  return false;
}

bool MapArea_Clear2Position(u32 sector, const V_t* p) {
  const MapAreaSectorNew* own = MapArea_SectorOfId(sector, nullptr);
  if (!own) return false;
  MapAreaSectorNew* found = nullptr;
  const u32 id = MapArea_SectorFind(p, &found, nullptr, 0);
  if (id == kAiMapNone) return false;
  if (id == sector) return true;
  // Both sectors have to list each other, so a one-way link is refused. Portals are not looked at,
  // and a closed one makes no difference here.
  return ListsId(own, id) && ListsId(found, sector);
}

float MapArea_PositionOnSectorSide(u32 sector, const V_t* a, const V_t* b) {
  const MapAreaSectorNew* s = MapArea_SectorOfId(sector, nullptr);
  if (!s || s->kind == kSectorJump) return 0.0f;
  V_t d = {b->x - a->x, 0.0f, b->z - a->z};
  const float length = Length(d);
  if (length <= 0.0f) return 0.0f;
  d = Scale(d, 1.0f / length);
  const MapAreaPlane* planes = s->bounds.get();
  const u32 m = s->numBounds;
  float best = kFar;
  bool lastInside = false;
  for (u32 k = 2; k < m; ++k) {
    const V_t n = Vec3(planes[k].n);
    const float e = planes[k].d;
    // Puts a + t (b - a) into the wall's plane in x and z and solves for t. A zero denominator
    // means that the move runs along the wall.
    const float denominator = n.x * (a->x - b->x) + n.z * (a->z - b->z);
    if (denominator == 0.0f) continue;
    const float t = (n.x * a->x + n.z * a->z - e) / denominator;
    if (t < 0.0f || t > 1.0f || !(t < best)) continue;
    // Steps back 0.5 from the wall: a crossing at t 0.6 of a move 10 long gives 6 - 0.5 = 5.5,
    // stored as the fraction 0.55.
    const float along = length * t - 0.5f;
    const V_t q = Add(*a, Scale(d, along));
    lastInside = true;
    // A wall's plane reaches on past the sector's own face, so the crossing counts only if the
    // other walls hold the point too.
    for (u32 j = 2; j < m; ++j) {
      if (PlaneSide(planes[j], q) > kHullEpsilon) {
        lastInside = false;
        break;
      }
    }
    if (lastInside) best = along / length;
  }
  return best < kFar && lastInside ? best : 0.0f;
}
