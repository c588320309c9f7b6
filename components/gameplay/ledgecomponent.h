// Ledges ("ledge"): a grabbable ledge along the path track of the object's rom instance
// (in the object's frame), registered with the path manager as a path. While it is
// grabbable (the active bit of the path interface) a person's sphere of `grabradius`
// tests against its box and then its curve; it answers its time range, positions along
// it, a wall normal, and keeps the person hanging on it.
//
// A ledge without a sound curve (none, or a track that does not fit its entry) fails
// every test and answers times of 0. The active flag is saved as one big-endian word.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"
#include "physics/pathisectinterface.h"

class PersonSim;

class LedgeComponent : public PathISectInterface {
 public:
  static constexpr int kType = (int)0xCEA2612B;  // "ledge"
  static constexpr u32 kParamBytes = 20;
  static constexpr int kNumParams = 5;
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyCreateMessage = 0x750F694A, kAtCreateMessage = 4;
  static constexpr u32 kKeyDestroyMessage = 0xA3911CA7, kAtDestroyMessage = 8;
  static constexpr u32 kKeyLedgeReserved = 0xCA252094, kAtLedgeReserved = 12;
  static constexpr u32 kKeyGrabRadius = 0x7913BE01, kAtGrabRadius = 16;

  // params: a block of kParamBytes to copy, or null for zeros.
  LedgeComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // The curve, no person; the box, the grabbable bit from `isactive`, and the path
  // manager's registration.
  void Init() override;
  // `createmessage` makes the ledge grabbable, else `destroymessage` not.
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  using PathISectInterface::TestPoint;
  // Grabbable, then the sphere of `grabradius` round pos (in the object's frame) touching
  // the box and the curve: the curve time and squared distance there.
  int TestPoint(const V_t* pos, float* t, float* dist) override;
  const AnimTrack* GetPath() override { return mpCurve; }

  // 1 at or past the last key's time, -1 before the first key's, else 0 (also without a
  // curve).
  int RangeCheck(float t) const;
  float GetStart() const;
  float GetStop() const;
  // The world point of the curve at t (the key search starting at hint).
  void GetPosVec(float t, V_t* out, unsigned short hint);
  // 0.0 for every position.
  float GetPosTime(const V_t* pos);
  // The curve's tangent at time 0 turned into the world, crossed with up and normalised;
  // kept as the last normal.
  V_t GetNormal();
  void AddLedgePerson(PersonSim* person) { mpLedgePerson = person; }
  void RemoveLedgePerson(PersonSim*) {}

  int IsGrabbable() const { return (mFlags & kFlagActive) != 0; }
  f32 GrabRadius() const { return be_load<f32>(mParams + kAtGrabRadius); }

  u8 mParams[kParamBytes];
  u32 mActive = 0;
  const AnimTrack* mpCurve = nullptr;
  PersonSim* mpLedgePerson = nullptr;
  V_t mLastNormal = {0, 0, 0};

 private:
  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  void SetActive(u32 on);
};

class LedgeComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  LedgeComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aLedgeComponentStructDesc[LedgeComponent::kNumParams];
