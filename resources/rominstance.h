// Rom instances: the placed objects of level data (data-set section 14, stream
// type 0), used in place. A fixed part is followed by an area of tagged entries;
// the first entry with a tag is the one that counts.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"

struct AnimTrack;

// Entry tags.
enum : u32 {
  kRomEntryMesh = 0,
  kRomEntryMesh2 = 1,
  kRomEntryCollision = 2,
  kRomEntryLight = 4,
  kRomEntryCamera = 5,
  kRomEntryTree = 12,
  kRomEntryComponents = 14,
  kRomEntryLightMeshes = 15,
  kRomEntryReflectionMeshes = 16,
  kRomEntryCellInfo = 19,
  kRomEntryChildren = 20,
  kRomEntryTrack0 = 21,
  kRomEntryTrack1 = 22,
  kRomEntryTrack2 = 23,
  kRomEntryPath = 24,
  kRomEntryData = 25,
};

struct RomInstance {
  be_u32 name;  // identity: game object name and persistence key
  be_u32 kind;  // 0 to 7, see FactoryMgr::CreateObj
  be_u32 classCrc;
  be_u32 missionId;  // 0: every mission
  u8 reserved16[8];
  be_u32 archetype;  // 0: the kind decides
  be_f32 pos[3];
  be_f32 rot[4];  // quaternion x y z w
  // Payloads of the entries tagged 21 to 25, filled after loading (null when absent).
  be_ptr<AnimTrack> tracks[3];
  be_ptr<void> path;
  be_ptr<void> data;
  be_f32 sortValue;  // zone lists keep instances in descending order of it
  be_f32 boxMin[3];  // local box, in the object's frame
  be_f32 boxMax[3];
  be_u32 entryWords;  // size of the entry area in 32-bit words
};
static_assert(sizeof(RomInstance) == 108);
static_assert(offsetof(RomInstance, archetype) == 24);
static_assert(offsetof(RomInstance, pos) == 28);
static_assert(offsetof(RomInstance, rot) == 40);
static_assert(offsetof(RomInstance, tracks) == 56);
static_assert(offsetof(RomInstance, path) == 68);
static_assert(offsetof(RomInstance, data) == 72);
static_assert(offsetof(RomInstance, sortValue) == 76);
static_assert(offsetof(RomInstance, boxMin) == 80);
static_assert(offsetof(RomInstance, boxMax) == 92);
static_assert(offsetof(RomInstance, entryWords) == 104);

// A tagged entry: two header words, then length - 2 payload words.
struct RomEntry {
  be_u32 tag;
  be_u32 length;  // in 32-bit words, header included
};
static_assert(sizeof(RomEntry) == 8);

// Checks a rom instance of `size` bytes: the fixed part and the entry area inside
// them, every entry at least its two header words long and inside the area.
// Returns null when sound, else what is wrong.
const char* RomInstance_Check(const RomInstance* ri, u32 size);

// The payload of the first entry with the tag, or null.
void* RomInstance_FindStreamEntry(const RomInstance* ri, u32 tag);
// The same with the payload's size in bytes (0 when there is no such entry).
void* RomInstance_FindStreamEntry(const RomInstance* ri, u32 tag, u32* bytes);
// The entry after `entry`.
be_u32* SkipStreamEntry(be_u32* entry);
// Points the five entry pointer words at the payloads of the entries tagged 21 to 25. The
// four tracks (21 to 24) are checked against their entries' lengths first: a bad one is
// left null, with a console line.
void RomInstance_SetEntryPointers(RomInstance* ri);
// The track check (the animation code sets it: null when its bytes hold the track, else
// the reason); while it is unset the tracks are taken as they are.
extern const char* (*RomInstance_pCheckTrack)(const void* track, u32 bytes);

void* RomInstance_Camera(const RomInstance* ri);
void* RomInstance_Light(const RomInstance* ri);
be_u32* RomInstance_Children(const RomInstance* ri);  // count, then the child names
be_u32* RomInstance_LightMeshes(const RomInstance* ri);
be_u32* RomInstance_ReflectionMeshes(const RomInstance* ri);
be_u32* RomInstance_CellInfo(const RomInstance* ri);  // grid cell id, AI map cell id
u32 RomInstance_MeshName(const RomInstance* ri);
u32 RomInstance_IcsName(const RomInstance* ri);
void* RomInstance_Components(const RomInstance* ri);

// Calls fn for every well-formed entry in order (the walk stops at a malformed one).
typedef void (*RomEntryFn)(RomEntry* entry, void* user);
void RomInstance_ForEachEntry(const RomInstance* ri, RomEntryFn fn, void* user);

// A light halo record: eight words.
struct RomHalo {
  be_f32 pos[3];
  be_f32 alpha;  // fade value; 0 = not drawn
  be_f32 dir[3];
  be_u32 desc;  // "halodesc" descriptor name CRC
};
static_assert(sizeof(RomHalo) == 32);
static_assert(offsetof(RomHalo, alpha) == 12);
static_assert(offsetof(RomHalo, desc) == 28);

// Moves the fade value from `from` toward `to` at (to - from) / time per second.
void RomHalo_FadeOn(RomHalo* halo, f32 from, f32 to, f32 time, f32 dt);
