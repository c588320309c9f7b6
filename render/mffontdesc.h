// The "font" descriptor: a font's name, its texture and the glyph cells by character code.
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/types.h"

struct XML;

struct MFFontCell {
  be_f32 u0, v0, u1, v1;
};

struct MFFontDesc {
  char name[256];      // lower-cased
  be_u32 textureName;  // Str_Crc32 of the lower-cased texture name
  be_u32 texture;      // the texture, set by the fix-up
  u8 zero[8];
  MFFontCell cells[256];
};
static_assert(sizeof(MFFontDesc) == 4368);
static_assert(offsetof(MFFontDesc, textureName) == 256 && offsetof(MFFontDesc, cells) == 272);

constexpr int kMFFontDescSize = (int)sizeof(MFFontDesc);

// The hooks of the descriptor type "font".
int MFFontDesc_ParseXML(XML* xml, void* record);
void MFFontDesc_FlipEndian(void* record);
// Looks the texture up and turns the cells from texels into texture coordinates.
void MFFontDesc_Fixup(void* record);
