// The hotspot ("hotspot"): a spot where an agent performs an action (takes cover, stands
// guard, leans on a wall). It marks its object's trigger with the hotspot bits, so the
// agents' perception finds it, and gives them an area around the object (a band of
// horizontal distances, a band of heights and a sector in front of the object), the
// position to stand at and the way to face there.
//
// Saved form (big-endian): the on flag and the entered flag, 16 bits each.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"

class HotspotComponent : public Component {
 public:
  static constexpr int kType = 0x48B38313;  // "hotspot"
  static constexpr u32 kParamBytes = 80;
  static constexpr int kNumParams = 15;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 4;
  static constexpr u32 kKeyStopMsg = 0xF7BE9018, kAtStopMsg = 8;
  static constexpr u32 kKeyEnterMsg = 0xE574F8AC, kAtEnterMsg = 12;
  static constexpr u32 kKeyAngleLeft = 0x53A64EC3, kAtAngleLeft = 16;    // cosine
  static constexpr u32 kKeyAngleRight = 0xF5E7CEDD, kAtAngleRight = 20;  // cosine
  static constexpr u32 kKeyRangeMax = 0xD1B53708, kAtRangeMax = 24;
  static constexpr u32 kKeyRangeMin = 0xEDB80851, kAtRangeMin = 28;
  static constexpr u32 kKeyHeightMax = 0xBD4E5FC5, kAtHeightMax = 32;
  static constexpr u32 kKeyHeightMin = 0x8143609C, kAtHeightMin = 36;
  static constexpr u32 kKeyKind = 0x8CDE5729, kAtKind = 40;
  static constexpr u32 kKeyValue = 0x48730431, kAtValue = 44;
  static constexpr u32 kKeyFlag1 = 0xEC0A7F24, kKeyFlag2 = 0xCB361537, kAtFlags = 48;
  static constexpr u32 kKeyPersonPos = 0xC7E398DB, kAtPersonPos = 52;  // position, quaternion
  // The trigger bits of a hotspot and of a hotspot giving cover.
  static constexpr u32 kTriggerBits = 0x600;

  // params: a block of kParamBytes to copy, or null for zeros.
  HotspotComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Marks the trigger; the stand position, the area centre, the object's yaw and the
  // facing relative to it.
  void Init() override;
  // The area centre follows a movable object.
  void Update(float dt) override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Whether the position lies in the hotspot's area.
  int TstArea(const V_t* pos);
  // The world stand position (from the current matrix for a movable object).
  const V_t* GetPersonPos();
  // The facing to stand with (radians), wrapped once towards -pi to pi.
  float GetPersonAngle();
  // A reference on the object for each lock.
  void Lock();
  void Unlock();
  // Sets the entered flag and sends the enter message.
  void Enter();

  int IsOn() const { return mOn; }
  int IsEntered() const { return mEntered; }
  // The distance over which an agent's interest in the hotspot falls from 1 to 0.
  float GetHotspotValue() const { return ParamF(kAtValue); }

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }

  s32 mLockCount = 0;
  u8 mOn = 0;
  u8 mEntered = 0;
  float mYaw = 0.0f;           // the object's, radians
  float mFacingOffset = 0.0f;  // the object's yaw less the stand rotation's
  V_t mPersonPos = {0, 0, 0};  // world
  V_t mCentre = {0, 0, 0};     // the object's world position
  u8 mParams[kParamBytes];

 private:
  // The stand pose (position and rotation) in the object's space.
  Mtx_t PersonMtx() const;
};
static_assert(HotspotComponent::kType == (int)CrcLower("hotspot"));

class HotspotComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  HotspotComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aHotspotComponentStructDesc[HotspotComponent::kNumParams];
