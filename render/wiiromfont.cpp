// Placeholder of the console-font text: the font is only marked loaded, and nothing is drawn.
#include "render/wiiromfont.h"

namespace {
bool sLoaded = false;
}

void InitROMFont() { sLoaded = true; }

void FreeROMFont() { sLoaded = false; }

int ROMFontPutsEx(s16, s16, s16, const char*, s16, int) { return 0; }
