// Text strings: a text placed on the screen with a font, scale, colour and alignment, measured
// and drawn glyph by glyph as textured quads in screen space (640 x 480, y up).
#pragma once
#include "core/types.h"

struct Fontset;

// Alignment bits of the flags: horizontal in bits 0-3, vertical in bits 4-7; other values centre.
constexpr u32 kTexStrLeft = 0x1, kTexStrRight = 0x2, kTexStrTop = 0x10, kTexStrBottom = 0x20;
constexpr u32 kTexStrHMask = 0xF, kTexStrVMask = 0xF0;
// Drawing styles: 0 the capitals style, any other value plain.
constexpr int kTexStrCapitals = 0, kTexStrPlain = 1;

struct TexStr {
  u32 flags;
  f32 pos[3];
  f32 scale[3];  // z unused
  u32 colour;    // RGBA, red in the top byte
  Fontset* font;
  const char* text;   // not owned
  f32 width, height;  // the last measured size
};

// After measuring the byte at *p: a backslash steps over the byte it escapes. 1 at a line end (an
// escaped 'n' or a line feed), 2 at a closing backslash (measuring stops there), 0 otherwise.
int TexStr_MeasureEscape(const char** p);
// A measured size as an integer, kept in range first (data gives the sizes).
int TexStr_ToInt(f32 v);

// Flags 0, scale 1, colour opaque white; null when memory runs out.
TexStr* TexStr_New(Fontset* font, const char* text, f32 x, f32 y, f32 z);
void TexStr_Delete(TexStr* str);
// The line height in pixels: line spacing x the base page's grid height x the y scale - 0.5,
// truncated; 0 without a font.
int TexStr_LineHeight(const TexStr* str);
// Measures the text (bytes unsigned; a 0x80 byte joins the next into one code) into width and
// height.
void TexStr_CalcSize(TexStr* str, int lineHeight, int style);
void TexStr_Render(TexStr* str, int style);
// Draws the text (bytes signed), stopping after the glyph that takes the pen more than
// revealLimit pixels from the line start when revealLimit is positive.
void TexStr_RenderSJIS(TexStr* str, f32 revealLimit, int style);
