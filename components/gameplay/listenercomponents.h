// The attack listener ("attacklistener"): tells its object that a person's attack of one of
// the chosen kinds struck it, by a message. Persons call Hit with the kind of their attack.
//
// Main thread only.
#pragma once
#include "components/gameplay/collisionlistenercomponent.h"
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "objects/component.h"
#include "objects/components.h"

class AttackListenerComponent : public Component {
 public:
  static constexpr int kType = 0x186AB9B8;  // "attacklistener"
  static constexpr u32 kParamBytes = 20;
  static constexpr int kNumParams = 9;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 4;
  static constexpr u32 kKeyStopMsg = 0xF7BE9018, kAtStopMsg = 8;
  static constexpr u32 kKeyHitMsg = 0xD2B16B66, kAtHitMsg = 12;
  static constexpr u32 kAtMask = 16;
  // The kinds of the mask: melee, spin, magic, air stomp, charge run.
  static constexpr u32 kKeyIsMelee = 0x0731259B, kKeyIsSpin = 0x13059EBD, kKeyIsMagic = 0xC1D0B714,
                       kKeyIsAirStomp = 0xDA21F81A, kKeyIsChargeRun = 0xD8761B80;

  // params: a block of kParamBytes to copy, or null for zeros.
  explicit AttackListenerComponent(int name = 0, ComponentContainer* container = nullptr,
                                   const void* params = nullptr);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Inactive until a fresh start, a loaded state or the start message.
  void Init() override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // The hit message to the own container when active and the kinds share a bit with the
  // mask (0x01 melee, 0x02 spin, 0x04 magic, 0x08 air stomp, 0x10 charge run).
  void Hit(int kinds);
  int GetMask() const { return (int)Param(kAtMask); }

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }

  u8 mParams[kParamBytes];
  s32 mActive = 0;
};
static_assert(AttackListenerComponent::kType == (int)CrcLower("attacklistener"));

class AttackListenerComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  AttackListenerComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aAttackListenerComponentStructDesc[AttackListenerComponent::kNumParams];
