// The camera-shake source ("camerashake"): marks the trigger of its object so that the
// player's camera, while the hero is in that trigger, shakes with the source's strength for
// its time. Switched on and off by messages.
//
// Parameter block (big-endian words): on after a reset, the on and off messages, the shake
// time and the shake strength. Saved form: one word, on.
//
// Main thread only.
#pragma once
#include "objects/component.h"
#include "objects/components.h"

class CameraShakeComponent : public Component {
 public:
  static constexpr int kType = (int)0xA3C83815;  // "camerashake"
  static constexpr u32 kTriggerBit = 0x2000;      // what the player's trigger scan looks for
  static constexpr u32 kParamBytes = 20;
  static constexpr int kNumParams = 5;
  static constexpr u32 kAtActiveAtReset = 0, kAtOnMsg = 4, kAtOffMsg = 8, kAtTime = 12, kAtStrength = 16;

  // params: a block of kParamBytes to copy, or null for zeros.
  CameraShakeComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // The shake's strength and time while it is on; 0 while it is off.
  float GetStrength() const;
  float GetTime() const;

  u32 Param(u32 at) const;

  u8 mParams[kParamBytes];
  s32 mActive = 0;
};

class CameraShakeComponentFactory : public ComponentFactory {
 public:
  CameraShakeComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aCameraShakeComponentStructDesc[CameraShakeComponent::kNumParams];
