/*
 * Turns draw requests made during the frame into entries of one shared pool, lists each in a bin,
 * and draws the bins in number order under the current fog set. Both queuing functions go through
 * NewEntry and store a sort key measured from the camera eye at that moment. RenderMgr_Render
 * sorts, draws, then empties bins and pool together. The fog sets live outside the manager and
 * glide in RenderMgr_Update. Without a singleton, queuing, drawing and updating do nothing.
 */
#include "render/rendermgr.h"

#include <cmath>

#include "core/qornheap.h"
#include "platform/os/os.h"
#include "render/gl.h"
#include "render/shadowmap.h"
#include "render/varnis.h"

// Bin 1 runs its hooks even when empty, so the rendered-maps flag is cleared before bin 10 reads
// it. The capacities add up to 2270 against a pool of 1000 entries, so the pool can run out while
// bins still have room.
const RenderMgrDesc RenderMgr_Desc[kRenderMgrBins] = {
    {0, 10, 0, nullptr, nullptr},
    {1, 10, kObjBinAlwaysHooks, ShadowMapCreate_Pre, ShadowMapCreate_Post},
    {2, 5, 0, nullptr, nullptr},
    {3, 300, kObjBinSorted, nullptr, nullptr},
    {4, 300, 0, nullptr, nullptr},
    {5, 100, 0, nullptr, nullptr},
    {6, 375, 0, nullptr, nullptr},
    {7, 300, kObjBinSorted, nullptr, nullptr},
    {8, 10, 0, nullptr, nullptr},
    {9, 200, 0, nullptr, nullptr},
    {10, 250, kObjBinProjection, ShadowMapProject_Pre, ShadowMapProject_Post},
    {11, 250, kObjBinSorted, nullptr, nullptr},
    {12, 10, kObjBinSorted, nullptr, nullptr},
    {13, 60, 0, ShadowVol_Pre, ShadowVol_Post},
    {14, 10, 0, nullptr, nullptr},
    {15, 20, 0, nullptr, nullptr},
    {16, 20, 0, nullptr, nullptr},
    {17, 20, 0, nullptr, nullptr},
    {18, 20, 0, nullptr, nullptr},
};

RenderMgr* RenderMgr_pSingleton;

namespace {

constexpr RenderMgrFog kFogStart = {10.0f, 400.0f, {0.094f, 0.078f, 0.086f, 1.0f},
                                    10.0f, 400.0f, {0.094f, 0.078f, 0.086f, 1.0f}};

// Takes a pool entry for the bin, or null when the request is dropped.
RenderObj* NewEntry(RenderMgr* mgr, u32 bin) {
  // Tested before the pool is touched, so a skipped bin costs no entry and prints nothing.
  if (bin < mgr->firstBin) return nullptr;
  if (bin >= kRenderMgrBins) {
    OSReport("RenderObj: no render bin %u; the request is dropped\n", bin);
    return nullptr;
  }
  if (mgr->poolUsed >= mgr->poolCapacity) {
    OSReport("RenderMgr ObjectPool overflows, nMax=%d\n", (int)mgr->poolCapacity);
    return nullptr;
  }
  RenderObj* obj = &mgr->pool[mgr->poolUsed++];
  // A full bin drops the request; its pool entry stays used until the end of the frame.
  if (!ObjBin_Add(mgr->bins[bin], obj)) return nullptr;
  return obj;
}

// Squared distance to the eye, enough for ordering without a root: an offset of 3, 4, 0 gives 25.
// Larger keys draw first in sorted bins, so an entry without a position comes after the distant
// ones.
f32 KeyOf(const V_t* pos) {
  if (!pos) return 0.0f;
  const f32 dx = pos->x - Varnis_CamEye.x, dy = pos->y - Varnis_CamEye.y, dz = pos->z - Varnis_CamEye.z;
  const f32 key = dx * dx + dy * dy + dz * dz;
  // A position that is not a number sorts as one without a position, so the sort stays ordered.
  return std::isnan(key) ? 0.0f : key;
}

// Moves by at most step and stops on the target: with a step of 30 toward 400, 350 becomes 380,
// then 400 and not 410.
f32 Approach(f32 live, f32 target, f32 step) {
  if (live < target) return live + step < target ? live + step : target;
  return live - step > target ? live - step : target;
}

}  // namespace

