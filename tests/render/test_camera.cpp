// The camera record and the free camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/input.h"
#include "core/qornheap.h"
#include "render/camera.h"
#include "render/cameractrl.h"

namespace {

constexpr f32 kPi = 3.14159265f;

// Matrices here keep one axis per row: 0 is right, 1 up, 2 backward (from the look point to the
// eye) and 3 the position, so row 3 reads elements 12 to 14.
V_t Row(const Mtx_t& m, int r) { return V_t{m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]}; }
f32 Dot(const V_t& a, const V_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void ExpectV(const V_t& v, f32 x, f32 y, f32 z, f32 tol = 1e-5f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// a x b is the identity.
void ExpectInverse(const Mtx_t& a, const Mtx_t& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      f32 s = 0.0f;
      // Element 4 * r + k is row r, column k. The tolerance of 1e-4 leaves room for the rounding
      // that translations of about 1000 bring into the sums.
      for (int k = 0; k < 4; ++k) s += a.m[4 * r + k] * b.m[4 * k + c];
      EXPECT_NEAR(s, r == c ? 1.0f : 0.0f, 1e-4f) << r << "," << c;
    }
}

Cam Fresh(f32 x = 0, f32 y = 0, f32 z = 0) {
  Cam cam;
  // The junk fill comes before Cam_Init so that a field it leaves unset shows up as 0xA5 bytes,
  // not as a zero that happens to pass. The spare words in the next test rely on this.
  std::memset(&cam, 0xA5, sizeof(cam));
  Cam_Init(&cam, x, y, z);
  return cam;
}

TEST(Camera, DefaultCameraLooksStraightDownWithZAsItsUp) {
  Cam cam = Fresh(1, 2, 3);
  EXPECT_EQ(cam.kind, (u32)kCamOrbit);
  // The default distance is 1000 and the angle from the vertical is 0, so the eye stands right
  // above the look point: 2 + 1000 = 1002.
  ExpectV(cam.eye, 1, 1002, 3);
  EXPECT_FLOAT_EQ(cam.nearZ, 1.0f);
  EXPECT_FLOAT_EQ(cam.farZ, 4000.0f);
  EXPECT_FLOAT_EQ(cam.fovY, 34.516f);
  EXPECT_FLOAT_EQ(cam.aspect, 1.333333f);
  for (u32 w : cam.spare) EXPECT_EQ(w, 0u);

  Mtx_t w2c, c2w;
  Cam_Mtx(&cam, &w2c, &c2w);
  // Right is up cross backward: (0, 0, 1) x (0, 1, 0) = (-1, 0, 0).
  ExpectV(Row(c2w, 0), -1, 0, 0);
  ExpectV(Row(c2w, 1), 0, 0, 1);  // the base up vector (0, 0, 1)
  ExpectV(Row(c2w, 2), 0, 1, 0);
  ExpectV(Row(c2w, 3), 1, 1002, 3);
  ExpectInverse(w2c, c2w);
}

TEST(Camera, OrbitAnglesAndTheCloseOrbit) {
  Cam cam = Fresh(0, 0, 0);
  cam.distance = 10.0f;
  cam.rotY = kPi / 2;          // toward +X
  cam.fromVertical = kPi / 2;  // level
  Cam_CalcEye(&cam);
  ExpectV(cam.eye, 10, 0, 0, 1e-4f);
  // The close orbit doesn't use cam.distance, which is still 10 here.
  cam.kind = kCamCloseOrbit;
  Cam_CalcEye(&cam);
  ExpectV(cam.eye, -0.2f, 0, 0, 1e-6f);  // on the other side, 0.2 away
  // A look-at camera holds its eye as input, so Cam_CalcEye returns 0 and must leave the stored
  // point alone.
  cam.kind = kCamLookAt;
  cam.eye = V_t{5, 5, 5};
  EXPECT_EQ(Cam_CalcEye(&cam), 0);
  ExpectV(cam.eye, 5, 5, 5);
  cam.kind = kCamOriented;
  EXPECT_EQ(Cam_CalcEye(&cam), 1);
}

TEST(Camera, RollTurnsTheUpVectorAQuarterTurn) {
  // Both angles are needed: straight down, the viewing axis is parallel to y, so y can't serve as
  // the base for the up vector there, while from the side it can.
  for (f32 from : {0.0f, 1.0f}) {  // straight down, and from the side
    Cam cam = Fresh();
    cam.fromVertical = from;
    Mtx_t w2c, level, rolled;
    Cam_Mtx(&cam, &w2c, &level);
    cam.roll = kPi / 2;
    Cam_Mtx(&cam, &w2c, &rolled);
    ExpectV(Row(rolled, 2), Row(level, 2).x, Row(level, 2).y, Row(level, 2).z);
    EXPECT_NEAR(Dot(Row(rolled, 1), Row(level, 1)), 0.0f, 1e-5f);
    // A quarter turn about the viewing axis takes the old up vector to the old right vector's place.
    const V_t r = Row(level, 0);
    const V_t u = Row(rolled, 1);
    // The absolute value accepts either direction of roll; only the quarter turn itself is
    // checked.
    EXPECT_NEAR(std::fabs(Dot(u, r)), 1.0f, 1e-5f) << from;
    ExpectInverse(w2c, rolled);
  }
}

TEST(Camera, LookAtWritesDistanceAndAnglesBack) {
  Cam cam = Fresh();
  cam.kind = kCamLookAt;
  cam.look = V_t{0, 0, 0};
  cam.eye = V_t{0, 0, 5};  // looking down -z
  Mtx_t w2c, c2w;
  Cam_Mtx(&cam, &w2c, &c2w);
  EXPECT_FLOAT_EQ(cam.distance, 5.0f);
  // The turn may come out as plus or minus pi, depending on the sign of the zero given to atan2,
  // and both mean the same direction.
  EXPECT_NEAR(std::fabs(cam.rotY), kPi, 1e-5f);  // atan2(-0, -1)
  EXPECT_NEAR(cam.fromVertical, 0.0f, 1e-6f);
  // kCamLookAtFixed builds the same matrices and writes nothing back.
  Cam fixed = Fresh();
  fixed.kind = kCamLookAtFixed;
  fixed.eye = V_t{0, 0, 5};
  Mtx_t w2c2, c2w2;
  Cam_Mtx(&fixed, &w2c2, &c2w2);
  // The distance is still the 1000 set by Cam_Init, although eye and look point are 5 apart. The
  // memcmp after it asks for bit-equal matrices, not merely close ones.
  EXPECT_FLOAT_EQ(fixed.distance, 1000.0f);
  EXPECT_EQ(std::memcmp(&c2w, &c2w2, sizeof(c2w)), 0);
}

TEST(Camera, EyeOnTheLookPointKeepsLookingDownMinusZ) {
  Cam cam = Fresh();
  cam.kind = kCamLookAt;
  // With the eye on the look point the direction has length zero, and normalising it would divide
  // by zero. The camera must fall back to a fixed direction and keep every matrix element finite.
  cam.eye = cam.look = V_t{3, 4, 5};
  Mtx_t w2c, c2w;
  Cam_Mtx(&cam, &w2c, &c2w);
  ExpectV(Row(c2w, 2), 0, 0, 1);
  ExpectV(Row(c2w, 1), 0, 1, 0);
  for (f32 v : w2c.m) EXPECT_TRUE(std::isfinite(v));
  EXPECT_FLOAT_EQ(cam.distance, 0.0f);
}

TEST(Camera, OrientedCameraUsesItsQuaternion) {
  Cam cam = Fresh();
  cam.kind = kCamOriented;
  cam.eye = V_t{1, 2, 3};
  // A quaternion holds the sine and cosine of half the angle, so pi / 4 here gives a turn of pi /
  // 2, which carries the backward axis from z onto the x axis.
  const f32 h = kPi / 4;  // a quarter turn about y
  cam.orient = Q_t{0, std::sin(h), 0, std::cos(h)};
  Mtx_t w2c, c2w;
  Cam_Mtx(&cam, &w2c, &c2w);
  ExpectV(Row(c2w, 3), 1, 2, 3);
  EXPECT_FLOAT_EQ(c2w.m[15], 1.0f);
  EXPECT_NEAR(std::fabs(Row(c2w, 2).x), 1.0f, 1e-5f);
  ExpectInverse(w2c, c2w);
}

TEST(Camera, PerspectiveMapsDepthToZeroOne) {
  Cam cam = Fresh();
  Mtx_t m;
  // The fill makes an element that Cam_Perspective leaves unwritten fail the zero check in the
  // default case.
  std::memset(&m, 0x7F, sizeof(m));
  Cam_Perspective(&cam, &m);
  // The cotangent of half the field of view, with degrees turned to radians: 17.258 degrees gives
  // about 3.22, and dividing by the aspect gives about 2.41 for element 0.
  const f32 c = 1.0f / std::tan(0.5f * 0.017453292f * 34.516f);
  for (int i = 0; i < 16; ++i) {
    switch (i) {
      case 0:
        EXPECT_NEAR(m.m[i], c / 1.333333f, 1e-4f);
        break;
      case 5:
        EXPECT_NEAR(m.m[i], c, 1e-4f);
        break;
      // Elements 10 and 11 are -near / (far - near) and -far * near / (far - near), for 1 and
      // 4000. With w = -z from element 14, z = -1 gives (1 - 4000) / 3999 = -1 and z = -4000 gives
      // 0. This matrix multiplies column vectors, unlike the camera matrices, whose translation is
      // in elements 12 to 14.
      case 10:
        EXPECT_FLOAT_EQ(m.m[i], -1.0f / 3999.0f);
        break;
      case 11:
        EXPECT_FLOAT_EQ(m.m[i], -4000.0f / 3999.0f);
        break;
      case 14:
        EXPECT_FLOAT_EQ(m.m[i], -1.0f);
        break;
      default:
        EXPECT_EQ(m.m[i], 0.0f) << i;
    }
  }
}

TEST(Camera, CopyWithConvert) {
  Cam src = Fresh();
  src.kind = kCamOriented;
  src.eye = V_t{10, 20, 30};
  src.orient = Q_t{0, 0, 0, 1};  // looking down -z
  src.fovY = 50.0f;
  // An aspect that isn't positive can't be used for a projection; the copy raises it to 0.0001.
  src.aspect = -1.0f;
  src.nearZ = 0.5f;
  Cam dst = Fresh();
  // The target's kind is set before the copy because it picks the conversion: the target stays a
  // look-at, and the source's quaternion becomes a look point.
  dst.kind = kCamLookAt;
  Cam_CopyWithConvert(&dst, &src);
  EXPECT_EQ(dst.kind, (u32)kCamLookAt);
  ExpectV(dst.eye, 10, 20, 30);
  ExpectV(dst.look, 10, 20, 29);  // one unit in front of the eye
  EXPECT_EQ(dst.orient.w, 0.0f);
  EXPECT_FLOAT_EQ(dst.fovY, 50.0f);
  EXPECT_FLOAT_EQ(dst.nearZ, 0.5f);
  EXPECT_FLOAT_EQ(dst.aspect, 0.0001f);
  EXPECT_EQ(src.kind, (u32)kCamOriented);

  // A fixed look-at copies as it is and becomes a look-at.
  Cam fixed = Fresh(1, 1, 1);
  fixed.kind = kCamLookAtFixed;
  fixed.eye = V_t{7, 8, 9};
  Cam_CopyWithConvert(&dst, &fixed);
  EXPECT_EQ(dst.kind, (u32)kCamLookAt);
  ExpectV(dst.eye, 7, 8, 9);
  ExpectV(dst.look, 1, 1, 1);

  // From an orbit camera: the eye it computes, the look point one unit toward the old look point.
  Cam orbit = Fresh(0, 0, 0);
  orbit.distance = 4.0f;
  Cam into = Fresh();
  into.kind = kCamLookAt;
  Cam_CopyWithConvert(&into, &orbit);
  // The orbit looks straight down from 4 above the origin. The new look point is at 3, not at the
  // orbit's centre, so the look distance isn't kept.
  ExpectV(into.eye, 0, 4, 0);
  ExpectV(into.look, 0, 3, 0);
}

TEST(Camera, NewAndDelete) {
  Mem_InitMainHeaps();
  Cam* cam = Cam_New(1, 2, 3);
  ASSERT_NE(cam, nullptr);
  ExpectV(cam->look, 1, 2, 3);
  Cam_Delete(cam);
}

// The controller is given the addresses of mCam and mIn, so a test sets their fields, calls
// CamCtrl_Update and reads the result from mCam.
class FreeCamera : public testing::Test {
 protected:
  void SetUp() override {
    Mem_InitMainHeaps();
    mCam = Fresh();
    mCtrl = CamCtrl_New(&mCam, &mIn);
    ASSERT_NE(mCtrl, nullptr);
    EXPECT_EQ(mCtrl->type, (u32)kCamCtrlMouse);
  }
  void TearDown() override { CamCtrl_Delete(mCtrl); }
  // Sets only the movement of the first two axes; their positions (cur), which the first-person
  // type reads, stay as they are.
  void Mouse(u32 held, f32 mx, f32 my) {
    mIn.held = held;
    mIn.axes[0].delta = mx;
    mIn.axes[1].delta = my;
  }

  Cam mCam;
  Input mIn{};
  CamCtrl* mCtrl = nullptr;
};

TEST_F(FreeCamera, OrbitTreatsShortFramesAsFiftiethsAndWrapsTheTurn) {
  // The turn is 1.5 radians per second for each unit of movement, with a frame counted as at least
  // 0.02 s. The first case therefore gives 1.03 instead of 1.0015. The third reaches -0.02 and
  // wraps to about 6.263; the fourth reaches 6.31 and wraps to about 0.027.
  struct Case {
    f32 rotY, mx, dt, want;
  } cases[] = {
      {1.0f, 1.0f, 0.001f, 1.0f + 2 * 0.75f * 0.02f},
      {1.0f, 1.0f, 0.1f, 1.0f + 2 * 0.75f * 0.1f},
      {0.01f, -1.0f, 0.02f, 0.01f - 0.03f + 6.2831855f},
      {6.28f, 1.0f, 0.02f, 6.28f + 0.03f - 6.2831855f},
  };
  for (const Case& c : cases) {
    mCam.kind = kCamCloseOrbit;  // becomes an orbit camera
    mCam.rotY = c.rotY;
    mCam.fromVertical = 0.5f;
    Mouse(kCamCtrlButtonTurn, c.mx, 0.5f);
    CamCtrl_Update(mCtrl, c.dt);
    EXPECT_EQ(mCam.kind, (u32)kCamOrbit);
    EXPECT_NEAR(mCam.rotY, c.want, 1e-5f) << c.rotY << " " << c.dt;
    EXPECT_NEAR(mCam.fromVertical, 0.5f - 2 * 0.75f * 0.5f * std::max(c.dt, 0.02f), 1e-5f);
  }
}

TEST_F(FreeCamera, OrbitZoomLiftAndPan) {
  mCam.distance = 100.0f;
  Mouse(kCamCtrlButtonZoom, 0.0f, 1.0f);
  CamCtrl_Update(mCtrl, 0.05f);
  // Zoom takes 20 units per second, here 1, which leaves the 99 that the lift and pan below scale
  // with.
  EXPECT_NEAR(mCam.distance, 100.0f - 2 * 10 * 0.05f, 1e-4f);
  ExpectV(mCam.look, 0, 0, 0);

  // Both buttons lift the look point by the distance.
  Mouse(kCamCtrlButtonZoom | kCamCtrlButtonPan, 0.0f, 1.0f);
  CamCtrl_Update(mCtrl, 0.05f);
  // 5 * 0.05 * 0.12 * 99 = 2.97. The distance must not change while both buttons are held, or the
  // pan below would no longer match its 99.
  ExpectV(mCam.look, 0, 5 * 0.05f * 0.12f * 99.0f, 0, 1e-4f);

  // Pan moves in the ground plane along the camera's right axis, whatever its tilt.
  mCam.look = V_t{0, 0, 0};
  mCam.rotY = 0.0f;
  mCam.fromVertical = 0.5f;
  Mouse(kCamCtrlButtonPan, 1.0f, 0.0f);
  CamCtrl_Update(mCtrl, 0.05f);
  ExpectV(mCam.look, 5 * 0.05f * 0.12f * 99.0f, 0, 0, 1e-3f);
}

TEST_F(FreeCamera, FirstPersonKeepsTheEyeCloseAndFlies) {
  CamCtrl_SetType(mCtrl, kCamCtrlFps);
  // The camera is reset in each pass, so the second frame must give the same result as the first;
  // nothing may build up in the controller.
  for (int frame = 0; frame < 2; ++frame) {
    mCam.distance = 50.0f;
    mCam.rotY = 0.0f;
    mCam.fromVertical = kPi / 2;  // level, looking down -z
    mCam.look = V_t{0, 0, 0};
    mIn.axes[0].cur = 1.0f;
    mIn.axes[1].cur = -1.0f;
    mIn.axes[2].cur = 0.5f;
    mIn.axes[3].cur = 0.25f;
    CamCtrl_Update(mCtrl, 0.5f);
    EXPECT_FLOAT_EQ(mCam.distance, 0.1f);
    EXPECT_EQ(mCam.kind, (u32)kCamOrbit);
    // Right is +x, backward +z: half a second of (0.1 right, 0.1 forward).
    ExpectV(mCam.look, 0.05f, 0, -0.05f, 1e-5f);
    // Both angles turn at 2 radians per second at full deflection: 0.5 * 2 * 0.5 = 0.5 and 0.25 *
    // 2 * 0.5 = 0.25. Unlike the mouse orbit, the negative turn isn't wrapped.
    EXPECT_NEAR(mCam.rotY, -0.5f, 1e-6f);
    EXPECT_NEAR(mCam.fromVertical, kPi / 2 - 0.25f, 1e-6f);
  }
}

}  // namespace
