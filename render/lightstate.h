// The lights of one lit object: the three strongest dynamic lights near it, eased
// from frame to frame and loaded into GL lights 0 to 2 for its next draw.
#pragma once
#include "core/qornmath.h"
#include "core/types.h"
#include "render/lightmgr.h"

class LightState {
 public:
  LightState();
  ~LightState();
  // Eases the current lights toward the targets and keeps the position.
  void Update(const V_t* position, float dt);
  // Chooses the targets at the kept position and loads the current lights and ambient.
  void Render();
  // A chosen light that is already a slot's target keeps its slot; the rest take the free
  // slots in order.
  void SetTargets(u32 n, const SortedLightWork::Entry* entries);
  void SetAmbient(const f32* rgba);
  // Set while the body moves (the locomotion keeps it).
  void SetMoving(int moving) { mMoving = moving; }
  int IsMoving() const { return mMoving; }

  // Optional up-vector blend, advanced only while both enable words are set.
  V_t mBlendVec{0, 1, 0};
  V_t mBlendTarget{0, 1, 0};
  V_t mBlendThird{0, 1, 0};
  u16 mBlendEnable[2] = {0, 0};
  f32 mBlendParam = 0.0f;

  V_t mPosition{0, -100, 0};
  f32 mDir[3][4];
  f32 mColour[3][4];
  f32 mTargetDir[3][4];
  f32 mTargetColour[3][4];
  f32 mAmbient[4] = {0, 0, 0, 0};
  Light* mpTarget[3] = {nullptr, nullptr, nullptr};

 private:
  int mMoving = 0;
};
