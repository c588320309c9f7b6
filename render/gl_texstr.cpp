// Text strings: drawing. Each glyph is two triangles of six vertices from the vertex heap, with
// the page's prepared texture coordinates.
#include "render/fontset.h"
#include "render/gl.h"
#include "render/texstr.h"
#include "render/texture.h"
#include "render/vtxheap.h"

namespace {

constexpr u32 kFloat = 6;
constexpr u32 kAlign64 = 6;

// Codes drawn in opaque white: the controller-button icons.
bool IsIcon(int c) { return (c >= 1 && c <= 4) || (c >= 16 && c <= 29); }

void DrawGlyph(const CharInfo& info, f32 x, f32 t, f32 a, f32 q, f32 z) {
  V_t* v = nullptr;
  VtxHeap_AllocV(6, kAlign64, &v);
  if (!v) return;
  const f32 x1 = x + a, b = t - q;
  v[0] = {x, t, z};
  v[1] = {x, b, z};
  v[2] = {x1, t, z};
  v[3] = {x, b, z};
  v[4] = {x1, b, z};
  v[5] = {x1, t, z};
  glBindTexture(kGLTexture2D, info.texName);
  glVertexPointer(3, kFloat, 0, v);
  glTexCoordPointer(2, kFloat, 0, info.st);
  glDrawArrays(GX_PRIM_TRIANGLES, 0, 6);
}

// Lays the text out as it is drawn, from the pen position (x0, y0) with line height h: calls
// glyph(c, info, x, t, a, q) for each glyph (its code, glyph, left, top, advance and height) and
// returns the widest line's advance from x0. With a positive reveal limit it stops after the
// glyph that takes the pen past it.
template <typename Glyph>
int Layout(const TexStr* str, int style, int x0, int y0, int h, f32 revealLimit, Glyph&& glyph) {
  const Fontset* font = str->font;
  const bool capitals = style == kTexStrCapitals;
  const f32 sx = str->scale[0];
  const f32 spaceW = Fontset_CharW(font, ' ') * sx;
  const int space = TexStr_ToInt(spaceW) * (capitals ? 2 : 1), tab = TexStr_ToInt(3.0f * spaceW) * (capitals ? 2 : 1);
  int x = x0, y = y0, widest = 0;
  for (const char* p = str->text; *p; ++p) {
    int c = (signed char)*p;
    if (c == '\\' && p[1]) {
      c = (signed char)*++p;
      if (c == 'n')
        c = '\n';
      else if (c == 't')
        c = '\t';
    }
    if (c == '\n') {
      x = x0;
      y -= h;
    } else if (c == ' ') {
      x += space;
    } else if (c == '\t') {
      x += tab;
    } else {
      bool large = false;
      if (capitals) {
        if (c >= 'a' && c <= 'z')
          c -= 0x20;
        else
          large = c >= 'A' && c <= 'Z';
      }
      CharInfo info;
      Fontset_GetChar(font, c, &info);
      int a = TexStr_ToInt(info.width * sx + 0.5f), q = h, t = y;
      if (large) {
        a = TexStr_ToInt(2.0f * info.width * sx + 0.5f);
        q = 2 * h;
        t = y + h - 8;
      }
      glyph(c, info, x, t, a, q);
      x += a;
    }
    if (x - x0 > widest) widest = x - x0;
    if (revealLimit > 0.0f && (f32)(x - x0) > revealLimit) break;
  }
  return widest;
}

}  // namespace

void TexStr_Render(TexStr* str, int style) { TexStr_RenderSJIS(str, 0.0f, style); }

void TexStr_RenderSJIS(TexStr* str, f32 revealLimit, int style) {
  if (!str || !str->text || !str->font || !str->text[0]) return;
  const int h = TexStr_LineHeight(str);
  TexStr_CalcSize(str, h, style);
  // The block is placed by the width it is drawn with: the measured width can differ from it
  // (scaled advances are rounded, spaces are doubled in the capitals style), which would set
  // centred and right-aligned text off its place.
  str->width = (f32)Layout(str, style, 0, 0, h, 0.0f, [](int, const CharInfo&, int, int, int, int) {});

  int x = TexStr_ToInt(str->pos[0]), y = TexStr_ToInt(str->pos[1]);
  const f32 z = (f32)TexStr_ToInt(str->pos[2]);
  const u32 hAlign = str->flags & kTexStrHMask, vAlign = str->flags & kTexStrVMask;
  if (hAlign == kTexStrRight)
    x += TexStr_ToInt(-str->width);
  else if (hAlign != kTexStrLeft)
    x += TexStr_ToInt(-0.5f * str->width);
  if (vAlign == kTexStrBottom)
    y += TexStr_ToInt(str->height);
  else if (vAlign != kTexStrTop)
    y += TexStr_ToInt(0.5f * str->height);

  const u8 texturing = glIsEnabled(kGLTexture2D), culling = glIsEnabled(kGLCullFace),
           blending = glIsEnabled(kGLBlend);
  glEnable(kGLTexture2D);
  glDisable(kGLCullFace);
  glEnable(kGLBlend);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDepthMask(0);
  glEnableClientState(kGLVertexArray);
  glEnableClientState(kGLTexCoordArray);

  const u8 white[4] = {255, 255, 255, 255};
  const u8 colour[4] = {(u8)(str->colour >> 24), (u8)(str->colour >> 16), (u8)(str->colour >> 8), (u8)str->colour};
  Layout(str, style, x, y, h, revealLimit, [&](int c, const CharInfo& info, int gx, int t, int a, int q) {
    glColor4ubv(IsIcon(c) ? white : colour);
    DrawGlyph(info, (f32)gx, (f32)t, (f32)a, (f32)q, z);
  });

  glDisableClientState(kGLVertexArray);
  glDisableClientState(kGLTexCoordArray);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  if (!blending) glDisable(kGLBlend);
  if (!texturing) glDisable(kGLTexture2D);
  if (culling) glEnable(kGLCullFace);
  glDepthMask(1);
}
