// Texture-palette stand-in: a file of several textures in GX texture formats.
//
// The file format is ours, all big-endian: a 16-byte header {magic "ZTPL", texture
// count, offset of the texture table, 0}, a table of 16-byte entries {width (u16),
// height (u16), GX texture format, offset of the image data, its size in bytes}, and
// the image data of each texture in the GX tiled layout of its format.
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/types.h"

constexpr u32 kTPLMagic = 0x5A54504C;  // "ZTPL"

struct TPLHeader {
  be_u32 magic;
  be_u32 count;
  be_u32 tableOffset;
  be_u32 reserved;
};
static_assert(sizeof(TPLHeader) == 16);

struct TPLImageEntry {
  be_u16 width;
  be_u16 height;
  be_u32 format;  // GX_TF_*
  be_u32 dataOffset;
  be_u32 dataSize;
};
static_assert(sizeof(TPLImageEntry) == 16);
static_assert(offsetof(TPLImageEntry, format) == 4 && offsetof(TPLImageEntry, dataSize) == 12);

// A bound palette: the file's own bytes, checked.
struct TPLPalette {
  TPLHeader header;
};

// One texture of a palette; data is null for a texture the palette does not have.
struct TPLDescriptor {
  u16 width;
  u16 height;
  u32 format;
  const u8* data;
  u32 size;
};

// Checks a palette file of `size` bytes (magic, table and every image inside the file,
// each image at least as large as its format and size need) and returns it as a
// palette; null with a console line for a bad file. Binding again is harmless.
TPLPalette* TPLBind(void* file, u32 size);
// Texture `id` of a bound palette (data null when id is not below the count).
TPLDescriptor TPLGet(const TPLPalette* palette, u32 id);
