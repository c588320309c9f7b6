// The AI map's walking map: the block of one world cell as it lies in the "_a" stream file
// (a header, the road map, the neighbour names, then the walking map of convex sectors joined
// by portals), its resolution from offsets into pointers, and the spatial questions asked of
// it (which sector holds a point, a sector's ground plane, where to cross a portal, portal
// switching). Blocks are used in place: no query copies or allocates.
//
// Ids: the cell part (bits 16 to 30) of the block's header ORed with an index (bits 0 to 15);
// 0xFFFFFFFF is none.
#pragma once
#include "core/bigendian.h"
#include "core/qornisect.h"
#include "core/types.h"

constexpr u32 kAiMapCellMask = 0x7FFF0000;
constexpr u32 kAiMapIndexMask = 0x0000FFFF;
constexpr u32 kAiMapNone = 0xFFFFFFFF;

struct MapAreaData;
struct MapAreaPortalNew;
struct MapAreaSwitchPortal;
struct MapRoadData;

// The block header (64 bytes). The three slots are written at resolution (file values are
// ignored); a size of 0 means the cell has no walking map / road map.
struct AiMapHeader {
  be_u32 cellId;  // already in bits 16 to 30
  be_f32 box[6];  // minimum x, y, z, maximum x, y, z
  be_u32 numNeighbours;
  be_ptr<be_u32> neighbours;  // stream name CRCs of the blocks to keep loaded around this one
  be_ptr<MapAreaData> area;
  be_u32 areaSize;
  be_ptr<MapRoadData> road;
  be_u32 roadSize;
  u8 reserved[12];
};
static_assert(sizeof(AiMapHeader) == 64);
static_assert(offsetof(AiMapHeader, numNeighbours) == 0x1C);
static_assert(offsetof(AiMapHeader, neighbours) == 0x20);
static_assert(offsetof(AiMapHeader, area) == 0x24);
static_assert(offsetof(AiMapHeader, areaSize) == 0x28);
static_assert(offsetof(AiMapHeader, road) == 0x2C);
static_assert(offsetof(AiMapHeader, roadSize) == 0x30);

// One bound plane: outward normal and distance (n . p - d > 0 is outside).
struct MapAreaPlane {
  be_f32 n[3];
  be_f32 d;
};
static_assert(sizeof(MapAreaPlane) == 16);

// The walking map's header (60 bytes); the slots are written at resolution.
struct MapAreaData {
  be_u32 numSectors;
  be_u32 numForeign;
  be_u32 numPortals;
  be_u32 numSwitches;
  be_u32 numTrailing;
  be_u32 reserved;
  be_u32 offsetTableBytes;
  be_u32 sectorAreaBytes;
  be_ptr<be_u32> offsets;  // per sector: its record's offset in the sector area
  be_ptr<u8> sectors;
  be_ptr<be_u32> foreign;  // full ids of other cells' sectors reaching into this cell
  be_ptr<MapAreaPortalNew> portals;
  be_ptr<MapAreaSwitchPortal> switches;
  be_ptr<u8> trailing;
  be_ptr<u8> end;
};
static_assert(sizeof(MapAreaData) == 60);
static_assert(offsetof(MapAreaData, offsets) == 0x20);
static_assert(offsetof(MapAreaData, end) == 0x38);

// Sector kinds.
enum : u8 { kSectorWalk = 0, kSectorJump = 1, kSectorOpen = 2 };

// A sector: a 36-byte head, then its bounds (16-byte planes, or 4-byte entries for a jump
// sector), its neighbour ids and its portal indices (entry i leads to neighbour i).
struct MapAreaSectorNew {
  be_u32 reserved;
  be_f32 sphere[4];  // centre x, y, z, radius
  u8 kind;
  u8 reserved2;
  u8 numNeighbours;
  u8 numBounds;
  be_ptr<MapAreaPlane> bounds;  // plane 0 is the floor, planes 2.. the side walls
  be_ptr<be_u16> portals;
  be_ptr<be_u32> neighbours;
};
static_assert(sizeof(MapAreaSectorNew) == 36);
static_assert(offsetof(MapAreaSectorNew, kind) == 0x14);
static_assert(offsetof(MapAreaSectorNew, numBounds) == 0x17);
static_assert(offsetof(MapAreaSectorNew, bounds) == 0x18);
static_assert(offsetof(MapAreaSectorNew, portals) == 0x1C);
static_assert(offsetof(MapAreaSectorNew, neighbours) == 0x20);

