/*
 * Steps an alpha it does not own toward 1 or 0 by dt / mTime, then marks itself finished and for
 * removal. The alpha must outlive the effect.
 */
#include "ui/fadeeffect.h"

#include <cmath>

int FadeEffect::DirectionOf(int directionCrc) {
  if ((u32)directionCrc == kDirectionIn) return 0;
  if ((u32)directionCrc == kDirectionOut) return 1;
  return -1;
}

FadeEffect::FadeEffect(float x, float y, float width, float height, float* alpha, float time, int directionCrc)
    : ElementEffects(kPriority, 0),
      mX(x),
      mY(y),
      mWidth(width),
      mHeight(height),
      mTime(time),
      mpAlpha(alpha),
      mDirection(DirectionOf(directionCrc) == 1 ? 1 : 0) {
  mFinished = 0;
}

FadeEffect::~FadeEffect() {}

u32 FadeEffect::GetName() { return kName; }

void FadeEffect::Update(float dt) {
  // The fade starts from the current alpha: at 0.5, a 2 s fade in ends after 1 s.
  const float end = mDirection == 0 ? 1.0f : 0.0f;
  // A time too short to step through (or no number at all) reaches the end at once.
  if (!(std::fabs(mTime) >= 0.01f)) {
    *mpAlpha = end;
  } else if (mDirection == 0) {
    *mpAlpha += dt / mTime;
    if (*mpAlpha >= 1.0f) *mpAlpha = 1.0f;
  } else {
    *mpAlpha -= dt / mTime;
    if (*mpAlpha <= 0.0f) *mpAlpha = 0.0f;
  }
  // Exact comparison works because the clamps above store exactly 1 or 0.
  if (*mpAlpha == end) {
    mFinished = 1;
    mRemove = 1;
  }
}

void FadeEffect::GetVert(int corner, float* x, float* y) {
  ElementEffects_RectCorner(mX, mY, mWidth, mHeight, corner, x, y);
}
