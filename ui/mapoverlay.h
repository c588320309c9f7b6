// The world map's tuning records: "worldmap" (a zoomable map made of tiled texture levels)
// and its level record "worldmaplod". Records stay in the registry's stored (big-endian)
// layout; once fixed up, a map's level entries hold the guest addresses of the loaded
// "worldmaplod" records they name (0 for a level that is not loaded).
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/types.h"

struct DescriptorEntry;

constexpr u32 kWorldMapLodDescType = CrcExact("worldmaplod");
constexpr u32 kWorldMapDescType = CrcExact("worldmap");
constexpr int kWorldMapLodDescEntries = 7;
constexpr int kWorldMapDescEntries = 9;
constexpr int kWorldMapLodMaxTextures = 64;
constexpr int kWorldMapMaxLods = 10;

// One level of the map: rows x columns tiles, each its own texture.
struct WorldMapLodDesc {
  be_f32 sizeX, sizeY;
  be_s32 rows, columns;
  be_s32 textureCount;
  be_u32 textures[kWorldMapLodMaxTextures];  // texture name CRCs, row by row
};
static_assert(offsetof(WorldMapLodDesc, textureCount) == 16 && offsetof(WorldMapLodDesc, textures) == 20 &&
              sizeof(WorldMapLodDesc) == 276);

struct WorldMapDesc {
  be_f32 lod0TileSizeX;
  be_f32 originX, originZ;
  be_f32 scrollSpeed, zoomSpeed, startZoom;
  be_s32 lodCount;
  be_ptr<WorldMapLodDesc> lods[kWorldMapMaxLods];  // the name CRC as read; the record once fixed up
};
static_assert(offsetof(WorldMapDesc, lodCount) == 24 && offsetof(WorldMapDesc, lods) == 28 &&
              sizeof(WorldMapDesc) == 68);

extern const DescriptorEntry aWorldMapLodDescriptor[kWorldMapLodDescEntries];
extern const DescriptorEntry aWorldMapDescriptor[kWorldMapDescEntries];

// Replaces each named level of the map (the first count, at most 10) by the loaded
// "worldmaplod" record of that name, or 0 when none is loaded. An entry that already holds
// a loaded level's address keeps it, so running the fix-up again changes nothing.
void WorldMapDesc_Fixup(void* record);
// Registers "worldmaplod", then "worldmap" with its fix-up.
void WorldMapDesc_Register();
