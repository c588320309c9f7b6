// The heat component ("heat"): gives its object a heat that homing fumes read, and marks
// the object's trigger sphere as a heat source (kind bit 0x4) so that their lock spheres
// find it. A fume prefers the nearer of two sources by distance over heat and ends its
// flight at a source hotter than 1.0. Persons set the heat of their own object from their
// descriptor.
//
// Visible to scripts as "heat" (method "set", global "heat_set"). The current heat is
// saved with the object as one big-endian float.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "objects/component.h"
#include "objects/components.h"

class HeatComponent : public Component {
 public:
  static constexpr int kType = (int)0xBA44E6F8;  // "heat"
  static constexpr u32 kParamBytes = 4;
  static constexpr int kNumParams = 1;
  static constexpr u32 kKeyHeat = 0xBA44E6F8, kAtHeat = 0;
  // The trigger's kind bit of a heat source.
  static constexpr u32 kTriggerBit = 0x4;
  static constexpr int kTriggerType = 0x1A6B0F5D;

  // params: a block of kParamBytes to copy, or null for zeros.
  HeatComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  void LoadParams(const ComponentHeader* first, int reused) override;
  // The heat of a fresh start, and the heat bit on the object's trigger (with a console
  // line when the object has none: the heat is still read, but no fume finds it).
  void Init() override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // The heat at a fresh start.
  f32 Heat() const { return be_load<f32>(mParams + kAtHeat); }

  // The script class, made on first use; let go when the game ends.
  static void DestroyNomvexClass();
  static void DSet(int nargs, int result);

  f32 currentheat = 0.0f;  // the heat that readers see
  u8 mParams[kParamBytes];
};
static_assert(HeatComponent::kType == (int)CrcLower("heat"));

class HeatComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  HeatComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aHeatComponentStructDesc[HeatComponent::kNumParams];

// The lock-on component ("lockon"): lock-on parameters that nothing reads yet; it does
// nothing but keep its object's world matrix up to date, and saves one zero word.
class LockonComponent : public Component {
 public:
  static constexpr int kType = (int)0xF0E8C905;  // "lockon"
  static constexpr u32 kParamBytes = 28;
  static constexpr int kNumParams = 5;
  static constexpr u32 kKeyOffset = 0x462CE4F5, kAtOffset = 0;
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 12;
  static constexpr u32 kKeyStart = 0x9F79558F, kAtStart = 16;
  static constexpr u32 kKeyStop = 0xB95616B6, kAtStop = 20;
  static constexpr u32 kKeyPriorityDist = 0x63EB903F, kAtPriorityDist = 24;

  LockonComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override {}
  void Update(float dt) override { Component::Update(dt); }
  void Message(int) override {}
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override { return static_cast<u8*>(p) + 4; }
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override {}

  u8 mParams[kParamBytes];
};
static_assert(LockonComponent::kType == (int)CrcLower("lockon"));

class LockonComponentFactory : public ComponentFactory {
 public:
  LockonComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aLockonComponentStructDesc[LockonComponent::kNumParams];
