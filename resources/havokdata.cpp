/*
 * Walks collision records in place. There is no table of mesh addresses: each mesh's length
 * follows from the counts in its header, so reaching one means stepping over those before it. The
 * accessors trust the counts, so HavokData_Check has to come first for data of unknown shape.
 */
#include "resources/havokdata.h"

namespace {

inline u8* Bytes(const void* p) { return const_cast<u8*>(static_cast<const u8*>(p)); }

// Sums in 64 bits so that large counts cannot wrap past the size check. With 2 groups and 6
// planes: 44 + 96 + 96 = 236 bytes.
inline u64 HullBytes(const HavokDataHullHeader* hull) {
  return sizeof(HavokDataHullHeader) + 48 * (u64)(u32)hull->numFourVerts + 16 * (u64)(u32)hull->numPlanes;
}

// An odd triangle count leaves the end 2 bytes short of a multiple of 4. With 4 vertices and 3
// triangles: 28 + 48 + 18 + 2 = 96.
inline u64 SoupTriEnd(const HavokDataSoupHeader* soup) {
  const u32 tris = soup->numTris;
  return sizeof(HavokDataSoupHeader) + 12 * (u64)(u32)soup->numVerts + 6 * (u64)tris + ((tris & 1) ? 2 : 0);
}

// The code's length is rounded up, not its address: 20 bytes of code take 32.
inline u64 SoupBytes(const HavokDataSoupHeader* soup) {
  return SoupTriEnd(soup) + ((u64)(u32)soup->moppSize + 15) / 16 * 16;
}

}  // namespace

HavokDataHeader* HavokData_GetHeader(void* blob) { return static_cast<HavokDataHeader*>(blob); }

be_u32* HavokData_GetFirstMesh(HavokDataHeader* header) { return reinterpret_cast<be_u32*>(header + 1); }

// The caller picks the overload by the current mesh's kind word, as the two layouts differ in
// length.
be_u32* HavokData_GetNextMesh(HavokDataHullHeader* hull) {
  return reinterpret_cast<be_u32*>(Bytes(hull) + HullBytes(hull));
}

be_u32* HavokData_GetNextMesh(HavokDataSoupHeader* soup) {
  return reinterpret_cast<be_u32*>(Bytes(soup) + SoupBytes(soup));
}

u8* HavokDataHull_GetFourVert(HavokDataHullHeader* hull, u32 i) {
  return Bytes(hull) + sizeof(HavokDataHullHeader) + 48 * (u64)i;
}

be_f32* HavokDataHull_GetPlane(HavokDataHullHeader* hull, u32 i) {
  // Planes begin where the group after the last would be.
  return reinterpret_cast<be_f32*>(HavokDataHull_GetFourVert(hull, hull->numFourVerts) + 16 * (u64)i);
}

be_f32* HavokDataSoup_GetVert(HavokDataSoupHeader* soup, u32 i) {
  return reinterpret_cast<be_f32*>(Bytes(soup) + sizeof(HavokDataSoupHeader) + 12 * (u64)i);
}

be_u16* HavokDataSoup_GetTri(HavokDataSoupHeader* soup, u32 i) {
  return reinterpret_cast<be_u16*>(reinterpret_cast<u8*>(HavokDataSoup_GetVert(soup, soup->numVerts)) + 6 * (u64)i);
}

u8* HavokDataSoup_GetMOPPCode(HavokDataSoupHeader* soup) { return Bytes(soup) + SoupTriEnd(soup); }

const char* HavokData_Check(const void* blob, u32 size) {
  if (size < sizeof(HavokDataHeader)) return "collision header cut short";
  const HavokDataHeader* header = static_cast<const HavokDataHeader*>(blob);
  u64 at = sizeof(HavokDataHeader);
  const u32 meshes = header->numMeshes;
  for (u32 m = 0; m < meshes; ++m) {
    if (at + 4 > size) return "collision mesh outside the record";
    const u32 kind = be_load<u32>(Bytes(blob) + at);
    at += 4;
    const u64 headerBytes = kind == kHavokMeshSoup ? sizeof(HavokDataSoupHeader) : sizeof(HavokDataHullHeader);
    // The header must fit before its counts are read, and the arrays must fit before the triangles
    // are.
    if (at + headerBytes > size) return "collision mesh outside the record";
    u8* mesh = Bytes(blob) + at;
    if (kind != kHavokMeshSoup) {
      const HavokDataHullHeader* hull = reinterpret_cast<HavokDataHullHeader*>(mesh);
      at += HullBytes(hull);
      if (at > size) return "collision mesh outside the record";
      // Each group holds four vertices, so 2 groups allow at most 8.
      if ((u64)(u32)hull->numVerts > 4 * (u64)(u32)hull->numFourVerts) return "hull vertices past its groups";
      continue;
    }
    HavokDataSoupHeader* soup = reinterpret_cast<HavokDataSoupHeader*>(mesh);
    at += SoupBytes(soup);
    if (at > size) return "collision mesh outside the record";
    // The shapes index the vertex array with these.
    const u32 verts = soup->numVerts, tris = soup->numTris;
    for (u32 t = 0; t < tris; ++t) {
      const be_u16* tri = HavokDataSoup_GetTri(soup, t);
      if (tri[0] >= verts || tri[1] >= verts || tri[2] >= verts) return "triangle index past the vertices";
    }
  }
  return nullptr;
}
