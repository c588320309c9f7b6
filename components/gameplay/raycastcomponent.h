// Ray-cast sensors ("raycast"): each frame a ray along the object's forward axis; the object
// is put where the ray meets a surface, turned to it (a marker where a beam meets a wall).
//
// Main thread only.
#pragma once
#include "objects/component.h"

class RayCastComponent : public Component {
 public:
  static constexpr int kType = (int)0xE20D26D7;
  static constexpr u32 kParamBytes = 20;
  static constexpr int kNumParams = 5;
  static constexpr u32 kKeyActive = 0x8DDAF3EE, kAtActive = 0;
  static constexpr u32 kKeyOnMsg = 0x8541406C, kAtOnMsg = 4;
  static constexpr u32 kKeyOffMsg = 0xF7BE9018, kAtOffMsg = 8;
  static constexpr u32 kKeyLength = 0x93875A49, kAtLength = 12;
  static constexpr u32 kKeyFilter = 0x39931633, kAtFilter = 16;

  // params: a block of kParamBytes to copy, or null for zeros.
  RayCastComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override {}
  void Message(int msg) override;
  void Update(float dt) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  int mActive = 0;
  u8 mParams[kParamBytes];
};

class RayCastComponentFactory : public ComponentFactory {
 public:
  RayCastComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  int GetPriority() override { return 5; }
};
