// Bitmap fonts.
#include "render/fontset.h"

#include <new>

#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "resources/database.h"

namespace {

// Maps one- and two-byte character codes to glyph data. Code 0x8141 asks pages[1] for glyph 0x41,
// and falls back to glyph 0x41 of the base page when that slot is null. Look-ups use the base page
// unchecked, because Fontset_New2 gives up a set whose base page cannot be made.
const FontPage* PageOfCode(const Fontset* set, int code) {
  const int lead = (code >> 8) & 0xFF;
  if (lead >= 0x80 && set->pages[lead - 0x80]) return set->pages[lead - 0x80];
  return set->base;
}

}  // namespace

Fontset* Fontset_New2(const char* name, TexRom* texture, int textureName, const MyBitmapST* cells) {
  // The data base frees the sets it holds through this.
  DB_pFontsetDelete = Fontset_Delete;
  void* mem = _Mem_Alloc(sizeof(Fontset));
  if (!mem) return nullptr;
  // The braces null all 128 lead-page slots, which the look-ups test before use.
  Fontset* set = new (mem) Fontset{};
  set->name = Str_Crc32(name);
  set->lineSpacing = kFontsetLineSpacing;
  set->base = FontPage_New2(0, texture, (u32)textureName, cells);
  if (!set->base) {
    Mem_Free(set);
    return nullptr;
  }
  return set;
}

void Fontset_Delete(Fontset* set) {
  if (!set) return;
  FontPage_Delete(set->base);
  // Empty slots are null, which FontPage_Delete ignores; a page may sit in one slot only, or it
  // would be freed twice.
  for (FontPage* page : set->pages) FontPage_Delete(page);
  set->~Fontset();
  Mem_Free(set);
}

FontPage* Fontset_GetPage(const Fontset* set, int lead) {
  if (lead >= 0x80 && lead <= 0xFF && set->pages[lead - 0x80]) return set->pages[lead - 0x80];
  return set->base;
}

void Fontset_GetChar(const Fontset* set, int code, CharInfo* info) {
  const FontPage* page = PageOfCode(set, code);
  const u8 glyph = (u8)(code & 0xFF);
  info->texName = page->texName;
  info->gridW = (f32)page->gridW;
  info->width = FontPage_SpaceX(page, glyph) * info->gridW;
  info->st = FontPage_CharST(page, glyph);
}

f32 Fontset_CharW(const Fontset* set, int code) {
  const FontPage* page = PageOfCode(set, code);
  return FontPage_SpaceX(page, (u8)(code & 0xFF)) * (f32)page->gridW;
}
