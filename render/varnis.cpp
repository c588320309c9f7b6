#include "render/varnis.h"

#include "core/qornheap.h"
#include "render/extlightmgr.h"
#include "render/gl.h"
#include "render/mesh3d.h"
#include "render/mesh3d_data.h"
#include "render/texanimmgr.h"
#include "render/texture.h"
#include "resources/dataset.h"
#include "resources/streammgr.h"
#include "resources/streamreaders.h"

// Until the scene lands: the identity camera and an empty frustum.
Mtx_t Varnis_CamToWorldMtx = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
Frustum Varnis_ScreenFrustum = {};

void Varnis_InstallDatasetCalls() {
  static const DatasetRenderCalls calls = {GL_AddTexRom, GL_RemoveTex, Mesh3dData_Resolve, Mesh3d_SetPtrs,
                                           Mesh3d_SetPtrsMeshData};
  Dataset_SetRenderCalls(&calls);
}

void Varnis_InstallStreamCalls() {
  static const StreamMgrRenderCalls calls = {TexAnimMgr::Create, TexAnimMgr::Destroy, ExtLightMgr::Create,
                                             ExtLightMgr::Destroy};
  StreamMgr_SetRenderCalls(&calls);
  // Render bins, the clip frustum, external lights and texture animation are added as
  // they come.
  static const StreamReaderRenderCalls readers = {GL_AddTexRom,
                                                  GL_RemoveTex,
                                                  Mesh3d_SetPtrs,
                                                  nullptr,
                                                  Mesh3dData_Resolve,
                                                  Mesh3dData_GetTexNames,
                                                  Mesh3dData_GetTexAnimIDs,
                                                  Mesh3dData_SetTex,
                                                  Mesh3dData_SetTexID,
                                                  glPushMultMatrixf,
                                                  glPopMatrix,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  nullptr,
                                                  &Varnis_ScreenFrustum,
                                                  nullptr};
  StreamReaders_SetRenderCalls(&readers);
}

// Placeholder: nothing to do each frame yet.
void Varnis_Update(float) {}

namespace {
void* sVtxHeapBase = nullptr;
u32 sVtxHeapSize = 0;
}  // namespace

void* Varnis_Open(u32 size) {
  sVtxHeapSize = size;
  sVtxHeapBase = _Mem_Alloc(size);
  Varnis_InstallDatasetCalls();
  Varnis_InstallStreamCalls();
  return sVtxHeapBase;
}
