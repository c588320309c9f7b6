// The road map of an AI map block (its second half): the streets of one world cell as road
// sections (polylines with lanes and a sidewalk on each side), intersections (the car tracks
// across them, the pedestrian waiting points at their corners and the traffic light that
// governs them) and a coarse grid that finds the section under a point. Used in place: the
// queries never allocate.
//
// Ids: cell part | index; an intersection id carries bit 31 wherever it appears (a section
// link holding one is told from a section id so). A road map whose first word is 0 counts as
// absent, and so does one that failed its checks at resolution.
//
// Lanes are signed lateral positions in steps of 2.0 along the side vector (-4, -2, 0, 2, 4;
// an odd value is first moved one step away from zero). Sides of a section are +2 (where the
// side vectors point) and every other value (-2).
//
// Main thread only (the grid buckets are resolved on first use).
#pragma once
#include "ai/aistoplight.h"
#include "core/bigendian.h"
#include "core/qornisect.h"
#include "core/qornmath.h"
#include "core/types.h"

struct AiMapHeader;
struct AnimTrack;
struct HashCompact;
struct MapRoadSection;
struct MapRoadIntersection;

constexpr u32 kRoadIntersectionBit = 0x80000000u;
constexpr float kRoadGridSquare = 40.0f;
constexpr u32 kRoadMaxTracksPerEntry = 16;

// Section flags.
enum : u8 {
  kRoadNoPedestrians = 0x01,    // barred to pedestrians at intersections
  kRoadClosedToTraffic = 0x02,  // no traffic exit of an intersection
  kRoadSidewalkPlusClosed = 0x04,
  kRoadSidewalkMinusClosed = 0x08,
  kRoadSwitchedFlags = 0x0E,    // what switching sets and clears together
};

// A switchable section: persistence id and section index.
struct MapRoadSwitch {
  be_u32 id;
  be_u32 section;
};
static_assert(sizeof(MapRoadSwitch) == 8);

struct MapRoadPoint {
  be_f32 x, y, z;
};
static_assert(sizeof(MapRoadPoint) == 12);

// The road map's header (80 bytes); the slots are written at resolution.
struct MapRoadData {
  be_u32 inUse;
  be_u16 numIntersections;
  be_u16 numForeignSections;
  be_u16 numForeignIntersections;
  be_u16 numSwitches;
  be_u32 sectionBytes;
  be_u32 intersectionBytes;
  be_u32 trackBytes;
  be_u32 pointBytes;
  be_u32 gridIndexBytes;
  be_u32 gridBucketBytes;
  be_ptr<be_u32> foreignSections;
  be_ptr<be_u32> foreignIntersections;
  be_ptr<u8> speedCodes;  // also the end of the grid buckets
  be_ptr<u8> gridBuckets;
  be_ptr<HashCompact> gridIndex;
  be_ptr<MapRoadSection> sections;
  be_ptr<MapRoadIntersection> intersections;
  be_ptr<u8> tracks;
  be_ptr<MapRoadSwitch> switches;
  be_ptr<MapRoadPoint> points;
  be_u32 reserved;
};
static_assert(sizeof(MapRoadData) == 80);
static_assert(offsetof(MapRoadData, sectionBytes) == 0x0C);
static_assert(offsetof(MapRoadData, gridBucketBytes) == 0x20);
static_assert(offsetof(MapRoadData, foreignSections) == 0x24);
static_assert(offsetof(MapRoadData, speedCodes) == 0x2C);
static_assert(offsetof(MapRoadData, sections) == 0x38);
static_assert(offsetof(MapRoadData, points) == 0x48);

// A road section (52 bytes).
struct MapRoadSection {
  be_u32 id;
  u8 flags;
  u8 numPoints;  // of every line (numPoints - 1 segments)
  be_u16 centre;
  be_u16 outerPlus, innerPlus, outerMinus, innerMinus;
  be_u16 forward, side;  // unit vectors, one per point
  be_u16 speedCodes;     // first byte in the speed-code array (high nibble = even segment)
  be_u16 laneKinds;      // 3 bits a lane slot (slot = lane / 2 + 2); bit 15 = narrow road
  be_u32 startLink, endLink;  // section id, intersection id (bit 31) or -1
  be_f32 laneLength[5];       // lanes -4, -2, 0, 2, 4; lane 0's is the section's length
};
static_assert(sizeof(MapRoadSection) == 52);
static_assert(offsetof(MapRoadSection, laneKinds) == 0x16);
static_assert(offsetof(MapRoadSection, startLink) == 0x18);
static_assert(offsetof(MapRoadSection, laneLength) == 0x20);

