// Skinning on the processor. The skin data of a character mesh (data-set section 22,
// same name CRC as its mesh) hold, per vertex, the bind position, the bones and the
// weights in one of four record formats; every frame the skinned mesh hands the pose's
// bone matrices to Skin4_Xform, which builds a palette of skinning matrices and writes
// the deformed positions (and, for the formats that carry them, normals).
//
// Vertex formats, all big-endian and read in place (a matrix offset is bone index x 64,
// the byte offset of the bone's palette matrix; a bone byte is bone index x 4):
// - 4, one bone: 16-byte records {position, bone byte, 3 bytes}.
// - 5, one bone with normal: 32-byte records {position, bone byte, 3 bytes, normal, 4 bytes}.
// - 2, two bones: 48-byte records of two vertices {offsets A1, B1 (u16), position 1,
//   offsets A2, B2, position 2, weights A1, B1, A2, B2}; the vertex count counts records.
// - 3, two bones with normals: 80-byte records, format 2's followed by normal 1 and
//   normal 2, each padded to 16 bytes.
// Other formats skin nothing.
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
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

struct Skin4Vtx1 {  // format 4
  be_f32 pos[3];
  u8 bone;  // bone index x 4; the low two bits are ignored
  u8 pad[3];
};
struct Skin4Vtx1N {  // format 5
  be_f32 pos[3];
  u8 bone;
  u8 pad[3];
  be_f32 nrm[3];
  u8 pad2[4];
};
struct Skin4Vtx2 {  // format 2: two vertices
  be_u16 mtxA1, mtxB1;
  be_f32 pos1[3];
  be_u16 mtxA2, mtxB2;
  be_f32 pos2[3];
  be_f32 wA1, wB1, wA2, wB2;
};
struct Skin4Vtx2N {  // format 3: two vertices with normals
  Skin4Vtx2 v;
  be_f32 nrm1[3];
  u8 pad1[4];
  be_f32 nrm2[3];
  u8 pad2[4];
};
static_assert(sizeof(Skin4Vtx1) == 16);
static_assert(sizeof(Skin4Vtx1N) == 32 && offsetof(Skin4Vtx1N, nrm) == 16);
static_assert(sizeof(Skin4Vtx2) == 48 && offsetof(Skin4Vtx2, pos2) == 20 && offsetof(Skin4Vtx2, wA1) == 32);
static_assert(sizeof(Skin4Vtx2N) == 80 && offsetof(Skin4Vtx2N, nrm1) == 48 && offsetof(Skin4Vtx2N, nrm2) == 64);

constexpr u32 kSkin4MaxBones = 64;

// The bytes of one vertex record of the format (two vertices for formats 2 and 3), 0
// for a format that skins nothing.
inline u32 Skin4_RecordSize(u32 format) {
  switch (format) {
    case 2:
      return sizeof(Skin4Vtx2);
    case 3:
      return sizeof(Skin4Vtx2N);
    case 4:
      return sizeof(Skin4Vtx1);
    case 5:
      return sizeof(Skin4Vtx1N);
    default:
      return 0;
  }
}
// Null when the skin's vertex records fit in size bytes, else the reason.
inline const char* Skin4Rom_Check(const void* record, u32 size) {
  if (size < sizeof(Skin4Rom)) return "record cut short";
  const Skin4Rom* s = static_cast<const Skin4Rom*>(record);
  if ((u64)s->numVerts * Skin4_RecordSize(s->format) > size - sizeof(Skin4Rom)) return "vertices outside the record";
  return nullptr;
}

// Points the vertex-data word at the record's inline data.
inline void Skin4Rom_FixPtrs(Skin4Rom* s) { s->vertexData = reinterpret_cast<u8*>(s + 1); }

struct Skin4 {
  const Mtx_t* invBind;  // one per bone of the skeleton, owned by the character
  const Skin4Rom* rom;
  u32 warned;  // a vertex named a bone outside the palette (reported once)
};

// A skin over the data and the skeleton's inverse bind matrices, 16-byte aligned from
// the current heap. The vertex records are read behind the record's head (where the
// fix-up points). romSize, where the caller knows it, bounds them: a skin whose
// records run past it gets a console line and null.
Skin4* Skin4_New(const Skin4Rom* rom, const Mtx_t* inverseBind, u32 romSize = 0xFFFFFFFFu);
void Skin4_Delete(Skin4* skin);

// Builds the palette of boneCount (at most 64) skinning matrices, mesh matrix x inverse
// bind x bone matrix, and writes every vertex's position (and normal, formats 3 and 5)
// three floats each. Formats 2 and 3 write two positions per record. A vertex whose
// bone lies outside the palette keeps its bind position and normal.
void Skin4_Xform(Skin4* skin, unsigned int boneCount, const Mtx_t* boneMatrices, V_t* positions, V_t* normals);
