/*
 * Tells the descriptor registry how map records and their level records are laid out, and links a
 * loaded map to its levels. The two tables pair text names with struct offsets, defaults and
 * limits, and registration hands them over with the record sizes. A map's levels are read as name
 * CRCs, which the fix-up swaps for the records found under them, so a level has to be loaded
 * before its map is fixed up.
 */
#include "ui/mapoverlay.h"

#include "resources/descmgr.h"

namespace {

// A size, origin or speed: 0..1,000,000.
constexpr DescriptorEntry Amount(u32 offset, const char* name, f32 value) {
  return DescRanged(DescFloatEntry(offset, name, value), 0.0f, 1000000.0f, 2000.0f);
}

constexpr DescriptorEntry Count(u32 offset, const char* name) {
  return DescRanged(DescWordEntry(kDescInt, offset, name, 1), 1.0f, 16.0f, 1.0f);
}

#define L(field) (u32) offsetof(WorldMapLodDesc, field)
#define M(field) (u32) offsetof(WorldMapDesc, field)

}  // namespace

// A new entry needs kWorldMapLodDescEntries raised with it: too many initialisers do not compile,
// and too few leave zeroed entries at the end.
const DescriptorEntry aWorldMapLodDescriptor[kWorldMapLodDescEntries] = {
    DescGroupEntry("settings"),
    Amount(L(sizeX), "sizex", 256.0f),
    Amount(L(sizeY), "sizey", 256.0f),
    Count(L(rows), "rows"),
    Count(L(columns), "columns"),
    DescListEntry("texture", L(textures), 4, kWorldMapLodMaxTextures, L(textureCount)),
    DescEntry(kDescCrc, 0, "name"),
};

const DescriptorEntry aWorldMapDescriptor[kWorldMapDescEntries] = {
    DescGroupEntry("settings"),
    Amount(M(lod0TileSizeX), "lod0tilesizex", 500.0f),
    Amount(M(originX), "originx", 0.0f),
    Amount(M(originZ), "originz", 0.0f),
    Amount(M(scrollSpeed), "scrollspeed", 1.0f),
    Amount(M(zoomSpeed), "zoomspeed", 1.0f),
    DescRanged(DescFloatEntry(M(startZoom), "startzoom", 8.0f), 1.0f, 256.0f, 0.51f),
    DescListEntry("lod", M(lods), 4, kWorldMapMaxLods, M(lodCount)),
    DescEntry(kDescCrc, 0, "name"),
};

#undef L
#undef M

void WorldMapDesc_Fixup(void* record) {
  WorldMapDesc* d = static_cast<WorldMapDesc*>(record);
  const s32 count = d->lodCount;
  // The count comes from data: -3 gives 0 and 12 gives 10, so the loop stays inside lods.
  const int n = count < 0 ? 0 : count > kWorldMapMaxLods ? kWorldMapMaxLods : (int)count;
  for (int i = 0; i < n; ++i) {
    const u32 ref = d->lods[i].addr();
    if (!ref) continue;
    d->lods[i] = static_cast<WorldMapLodDesc*>(DescMgr::FindRef(ref, (int)kWorldMapLodDescType));
  }
}

void WorldMapDesc_Register() {
  DescMgr::RegisterType((int)kWorldMapLodDescType, "worldmaplod", nullptr, nullptr, (int)sizeof(WorldMapLodDesc),
                        aWorldMapLodDescriptor, kWorldMapLodDescEntries, nullptr);
  DescMgr::RegisterType((int)kWorldMapDescType, "worldmap", nullptr, &WorldMapDesc_Fixup, (int)sizeof(WorldMapDesc),
                        aWorldMapDescriptor, kWorldMapDescEntries, nullptr);
}
