#include "render/mesh3d.h"

#include "core/guest.h"
#include "render/mesh3d_data.h"

// Placeholders until the mesh renderer: loading calls them, nothing reads the
// run-time fields yet.
void Mesh3d_SetPtrs(Mesh3d*) {}
void Mesh3d_SetPtrsMeshData(Mesh3d*) {}
void Mesh3d_RenderProjectiveTexture(Mesh3d*, const Mtx_t*, const Mtx_t*) {}

// The block's run-time normals address (byte 0x0C), once the mesh data are resolved.
V_t* Mesh3d_Nrm(Mesh3d* mesh) {
  if (!mesh || !mesh->meshData.addr()) return nullptr;
  const u8* data = reinterpret_cast<const u8*>(mesh->meshData.get());
  return fromGuest<V_t>(be_load<u32>(data + 0x0C));
}

u32 Mesh3d_NumElements(Mesh3d* mesh) {
  if (!mesh || !mesh->meshData.addr()) return 0;
  return mesh->meshData.get()->numVerts;
}

// Until the mesh renderer lands nothing is drawn.
void Mesh3d_Render(Mesh3d*) {}
