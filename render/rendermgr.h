// The render manager: draws queued in 19 ordered bins during the frame and drawn at its end,
// and the frame's fog, two sets whose live values glide toward their targets.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "render/renderobjbin.h"

constexpr u32 kRenderMgrBins = 19;
constexpr u32 kRenderMgrPoolSize = 1000;

// Manager flags: empty the bins and the pool after drawing; finishing-move mode.
constexpr u32 kRenderMgrFlush = 0x1, kRenderMgrFinishMove = 0x2;

struct RenderMgr {
  ObjBin* bins[kRenderMgrBins];
  u32 poolCapacity;
  u32 poolUsed;
  RenderObj* pool;
  u32 flags;
  u32 fogSet;        // the current fog set, 0 or 1
  f32 fogColorTime;  // time constant of the colour fade (seconds)
  f32 fogDistSpeed;  // units per second of the start and end fades
  u32 firstBin;      // requests for lower bins are dropped
};

struct RenderMgrDesc {
  u32 bin;
  u32 capacity;
  u32 flags;
  ObjBinHook pre;
  ObjBinHook post;
};
extern const RenderMgrDesc RenderMgr_Desc[kRenderMgrBins];

extern RenderMgr* RenderMgr_pSingleton;

// One fog set: live values and the targets they move toward.
struct RenderMgrFog {
  f32 start, end;
  f32 color[4];
  f32 targetStart, targetEnd;
  f32 targetColor[4];
};
extern RenderMgrFog RenderMgr_aFog[2];

// Creates the manager with its pool and bins on the current heap and makes it the singleton;
// both fog sets start afresh. When an allocation fails the singleton stays null.
RenderMgr* RenderMgr_New();

// Queues fn(data) in the bin; pos (may be null) gives the sort key. Callers ignore the
// result.
int RenderObj_AddCB(unsigned int bin, unsigned int option, RenderObjFn fn, void* data, const V_t* sortPosition);
// Queues the mesh under a copy of mtx; the sort key is the distance of its translation.
void RenderObj_AddMtx(u32 bin, u32 option, Mesh3d* mesh, const Mtx_t* mtx);

// Draws every bin in order under the current fog set, then empties them.
void RenderMgr_Render();
// Moves both fog sets toward their targets.
void RenderMgr_Update(f32 dt);

// Target start, end and colour (red, green, blue; the alpha stays) of fog set `set`.
void RenderMgr_SetFog(u32 set, f32 start, f32 end, const V_t* color);
// Makes `set` current; with carryOver it first takes the live values of the set in use.
void RenderMgr_ChooseFogSet(u32 set, u32 carryOver);
void RenderMgr_SetFogFadeSpeed(f32 seconds);
// From now on requests for bins below n are dropped.
void RenderMgr_SkipFirstBins(u32 n);
u32 RenderMgr_IsFinishMove();

// Bin hooks: the shadow-map capture bin, the projection bin and the shadow-volume bin.
void ShadowMapCreate_Pre(ObjBin* bin);
void ShadowMapCreate_Post(ObjBin* bin);
void ShadowMapProject_Pre(ObjBin* bin);
void ShadowMapProject_Post(ObjBin* bin);
void ShadowVol_Pre(ObjBin* bin);
void ShadowVol_Post(ObjBin* bin);
