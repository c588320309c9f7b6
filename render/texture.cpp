#include "render/texture.h"

// Placeholders until the GL layer's texture objects exist.
void GL_AddTexRom(TexRom*, u32) {}
void GL_RemoveTex(TexRom*, u32) {}
