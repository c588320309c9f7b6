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

  // Loads the object into GX texture map `slot` (a palettised one into maps slot and slot + 1).
  void Flush();
  // The palettised load: two colour-index lookups of the same image, one per palette half.
  void FlushPalettized8Bit32Entry();
};

// The template of every new texture object: name 0, an 8 x 8 intensity checker, repeat, nearest.
extern TextureObject_t g_vDefaultTexObj_I8;

// Texture names reserved by the engine.
constexpr u32 kTexNameDefault = 0, kTexNameFrameCopy0 = 1, kTexNameFrameCopy1 = 2, kTexNameShadowTarget = 3,
              kTexNameShadowRamp = 4, kTexNameMovieY = 8, kTexNameMovieU = 9, kTexNameMovieV = 10;
// The first value of the name counter after start-up.
constexpr u32 kTexNameFirstGenerated = 5;

// The name table: start-up, look-up and object 0.
void _glTextureManager_Init();
TextureObject_t* _glTextureManager_Find(u32 name);
TextureObject_t* _glTextureManager_GetTexObject_Default();
