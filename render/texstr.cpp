// Text strings: creation and measuring.
#include "render/texstr.h"

#include <new>

#include "core/qornheap.h"
#include "render/fontset.h"

namespace {

// In both ranges a small letter lies 0x20 above its capital, so TexStr_CalcSize turns either kind
// into a capital with one subtraction.
bool IsLower(int c) { return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE); }
bool IsCapital(int c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE); }

}  // namespace

int TexStr_ToInt(f32 v) {
  // Written as a negated comparison so that NaN lands here too and gives 0. Casting NaN or a value
  // outside int's range would be undefined.
  if (!(v > -1.0e9f)) return v != v ? 0 : -1000000000;
  if (v > 1.0e9f) return 1000000000;
  return (int)v;
}

int TexStr_MeasureEscape(const char** p) {
  const char* q = *p;
  if (*q == '\\') {
    if (!q[1]) return 2;
    *p = q + 1;
    return q[1] == 'n' ? 1 : 0;
  }
  return *q == '\n' ? 1 : 0;
}

TexStr* TexStr_New(Fontset* font, const char* text, f32 x, f32 y, f32 z) {
  void* mem = _Mem_Alloc(sizeof(TexStr));
  if (!mem) return nullptr;
  TexStr* s = new (mem) TexStr{};
  s->flags = 0;
  s->pos[0] = x;
  s->pos[1] = y;
  s->pos[2] = z;
  s->scale[0] = s->scale[1] = s->scale[2] = 1.0f;
  s->colour = 0xFFFFFFFFu;
  s->font = font;
  s->text = text;
  return s;
}

void TexStr_Delete(TexStr* str) {
  if (!str) return;
  str->~TexStr();
  Mem_Free(str);
}

int TexStr_LineHeight(const TexStr* str) {
  if (!str->font) return 0;
  // A product of 20 gives 19: 19.5 loses its fraction.
  return TexStr_ToInt(str->font->lineSpacing * (f32)FontPage_GridH(str->font->base) * str->scale[1] - 0.5f);
}

void TexStr_CalcSize(TexStr* str, int lineHeight, int style) {
  if (!str->font) {
    str->width = str->height = 0.0f;
    return;
  }
  const u8* p = reinterpret_cast<const u8*>(str->text);
  int widest = 0, line = 0, lines = 1;
  const f32 sx = str->scale[0];
  while (p && *p) {
    int code = *p;
    // The bytes 0x80 0x41 become code 0x8041; a 0x80 that ends the text is measured as a single
    // byte.
    if (code == 0x80 && p[1]) code = 0x8000 + *++p;
    if (style == kTexStrCapitals) {
      const bool lower = IsLower(code);
      if (lower) code -= 0x20;
      const int one = TexStr_ToInt(Fontset_CharW(str->font, code) * sx);
      // With glyphs 10 wide, "Ab" and "ab" both measure 20 + 10: a typed capital counts double
      // anywhere, a raised small letter only at the start of a line.
      line += IsCapital(code) && (!lower || line == 0) ? 2 * one : one;
    } else {
      line += TexStr_ToInt(Fontset_CharW(str->font, code) * sx);
    }
    const char* at = reinterpret_cast<const char*>(p);
    // The byte at p, even a backslash, is already in the line's width; an escaped byte is skipped
    // unmeasured.
    const int step = TexStr_MeasureEscape(&at);
    p = reinterpret_cast<const u8*>(at);
    if (step == 2) break;
    if (step == 1) {
      if (line > widest) widest = line;
      line = 0;
      ++lines;
    }
    ++p;
  }
  if (line > widest) widest = line;
  str->width = (f32)widest;
  str->height = (f32)(lineHeight * lines);
}
