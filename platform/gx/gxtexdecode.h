// Decoding of tiled texture formats into rows of RGBA texels.
#pragma once
#include "core/types.h"

namespace gxsi {
// Writes width x height texels (r | g << 8 | b << 16 | a << 24), top row first. Colour-index
// formats look their entries up in `tlut` (big-endian 16-bit entries). False for an unknown format.
bool DecodeTexture(const void* image, int width, int height, u32 format, const u8* tlut, u32 tlutFormat,
                   u32 tlutEntries, u32* out);
u32 PaletteColor(const u8* tlut, u32 tlutFormat, u32 entries, u32 index);
}  // namespace gxsi
