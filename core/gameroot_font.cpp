// Game_InitFonts: the two text fonts from their "font" descriptors.
#include "core/gameroot.h"
#include "core/qorncrc32.h"
#include "render/fontset.h"
#include "render/gltextmgr.h"
#include "render/mffontdesc.h"
#include "resources/descmgr.h"

namespace {

void AddFont(const char* name) {
  if (const MFFontDesc* d = static_cast<const MFFontDesc*>(DescMgr::FindName(name, (int)Str_Crc32("font")))) {
    TexRom* texture = static_cast<TexRom*>(DB_GetTex(d->textureName));
    if (Fontset* set =
            Fontset_New2(d->name, texture, (int)(u32)d->textureName, reinterpret_cast<const MyBitmapST*>(d->cells)))
      DB_AddFontset((int)kGameStartupGroup, set);
  }
  glTextMgr::AddFont(DB_GetFont(name));
}

}  // namespace

void Game_InitFonts() {
  AddFont("font_ingame");
  glTextMgr::SetFont(DB_GetFont("font_ingame"));
  AddFont("font_header");
}
