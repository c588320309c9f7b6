// Placeholder of the free camera: it holds its camera still.
#include "render/cameractrl.h"

#include "core/qornheap.h"

CamCtrl* CamCtrl_New(Cam* cam, Input* input) {
  CamCtrl* c = static_cast<CamCtrl*>(_Mem_Alloc(sizeof(CamCtrl)));
  if (c) *c = CamCtrl{cam, input, 0};
  return c;
}

void CamCtrl_Delete(CamCtrl* ctrl) { Mem_Free(ctrl); }

void CamCtrl_SetType(CamCtrl* ctrl, s32 type) { ctrl->type = type; }

void CamCtrl_Update(CamCtrl*, f32) {}