// An intersection (96 bytes).
struct MapRoadIntersection {
  be_f32 mtx[16];  // placement; corner and waiting points are in this frame
  be_u32 id;       // with bit 31
  be_u32 trackOffset;  // of its track block in the track data
  be_u32 exits[5];     // section id on each side, or -1
  be_u32 uncontrolled;
};
static_assert(sizeof(MapRoadIntersection) == 96);
static_assert(offsetof(MapRoadIntersection, id) == 0x40);
static_assert(offsetof(MapRoadIntersection, exits) == 0x48);
static_assert(offsetof(MapRoadIntersection, uncontrolled) == 0x5C);

// The head of an intersection's track block; its car tracks follow.
struct MapRoadTrackBlock {
  be_u32 lightKey;
  u8 numCorners;  // at most 5
  u8 numTracks;
  u8 facing;  // bit s: waiting point 2s faces the next corner (and 2s + 1 the previous)
  u8 reserved;
  MapRoadPoint corners[5];
  be_u32 waitMask;  // bit 15 + k: waiting point k exists
  MapRoadPoint waits[10];
  be_ptr<be_ptr<AiStopLightState>> state;  // the light's current-state slot (null: none)
};
static_assert(sizeof(MapRoadTrackBlock) == 0xC4);
static_assert(offsetof(MapRoadTrackBlock, waitMask) == 0x44);
static_assert(offsetof(MapRoadTrackBlock, state) == 0xC0);

// A car track entry; its AnimTrack follows (the next entry after the track's bytes).
struct MapRoadCarTrack {
  be_ptr<AnimTrack> track;
  u8 entry;  // low nibble side, high nibble lane number
  u8 exit;
  u8 reserved[2];
};
static_assert(sizeof(MapRoadCarTrack) == 8);

// A grid bucket's head; n + 1 u16 offsets into the data and the data follow.
struct MapRoadBucket {
  be_u16 count;
  be_u16 reserved;
  be_ptr<be_u16> offsets;
  be_ptr<u8> data;
  u8 resolved;
  u8 reserved2[3];
};
static_assert(sizeof(MapRoadBucket) == 16);

typedef int (*MapSwitchLookupFn)(u32 id, u32* value);

// ---- Resolution

// Checks and resolves the road map of a block whose header slots are set: the slots, the
// light state slots, the car-track pointers, then the switchable sections from the stored
// values (none keeps the file's flags). A road map that does not fit its bytes gets a console
// line and is taken off the block (null).
void MapRoad_Resolve(AiMapHeader* block, MapSwitchLookupFn lookup);
// Applies stored switch values to the switchable sections: a nonzero value opens (bits 1 to 3
// cleared), 0 closes; without a value the file's flags stay, or with openMissing it opens.
void MapRoad_ApplySwitches(AiMapHeader* block, MapSwitchLookupFn lookup, bool openMissing = false);
// Opens (on) or closes the sections listed under the persistence id.
void MapRoad_SwitchSections(AiMapHeader* block, u32 id, bool on);

// ---- Records

// Number of sections of the road map.
u32 MapRoad_NumSections(const MapRoadData* road);
// The section / intersection of an index of this road map, or null.
MapRoadSection* MapRoad_Section(const MapRoadData* road, u32 index);
MapRoadIntersection* MapRoad_Intersection(const MapRoadData* road, u32 index);
// The track block of an intersection.
MapRoadTrackBlock* MapRoad_TrackBlock(const MapRoadData* road, const MapRoadIntersection* in);
// Point i of a run of the point table.
V_t MapRoad_Point(const MapRoadData* road, u32 first, u32 i);
// The speed code (0 to 15) of a section's segment.
u32 MapRoad_SpeedCode(const MapRoadData* road, const MapRoadSection* s, u32 segment);

// The grid bucket of a square key (row x columns + column), resolved on first use; null when
// the square has none.
MapRoadBucket* MapRoad_GridBucket(const MapRoadData* road, u32 key);
// Entry i of a bucket: its section index and its segment count; the segment numbers follow as
// big-endian 16-bit words at the returned address.
const u8* MapRoad_BucketEntry(const MapRoadBucket* b, u32 i, u32* section, u32* numSegments);

