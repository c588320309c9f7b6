// The camera record.
#include "render/camera.h"

#include <cstring>

#include "core/qornheap.h"

using namespace Corvanth::Math;

namespace {

constexpr f32 kDegToRad = 0.017453292f;

// Unit length; a zero vector is left as it is.
V_t Normalised(const V_t& v) {
  const f32 len = Length(v);
  return len > 0.0f ? Scale(v, 1.0f / len) : v;
}

// Matrices hold an axis or position in each row: w is 0 for the three axes and 1 for the eye
// position.
void SetRow(Mtx_t* m, int row, const V_t& v, f32 w) {
  m->m[4 * row] = v.x;
  m->m[4 * row + 1] = v.y;
  m->m[4 * row + 2] = v.z;
  m->m[4 * row + 3] = w;
}

V_t Row(const Mtx_t& m, int row) { return V_t{m.m[4 * row], m.m[4 * row + 1], m.m[4 * row + 2]}; }

}  // namespace

Cam* Cam_New(f32 x, f32 y, f32 z) {
  Cam* cam = static_cast<Cam*>(_Mem_Alloc(sizeof(Cam)));
  if (cam) Cam_Init(cam, x, y, z);
  return cam;
}

void Cam_Delete(Cam* cam) { Mem_Free(cam); }

void Cam_Init(Cam* cam, f32 x, f32 y, f32 z) {
  cam->kind = kCamOrbit;
  cam->look = V_t{x, y, z};
  cam->eye = V_t{0.0f, 0.0f, 0.0f};
  cam->orient = Q_t{0.0f, 0.0f, 0.0f, 0.0f};
  cam->roll = 0.0f;
  cam->distance = 1000.0f;
  cam->rotY = 0.0f;
  cam->fromVertical = 0.0f;
  cam->nearZ = kCamNearZ;
  cam->farZ = kCamFarZ;
  cam->fovY = 34.516f;
  cam->aspect = 1.333333f;
  // Must follow the kind, look point, distance and angles, which it reads. With these defaults it
  // replaces the zero eye by the look point plus (0, 1000, 0).
  Cam_CalcEye(cam);
  std::memset(cam->spare, 0, sizeof(cam->spare));
}

void Cam_Copy(Cam* dst, const Cam* src) { *dst = *src; }

// Equal kinds copy directly and a fixed look-at source has its own case. Otherwise the source's
// matrix gives the eye and direction, and the remaining values are copied one by one.
void Cam_CopyWithConvert(Cam* dst, const Cam* src) {
  if (dst->kind == src->kind) {
    *dst = *src;
    return;
  }
  if (src->kind == kCamLookAtFixed) {
    *dst = *src;
    // This source overrides the destination's kind as well, so later matrix builds write distance
    // and angles back.
    dst->kind = kCamLookAt;
    return;
  }
  // The source's frame as Cam_Mtx builds it, on a copy: the look-at kind writes back into it.
  Cam from = *src;
  Mtx_t worldToCam, camToWorld;
  Cam_Mtx(&from, &worldToCam, &camToWorld);
  const V_t eye = Row(camToWorld, 3);
  dst->eye = eye;
  // Row 2 points backward, from the look point to the eye, so subtracting it gives a point one
  // unit ahead.
  dst->look = Sub(eye, Row(camToWorld, 2));
  dst->orient = Q_t{0.0f, 0.0f, 0.0f, 0.0f};
  dst->roll = src->roll;
  dst->distance = src->distance;
  dst->rotY = src->rotY;
  dst->fromVertical = src->fromVertical;
  dst->nearZ = src->nearZ;
  dst->farZ = src->farZ;
  dst->fovY = src->fovY;
  // Cam_Perspective divides by the aspect, so zero or a negative value is replaced by a tiny
  // positive one.
  dst->aspect = src->aspect > 0.0f ? src->aspect : 0.0001f;
}

