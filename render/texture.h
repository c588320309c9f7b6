// Texture names of the GL layer: level textures become available under their name CRC.
#pragma once
#include "core/types.h"

struct TexRom;
struct TextureObject_t;

// Uploads level 0 of a level texture as texture name `name`.
void GL_AddTexRom(TexRom* t, u32 name);
void GL_RemoveTex(TexRom* t, u32 name);

void glBindTexture(u32 target, u32 name);
void glTexImage2D(u32 target, int level, int internalFormat, u32 width, u32 height, int border, u32 format, u32 type,
                  void* data);
void glTexParameteri(u32 target, u32 name, int value);
// Copies a rectangle of the frame (y bottom-up) into the bound texture's image; clear: clear it after.
void glCopyTexImage2D(u32 target, int level, u32 format, int x, int y, u32 width, u32 height, int clear);
// Object 0, the 8 x 8 intensity pattern every unit starts with.
TextureObject_t* _glTextureManager_GetTexObject_Default();