// A portal: the segment p0 p1 on the border of two sectors; a closed one is never crossed.
struct MapAreaPortalNew {
  be_f32 p0[3];
  be_f32 p1[3];
  be_u32 closed;
};
static_assert(sizeof(MapAreaPortalNew) == 28);
static_assert(offsetof(MapAreaPortalNew, closed) == 24);

// A portal that scripts and game objects switch by persistence id.
struct MapAreaSwitchPortal {
  be_u32 id;
  be_u32 portal;
};
static_assert(sizeof(MapAreaSwitchPortal) == 8);

// ---- Resolution

// The switch value stored for a persistence id: 1 with *value when one is stored.
typedef int (*MapSwitchLookupFn)(u32 id, u32* value);

// Resolves a freshly read block of `size` bytes in place (safe to repeat after a reload):
// the slots, then the switchable portals from the stored values. A block whose counts,
// sizes or offsets do not fit its bytes gets one console line and resolves as empty (every
// slot null); false then.
bool MapArea_ResolveBlock(AiMapHeader* block, u32 size, MapSwitchLookupFn lookup);
// Applies stored switch values to the block's switchable portals: with `openMissing`, a
// portal without a stored value is opened (else it keeps its state).
void MapArea_ApplySwitches(AiMapHeader* block, MapSwitchLookupFn lookup, bool openMissing);
// Opens (on) or closes every portal of the block listed under the persistence id.
void MapArea_SwitchPortals(AiMapHeader* block, u32 id, bool on);

// ---- Records of a resolved walking map

// The sector of an index, or null when the index is past the sector count.
MapAreaSectorNew* MapArea_Sector(const MapAreaData* area, u32 index);
// The sector of an id through its cell's walking map (null when that is not loaded);
// *areaOut (may be null) receives the walking map.
MapAreaSectorNew* MapArea_SectorOfId(u32 id, MapAreaData** areaOut);
// The portal of an index in the walking map, or null.
MapAreaPortalNew* MapArea_Portal(const MapAreaData* area, u32 index);

// ---- Queries

// The ground plane (distance form, normal up) of a sector: false without a walking map or
// for a jump or open sector (the plane is then left alone).
bool MapArea_GetGndPlane(Plane* plane, u32 sector);
bool MapArea_GetGndPlane(Plane* plane, const MapAreaSectorNew* sector);
// Puts the point 0.1 above the plane (a, b, c, e): y = (e - a x - c z) / b + 0.1.
void MapArea_AdjustPoint2GndPlane(V_t* p, const Plane* plane);
// The point on the portal to steer through from `from` towards `to`.
void MapArea_SmoothPath(V_t* out, const MapAreaPortalNew* portal, const V_t* from, const V_t* to);
// True when the direction a to b lies between the directions from a to the portal's ends.
bool MapArea_PortalTestPoint(const MapAreaPortalNew* portal, const V_t* a, const V_t* b);
// The horizontal unit normal of the portal pointing away from the inside point's side.
void MapArea_GetPortalVector(V_t* out, const MapAreaPortalNew* portal, const V_t* inside);
// True when the point lies in the sector's hull (false for jump and open sectors).
bool MapArea_IsIsec(const MapAreaSectorNew* sector, const V_t* p);
bool MapArea_PortalActivate(MapAreaPortalNew* portal);
bool MapArea_PortalDeactivate(MapAreaPortalNew* portal);
// The sector holding the point (probed 1.0 above it), else from the cell's foreign sectors,
// else the nearest within 0.5 of every plane; -1 (with *sector null) when none.
u32 MapArea_SectorFind(const V_t* p, MapAreaSectorNew** sector, MapAreaData** area, int unused);
// True with the sector of the point's cell that holds it; otherwise false with the sector
// whose sphere centre is nearest (id -1 when the cell has none).
bool MapArea_SectorCloseBy(const V_t* p, u32* id, MapAreaSectorNew** sector, MapAreaData** area);
// 1 when the ray starts inside a sector of its cell, 2 when it meets a sector's bound (the
// nearest hit's distance), 0 when nothing.
int MapArea_SectorCloseBy(const Ray* ray, u32* id, float* distance);
// True when the point is still in the sector; otherwise finds its sector again and false.
bool MapArea_SectorTest(const V_t* p, u32* sector);
// True when the point lies in the sector or in one mutually adjacent to it.
bool MapArea_Clear2Position(u32 sector, const V_t* p);
// The fraction along a b where the walk leaves the sector through a side wall, or 0.
float MapArea_PositionOnSectorSide(u32 sector, const V_t* a, const V_t* b);
