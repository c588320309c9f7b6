#include "render/texture.h"

// Placeholders until the GL layer's texture objects exist.
void GL_AddTexRom(TexRom*, u32) {}
void GL_RemoveTex(TexRom*, u32) {}
void glBindTexture(u32, u32) {}
void glTexImage2D(u32, int, int, u32, u32, int, u32, u32, void*) {}
void glCopyTexImage2D(u32, int, u32, int, int, u32, u32, int) {}
void glTexParameteri(u32, u32, int) {}
void glDeleteTextures(u32, const u32*) {}
