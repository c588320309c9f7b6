// The free camera: moves a camera from an input record.
#pragma once
#include "core/types.h"

struct Cam;
struct Input;

struct CamCtrl {
  Cam* cam;
  Input* input;
  s32 type;  // 1 first person, else orbit
};

// A controller of type 0 on the camera; null when the heap is exhausted.
CamCtrl* CamCtrl_New(Cam* cam, Input* input);
void CamCtrl_Delete(CamCtrl* ctrl);
void CamCtrl_SetType(CamCtrl* ctrl, s32 type);
void CamCtrl_Update(CamCtrl* ctrl, f32 dt);
