// Texture objects of the GL layer: one per texture name.
#pragma once
#include "core/types.h"
#include "platform/gx/gx.h"

struct TextureObject_t {
  u32 name;
  void* image;    // texels in GX's tiled layout, owned by the caller
  void* palette;  // palettised textures: two tables of 256 intensity-alpha entries
  u32 slot;       // the GX texture map (and palette) used at the last flush: 2 x the texture unit
  GXTexObj texObj;
  GXTexObj texObj2;  // the second half of a palettised texture
  GXTlutObj tlut[2];
  u32 format;  // GX texture format
  u16 width, height;
  u32 wrapS, wrapT;          // 0 clamp, 1 repeat
  u32 magFilter, minFilter;  // 0 nearest, 1 linear
  u8 mipmap;
};
