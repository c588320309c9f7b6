// Mesh data blocks over arbitrary bytes: the resolve (twice), then every accessor and the
// texture animation of a block it accepted, and a placed mesh over it with its colour sets,
// drawn (without rasterising) as a mesh and as a skinned body.
#include <cstring>

#include "core/qornheap.h"
#include "platform/gx/gxstandin.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"

namespace {

volatile u32 gSink;

// A float's bits (the values may be anything, NaN included).
u32 Bits(f32 f) {
  u32 u;
  std::memcpy(&u, &f, 4);
  return u;
}

void ReadBlock(Mesh3dData* d) {
  const u32 v = d->numVerts;
  const f32* pos = d->positions;
  const u16* idx = d->indices;
  for (u32 i = 0; i < d->numIndices; ++i) gSink = gSink + Bits(pos[3 * idx[i] + 2]);
  if (const f32* n = d->normals) gSink = gSink + Bits(n[3 * (v ? v - 1 : 0)]);
  if (const f32* t = d->texCoords) gSink = gSink + Bits(t[2 * (v ? v - 1 : 0)]);
  u32 names[64];
  Mesh3dData_GetTexNames(d, 64, names);
  Mesh3dData_GetTexAnimIDs(d, names, 64);
  Mesh3dData_Update(d, 0.25f);
  Mesh3dData_TexAnimUpdate(d);
  Mesh3dData_Update(d, 1.0e30f);
  Mesh3dData_TexAnimUpdate(d);
  Mesh3dData_SetTexID(d, 7, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    OSInit();
    Mem_InitMainHeaps();
    OSSetReportQuiet(true);
    wiiglInit();
    GXStandIn_SetRasterEnabled(false);
    return true;
  }();
  (void)ready;
  if (size > (1u << 20)) return 0;
  u8* blob = static_cast<u8*>(_Mem_AllocAlign(size ? (u32)size : 1, 5));
  if (!blob) return 0;
  if (size) std::memcpy(blob, data, size);
  Mesh3dData* d = reinterpret_cast<Mesh3dData*>(blob);
  if (Mesh3dData_Resolve(d, (u32)size) && Mesh3dData_Resolve(d, (u32)size)) {
    ReadBlock(d);
    // A placed mesh with every external light over the block's vertices.
    const u32 n = (u32)size % 4;
    const u32 bytes = sizeof(Mesh3d) + 4 * n + (1u << n) * 4 * (u32)d->numVerts;
    if (u8* rec = static_cast<u8*>(_Mem_AllocAlign(bytes, 5))) {
      std::memset(rec, 0, bytes);
      Mesh3d* mesh = reinterpret_cast<Mesh3d*>(rec);
      mesh->flags = kMesh3dExtLights;
      mesh->numExtLights = (u8)n;
      Mesh3d_SetPtrs(mesh);
      mesh->meshData = d;
      for (u32 light = 0; light < 9; ++light) Mesh3d_SetExtLightState(mesh, light, true);
      const u8* c = Mesh3d_ColourSet(mesh);
      if (c && d->numVerts) gSink = gSink + c[4 * (u32)d->numVerts - 1];
      Mesh3d_Render(mesh);
      Mesh3d_RenderAlpha_v(mesh, nullptr, nullptr, 0.5f, 0);
      Mem_Free(rec);
    }
  }
  Mem_Free(blob);
  return 0;
}
