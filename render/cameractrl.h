// The free camera: moves a camera from an input record, orbiting a point (mouse) or flying in
// first person.
#pragma once
#include "core/types.h"

struct Cam;
struct Input;

enum CamCtrlType_e : u32 {
  kCamCtrlMouse = 0,  // orbit by the pointer's buttons and movement
  kCamCtrlFps = 1,    // first person by the four analog axes
};

// Held-button bits of the pointer input that steer the orbit camera.
constexpr u32 kCamCtrlButtonZoom = 0x00400000;  // with kCamCtrlButtonPan: lift
constexpr u32 kCamCtrlButtonTurn = 0x00800000;
constexpr u32 kCamCtrlButtonPan = 0x01000000;

struct CamCtrl {
  u32 type;  // CamCtrlType_e
  Cam* cam;
  Input* input;
};

// A mouse controller from the current heap; null when the heap is exhausted.
CamCtrl* CamCtrl_New(Cam* cam, Input* input);
void CamCtrl_Delete(CamCtrl* ctrl);
void CamCtrl_SetType(CamCtrl* ctrl, u32 type);
void CamCtrl_Update(CamCtrl* ctrl, f32 dt);
void CamCtrl_Update_Mouse(CamCtrl* ctrl, f32 dt);
void CamCtrl_Update_Fps(CamCtrl* ctrl, f32 dt);
