// Font pages.
#include "render/fontpage.h"

#include <new>

#include "core/qornheap.h"
#include "resources/texrom.h"

// Turns 256 glyph rectangles into ready-to-draw tables, so that a look-up is a plain index by
// character byte. Each rectangle gives an advance in pixels (on a 256-wide texture, u from 0.25 to
// 0.3125 gives 16) and two triangles sharing a diagonal. The page owns its width table but merely
// points at the cells, which must outlive it. Page and widths are separate allocations, so failure
// of the second frees the first.
FontPage* FontPage_New2(u32 pageId, TexRom* texture, u32 textureName, const MyBitmapST* cells) {
  void* mem = _Mem_AllocAlign(sizeof(FontPage), 4);
  if (!mem) return nullptr;
  f32* widths = static_cast<f32*>(_Mem_Alloc(kFontPageGlyphs * sizeof(f32)));
  if (!widths) {
    Mem_Free(mem);
    return nullptr;
  }
  FontPage* page = new (mem) FontPage;
  page->flags = kFontPageOwnsWidths;
  page->pageId = pageId;
  page->texName = textureName;
  page->texture = texture;
  page->widths = widths;
  page->source = cells;
  page->gridW = 1;
  const f32 texW = texture ? (f32)(u16)texture->width : 0.0f;
  const f32 texH = texture ? (f32)(u16)texture->height : 0.0f;
  for (int i = 0; i < kFontPageGlyphs; ++i) {
    const f32 u0 = cells[i].u0, v0 = cells[i].v0, u1 = cells[i].u1, v1 = cells[i].v1;
    widths[i] = texW * (u1 - u0);
    const f32 st[12] = {u0, v0, u0, v1, u1, v0, u0, v1, u1, v1, u1, v0};
    for (int k = 0; k < 12; ++k) page->st[i][k] = st[k];
  }
  // The cell height of the space; data gives it, so it is kept in range before truncating.
  f32 h = texH * (cells[32].v1 - cells[32].v0);
  // The negated test also catches NaN, which would make the cast to s32 undefined.
  if (!(h > -65536.0f)) h = 0.0f;
  if (h > 65536.0f) h = 65536.0f;
  page->gridH = (s32)h;
  return page;
}

void FontPage_Delete(FontPage* page) {
  if (!page) return;
  if (page->flags & kFontPageOwnsWidths) Mem_Free(page->widths);
  page->~FontPage();
  Mem_Free(page);
}

const f32* FontPage_CharST(const FontPage* page, u8 code) { return page->st[code]; }
s32 FontPage_GridW(const FontPage* page) { return page->gridW; }
s32 FontPage_GridH(const FontPage* page) { return page->gridH; }
f32 FontPage_SpaceX(const FontPage* page, u8 code) { return page->widths[code]; }
