// The console's built-in font: a bitmap font of our own (ASCII and the ISO 8859-1 letters of the
// game's message languages), unpacked into a buffer that the caller supplies.
#pragma once
#include "core/types.h"

// Font header at the start of the unpacked font; the glyph sheet follows it in the same buffer.
struct OSFontHeader {
  u16 fontType;     // 0: one byte per character
  u16 firstChar;    // lowest character code with a glyph
  u16 lastChar;     // highest character code with a glyph
  u16 invalidChar;  // drawn for codes without a glyph
  u16 ascent;       // pixels below the pen line in the cell (the text calls lay the cell out so)
  u16 descent;      // pixels above the pen line
  u16 width;        // widest glyph
  u16 leading;      // line distance
  u16 cellWidth;
  u16 cellHeight;
  u32 sheetSize;    // bytes of the one glyph sheet
  u16 sheetFormat;  // GX texture format (1: intensity 8, in GX's tiled layout)
  u16 sheetColumn;  // cells per sheet row
  u16 sheetRow;     // cell rows
  u16 sheetWidth;
  u16 sheetHeight;
  u32 sheetImage;      // byte offset of the sheet from the header (32-byte aligned)
  u8 glyphWidth[256];  // advance of each code in pixels, 0: no glyph
  u8 glyphCell[256];   // its cell in the sheet
};

// The encoding of the console's font: 0 ISO 8859-1 (one byte a character).
u16 OSGetFontEncode();
// Unpacks the font into `font` (131,360 bytes for encoding 0, 32-byte aligned) and makes it the
// font that OSGetFontTexture reads; returns whether it succeeded.
int OSInitFont(OSFontHeader* font);
// The host's word that a buffer given to OSInitFont is about to be freed: OSGetFontTexture
// reads it no longer (but the latest buffer still alive, if any).
void OSHost_FontFreed(const OSFontHeader* font);
// The glyph of the character at `string`: its sheet, its cell's texel position and its width.
// Returns the text after the character (one byte with encoding 0).
const char* OSGetFontTexture(const char* string, void** image, s32* x, s32* y, s32* width);
