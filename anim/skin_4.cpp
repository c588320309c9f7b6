/*
 * Deforms mesh vertices on the processor by one or two bones each. Skin4_New checks the vertex
 * data and installs Skin4_Xform as the skinned mesh's transform. Each call of Skin4_Xform builds a
 * matrix palette in the scratch pad and picks the loop for the record format. SkinOne and SkinTwo
 * read the big-endian records in place, write native floats and return whether a bone lay beyond
 * the palette, which leads to one console line per skin.
 */
#include "anim/skin_4.h"

#include <cmath>
#include <cstring>

#include "anim/animmtx.h"
#include "core/guest.h"
#include "core/qornheap.h"
#include "platform/os/os.h"
#include "render/vu1skinmesh.h"

namespace {

// A palette matrix stored transposed: row r holds column r of the skinning matrix, so
// a point's output coordinate r is one four-wide dot product.
struct PalMtx {
  float c[3][4];
  float unused[4];
};
static_assert(sizeof(PalMtx) == sizeof(Mtx_t));

struct Vec3 {
  float x, y, z;
};

inline Vec3 Load3(const be_f32* p) { return Vec3{p[0], p[1], p[2]}; }

inline Vec3 Point(const PalMtx& m, const Vec3& v) {
  return Vec3{m.c[0][0] * v.x + m.c[0][1] * v.y + m.c[0][2] * v.z + m.c[0][3],
              m.c[1][0] * v.x + m.c[1][1] * v.y + m.c[1][2] * v.z + m.c[1][3],
              m.c[2][0] * v.x + m.c[2][1] * v.y + m.c[2][2] * v.z + m.c[2][3]};
}
// Leaves out the translation in column 3, as a direction has no position. Scaling and blending can
// change the length, so the callers pass the result through Norm.
inline Vec3 Dir(const PalMtx& m, const Vec3& v) {
  return Vec3{m.c[0][0] * v.x + m.c[0][1] * v.y + m.c[0][2] * v.z, m.c[1][0] * v.x + m.c[1][1] * v.y + m.c[1][2] * v.z,
              m.c[2][0] * v.x + m.c[2][1] * v.y + m.c[2][2] * v.z};
}
// The weights are used as stored, without normalising: x values 10 and 20 with weights 0.75 and
// 0.25 give 12.5.
inline Vec3 Blend(const Vec3& a, float wa, const Vec3& b, float wb) {
  return Vec3{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z};
}
// Unit length; a zero vector becomes (1, 0, 0), as V_Norm makes it.
inline Vec3 Norm(const Vec3& v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len == 0.0f) return Vec3{1, 0, 0};
  const float inv = 1.0f / len;
  return Vec3{v.x * inv, v.y * inv, v.z * inv};
}
inline void Store(V_t* out, const Vec3& v) { *out = V_t{v.x, v.y, v.z}; }

// Builds the transposed palette in the scratch pad.
PalMtx* BuildPalette(const Skin4* skin, u32 n, const Mtx_t* bones) {
  // Takes the full 64 x 64 = 4096 bytes whatever n is, but only the first n matrices get filled,
  // so the skinning loops test each bone against n.
  PalMtx* pal = static_cast<PalMtx*>(Spad_Alloc(kSkin4MaxBones * sizeof(PalMtx)));
  if (!pal) return nullptr;
  Mtx_t mesh;
  // Copying element by element also turns the big-endian floats into native ones.
  for (int i = 0; i < 16; ++i) mesh.m[i] = skin->rom->meshMtx[i];
  for (u32 i = 0; i < n; ++i) {
    Mtx_t m;
    Anim_MtxMul(&m, &mesh, &skin->invBind[i]);
    Anim_MtxMul(&m, &m, &bones[i]);
    // Swaps rows and columns: the y translation m.m[13] (c = 3, r = 1) lands in pal[i].c[1][3].
    // The fourth coordinate is not kept, as Point and Dir do not use it.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) pal[i].c[r][c] = m.m[4 * c + r];
  }
  return pal;
}

void ReportOutside(Skin4* skin) {
  // The transform runs every frame, so without this flag the same line would fill the console.
  if (skin->warned) return;
  skin->warned = 1;
  OSReport("Skin4_Xform - a vertex of skin %08x names a bone outside the palette; it keeps its bind position\n",
           toGuest(skin->rom));
}

// One-bone records (formats 4 and 5). Returns true when a vertex lay outside the palette.
template <class Rec, bool kNormals>
bool SkinOne(const PalMtx* pal, u32 n, const u8* data, u32 count, V_t* positions, V_t* normals) {
  const Rec* v = reinterpret_cast<const Rec*>(data);
  bool outside = false;
  for (u32 i = 0; i < count; ++i, ++v) {
    // A byte of 20 selects bone 5. The index cannot exceed 63, but it can still lie outside a
    // smaller palette.
    const u32 bone = v->bone >> 2;
    const Vec3 p = Load3(v->pos);
    if (bone < n) {
      Store(&positions[i], Point(pal[bone], p));
      if constexpr (kNormals) Store(&normals[i], Norm(Dir(pal[bone], Load3(v->nrm))));
    } else {
      outside = true;
      Store(&positions[i], p);
      if constexpr (kNormals) Store(&normals[i], Load3(v->nrm));
    }
  }
  return outside;
}

