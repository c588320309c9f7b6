/*
 * Moves a quad's bottom-left corner on a damped spring per axis and derives the size from it,
 * which keeps the quad centred on the rest rectangle. Reset or Rest sets the state, Update
 * advances it and the render methods only read it.
 */
#include "ui/elasticspring.h"

#include <cmath>

#include "render/gl.h"

ElasticPiece::ElasticPiece(float x, float y, float width, float height, float stiffnessX, float stiffnessY, float mass)
    : mX(x),
      mY(y),
      mWidth(width),
      mHeight(height),
      mStiffnessX(stiffnessX),
      mStiffnessY(stiffnessY),
      mMass(mass),
      mVelocityX(0.0f),
      mVelocityY(0.0f),
      mAnchorX(0.0f),
      mAnchorY(0.0f),
      mExtentX(0.0f),
      mExtentY(0.0f),
      mVelocityThreshold(20.0f),
      mDistanceThreshold(1.0f) {
  Reset();
}

// NaN and negative masses fail the comparison, infinity the second test. Update divides by the
// mass and relies on this.
bool ElasticPiece::MassUsable(f32 mass) { return mass > 0.0f && std::isfinite(mass); }

void ElasticPiece::Reset() {
  if (!MassUsable(mMass)) {
    Rest();
    return;
  }
  mVelocityX = mVelocityY = 0.0f;
  mAnchorX = mX + mWidth * 0.5f;
  mAnchorY = mY + mHeight * 0.5f;
  mExtentX = mExtentY = 0.0f;
}

void ElasticPiece::Rest() {
  mVelocityX = mVelocityY = 0.0f;
  mAnchorX = mX;
  mAnchorY = mY;
  mExtentX = mWidth;
  mExtentY = mHeight;
}

void ElasticPiece::Update(float dt) {
  if (!MassUsable(mMass)) return;
  // A frame of 0.1 s advances only 0.04 s, so slow frames slow the motion instead of making the
  // spring unstable.
  const f32 h = dt > kMaxStep ? kMaxStep : dt;
  const f32 accelX = (-mStiffnessX * (mAnchorX - mX) - kDamping * mVelocityX) / mMass;
  const f32 accelY = (-mStiffnessY * (mAnchorY - mY) - kDamping * mVelocityY) / mMass;
  // Velocity is updated before position, which uses the new value; the other order would feed
  // energy into the oscillation.
  mVelocityX += h * accelX;
  mVelocityY += h * accelY;
  mAnchorX += h * mVelocityX;
  mAnchorY += h * mVelocityY;
  // With x 0 and width 100, an anchor at 50 gives extent 0, at 0 gives 100, and an overshoot to
  // -10 gives 120.
  mExtentX = 2.0f * ((mX + mWidth * 0.5f) - mAnchorX);
  mExtentY = 2.0f * ((mY + mHeight * 0.5f) - mAnchorY);
}

void ElasticPiece::Render() { RenderVerticalBar(1.0f); }

void ElasticPiece::RenderVerticalBar(float fraction) {
  const f32 top = mAnchorY + mExtentY * fraction;
  // A fraction of 0.25 gives 0.75 here, so the texture is cropped with the bar, not squeezed.
  const f32 t = 1.0f - fraction;
  glBegin(GX_PRIM_TRIANGLESTRIP);
  glTexCoord2f(0.0f, 1.0f);
  glVertex3f(mAnchorX, mAnchorY, 0.0f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex3f(mAnchorX + mExtentX, mAnchorY, 0.0f);
  glTexCoord2f(0.0f, t);
  glVertex3f(mAnchorX, top, 0.0f);
  glTexCoord2f(1.0f, t);
  glVertex3f(mAnchorX + mExtentX, top, 0.0f);
  glEnd();
}
