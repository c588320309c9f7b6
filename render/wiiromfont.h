// Text in the console's built-in font, drawn straight through GX (the disc-error screen: it needs
// none of the game's own data). Drawing overwrites GX state that the GL layer caches: call
// wiigl_HomeMenu_Reset afterwards.
#pragma once
#include "core/types.h"
#include "platform/gx/gx.h"

// Loads the font (once; a second call keeps the first buffer). A failed allocation prints a line
// and leaves the font unloaded, so that nothing is drawn. Every user calls FreeROMFont once
// when done: the buffer goes with the last of them.
void InitROMFont();
void FreeROMFont();
// Draws text at (x, y) in screen pixels, y measured upwards from the bottom of the 640 x 480 frame,
// at depth z; a newline starts the next line one leading lower, and a character that would pass
// wrapWidth pixels starts one too. Reads at most `length` bytes (or up to a zero byte). Returns the
// width of the last line in pixels, rounded up.
int ROMFontPutsEx(s16 x, s16 y, s16 z, const char* text, s16 wrapWidth, int length);
// Internal steps: the whole GX set-up for a glyph sheet (only when the sheet changes), and one glyph.
void LoadSheet(void* sheet, u32 map);
void DrawFontChar(int x, int y, int z, int s, int t);
