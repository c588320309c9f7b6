// The lights of one lit object: the three strongest dynamic lights near it, eased
// from frame to frame and loaded for its next draw.
#pragma once
#include "core/qornmath.h"

class LightState {
 public:
  LightState();
  ~LightState();
  // Samples the lights at the body's position.
  void Update(const V_t* position, float dt);
  // Sets the lights for the next draw.
  void Render();
  // Set while the body moves (the locomotion keeps it).
  void SetMoving(int moving) { mMoving = moving; }
  int IsMoving() const { return mMoving; }

 private:
  V_t mPosition{0, -100, 0};
  int mMoving = 0;
};