RenderMgrFog RenderMgr_aFog[2] = {kFogStart, kFogStart};

RenderMgr* RenderMgr_New() {
  RenderMgr_pSingleton = nullptr;
  RenderMgr_aFog[0] = RenderMgr_aFog[1] = kFogStart;
  RenderMgr* mgr = static_cast<RenderMgr*>(_Mem_Alloc(sizeof(RenderMgr)));
  if (!mgr) {
    OSReport("RenderMgr_New: out of memory\n");
    return nullptr;
  }
  *mgr = RenderMgr{};
  mgr->poolCapacity = kRenderMgrPoolSize;
  mgr->flags = kRenderMgrFlush;
  mgr->fogColorTime = 0.5f;
  mgr->fogDistSpeed = 300.0f;
  mgr->pool = static_cast<RenderObj*>(_Mem_AllocAlign(kRenderMgrPoolSize * (u32)sizeof(RenderObj), 4));
  bool ok = mgr->pool != nullptr;
  for (u32 i = 0; i < kRenderMgrBins && ok; ++i) {
    const RenderMgrDesc& d = RenderMgr_Desc[i];
    // Stored by bin number, not by row, so the table must name each number from 0 to 18 once.
    mgr->bins[d.bin] = ObjBin_New(d.bin, d.capacity, d.flags, d.pre, d.post);
    ok = mgr->bins[d.bin] != nullptr;
  }
  if (!ok) {
    OSReport("RenderMgr_New: out of memory\n");
    return mgr;
  }
  // Set only when the pool and all bins exist, because the drawing loops use every bin without a
  // null test.
  RenderMgr_pSingleton = mgr;
  return mgr;
}

// Only the data pointer is kept, so what it points to must stay valid until the bin is drawn.
int RenderObj_AddCB(unsigned int bin, unsigned int option, RenderObjFn fn, void* data, const V_t* sortPosition) {
  RenderMgr* mgr = RenderMgr_pSingleton;
  if (!mgr) return 0;
  RenderObj* obj = NewEntry(mgr, bin);
  if (!obj) return 0;
  obj->kind = kRenderObjCallback;
  obj->spare = 0;
  obj->flags = (u16)option;
  obj->key = KeyOf(sortPosition);
  obj->cb.fn = fn;
  obj->cb.data = data;
  return 1;
}

void RenderObj_AddMtx(u32 bin, u32 option, Mesh3d* mesh, const Mtx_t* mtx) {
  RenderMgr* mgr = RenderMgr_pSingleton;
  if (!mgr) return;
  RenderObj* obj = NewEntry(mgr, bin);
  if (!obj) return;
  // Elements 12 to 14 hold the translation, which stands in for the mesh's position.
  const V_t pos = {mtx->m[12], mtx->m[13], mtx->m[14]};
  obj->kind = kRenderObjMesh;
  obj->spare = 0;
  obj->flags = (u16)option;
  obj->key = KeyOf(&pos);
  obj->m.mesh = mesh;
  obj->m.mtx = *mtx;
}

void RenderMgr_Render() {
  RenderMgr* mgr = RenderMgr_pSingleton;
  if (!mgr) return;
  const RenderMgrFog& fog = RenderMgr_aFog[mgr->fogSet];
  glFogf(18, fog.start);
  glFogf(19, fog.end);
  glFogi(20, 1);
  glFogfv(21, fog.color);
  glEnable(kGLFog);
  // Sorting is finished before the first bin draws. An entry that a callback queues during drawing
  // therefore lands unsorted at the end of its bin.
  for (ObjBin* bin : mgr->bins)
    if (bin->flags & kObjBinSorted) ObjBin_Sort(bin);
  for (ObjBin* bin : mgr->bins) ObjBin_Render(bin, mgr->flags & kRenderMgrFinishMove);
  glDisable(kGLFog);
  // Bins hold pointers into the pool, so both are emptied together; resetting the pool alone would
  // let new requests overwrite listed entries. Without the flag the same draws repeat next time.
  if (mgr->flags & kRenderMgrFlush) {
    for (ObjBin* bin : mgr->bins) ObjBin_Flush(bin);
    mgr->poolUsed = 0;
  }
}

