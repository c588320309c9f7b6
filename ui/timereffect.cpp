/*
 * Blinks an overlay element by writing its alpha through a pointer, so that alpha must outlive the
 * effect. Update runs at most one state per call (fade in, hold, fade out) until the blink count
 * is used up and the finished and remove flags are set.
 */
#include "ui/timereffect.h"

TimerEffect::TimerEffect(float x, float y, float width, float height, float* alpha, float fadeTime, float holdTime,
                         int count)
    : ElementEffects(kPriority, 0),
      mX(x),
      mY(y),
      mWidth(width),
      mHeight(height),
      mFadeTime(fadeTime),
      mHoldTime(holdTime),
      mCount(count),
      mBlinks(0),
      mHoldTimer(0.0f),
      mpAlpha(alpha),
      mState(kFadingIn) {
  mFinished = 0;
  *mpAlpha = 0.0f;
}

TimerEffect::~TimerEffect() {}

u32 TimerEffect::GetName() { return kName; }

void TimerEffect::Update(float dt) {
  // A fade time of 0 or less (or no number) jumps to the end of the fade step.
  const bool instant = !(mFadeTime > 0.0f);
  switch (mState) {
    case kFadingIn:
      *mpAlpha = instant ? 1.0f : *mpAlpha + dt / mFadeTime;
      // Clamped so that an overshoot never shows. With a fade time of 0.5 and a dt of 0.1, alpha
      // gains 0.2 per call.
      if (*mpAlpha >= 1.0f) {
        *mpAlpha = 1.0f;
        mState = kHolding;
      }
      break;
    case kHolding:
      mHoldTimer += dt;
      if (mHoldTimer >= mHoldTime) {
        mState = kFadingOut;
        mHoldTimer = 0.0f;
      }
      break;
    case kFadingOut:
      *mpAlpha = instant ? 0.0f : *mpAlpha - dt / mFadeTime;
      if (*mpAlpha <= 0.0f) {
        *mpAlpha = 0.0f;
        // The blink is counted before the comparison, so counts of 0 and 1 both give one blink,
        // and 2 gives two.
        if (mCount == -1) {
          mState = kFadingIn;
        } else if (++mBlinks < mCount) {
          mState = kFadingIn;
        } else {
          mState = kDone;
          mFinished = 1;
          mRemove = 1;
        }
      }
      break;
    default:
      break;
  }
}

void TimerEffect::GetVert(int corner, float* x, float* y) {
  ElementEffects_RectCorner(mX, mY, mWidth, mHeight, corner, x, y);
}
