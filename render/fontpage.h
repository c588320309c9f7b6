// Font pages: 256 glyphs cut from one texture, with their advance widths and the texture
// coordinates of their two triangles prepared once.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"

struct TexRom;

// The source rectangle of one glyph in texture coordinates (0 to 1). Stored big-endian: a page is
// built straight from a "font" descriptor's cells.
struct MyBitmapST {
  be_f32 u0, v0, u1, v1;
};
static_assert(sizeof(MyBitmapST) == 16);

constexpr u32 kFontPageOwnsWidths = 1;  // the page frees its width table
constexpr int kFontPageGlyphs = 256;

struct FontPage {
  u32 flags;                    // kFontPageOwnsWidths
  u32 pageId;                   // the lead byte; 0 for the base page
  u32 texName;                  // the texture's name CRC, bound to draw
  TexRom* texture;              // may be null: every glyph is then 0 wide
  f32* widths;                  // 256 advances in pixels
  s32 gridW;                    // 1
  s32 gridH;                    // cell height in pixels (the space's), truncated
  f32 st[kFontPageGlyphs][12];  // per glyph six (u, v) pairs, two triangles
  const MyBitmapST* source;     // the 256 rectangles the page was built from (not owned)
};

// A page over the 256 cells; null when memory runs out.
FontPage* FontPage_New2(u32 pageId, TexRom* texture, u32 textureName, const MyBitmapST* cells);
void FontPage_Delete(FontPage* page);
const f32* FontPage_CharST(const FontPage* page, u8 code);
s32 FontPage_GridW(const FontPage* page);
s32 FontPage_GridH(const FontPage* page);
// The glyph's advance width in pixels.
f32 FontPage_SpaceX(const FontPage* page, u8 code);
