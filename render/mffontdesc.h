// The "font" descriptor: a font's name, its texture and the glyph cells by character code. The
// record stays in its stored byte order (the flip hook does nothing): callers read it through its
// big-endian fields, and the fix-up stores the texture's guest address.
#pragma once
#include <cstddef>

#include "core/bigendian.h"
#include "core/types.h"
#include "render/fontpage.h"

struct XML;
struct TexRom;

// One glyph cell: texels as parsed (s0, t0, s1, t1 stored as u0, v0, u1, v1), texture
// coordinates after the fix-up.
typedef MyBitmapST MFFontCell;

struct MFFontDesc {
  char name[256];          // lower-cased
  be_u32 textureName;      // Str_Crc32 of the lower-cased texture name
  be_ptr<TexRom> texture;  // set by the fix-up
  u8 zero[8];
  MFFontCell cells[256];
};
static_assert(sizeof(MFFontDesc) == 4368);
static_assert(offsetof(MFFontDesc, textureName) == 256 && offsetof(MFFontDesc, texture) == 260 &&
              offsetof(MFFontDesc, zero) == 264 && offsetof(MFFontDesc, cells) == 272);

constexpr int kMFFontDescSize = (int)sizeof(MFFontDesc);

// The hooks of the descriptor type "font".
int MFFontDesc_ParseXML(XML* xml, void* record);
void MFFontDesc_FlipEndian(void* record);
// Looks the texture up and turns the cells from texels into texture coordinates in steps of
// 1/1024. Without the texture the cells are cleared (the font draws nothing). A record already
// fixed up is left as it is.
void MFFontDesc_Fixup(void* record);
// The fix-up with the texture given (null: not found).
void MFFontDesc_FixupTexture(MFFontDesc* d, TexRom* texture);
// Fixes up every "font" descriptor loaded, makes the font sets of "font_ingame" and
// "font_header" (in the data base group given) and hands them to the text manager, the first
// selected.
void MFFontDesc_InitTextFonts(int group);
