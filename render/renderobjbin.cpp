#include "render/renderobjbin.h"

#include <algorithm>

#include "core/qornheap.h"
#include "platform/os/ostime.h"
#include "render/gl.h"
#include "render/mesh3d.h"
#include "render/shadowmap.h"

ObjBin* ObjBin_New(u32 number, u32 capacity, u32 flags, ObjBinHook pre, ObjBinHook post) {
  ObjBin* bin = static_cast<ObjBin*>(_Mem_Alloc(sizeof(ObjBin)));
  if (!bin) return nullptr;
  RenderObj** objs = static_cast<RenderObj**>(_Mem_Alloc(capacity ? capacity * (u32)sizeof(RenderObj*) : 4));
  if (!objs) {
    Mem_Free(bin);
    return nullptr;
  }
  *bin = ObjBin{number, flags | kObjBinEnabled, capacity, 0, 0, objs, pre, post, 0};
  return bin;
}

bool ObjBin_Add(ObjBin* bin, RenderObj* obj) {
  if (bin->count >= bin->capacity) return false;
  bin->objs[bin->count++] = obj;
  if (bin->count > bin->maxCount) bin->maxCount = bin->count;
  return true;
}

void ObjBin_Sort(ObjBin* bin) {
  // An exact comparison: a rounded difference would not be a strict weak order. Keys are never
  // NaN (queuing sees to that).
  std::sort(bin->objs, bin->objs + bin->count, [](const RenderObj* a, const RenderObj* b) { return a->key > b->key; });
}

static bool DrawsWithoutFog(u32 number) {
  return number == 3 || number == 7 || number == 15 || number == 16 || number == 17;
}

void (*ObjBin_pDrawnHook)(const ObjBin* bin, const RenderObj* obj) = nullptr;

void ObjBin_Render(ObjBin* bin, u32 finishOnly) {
  const OSTick start = OSGetTick();
  if (!(bin->flags & kObjBinEnabled)) return;
  if (bin->count == 0 && !(bin->flags & kObjBinAlwaysHooks)) return;
  bool fogWasOn = false;
  if (DrawsWithoutFog(bin->bin) && glIsEnabled(kGLFog)) {
    glDisable(kGLFog);
    fogWasOn = true;
  }
  if (bin->bin == 4) glForceDepthWriteEXT(1);
  if (bin->pre) bin->pre(bin);
  // Callbacks may queue into this bin while it draws: the count is read afresh each time.
  for (u32 i = 0; i < bin->count; ++i) {
    RenderObj* obj = bin->objs[i];
    if (finishOnly && !(obj->flags & 0x2)) continue;
    if (ObjBin_pDrawnHook) ObjBin_pDrawnHook(bin, obj);
    if (obj->kind == kRenderObjCallback) {
      obj->cb.fn(obj->cb.data);
    } else if (!(bin->flags & kObjBinProjection)) {
      glPushMultMatrixf(obj->m.mtx.m);
      Mesh3d_Render(obj->m.mesh);
      glPopMatrix();
    } else if (ShadowMapMgr_areMapsRendered) {
      // The rendered flag is set by whoever rendered a map, which need not be map 0.
      if (const ShadowMap* map = ShadowMapMgr_GetMap(0))
        Mesh3d_RenderProjectiveTexture(obj->m.mesh, ShadowMap_GetProjectionMtx(map), &obj->m.mtx);
    }
  }
  if (bin->post) bin->post(bin);
  if (bin->bin == 4) glForceDepthWriteEXT(0);
  if (fogWasOn) glEnable(kGLFog);
  bin->ticks = OSGetTick() - start;
}

void ObjBin_Flush(ObjBin* bin) { bin->count = 0; }
