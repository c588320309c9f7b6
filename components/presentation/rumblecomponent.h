// The rumble source ("rumble"): marks the trigger of its object so that the controller of a
// hero in that trigger rumbles, fully within the inner radius of the object and fading to
// nothing at the outer radius.
//
// Parameter block (big-endian floats): inner radius, outer radius, strength.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"

class RumbleComponent : public Component {
 public:
  static constexpr int kType = (int)0xB095E33A;  // "rumble"
  static constexpr u32 kTriggerBit = 0x40;        // what the player's trigger scan looks for
  static constexpr u32 kParamBytes = 12;
  static constexpr int kNumParams = 3;
  static constexpr u32 kAtInner = 0, kAtOuter = 4, kAtStrength = 8;

  // params: a block of kParamBytes to copy, or null for zeros.
  RumbleComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;

  // The rumble strength for a controller whose hero stands at pos (0 for none).
  float CalculateRumbleStrength(const V_t* pos) const;

  f32 ParamF(u32 at) const;

  u8 mParams[kParamBytes];
};

class RumbleComponentFactory : public ComponentFactory {
 public:
  RumbleComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aRumbleComponentStructDesc[RumbleComponent::kNumParams];
