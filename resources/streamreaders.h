// The services the stream readers take from the layers above this library: the
// renderer (texture names, mesh set-up and drawing, render bins, the camera's
// frustums, external lights, texture animation) and the physics layer (collision
// shapes). Each layer installs its table when it opens; a call not installed is
// skipped, and a missing frustum culls every mesh away.
#pragma once
#include "core/types.h"

struct Frustum;
struct Mesh3d;
struct Mesh3dData;
struct Mtx_t;
struct TexRom;
class hkShape;

struct StreamReaderRenderCalls {
  void (*addTexRom)(TexRom* t, u32 name);                                   // GL_AddTexRom
  void (*removeTex)(TexRom* t, u32 name);                                   // GL_RemoveTex
  void (*mesh3dSetPtrs)(Mesh3d* mesh);                                      // Mesh3d_SetPtrs
  void (*mesh3dRender)(Mesh3d* mesh);                                       // Mesh3d_Render
  bool (*mesh3dDataResolve)(Mesh3dData* data, u32 size);                    // Mesh3dData_Resolve
  int (*mesh3dDataGetTexNames)(Mesh3dData* data, int max, u32* out);        // Mesh3dData_GetTexNames
  int (*mesh3dDataGetTexAnimIDs)(Mesh3dData* data, u32* out, int max);      // Mesh3dData_GetTexAnimIDs
  void (*mesh3dDataSetTex)(Mesh3dData* data, int group, u32 name);          // Mesh3dData_SetTex
  void (*mesh3dDataSetTexID)(Mesh3dData* data, u32 name, int group);        // Mesh3dData_SetTexID
  void (*pushMultMatrix)(const f32* m);                                     // glPushMultMatrixf
  void (*popMatrix)();                                                      // glPopMatrix
  void (*renderObjAddMtx)(u32 bin, u32 key, Mesh3d* mesh, const Mtx_t* m);  // RenderObj_AddMtx
  void (*extLightAddMesh)(Mesh3d* mesh);                                    // ExtLightMgr::AddMesh
  void (*extLightRemoveMesh)(Mesh3d* mesh);                                 // ExtLightMgr::RemoveMesh
  void (*texAnimAdd)(Mesh3dData* data);                                     // TexAnimMgr::Add
  void (*texAnimRemove)(Mesh3dData* data);                                  // TexAnimMgr::Remove
  const Frustum* screenFrustum;                                             // Varnis_ScreenFrustum: visibility
  const Frustum* clipFrustum;  // Varnis_ClipFrustum: drawing without clipping
};
// Copies the table; null removes every call.
void StreamReaders_SetRenderCalls(const StreamReaderRenderCalls* calls);
const StreamReaderRenderCalls& StreamReaders_RenderCalls();

struct StreamReaderPhysicsCalls {
  // HavokPhysics::CreateShapeFromStream: the shape of a record of `size` bytes
  // (0xFFFFFFFF: a data set's, checked there) holding one reference for the caller,
  // the blob's centre in vec and its 3 x 3 matrix's diagonal in diag.
  hkShape* (*createShapeFromStream)(void* record, u32 size, f32 vec[3], f32 diag[3]);
  // Drops a reference on the shape (it deletes itself at 0).
  void (*removeShapeReference)(hkShape* shape);
};
void StreamReaders_SetPhysicsCalls(const StreamReaderPhysicsCalls* calls);
const StreamReaderPhysicsCalls& StreamReaders_PhysicsCalls();
