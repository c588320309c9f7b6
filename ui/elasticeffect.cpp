/*
 * Adapts an ElasticPiece to the effect interface: Update steps the spring or marks the effect
 * finished, UpdatePosition moves its target, and GetVert reads corners from the anchor and extent.
 */
#include "ui/elasticeffect.h"

#include <cmath>

#include "ui/overlayelement.h"

ElasticEffect::ElasticEffect(OverlayElement* element, float x, float y, float width, float height, float stiffnessX,
                             float stiffnessY, float mass)
    : ElementEffects(kPriority, 1), mpElement(element), mSpring(x, y, width, height, stiffnessX, stiffnessY, mass) {
  const bool usable = ElasticPiece::MassUsable(mass);
  mFinished = usable ? 0 : 1;
  mRemove = usable ? 0 : 1;
}

ElasticEffect::~ElasticEffect() {}

u32 ElasticEffect::GetName() { return kName; }

void ElasticEffect::Update(float dt) {
  const ElasticPiece& s = mSpring;
  // Both tests are needed: at the peak of an overshoot the speed is near 0 but the distance is
  // not, and in passing the rest corner the reverse holds.
  if (!ElasticPiece::MassUsable(s.mMass) ||
      (std::fabs(s.mVelocityX) < s.mVelocityThreshold && std::fabs(s.mVelocityY) < s.mVelocityThreshold &&
       std::fabs(s.mAnchorX - s.mX) < s.mDistanceThreshold && std::fabs(s.mAnchorY - s.mY) < s.mDistanceThreshold)) {
    mFinished = 1;
    mRemove = 1;
    return;
  }
  mSpring.Update(dt);
}

void ElasticEffect::UpdatePosition() {
  mSpring.mX = mpElement->mX;
  mSpring.mY = mpElement->mY;
  mSpring.mWidth = mpElement->mWidth;
  mSpring.mHeight = mpElement->mHeight;
  // Such a spring is never stepped, so the new rectangle must be copied to anchor and extent here.
  if (!ElasticPiece::MassUsable(mSpring.mMass)) mSpring.Rest();
}

void ElasticEffect::GetVert(int corner, float* x, float* y) {
  ElementEffects_RectCorner(mSpring.mAnchorX, mSpring.mAnchorY, mSpring.mExtentX, mSpring.mExtentY, corner, x, y);
}
