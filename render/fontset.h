// Bitmap fonts.
#pragma once
#include "core/types.h"

struct Fontset;
struct MyBitmapST;
struct TexRom;

// A font set named Str_Crc32(name) over the texture's glyph cells; null when it cannot be
// made.
Fontset* Fontset_New2(const char* name, TexRom* texture, int textureName, const MyBitmapST* cells);
