// The slingshot ("slingshot"): of the trampoline's family, with no behaviour of its own.
// Its one parameter is read and not used; it looks for its container's interact component
// when set up and keeps nothing. No saved state.
//
// Main thread only.
#pragma once
#include "objects/component.h"
#include "objects/components.h"

class SlingshotComponent : public Component {
 public:
  static constexpr int kType = 0x25E2C5AC;  // "slingshot"
  static constexpr u32 kParamBytes = 4;
  static constexpr int kNumParams = 1;
  static constexpr u32 kKeyOnAtReset = 0x8DDAF3EE, kAtOnAtReset = 0;

  // params: a block of kParamBytes to copy, or null for zeros.
  SlingshotComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;

  u8 mParams[kParamBytes];
};

class SlingshotComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  SlingshotComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern SlingshotComponentFactory gSlingshotCompFact;
extern ComponentStructDescEntry aSlingshotComponentStructDesc[SlingshotComponent::kNumParams];
