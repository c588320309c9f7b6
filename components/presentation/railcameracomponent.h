// A camera rail ("railcamera"): a path the player camera's eye or look-at point runs on.
// So far a straight rail from mStart to mEnd in the world, which the presentation
// components replace with the rail's own path and data. Rail times run from 0 (the start)
// to 1 (the end).
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class RailCameraComponent : public Component {
 public:
  static constexpr int kType = (int)0x53427A93;  // "railcamera"
  static constexpr u32 kKeyLength = 0x69230A24;  // the rail's length parameter

  int GetType() override { return kType; }
  // The rail point at the tracked time, which first moves towards the time nearest to pos
  // at the rail's speed (the first query after a reset takes the nearest time at once).
  void GetClosestPosition(V_t* out, const V_t* pos);
  // The tracked time (the nearest time when none is tracked yet).
  float GetClosestTime(const V_t* pos);
  // The rail point at time t (clamped to 0 to 1).
  void GetPositionAtTime(V_t* out, float t) const;

  V_t mStart = {0, 0, 0};
  V_t mEnd = {0, 0, 1};
  float mSpeed = 1.0f;         // rail times a query may move the tracked time
  float mTrackedTime = -1.0f;  // -1 after a reset
  float mNearestTime = -1.0f;
  float mLength = 0.0f;  // the length parameter

 private:
  void Track(const V_t* pos);
};
