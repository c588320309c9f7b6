// The camera record: a camera described as an orbit round a look point, an eye looking at a
// point, or an orientation, turned into the view matrix, its inverse and the projection.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"

// Camera kinds.
enum CamKind_e : u32 {
  kCamOrbit = 0,        // the eye orbits the look point at the distance
  kCamCloseOrbit = 1,   // the eye stands 0.2 units from the look point, on the other side
  kCamLookAt = 2,       // eye and look point given; distance and angles are written back
  kCamOriented = 3,     // eye and orientation quaternion
  kCamLookAtFixed = 4,  // eye and look point given, nothing written back (a copy becomes kCamLookAt)
};

// The clip distances a camera starts with (the player's camera keeps the far one; its near
// one comes from its "basecamera" record, whose default is this one).
constexpr f32 kCamNearZ = 1.0f;
constexpr f32 kCamFarZ = 4000.0f;

struct Cam {
  u32 kind;          // CamKind_e
  V_t look;          // the point looked at (orbit and look-at kinds)
  V_t eye;           // eye position
  Q_t orient;        // orientation (kCamOriented)
  f32 roll;          // radians about the viewing axis
  f32 distance;      // eye distance from the look point
  f32 rotY;          // radians: azimuth of the eye round the look point, from +Z toward +X
  f32 fromVertical;  // radians: polar angle of the eye direction from +Y
  f32 nearZ;
  f32 farZ;
  f32 fovY;    // full vertical angle, degrees
  f32 aspect;  // width over height
  u32 spare[7];
};

// A camera from the current heap looking at (x, y, z); null when the heap is exhausted.
Cam* Cam_New(f32 x, f32 y, f32 z);
void Cam_Delete(Cam* cam);
// The defaults: an orbit camera 1000 units straight above (x, y, z).
void Cam_Init(Cam* cam, f32 x, f32 y, f32 z);
void Cam_Copy(Cam* dst, const Cam* src);
// Copies src into dst, which keeps its own kind: the eye, and a look point one unit in front of it.
void Cam_CopyWithConvert(Cam* dst, const Cam* src);
// The eye of the orbit kinds from the look point; returns 1 for an oriented camera, else 0.
int Cam_CalcEye(Cam* cam);
// Both matrices from eye, look point and roll.
void Cam_LookAt(Cam* cam, Mtx_t* worldToCam, Mtx_t* camToWorld);
// The view matrix and its inverse (rows: right, up, backward, eye) of any kind; recomputes the eye.
void Cam_Mtx(Cam* cam, Mtx_t* worldToCam, Mtx_t* camToWorld);
// The projection in the graphics processor's row-major form, depth mapped to 0 .. 1.
void Cam_Perspective(const Cam* cam, Mtx_t* m);
