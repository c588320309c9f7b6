#include "render/mesh3d.h"

#include "core/guest.h"
#include "render/mesh3d_data.h"

namespace {

u8* Sets(Mesh3d* mesh) { return reinterpret_cast<u8*>(mesh + 1) + 4u * mesh->numExtLights; }

}  // namespace

void Mesh3d_SetPtrs(Mesh3d* mesh) {
  if (mesh->flags & kMesh3dExtLights) {
    mesh->extLightIds = reinterpret_cast<be_u32*>(mesh + 1);
    mesh->colourSet = Sets(mesh);
  } else {
    mesh->extLightIds = nullptr;
    mesh->colourSet = nullptr;
  }
}

void Mesh3d_SetPtrsMeshData(Mesh3d*) {}

Mesh3dData* Mesh3d_Data(Mesh3d* mesh) {
  Mesh3dData* data = mesh ? mesh->meshData.get() : nullptr;
  return Mesh3dData_IsResolved(data) ? data : nullptr;
}

const u8* Mesh3d_ColourSet(Mesh3d* mesh) {
  Mesh3dData* data = Mesh3d_Data(mesh);
  if (!data || !(mesh->flags & kMesh3dExtLights)) return nullptr;
  const u32 n = mesh->numExtLights < 8 ? mesh->numExtLights : 8;
  if (mesh->extLightMask >> n) return nullptr;  // a mask without a set
  return Sets(mesh) + (u64)mesh->extLightMask * data->numVerts * 4;
}

void Mesh3d_SetExtLightState(Mesh3d* mesh, u32 light, bool on) {
  if (!(mesh->flags & kMesh3dExtLights) || light >= 8 || light >= mesh->numExtLights) return;
  const u8 old = mesh->extLightMask;
  const u8 mask = on ? (u8)(old | 1u << light) : (u8)(old & ~(1u << light));
  if (mask == old) return;
  mesh->flags |= kMesh3dExtLightChanged;
  mesh->extLightMask = mask;
  mesh->colourSet = const_cast<u8*>(Mesh3d_ColourSet(mesh));
}

V_t* Mesh3d_Nrm(Mesh3d* mesh) {
  Mesh3dData* data = Mesh3d_Data(mesh);
  return data ? reinterpret_cast<V_t*>(data->normals.get()) : nullptr;
}

u32 Mesh3d_NumElements(Mesh3d* mesh) {
  const Mesh3dData* data = mesh ? mesh->meshData.get() : nullptr;
  return data ? (u32)data->numVerts : 0;
}

bool Mesh3d_hasNormals(Mesh3d* mesh) {
  Mesh3dData* data = Mesh3d_Data(mesh);
  return data && (data->flags & kMesh3dDataKind) >= kMesh3dKindLit;
}

// Until the drawing layer's vertex arrays are there nothing is drawn.
void Mesh3d_Render(Mesh3d*) {}
