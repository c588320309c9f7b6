// Text in the console's built-in font, drawn straight through GX (the disc-error screen).
#pragma once
#include "core/types.h"

// Loads the console font once.
void InitROMFont();
// Frees it; nothing when none is loaded.
void FreeROMFont();
// Draws text at (x, y) (y up from the bottom of the frame) and returns the width of its
// last line in pixels.
int ROMFontPutsEx(s16 x, s16 y, s16 z, const char* text, s16 wrapWidth, int length);
