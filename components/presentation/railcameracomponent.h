// A camera rail laid out in the level, as the rail camera asks it (so far a straight rail
// between two world points that the level or a test sets; the rail track of the object's
// placement comes later). The rail keeps a tracked time that the nearest-point queries set.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class RailCameraComponent : public Component {
 public:
  static constexpr int kType = (int)0x53427A93;
  static constexpr u32 kParamBytes = 28;
  // Parameter words: active after a reset, on and off messages, two stored floats, the
  // rate at which the tracked time follows, and the rail length the camera's offsets use.
  enum : u32 { kActive = 0, kOnMsg = 4, kOffMsg = 8, kRate = 20, kLength = 24 };

  RailCameraComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;

  // The rail point at the tracked time, after the nearest time to point was found (the
  // tracked time takes the nearest one at once).
  void GetClosestPosition(V_t* out, const V_t* point);
  // The tracked time (0 to 1 along the rail) after the same search.
  float GetClosestTime(const V_t* point);
  // The rail point at fraction t (0 start, 1 end; not limited).
  void GetPositionAtTime(V_t* out, float t);
  // The rail length parameter.
  float GetLength() const;
  // Forgets the tracked times: the next query starts afresh.
  void ResetTimes() { mCurrentTime = mTargetTime = -1.0f; }

  // The nearest fraction of the rail to point (0 to 1).
  float NearestTime(const V_t* point) const;

  V_t mStart = {0, 0, 0};  // the rail's ends, world space
  V_t mEnd = {0, 0, 0};
  f32 mCurrentTime = -1.0f;  // -1: not set yet
  f32 mTargetTime = -1.0f;
  u8 mParams[kParamBytes];
};

class RailCameraComponentFactory : public ComponentFactory {
 public:
  RailCameraComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