// ---- Queries

// `Point_in_Poly` in x and z: the first edge's side value above 0 (outside), else the last
// one (0 or less: inside); edges shorter than 0.1 on both axes are skipped.
float Point_in_Poly(const V_t* p, const V_t* poly, int n);

MapRoadSection* MapRoad_FindSection(u32 id);
MapRoadSection* MapRoad_FindSection(u32 id, MapRoadData** road);
// The section under the point by the road map's grid, with its segment; null when none.
MapRoadSection* MapRoad_FindSection(const V_t* p, u8* segment);
// The best section within maxDistance of the point, with its road map and segment (and
// whether the point is on the carriageway, when asked); null when none.
MapRoadSection* MapRoad_FindClosestSection(const V_t* p, MapRoadData** road, u8* segment, float maxDistance,
                                           int* onCarriageway);
float MapRoad_HelperPointInSection(const V_t* p, const MapRoadData* road, u32 index, u32 numPoints, float best,
                                   u8* segment, int* onCarriageway);
bool MapRoad_CheckInSection(const V_t* p, u32 section, u32 segment);
bool MapRoad_CheckInSection(const V_t* p, const MapRoadData* road, const MapRoadSection* s, u32 segment);

MapRoadIntersection* MapRoad_FindIntersection(u32 id);
// The intersection whose outline holds the point; null when none.
MapRoadIntersection* MapRoad_FindIntersection(const V_t* p);
bool MapRoad_CheckInIntersection(const V_t* p, u32 intersection);
// The point lies on a carriageway: in an intersection's outline, or between a section's kerbs.
bool MapRoad_OnCarriageway(const V_t* p);

// A point on the side's sidewalk at the segment: fraction 0 is 1.0 in from the outer line, 1 is
// 1.5 in from the inner one, a negative fraction a random point between; raised by 0.1. Either
// end keeps kSidewalkRoom inside both lines (a walker's body, 0.4 round, on the sidewalk).
constexpr float kSidewalkRoom = 0.45f;
bool MapRoad_GetRandomSideWalkPos(V_t* out, u32 section, u32 segment, int side, float fraction);
bool MapRoad_GetRandomSideWalkPos(V_t* out, const MapRoadData* road, u32 section, u32 segment, int side,
                                  float fraction);
// The side's inner line point at the segment and the vector to the next one.
bool MapRoad_GetSideWalkLine(V_t* dir, V_t* point, u32 section, u32 segment, int side);
// The forward vector of the section's segment (reversed for direction 1) / forward x side /
// the road surface's plane there (n . p = d); false (out left alone) when not loaded.
bool MapRoad_GetForward(V_t* out, u32 section, u32 segment, int direction);
bool MapRoad_GetUp(V_t* out, u32 section, u32 segment);
bool MapRoad_GetGndPlane(Plane* out, u32 section, u32 segment);
// The distance travelled along the lane up to the point (from the other end for direction 1).
float MapRoad_GetDistanceInLane(u32 section, u32 segment, int lane, int direction, const V_t* p);
// The lane to take on the next section.
int MapRoad_LaneChange(u32 from, u32 to, int lane, int flag);

// Whether the lane (entry side << 4 | exit side) of the intersection is open now.
bool MapRoad_GetIntersectionTrackState(const MapRoadData* road, u32 intersection, u32 laneCode);
// Chooses a car track from the section's lane across the intersection; its duration, 0 when
// none.
float MapRoad_GetIntersectionAnimTrack(const MapRoadData* road, u32 intersection, u32 from, int lane,
                                       u32* trackNumber, int* exitLane, u32* exitSection, u32* laneCode);
bool MapRoad_ResolveIntersectionAnimTrack(const MapRoadData* road, u32 intersection, AnimTrack** out, u32 number);
// A pedestrian's next move at an intersection: 1 with a crossing (waiting code = previous << 4
// | chosen point, the point), 0 with a section to leave along (code 255, section, side) or no
// option (outputs untouched).
int MapRoad_GetIntersectionPedOption(const MapRoadData* road, u32 intersection, u32 section, int side, V_t* point,
                                     int* outSide, u32* outSection, u8* code);
bool MapRoad_GetIntersectionPedEntryPoint(const MapRoadData* road, const V_t* p, u32 intersection, u32* section,
                                          int side, V_t* point);
