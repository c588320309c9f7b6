// Placed meshes: a use of a shared mesh data block with its own pre-lit colours and
// external-light state (big-endian record, used in place), and their drawing through
// the GL layer.
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "core/types.h"

struct Mesh3dData;
struct Mesh3dGroup;

enum : u16 {
  kMesh3dExtLights = 0x1,         // external-light ids and colour sets follow the record
  kMesh3dExtLightChanged = 0x20,  // run time: the external-light mask changed
};

struct Mesh3d {
  be_u16 flags;
  u8 numExtLights;
  u8 extLightMask;              // bit i: external light i is on
  be_ptr<be_u32> extLightIds;   // run time
  be_ptr<Mesh3dData> meshData;  // stored as the mesh data's name CRC; its address once resolved
  be_ptr<u8> colourSet;         // run time: the colour set of the current mask
  // N external-light ids, then the colour sets of V x 4 bytes (RGBA), one for each value
  // of the mask in order
};
static_assert(sizeof(Mesh3d) == 16);
static_assert(offsetof(Mesh3d, extLightIds) == 4);
static_assert(offsetof(Mesh3d, meshData) == 8);
static_assert(offsetof(Mesh3d, colourSet) == 12);

// Checks a mesh record of `size` bytes against the vertex count of its mesh data: its
// external-light ids and the colour set of every mask its lights can make (2^N sets of
// V x 4 bytes, N at most 8) inside the record; null when sound.
inline const char* Mesh3d_CheckColourSets(const Mesh3d* mesh, u32 size, u32 numVerts) {
  if (size < sizeof(Mesh3d)) return "mesh record cut short";
  if (!(mesh->flags & kMesh3dExtLights)) return nullptr;
  const u32 n = mesh->numExtLights < 8 ? mesh->numExtLights : 8;
  const u64 need = sizeof(Mesh3d) + 4ull * mesh->numExtLights + (1ull << n) * numVerts * 4;
  return need > size ? "colour sets outside the record" : nullptr;
}

// Sets the run-time addresses of the ids and of the colour set (set 0; the colour set
// drawn is always the current mask's, see Mesh3d_ColourSet).
void Mesh3d_SetPtrs(Mesh3d* mesh);
void Mesh3d_SetPtrsMeshData(Mesh3d* mesh);
// Turns external light `light` of the mesh on or off; a change marks the mesh and moves
// the colour-set address to the set of the new mask. Lights the mesh has no colour sets
// for are ignored.
void Mesh3d_SetExtLightState(Mesh3d* mesh, u32 light, bool on);
// The vertex colours of the current external-light mask (V x 4 bytes), or null without
// colour sets or resolved mesh data.
const u8* Mesh3d_ColourSet(Mesh3d* mesh);

// The resolved mesh data, or null.
Mesh3dData* Mesh3d_Data(Mesh3d* mesh);
// The mesh data's normal array (host order), or null.
V_t* Mesh3d_Nrm(Mesh3d* mesh);
// The mesh data's vertex count (its header's, resolved or not); 0 without mesh data.
u32 Mesh3d_NumElements(Mesh3d* mesh);
// A lit vertex kind (0x20000 or 0x30000).
bool Mesh3d_hasNormals(Mesh3d* mesh);

// ---- Drawing ----------------------------------------------------------------------------------
// Draws the mesh under the current modelview: vertex arrays by its kind, then its groups.
void Mesh3d_Render(Mesh3d* mesh);
// The groups of a mesh whose arrays are set: each base group with its material and the extra
// texture layers that follow it (on texture units 1 and 2).
void Mesh3d_RenderElements(Mesh3d* mesh);
// The material of one base group; fogWasOn and colour (4 bytes) are the state the mesh's
// drawing began with.
void Mesh3dGrp_Render(Mesh3dGroup* group, bool fogWasOn, const u8* colour);
// One indexed draw: a triangle strip with flag 0x800, triangles otherwise.
void Mesh3d_DrawElements(u32 flags, u32 count, const u16* indices);
// The mesh once under each of n world matrices.
void Mesh3d_RenderInstanceList(Mesh3d* mesh, u32 n, const Mtx_t* matrices);
// The mesh's triangles at `world`, textured by projection from the shadow map.
void Mesh3d_RenderProjectiveTexture(Mesh3d* mesh, const Mtx_t* projection, const Mtx_t* world);
// Draws the mesh from the given positions and normals (null: the mesh data's) with the given
// opacity: a skinned character's body. flags is not used.
void Mesh3d_RenderAlpha_v(Mesh3d* mesh, const V_t* positions, const V_t* normals, f32 alpha, u32 flags);
// The groups of such a drawing, every group with the state of the opacity.
void Mesh3d_RenderAlpha_Elements(Mesh3d* mesh, f32 alpha, u32 flags);
