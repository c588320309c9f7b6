// Texture names of the GL layer: level textures become available under their name CRC.
#pragma once
#include "core/types.h"
#include "resources/texrom.h"

// Uploads level 0 of a level texture as texture name `name`.
void GL_AddTexRom(TexRom* t, u32 name);
void GL_RemoveTex(TexRom* t, u32 name);

// The GX texture format of a level texture's pixel type.
u32 glPixelFormat(PixType_t type);

// Texture names and images.
void glGenTextures(u32 n, u32* names);
void glBindTexture(u32 target, u32 name);
void glDeleteTextures(u32 n, const u32* names);
void glTexImage2D(u32 target, int level, int internalformat, u32 width, u32 height, int border, u32 format, u32 type,
                  void* data);
void glCompressedTexImage2D(u32 target, int level, u32 internalformat, u32 width, u32 height, int border, u32 size,
                            void* data);
// Copies a rectangle of the embedded frame buffer (y bottom-up) into the bound object's image;
// `clear`, in OpenGL's border position, clears the rectangle afterwards.
void glCopyTexImage2D(u32 target, int level, u32 format, int x, int y, u32 width, u32 height, int clear);
// 43 magnification filter, 44 minification filter, 45 wrap S, 46 wrap T.
void glTexParameteri(u32 target, u32 name, int value);
// Value 2 clamps both directions of the bound object.
void glTexGeni(u32 coord, u32 name, int value);
