// Skin data of a character mesh (data-set section 22), stored big-endian: the mesh
// matrix, a reference to the vertex data and the vertex format and count.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"

struct Skin4Rom {
  be_f32 meshMtx[16];     // applied before the inverse bind matrix
  be_ptr<u8> vertexData;  // the inline vertex data at byte 96, once fixed up
  u8 format;              // 2, 3, 4 or 5
  u8 unused69[3];
  be_u32 numVerts;
  u8 unused76[20];
  // vertex data
};
static_assert(sizeof(Skin4Rom) == 96);
static_assert(offsetof(Skin4Rom, vertexData) == 64);
static_assert(offsetof(Skin4Rom, format) == 68);
static_assert(offsetof(Skin4Rom, numVerts) == 72);

// Points the vertex-data word at the record's inline data.
inline void Skin4Rom_FixPtrs(Skin4Rom* s) { s->vertexData = reinterpret_cast<u8*>(s + 1); }
