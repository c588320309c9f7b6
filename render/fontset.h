// Bitmap fonts: a named set of a base page and up to 128 pages chosen by a lead byte (0x80 to
// 0xFF) for two-byte character codes. Nothing in the game fills a lead-byte page; the look-ups
// serve them when present.
#pragma once
#include "core/types.h"
#include "render/fontpage.h"

struct TexRom;

constexpr f32 kFontsetLineSpacing = 1.05f;
constexpr int kFontsetLeadPages = 128;

struct Fontset {
  u32 name;  // Str_Crc32 of the font's name
  f32 lineSpacing;
  FontPage* base;
  FontPage* pages[kFontsetLeadPages];  // lead bytes 0x80 to 0xFF; null when absent
};

// What a glyph look-up gives.
struct CharInfo {
  u32 texName;
  f32 gridW;
  f32 width;      // the page's width times the grid width
  const f32* st;  // the glyph's twelve texture coordinates
};

// A font set named Str_Crc32(name) over the texture's glyph cells; null when it cannot be
// made. The cells must outlive the set.
Fontset* Fontset_New2(const char* name, TexRom* texture, int textureName, const MyBitmapST* cells);
void Fontset_Delete(Fontset* set);
// 0: the base page; a lead byte: its page, or the base page when that one is absent.
FontPage* Fontset_GetPage(const Fontset* set, int lead);
// The glyph of a code: bits 8-15 pick the page (when present), bits 0-7 the glyph.
void Fontset_GetChar(const Fontset* set, int code, CharInfo* info);
f32 Fontset_CharW(const Fontset* set, int code);
