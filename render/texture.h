// Texture names of the GL layer: level textures become available under their name CRC.
#pragma once
#include "core/types.h"

struct TexRom;

// Uploads level 0 of a level texture as texture name `name`.
void GL_AddTexRom(TexRom* t, u32 name);
void GL_RemoveTex(TexRom* t, u32 name);

// Texture objects by name (placeholders until texture objects exist).
void glBindTexture(u32 target, u32 name);
void glTexImage2D(u32 target, int level, int internalformat, u32 width, u32 height, int border, u32 format, u32 type,
                  void* data);
void glCopyTexImage2D(u32 target, int level, u32 format, int x, int y, u32 width, u32 height, int clear);
void glTexParameteri(u32 target, u32 name, int value);
void glDeleteTextures(u32 n, const u32* names);
