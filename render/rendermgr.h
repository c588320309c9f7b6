// The render manager: draw callbacks queued in 19 bins and drawn at the end of the frame.
#pragma once
#include "core/qornmath.h"

typedef void (*RenderObjFn)(void* data);

// Queues fn(data) in the bin; pos (may be null) gives the sort key. Callers ignore the
// result.
int RenderObj_AddCB(unsigned int bin, unsigned int option, RenderObjFn fn, void* data, const V_t* sortPosition);

// Makes the manager with its bins.
void RenderMgr_New();
// Advances the fog fades.
void RenderMgr_Update(float dt);
// Draws the frame's bins.
void RenderMgr_Render();
