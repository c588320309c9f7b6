// Placeholder of the font sets: none can be made yet.
#include "render/fontset.h"

Fontset* Fontset_New2(const char*, TexRom*, int, const MyBitmapST*) { return nullptr; }
