// Placed meshes: a use of a shared mesh data block with its own pre-lit colours and
// external-light state (big-endian record, used in place).
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "core/types.h"

struct Mesh3dData;

struct Mesh3d {
  be_u16 flags;  // 0x1 external-light ids and colour sets; 0x20 light state changed
  u8 numExtLights;
  u8 extLightMask;
  be_ptr<be_u32> extLightIds;   // run time
  be_ptr<Mesh3dData> meshData;  // stored as the mesh data's name CRC; its address once resolved
  be_ptr<u8> colourSet;         // run time
  // N external-light ids, then the colour sets
};
static_assert(sizeof(Mesh3d) == 16);
static_assert(offsetof(Mesh3d, extLightIds) == 4);
static_assert(offsetof(Mesh3d, meshData) == 8);
static_assert(offsetof(Mesh3d, colourSet) == 12);

void Mesh3d_SetPtrs(Mesh3d* mesh);
void Mesh3d_SetPtrsMeshData(Mesh3d* mesh);

// The mesh data's normal array (host order, written by the skinning), or null.
V_t* Mesh3d_Nrm(Mesh3d* mesh);

// The mesh data's vertex count; 0 without mesh data.
u32 Mesh3d_NumElements(Mesh3d* mesh);
// Draws the mesh with the current matrix.
void Mesh3d_Render(Mesh3d* mesh);
// Draws the mesh at `world` textured by projection from a shadow map.
void Mesh3d_RenderProjectiveTexture(Mesh3d* mesh, const Mtx_t* projection, const Mtx_t* world);