int Cam_CalcEye(Cam* cam) {
  const f32 a = cam->rotY, b = cam->fromVertical;
  // Unit direction from the two angles: b = 0 gives (0, 1, 0), straight up; b = pi/2 with a = 0
  // gives (0, 0, 1).
  const V_t dir = {std::sin(b) * std::sin(a), std::cos(b), std::sin(b) * std::cos(a)};
  switch (cam->kind) {
    case kCamOrbit: {
      const f32 d = cam->distance;
      cam->eye = Add(cam->look, V_t{d * std::sin(b) * std::sin(a), d * std::cos(b), d * std::sin(b) * std::cos(a)});
      return 0;
    }
    case kCamCloseOrbit:
      cam->eye = Sub(cam->look, Scale(dir, 0.2f));
      return 0;
    case kCamOriented:
      // Tells Cam_Mtx to take the axes from the quaternion instead of a look point.
      return 1;
    default:
      return 0;
  }
}

void Cam_LookAt(Cam* cam, Mtx_t* worldToCam, Mtx_t* camToWorld) {
  V_t z = Sub(cam->eye, cam->look);
  const f32 len = Length(z);
  // An eye on the look point has no viewing direction: keep looking down -z.
  z = len > 0.0f ? Scale(z, 1.0f / len) : V_t{0.0f, 0.0f, 1.0f};

  // Near the vertical, world up is almost parallel to z and their cross product would vanish, so
  // +Z takes its place. Seen from straight above, z = (0, 1, 0) then gives x = (-1, 0, 0) and y =
  // (0, 0, 1).
  const V_t base = std::fabs(z.y) > 0.99f ? V_t{0.0f, 0.0f, 1.0f} : V_t{0.0f, 1.0f, 0.0f};
  const f32 c = std::cos(cam->roll), s = std::sin(cam->roll);
  // Rotates the base vector about z by the roll angle; with roll 0 it stays as it is.
  const V_t up = Normalised(Add(Add(Scale(base, c), Scale(z, (1.0f - c) * Dot(z, base))), Scale(Cross(z, base), s)));
  const V_t x = Normalised(Cross(up, z));
  const V_t y = Normalised(Cross(z, x));

  SetRow(camToWorld, 0, x, 0.0f);
  SetRow(camToWorld, 1, y, 0.0f);
  SetRow(camToWorld, 2, z, 0.0f);
  SetRow(camToWorld, 3, cam->eye, 1.0f);

  // The heading is taken from -z, the viewing direction, as the close orbit uses it: an eye at
  // (-5, 0, 0) looking at the origin gives pi/2.
  if (cam->kind == kCamLookAt) {
    cam->distance = len;
    cam->rotY = std::atan2(-z.x, -z.z);
    cam->fromVertical = std::atan2(0.5f * (y.x + y.z), y.y);
  }
  Mtx_FastInverse(worldToCam, camToWorld);
}

void Cam_Mtx(Cam* cam, Mtx_t* worldToCam, Mtx_t* camToWorld) {
  // The eye is refreshed before either matrix is built, so an orbit camera follows changed angles
  // or distance without a separate call.
  if (Cam_CalcEye(cam) != 1) {
    Cam_LookAt(cam, worldToCam, camToWorld);
    return;
  }
  Mtx_Q(camToWorld, &cam->orient);
  camToWorld->m[12] = cam->eye.x;
  camToWorld->m[13] = cam->eye.y;
  camToWorld->m[14] = cam->eye.z;
  camToWorld->m[15] = 1.0f;
  Mtx_Inverse(worldToCam, camToWorld);
}

void Cam_Perspective(const Cam* cam, Mtx_t* m) {
  const f32 h = 0.5f * kDegToRad * cam->fovY;
  // Cotangent of half the vertical angle: 34.516 degrees gives about 3.219, and the 4:3 aspect
  // then makes the horizontal scale about 2.414. The angle and aspect must not be zero, and near
  // and far must differ.
  const f32 c = std::cos(h) / std::sin(h);
  const f32 n = cam->nearZ, f = cam->farZ;
  std::memset(m->m, 0, sizeof(m->m));
  m->m[0] = c / cam->aspect;
  m->m[5] = c;
  // After the division by w, a point on the near plane gets -1 and one on the far plane 0.
  m->m[10] = -n / (f - n);
  m->m[11] = -(f * n) / (f - n);
  m->m[14] = -1.0f;
}
