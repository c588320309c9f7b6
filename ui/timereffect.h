// The timer: blinks the element's alpha (fade in, hold, fade out) a number of times, then
// finishes; a count of -1 blinks for ever.
#pragma once
#include "ui/elementeffects.h"

class TimerEffect : public ElementEffects {
 public:
  static constexpr u32 kName = 0x41FC8658;
  static constexpr int kPriority = 3;
  enum State { kFadingIn = 0, kHolding = 1, kFadingOut = 2, kDone = 3 };

  // Sets the element's alpha to 0 at once.
  TimerEffect(float x, float y, float width, float height, float* alpha, float fadeTime, float holdTime, int count);
  ~TimerEffect() override;

  u32 GetName() override;
  void Update(float dt) override;
  void GetVert(int corner, float* x, float* y) override;

  f32 mX, mY, mWidth, mHeight;  // the element's rectangle when the timer was made
  f32 mFadeTime;
  f32 mHoldTime;
  s32 mCount;  // -1: for ever
  s32 mBlinks;
  f32 mHoldTimer;
  f32* mpAlpha;
  s32 mState;
};
