// Renderer core: the per-frame camera globals, the vertex heap and the core's start-up.
#pragma once
#include "core/qornfrustum.h"
#include "core/qornmath.h"
#include "core/types.h"

// Camera globals of the frame, written whenever the scene updates its camera and read by every
// culling or camera-facing system.
extern V_t Varnis_CamEye;
extern V_t Varnis_CamLook;
extern Mtx_t Varnis_PerspMtx;
extern Mtx_t Varnis_WorldToCamMtx;
// Rows: the camera's right, up and backward axes and the eye.
extern Mtx_t Varnis_CamToWorldMtx;
// Degrees. The horizontal one is the vertical one times the aspect ratio.
extern f32 Varnis_CamFovX;
extern f32 Varnis_CamFovY;
// The visible pyramid out to the scene's cull distance.
extern Frustum Varnis_ScreenFrustum;
// The same pyramid widened to a fixed pixel extent: geometry wholly inside needs no clipping.
extern Frustum Varnis_ClipFrustum;
// The viewport size in pixels, as the last scene render had it.
extern f32 Varnis_vScreenW;
extern f32 Varnis_vScreenH;

// The vertex heap's block and its size.
extern void* Varnis_pVtxHeapBase;
extern u32 Varnis_vVtxHeapSize;

// Opens the renderer core: the vertex heap of `size` bytes from the current heap, and the
// renderer's calls handed to the data and stream layers. Returns the heap's block.
void* Varnis_Open(u32 size);

// Hands the renderer's texture and mesh functions to the data-set fix-up, which lies
// below the renderer.
void Varnis_InstallDatasetCalls();

// Hands the stream manager the texture-animation and external-light managers it
// makes and ends with itself.
void Varnis_InstallStreamCalls();

// The per-frame update of the renderer core.
void Varnis_Update(float dt);
