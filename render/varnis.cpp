/*
 * Defines the camera globals that the renderer shares and connects lower layers to it through
 * tables of function pointers. Varnis_Open allocates the vertex heap's block, sets the heap up on
 * it and then installs the tables. The data-set and stream code can thus call texture, mesh and
 * light functions without depending on the renderer directly. The scene overwrites the camera
 * defaults given here.
 */
#include "render/varnis.h"

#include "render/extlightmgr.h"
#include "render/gl.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "render/rendermgr.h"
#include "render/texanimmgr.h"
#include "render/texture.h"
#include "render/vtxheap.h"
#include "resources/dataset.h"
#include "resources/streammgr.h"
#include "resources/streamreaders.h"

// Until a scene sets its camera: the identity camera and empty frustums.
V_t Varnis_CamEye = {0, 0, 0};
V_t Varnis_CamLook = {0, 0, 0};
Mtx_t Varnis_PerspMtx = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
Mtx_t Varnis_WorldToCamMtx = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
Mtx_t Varnis_CamToWorldMtx = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
f32 Varnis_CamFovX = 0.0f;
f32 Varnis_CamFovY = 0.0f;
Frustum Varnis_ScreenFrustum = {};
Frustum Varnis_ClipFrustum = {};
f32 Varnis_vScreenW = 640.0f;
f32 Varnis_vScreenH = 480.0f;

void* Varnis_pVtxHeapBase = nullptr;
u32 Varnis_vVtxHeapSize = 0;

void* Varnis_Open(u32 size) {
  Varnis_vVtxHeapSize = size;
  Varnis_pVtxHeapBase = _Mem_Alloc(size);
  // A failed allocation gives the heap size 0 and a null base, so later vertex requests report an
  // error and return null. The call tables are installed all the same, and Varnis_vVtxHeapSize
  // keeps the requested size.
  VtxHeap_Init(Varnis_pVtxHeapBase, Varnis_pVtxHeapBase ? size : 0);
  Varnis_InstallDatasetCalls();
  Varnis_InstallStreamCalls();
  return Varnis_pVtxHeapBase;
}

void Varnis_InstallDatasetCalls() {
  // The entries are matched to the struct's members by position, so their order must follow its
  // declaration. Static storage keeps the table's address valid after this function returns.
  static const DatasetRenderCalls calls = {GL_AddTexRom, GL_RemoveTex, Mesh3dData_Resolve, Mesh3d_SetPtrs,
                                           Mesh3d_SetPtrsMeshData};
  Dataset_SetRenderCalls(&calls);
}

void Varnis_InstallStreamCalls() {
  static const StreamMgrRenderCalls calls = {TexAnimMgr::Create, TexAnimMgr::Destroy, ExtLightMgr::Create,
                                             ExtLightMgr::Destroy};
  StreamMgr_SetRenderCalls(&calls);
  // Also filled by position. The last two entries are the addresses of the frustum globals, not
  // copies, so reading through them gives whatever the scene wrote last.
  static const StreamReaderRenderCalls readers = {GL_AddTexRom,
                                                  GL_RemoveTex,
                                                  Mesh3d_SetPtrs,
                                                  Mesh3d_Render,
                                                  Mesh3dData_Resolve,
                                                  Mesh3dData_GetTexNames,
                                                  Mesh3dData_GetTexAnimIDs,
                                                  Mesh3dData_SetTex,
                                                  Mesh3dData_SetTexID,
                                                  glPushMultMatrixf,
                                                  glPopMatrix,
                                                  RenderObj_AddMtx,
                                                  ExtLightMgr::AddMesh,
                                                  ExtLightMgr::RemoveMesh,
                                                  TexAnimMgr::Add,
                                                  TexAnimMgr::Remove,
                                                  &Varnis_ScreenFrustum,
                                                  &Varnis_ClipFrustum};
  StreamReaders_SetRenderCalls(&readers);
}

// The time step is ignored; the call only passes the frame on to the vertex heap.
void Varnis_Update(float) { VtxHeap_Flush(); }
