// Renderer core.
#pragma once
#include "core/qornfrustum.h"
#include "core/qornmath.h"
#include "core/types.h"

// Camera globals of the frame, written when the scene updates its camera. The rows of
// the camera-to-world matrix are the camera's right, up and backward axes and the eye.
extern Mtx_t Varnis_CamToWorldMtx;
// The visible pyramid out to the scene's cull distance.
extern Frustum Varnis_ScreenFrustum;

// Hands the renderer's texture and mesh functions to the data-set fix-up, which lies
// below the renderer. The core does this when it opens.
void Varnis_InstallDatasetCalls();

// Hands the stream manager the texture-animation and external-light managers it
// makes and ends with itself.
void Varnis_InstallStreamCalls();

// The per-frame update of the renderer core.
void Varnis_Update(float dt);

// Opens the renderer core: a block of size bytes on the current heap for the vertex heap.
// Returns the block (null when the heap is exhausted).
void* Varnis_Open(u32 size);
