// Element effects: small animations an overlay element runs on its own quad and alpha
// (a fade, a timed blink, an elastic pop-in, a random wobble). The element keeps them in a
// short list ordered by descending priority, updates the list once a frame, asks each
// effect for the corners of its quad when it draws, and tells them when its rectangle
// changes.
//
// Corners are numbered 0 bottom-left, 1 bottom-right, 2 top-left, 3 top-right, in the
// overlay's screen units with y up.
//
// Main thread only.
#pragma once
#include "core/types.h"

class ElementEffects {
 public:
  ElementEffects(int priority, int blocking);
  virtual ~ElementEffects() = 0;
  ElementEffects(const ElementEffects&) = delete;
  ElementEffects& operator=(const ElementEffects&) = delete;

  // The effect's name CRC (0 for effects without one).
  virtual u32 GetName();
  virtual void Update(float dt) = 0;
  // The element's rectangle changed.
  virtual void UpdatePosition();
  // Overwrites *x and *y with the effect's position of the corner.
  virtual void GetVert(int corner, float* x, float* y) = 0;

  s8 mPriority;  // list order in the element, higher first
  s8 mRemove;    // the element deletes the effect at its next update
  s8 mBlocking;  // the element's update walk stops after this effect
  s8 mFinished;  // the effect is done
};

// The corner of a rectangle.
void ElementEffects_RectCorner(float x, float y, float width, float height, int corner, float* outX, float* outY);
