// Text strings: drawing. Each glyph is two triangles of six vertices from the vertex heap, with
// the page's prepared texture coordinates.
#include "render/fontset.h"
#include "render/gl.h"
#include "render/texstr.h"
#include "render/texture.h"
#include "render/vtxheap.h"

namespace {

constexpr u32 kCapCullFace = 10, kCapBlend = 30, kCapTexture2D = 40;
constexpr u32 kClientVertex = 0, kClientTexCoord = 4;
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
  glBindTexture(kCapTexture2D, info.texName);
  glVertexPointer(3, kFloat, 0, v);
  glTexCoordPointer(2, kFloat, 0, info.st);
  glDrawArrays(GX_PRIM_TRIANGLES, 0, 6);
}

}  // namespace

void TexStr_Render(TexStr* str, int style) { TexStr_RenderSJIS(str, 0.0f, style); }

void TexStr_RenderSJIS(TexStr* str, f32 revealLimit, int style) {
  if (!str || !str->text || !str->font || !str->text[0]) return;
  const Fontset* font = str->font;
  const int h = TexStr_LineHeight(str);
  TexStr_CalcSize(str, h, style);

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
  const int x0 = x;

  const u8 texturing = glIsEnabled(kCapTexture2D), culling = glIsEnabled(kCapCullFace),
           blending = glIsEnabled(kCapBlend);
  glEnable(kCapTexture2D);
  glDisable(kCapCullFace);
  glEnable(kCapBlend);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  glDepthMask(0);
  glEnableClientState(kClientVertex);
  glEnableClientState(kClientTexCoord);

  const bool capitals = style == kTexStrCapitals;
  const f32 sx = str->scale[0];
  const f32 spaceW = Fontset_CharW(font, ' ') * sx;
  const int space = TexStr_ToInt(spaceW) * (capitals ? 2 : 1), tab = TexStr_ToInt(3.0f * spaceW) * (capitals ? 2 : 1);
  const u8 white[4] = {255, 255, 255, 255};
  const u8 colour[4] = {(u8)(str->colour >> 24), (u8)(str->colour >> 16), (u8)(str->colour >> 8), (u8)str->colour};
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
      glColor4ubv(IsIcon(c) ? white : colour);
      CharInfo info;
      Fontset_GetChar(font, c, &info);
      int a = TexStr_ToInt(info.width * sx + 0.5f), q = h, t = y;
      if (large) {
        a = TexStr_ToInt(2.0f * info.width * sx + 0.5f);
        q = 2 * h;
        t = y + h - 8;
      }
      DrawGlyph(info, (f32)x, (f32)t, (f32)a, (f32)q, z);
      x += a;
    }
    if (revealLimit > 0.0f && (f32)(x - x0) > revealLimit) break;
  }

  glDisableClientState(kClientVertex);
  glDisableClientState(kClientTexCoord);
  glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
  if (!blending) glDisable(kCapBlend);
  if (!texturing) glDisable(kCapTexture2D);
  if (culling) glEnable(kCapCullFace);
  glDepthMask(1);
}
