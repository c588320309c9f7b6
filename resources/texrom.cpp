/*
 * Works out where the parts of a texture lie in its single block of memory. Level sizes come from
 * the header's pixel type and dimensions, and a level's address from adding up the levels before
 * it, recomputed on each call. The lookups check no bounds, so TexRom_Check comes first for an
 * unverified record.
 */
#include "resources/texrom.h"

#include "platform/os/oscache.h"

namespace {

// Minimum block edge of a mip level for the pixel type (1: none).
u32 BlockEdge(PixType_t type) {
  switch (type) {
    case kPixType24:
    case kPixType32:
      return 4;
    case kPixTypeCI4:
    case kPixTypeCI8:
      return 8;
    default:
      return 1;
  }
}

// Shifting a u32 by 32 or more is undefined in C++, hence the test.
inline u32 Shifted(u32 v, u32 n) { return n >= 32 ? 0 : v >> n; }

// A 16 x 16 kPixTypeCI4 texture at n = 2 shrinks to 4 x 4, is raised to 8 x 8 and takes 32 bytes.
// 64 bits keep large header dimensions from wrapping.
u64 LevelBytes(const TexRom* t, u32 n) {
  const u32 block = BlockEdge(t->pixType);
  u32 w = Shifted(t->width, n), h = Shifted(t->height, n);
  if (w < block) w = block;
  if (h < block) h = block;
  return (u64)h * ((u64)w * TexRom_BitsPerPixel(t) / 8);
}

}  // namespace

u32 TexRom_BitsPerPixel(const TexRom* t) { return ((u32)t->pixType >> 20) & 0xFF; }
u32 TexRom_MipMapWidth(const TexRom* t, u32 n) { return Shifted(t->width, n); }
u32 TexRom_MipMapHeight(const TexRom* t, u32 n) { return Shifted(t->height, n); }
u32 TexRom_MipMapSizeofLevel(const TexRom* t, u32 n) { return (u32)LevelBytes(t, n); }

u8* TexRom_MipMapImage(const TexRom* t, u32 n) {
  u8* p = const_cast<u8*>(reinterpret_cast<const u8*>(t + 1));
  for (u32 i = 0; i < n; ++i) p += TexRom_MipMapSizeofLevel(t, i);
  return p;
}

// Only top nibble 3 counts; kPixTypeCI4 has 6 and kPixTypeCI8 has 7.
bool TexRom_IsPalettised(const TexRom* t) { return ((u32)t->pixType >> 28) == 3; }

be_u16* TexRom_Palette(const TexRom* t) {
  const u32 level0 = (u32)t->height * ((u32)t->width * TexRom_BitsPerPixel(t) / 8);
  return reinterpret_cast<be_u16*>(TexRom_MipMapImage(t, 0) + level0 + (u32)t->paletteOffset);
}

void TexRom_Palettized_CopyPalette(TexRom* dst, TexRom* src, s32 first, s32 count) {
  // Clips the range to one bank: first -4 with count 10 becomes entries 0 to 5.
  if (first < 0) {
    count += first;
    first = 0;
  }
  if (count > (s32)kTexRomPaletteEntries - first) count = (s32)kTexRomPaletteEntries - first;
  if (count <= 0) return;
  be_u16* to = TexRom_Palette(dst);
  const be_u16* from = TexRom_Palette(src);
  for (u32 bank = 0; bank < 2; ++bank) {
    const u32 at = bank * kTexRomPaletteEntries + (u32)first;
    for (s32 i = 0; i < count; ++i) to[at + i] = from[at + i];
    // Writes the entries back from the data cache, so hardware reading main memory sees them.
    DCFlushRange(to + at, (u32)count * sizeof(be_u16));
  }
}

const char* TexRom_Check(const TexRom* t, u32 size) {
  if (size < sizeof(TexRom)) return "texture header cut short";
  if (sizeof(TexRom) + LevelBytes(t, 0) > size) return "texture image outside the record";
  if (TexRom_IsPalettised(t)) {
    // Found as TexRom_Palette finds it: from the end of level 0 without its block minimum.
    const u64 level0 = (u64)t->height * ((u64)t->width * TexRom_BitsPerPixel(t) / 8);
    const u64 end = sizeof(TexRom) + level0 + (u32)t->paletteOffset + 2 * kTexRomPaletteEntries * sizeof(be_u16);
    if (end > size) return "texture palette outside the record";
  }
  return nullptr;
}
