// The free camera.
#include "render/cameractrl.h"

#include <algorithm>

#include "core/input.h"
#include "core/qornheap.h"
#include "render/camera.h"

using namespace Corvanth::Math;

namespace {

constexpr f32 kTwoPi = 6.2831855f;

V_t Row(const Mtx_t& m, int row) { return V_t{m.m[4 * row], m.m[4 * row + 1], m.m[4 * row + 2]}; }

V_t Normalised(V_t v) {
  V_Norm(&v);
  return v;
}

// The row with its height dropped, unit length.
V_t Flat(const Mtx_t& m, int row) {
  V_t v = Row(m, row);
  v.y = 0.0f;
  return Normalised(v);
}

}  // namespace

// The controller only borrows the camera and input: CamCtrl_Delete frees the controller alone, so
// both must outlive its updates.
CamCtrl* CamCtrl_New(Cam* cam, Input* input) {
  CamCtrl* ctrl = static_cast<CamCtrl*>(_Mem_Alloc(sizeof(CamCtrl)));
  if (!ctrl) return nullptr;
  ctrl->type = kCamCtrlMouse;
  ctrl->cam = cam;
  ctrl->input = input;
  return ctrl;
}

void CamCtrl_Delete(CamCtrl* ctrl) { Mem_Free(ctrl); }

void CamCtrl_SetType(CamCtrl* ctrl, u32 type) { ctrl->type = type; }

// Any type other than first person is handled as the mouse orbit.
void CamCtrl_Update(CamCtrl* ctrl, f32 dt) {
  if (ctrl->type == kCamCtrlFps)
    CamCtrl_Update_Fps(ctrl, dt);
  else
    CamCtrl_Update_Mouse(ctrl, dt);
}

void CamCtrl_Update_Mouse(CamCtrl* ctrl, f32 dt) {
  Cam* cam = ctrl->cam;
  const Input* in = ctrl->input;
  // Shorter frames count as 0.02, so a dt of 0.016 moves the camera as far as 0.02 would.
  const f32 s = std::max(dt, 0.02f);
  Mtx_t worldToCam, camToWorld;
  // Reads the axes while the camera still has its old kind; the switch to orbit comes afterwards.
  Cam_Mtx(cam, &worldToCam, &camToWorld);

  const f32 mx = in->axes[0].delta, my = in->axes[1].delta;
  const u32 held = in->held;
  V_t move = {0.0f, 0.0f, 0.0f};
  f32 p = 0.0f, q = 0.0f, zoom = 0.0f;
  // The two-button case must be tested first, or the single-button branches below would take it.
  if ((held & kCamCtrlButtonZoom) && (held & kCamCtrlButtonPan)) {
    // Movement grows with distance, so the scene shifts at a similar rate on screen. With my = 1,
    // a distance of 1000 and s = 0.02 this is 120, and the look point rises by 12.
    move = V_t{0.0f, 3.0f * 0.04f * my * cam->distance, 0.0f};
  } else if (held & kCamCtrlButtonTurn) {
    p = 5.0f * 0.15f * mx;
    q = 5.0f * 0.15f * -my;
  } else if (held & kCamCtrlButtonZoom) {
    zoom = 5.0f * 2.0f * -my;
  } else if (held & kCamCtrlButtonPan) {
    move = Add(Scale(Flat(camToWorld, 0), 3.0f * 0.04f * mx * cam->distance),
               Scale(Flat(camToWorld, 2), 3.0f * 0.04f * -my * cam->distance));
  }

  cam->kind = kCamOrbit;
  cam->look = Add(cam->look, Scale(move, 5.0f * s));
  cam->rotY += 2.0f * p * s;
  cam->distance += 2.0f * zoom * s;
  cam->fromVertical += 2.0f * q * s;
  // One correction brings the angle back into 0 to 2 pi as long as a single update turns less than
  // a full circle: -0.1 becomes about 6.183.
  if (cam->rotY < 0.0f)
    cam->rotY += kTwoPi;
  else if (cam->rotY > kTwoPi)
    cam->rotY -= kTwoPi;
}

void CamCtrl_Update_Fps(CamCtrl* ctrl, f32 dt) {
  Cam* cam = ctrl->cam;
  const Input* in = ctrl->input;
  Mtx_t worldToCam, camToWorld;
  Cam_Mtx(cam, &worldToCam, &camToWorld);
  // Row 0 points right and row 2 backward, so a positive second axis moves the camera backward
  // along its view, height included.
  const V_t f = Normalised(Row(camToWorld, 0)), g = Normalised(Row(camToWorld, 2));

  cam->kind = kCamOrbit;
  // An orbit this small keeps the eye almost on the look point, so changing the angles feels like
  // turning the head.
  cam->distance = 0.1f;
  const f32 a0 = in->axes[0].cur, a1 = in->axes[1].cur, a2 = in->axes[2].cur, a3 = in->axes[3].cur;
  cam->look = Add(cam->look, Scale(Add(Scale(f, 0.1f * a0), Scale(g, 0.1f * a1)), dt));
  // An axis value of 1 turns by 2 radians per unit of dt, which has no lower bound here, unlike in
  // the mouse update.
  cam->rotY += dt * 2.0f * -a2;
  cam->fromVertical += dt * 2.0f * -a3;
}
