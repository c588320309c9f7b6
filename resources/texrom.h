// Level textures (data-set section 0, stream type 3): a 128-byte header followed by
// the mip levels, each right after the previous one, then the palette of a
// palettised texture.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"

typedef u32 PixType_t;

// Pixel types with a minimum block size per mip level.
constexpr PixType_t kPixType24 = 0x41838880;   // 4 x 4
constexpr PixType_t kPixType32 = 0x52048888;   // 4 x 4
constexpr PixType_t kPixTypeCI4 = 0x60434000;  // 8 x 8
constexpr PixType_t kPixTypeCI8 = 0x70848000;  // 8 x 8

enum : u16 {
  kTexRomWrapS = 1 << 3,
  kTexRomWrapT = 1 << 4,
  kTexRomFilter = 1 << 8,
};

struct TexRom {
  be_u32 pixType;  // bits 20 to 27: bits per pixel
  be_u16 flags;
  be_u16 width;  // level 0
  be_u16 height;
  be_u16 reserved;
  be_u32 paletteOffset;  // bytes from the end of level 0 to the palette
  u8 unused16[112];
};
static_assert(sizeof(TexRom) == 128);
static_assert(offsetof(TexRom, flags) == 4);
static_assert(offsetof(TexRom, width) == 6);
static_assert(offsetof(TexRom, height) == 8);
static_assert(offsetof(TexRom, paletteOffset) == 12);

constexpr u32 kTexRomPaletteEntries = 256;  // per bank; two banks of 16-bit entries

u32 TexRom_BitsPerPixel(const TexRom* t);
u32 TexRom_MipMapWidth(const TexRom* t, u32 n);
u32 TexRom_MipMapHeight(const TexRom* t, u32 n);
u32 TexRom_MipMapSizeofLevel(const TexRom* t, u32 n);
u8* TexRom_MipMapImage(const TexRom* t, u32 n);
// Drawn through the palette (8-bit indices into two banks).
bool TexRom_IsPalettised(const TexRom* t);
// Bank 0 of the palette (bank 1 follows it).
be_u16* TexRom_Palette(const TexRom* t);
// Copies `count` palette entries from entry `first` on, in both banks, from src to dst.
void TexRom_Palettized_CopyPalette(TexRom* dst, TexRom* src, s32 first, s32 count);

// Checks a texture of `size` bytes: header, level 0 and the palette of a palettised texture
// inside them; null when sound.
const char* TexRom_Check(const TexRom* t, u32 size);