// Two-bone records of two vertices (formats 2 and 3).
template <class Rec, bool kNormals>
bool SkinTwo(const PalMtx* pal, u32 n, const u8* data, u32 count, V_t* positions, V_t* normals) {
  // The stride comes from Rec, 48 or 80 bytes, while the shared fields are read as Skin4Vtx2,
  // which also heads a Skin4Vtx2N.
  constexpr u32 stride = sizeof(Rec);
  bool outside = false;
  for (u32 i = 0; i < count; ++i) {
    const u8* rec = data + (size_t)i * stride;
    const Skin4Vtx2* v = reinterpret_cast<const Skin4Vtx2*>(rec);
    // An offset of 192 selects bone 3. Sixteen bits can reach index 1023, far past the palette.
    const u32 a[2] = {(u32)(v->mtxA1 >> 6), (u32)(v->mtxA2 >> 6)};
    const u32 b[2] = {(u32)(v->mtxB1 >> 6), (u32)(v->mtxB2 >> 6)};
    const float wa[2] = {v->wA1, v->wA2};
    const float wb[2] = {v->wB1, v->wB2};
    const Vec3 p[2] = {Load3(v->pos1), Load3(v->pos2)};
    for (int k = 0; k < 2; ++k) {
      // Record 3 writes outputs 6 and 7, so the output arrays need room for twice the record
      // count.
      const size_t o = 2 * (size_t)i + k;
      // Both bones must be inside even where one weighs 0, because both matrices are read.
      if (a[k] < n && b[k] < n) {
        Store(&positions[o], Blend(Point(pal[a[k]], p[k]), wa[k], Point(pal[b[k]], p[k]), wb[k]));
        if constexpr (kNormals) {
          const Skin4Vtx2N* vn = reinterpret_cast<const Skin4Vtx2N*>(rec);
          const Vec3 nr = Load3(k ? vn->nrm2 : vn->nrm1);
          Store(&normals[o], Norm(Blend(Dir(pal[a[k]], nr), wa[k], Dir(pal[b[k]], nr), wb[k])));
        }
      } else {
        outside = true;
        Store(&positions[o], p[k]);
        if constexpr (kNormals) {
          const Skin4Vtx2N* vn = reinterpret_cast<const Skin4Vtx2N*>(rec);
          Store(&normals[o], Load3(k ? vn->nrm2 : vn->nrm1));
        }
      }
    }
  }
  return outside;
}

}  // namespace

Skin4* Skin4_New(const Skin4Rom* rom, const Mtx_t* inverseBind, u32 romSize) {
  if (!rom || !inverseBind) return nullptr;
  // An unknown format has record size 0 and so passes the vertex bound; Skin4_Xform then returns
  // without writing.
  if (const char* why = Skin4Rom_Check(rom, romSize)) {
    OSReport("Skin4_New - skin %08x refused: %s\n", toGuest(rom), why);
    return nullptr;
  }
  SkinMesh_SetXform(Skin4_Xform);
  Skin4* s = static_cast<Skin4*>(_Mem_AllocAlign(sizeof(Skin4), 4));
  if (!s) return nullptr;
  // Both pointers are kept and nothing is copied, so the matrices and the skin data must outlive
  // the skin.
  s->invBind = inverseBind;
  s->rom = rom;
  s->warned = 0;
  return s;
}

void Skin4_Delete(Skin4* skin) {
  if (skin) Mem_Free(skin);
}

void Skin4_Xform(Skin4* skin, unsigned int boneCount, const Mtx_t* boneMatrices, V_t* positions, V_t* normals) {
  if (!skin || !boneMatrices || !positions) return;
  const u32 format = skin->rom->format;
  if (!Skin4_RecordSize(format)) return;
  const u32 n = boneCount < kSkin4MaxBones ? boneCount : kSkin4MaxBones;
  const PalMtx* pal = BuildPalette(skin, n, boneMatrices);
  if (!pal) return;
  const u32 count = skin->rom->numVerts;
  // The records are found by position, right behind the 96-byte head, so this does not depend on
  // vertexData being fixed up.
  const u8* data = reinterpret_cast<const u8*>(skin->rom + 1);
  bool outside = false;
  switch (format) {
    case 2:
      outside = SkinTwo<Skin4Vtx2, false>(pal, n, data, count, positions, nullptr);
      break;
    case 3:
      // Without a normals array the record type stays the same, which keeps the 80-byte stride;
      // only the normal output is dropped.
      outside = normals ? SkinTwo<Skin4Vtx2N, true>(pal, n, data, count, positions, normals)
                        : SkinTwo<Skin4Vtx2N, false>(pal, n, data, count, positions, nullptr);
      break;
    case 4:
      outside = SkinOne<Skin4Vtx1, false>(pal, n, data, count, positions, nullptr);
      break;
    case 5:
      outside = normals ? SkinOne<Skin4Vtx1N, true>(pal, n, data, count, positions, normals)
                        : SkinOne<Skin4Vtx1N, false>(pal, n, data, count, positions, nullptr);
      break;
  }
  if (outside) ReportOutside(skin);
}