void RenderMgr_Update(f32 dt) {
  RenderMgr* mgr = RenderMgr_pSingleton;
  if (!mgr) return;
  const f32 step = mgr->fogDistSpeed * dt;
  // A time constant of 0 (or a step past it) snaps; 0 / 0 must not make the colour NaN.
  const f32 t = mgr->fogColorTime > 0.0f && dt < mgr->fogColorTime ? dt / mgr->fogColorTime : 1.0f;
  for (RenderMgrFog& fog : RenderMgr_aFog) {
    fog.start = Approach(fog.start, fog.targetStart, step);
    fog.end = Approach(fog.end, fog.targetEnd, step);
    // Closes a share of the remaining gap, so the fade slows as it nears the target: with t = 0.2,
    // a channel going from 0 to 1 reads 0.2, then 0.36.
    for (int i = 0; i < 4; ++i) fog.color[i] += (fog.targetColor[i] - fog.color[i]) * t;
  }
}

// Changes targets only; the live values follow in RenderMgr_Update. RenderMgr_New resets both
// sets, so values set before it are lost.
void RenderMgr_SetFog(u32 set, f32 start, f32 end, const V_t* color) {
  if (set > 1) return;
  RenderMgrFog& fog = RenderMgr_aFog[set];
  fog.targetStart = start;
  fog.targetEnd = end;
  fog.targetColor[0] = color->x;
  fog.targetColor[1] = color->y;
  fog.targetColor[2] = color->z;
}

void RenderMgr_ChooseFogSet(u32 set, u32 carryOver) {
  RenderMgr* mgr = RenderMgr_pSingleton;
  if (!mgr || set > 1 || mgr->fogSet == set) return;
  // The new set keeps its own targets, so the fog glides from the present look to them. Without
  // carryOver the next draw jumps to the new set's live values.
  if (carryOver) {
    const RenderMgrFog& from = RenderMgr_aFog[mgr->fogSet];
    RenderMgrFog& to = RenderMgr_aFog[set];
    to.start = from.start;
    to.end = from.end;
    for (int i = 0; i < 3; ++i) to.color[i] = from.color[i];
  }
  mgr->fogSet = set;
}

// A larger value makes the colour fade slower, and 0 makes it snap at the next update. The start
// and end distances are not affected.
void RenderMgr_SetFogFadeSpeed(f32 seconds) {
  if (RenderMgr_pSingleton) RenderMgr_pSingleton->fogColorTime = seconds;
}

// Entries already queued are still drawn; passing 0 lets every bin take requests again.
void RenderMgr_SkipFirstBins(u32 n) {
  if (RenderMgr_pSingleton) RenderMgr_pSingleton->firstBin = n;
}

u32 RenderMgr_IsFinishMove() { return RenderMgr_pSingleton ? (RenderMgr_pSingleton->flags & kRenderMgrFinishMove) : 0; }

// ---- Bin hooks ------------------------------------------------------------------------------

void ShadowMapCreate_Pre(ObjBin*) { ShadowMapMgr_areMapsRendered = 0; }
void ShadowMapCreate_Post(ObjBin*) {}
void ShadowVol_Pre(ObjBin*) {}
void ShadowVol_Post(ObjBin*) {}

void ShadowMapProject_Pre(ObjBin*) {
  const ShadowMap* map = ShadowMapMgr_GetMap(0);
  // Looks at map 0 alone, while ObjBin_Render tests a flag that any map may have set. Meshes can
  // thus still be drawn when map 0 is not ready, and the closed masks hide them.
  if (map && ShadowMap_IsRendered(map)) {
    glEnable(kGLTexture2D);
    glEnable(kGLBlend);
    glBlendFunc(4, 5);
    glDisable(kGLAlphaTest);
    const u8 shade[4] = {0, 0, 0, 64};
    glColor4ubv(shade);
  } else {
    // Whatever the bin's callbacks draw leaves no trace.
    glColorMask(0, 0, 0, 0);
    glDepthMask(0);
  }
}

// Undoes both branches of the pre hook without asking which one ran. If the masks stayed closed,
// the later bins would leave no colour or depth.
void ShadowMapProject_Post(ObjBin*) {
  glDisable(kGLAlphaTest);
  glAlphaFunc(4, 0.5f);
  glBlendFunc(4, 5);
  glDisable(kGLBlend);
  glColorMask(1, 1, 1, 1);
  glDepthMask(1);
  glDisable(kGLTexture2D);
}
