// Collision data (data-set section 6, stream type 6): a 64-byte header followed by
// meshes, each a kind word (1: triangle soup, else convex hull) and its header and
// arrays. The physics layer builds its shapes from these records in place.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"

constexpr u32 kHavokMeshSoup = 1;

struct HavokDataHeader {
  be_u32 unused0;
  be_f32 centre[3];   // handed on as a four-float vector with w = 0
  be_f32 inertia[9];  // 3 x 3, row by row
  be_u32 numMeshes;
  u8 unused56[8];
};
static_assert(sizeof(HavokDataHeader) == 64);
static_assert(offsetof(HavokDataHeader, centre) == 4);
static_assert(offsetof(HavokDataHeader, inertia) == 16);
static_assert(offsetof(HavokDataHeader, numMeshes) == 52);

// Convex hull header (after the kind word), then G groups of four vertices (48
// bytes each) and P planes (16 bytes each).
struct HavokDataHullHeader {
  be_u32 numFourVerts;  // G
  be_u32 numVerts;
  be_u32 numPlanes;  // P
  be_f32 boxMin[4];
  be_f32 boxMax[4];
};
static_assert(sizeof(HavokDataHullHeader) == 44);
static_assert(offsetof(HavokDataHullHeader, boxMin) == 12);
static_assert(offsetof(HavokDataHullHeader, boxMax) == 28);

// Triangle soup header (after the kind word), then V vertices (12 bytes), T
// triangles (three u16 indices), 2 bytes of padding when T is odd, M bytes of MOPP
// code and padding up to a multiple of 16 bytes of code.
struct HavokDataSoupHeader {
  be_u32 numVerts;     // V
  be_u32 numTris;      // T
  be_u32 moppSize;     // M
  be_f32 moppInfo[4];  // code offset x, y, z and scale
};
static_assert(sizeof(HavokDataSoupHeader) == 28);
static_assert(offsetof(HavokDataSoupHeader, moppInfo) == 12);

HavokDataHeader* HavokData_GetHeader(void* blob);
// The first mesh's kind word; the mesh header follows it.
be_u32* HavokData_GetFirstMesh(HavokDataHeader* header);
// The next mesh's kind word.
be_u32* HavokData_GetNextMesh(HavokDataHullHeader* hull);
be_u32* HavokData_GetNextMesh(HavokDataSoupHeader* soup);

u8* HavokDataHull_GetFourVert(HavokDataHullHeader* hull, u32 i);
be_f32* HavokDataHull_GetPlane(HavokDataHullHeader* hull, u32 i);
be_f32* HavokDataSoup_GetVert(HavokDataSoupHeader* soup, u32 i);
be_u16* HavokDataSoup_GetTri(HavokDataSoupHeader* soup, u32 i);
u8* HavokDataSoup_GetMOPPCode(HavokDataSoupHeader* soup);

// Checks collision data of `size` bytes: every mesh the header counts lies inside
// them. Null when sound, else what is wrong.
const char* HavokData_Check(const void* blob, u32 size);
