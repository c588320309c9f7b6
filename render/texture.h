// Texture names of the GL layer: level textures become available under their name CRC.
#pragma once
#include "core/types.h"

struct TexRom;

// Uploads level 0 of a level texture as texture name `name`.
void GL_AddTexRom(TexRom* t, u32 name);
void GL_RemoveTex(TexRom* t, u32 name);
