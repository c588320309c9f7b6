// A free-standing spring-animated quad (the HUD's health frame and bar): it grows out of
// its rectangle's centre on a damped spring, overshoots and settles at the full rectangle.
// The anchor is the quad's bottom-left corner, starting at the rectangle's centre and
// springing toward the rectangle's bottom-left corner; the extent is the quad's size, twice
// the distance from the anchor to the centre. The elastic element effect runs the same
// spring.
#pragma once
#include "core/types.h"

class ElasticPiece {
 public:
  static constexpr f32 kMaxStep = 0.04f;
  static constexpr f32 kDamping = 0.1f;

  // A mass of 0 or less, or no finite number, makes a piece that stands at its rest
  // rectangle.
  ElasticPiece(float x, float y, float width, float height, float stiffnessX, float stiffnessY, float mass);

  // Whether the spring can be stepped with this mass.
  static bool MassUsable(f32 mass);

  // The anchor back at the centre with zero velocity and extent.
  void Reset();
  // One step of at most 0.04 s (the piece never settles: it keeps stepping).
  void Update(float dt);
  // One triangle strip with the texture the caller bound.
  void Render();
  // The lower fraction of the quad, with the lower part of the texture.
  void RenderVerticalBar(float fraction);
  // Anchor and extent on the rest rectangle, at rest.
  void Rest();

  f32 mX, mY, mWidth, mHeight;  // the rest rectangle
  f32 mStiffnessX, mStiffnessY, mMass;
  f32 mVelocityX, mVelocityY;
  f32 mAnchorX, mAnchorY;
  f32 mExtentX, mExtentY;
  f32 mVelocityThreshold;  // 20: the elastic effect's settling test
  f32 mDistanceThreshold;  // 1
};
