// The world-database entry component ("aiworlddbentry"): marks an object for the agents'
// perception. The object's trigger carries the "worlddbentrycomponent" bit in its data;
// agents whose listeners pair with it perceive the object as an entry of kind 8. The
// component itself only keeps whether it is on, switched by its start and stop messages.
//
// Saved form: the on flag as one big-endian 32-bit word.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "objects/component.h"
#include "objects/components.h"

class AiWorldDbEntryComponent : public Component {
 public:
  static constexpr int kType = 0x117DE835;  // "aiworlddbentry"
  static constexpr u32 kParamBytes = 16;
  static constexpr int kNumParams = 4;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 4;
  static constexpr u32 kKeyStopMsg = 0xF7BE9018, kAtStopMsg = 8;
  static constexpr u32 kKeyRange = 0x93875A49, kAtRange = 12;  // kept; nothing reads it

  // params: a block of kParamBytes to copy, or null for zeros.
  AiWorldDbEntryComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override {}
  // The start message switches it on, the stop message off.
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }

  u32 mOn = 0;
  u8 mParams[kParamBytes];
};
static_assert(AiWorldDbEntryComponent::kType == (int)CrcLower("aiworlddbentry"));

class AiWorldDbEntryComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  AiWorldDbEntryComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern AiWorldDbEntryComponentFactory gAiWorldDbEntryCompFact;
extern ComponentStructDescEntry aAiWorldDbEntryComponentStructDesc[AiWorldDbEntryComponent::kNumParams];
// The AI library is not linked whole: the AI calls this so the factory is part of the program.
void AiWorldDbEntryComponentFactoryForceLink();
