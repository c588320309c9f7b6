// Message gates ("messageinterpreter"): while switched on, the input message the object
// hears is sent to the object again as the output message (not to its children). The
// start message switches the gate on, the stop message off, before the input is looked
// at: a start message equal to the input switches on and passes on at once. A fresh start
// switches it as isactive says; until then it is off. The state is saved (one word).
//
// Main thread only.
#pragma once
#include "components/gameplay/paramcomponentfactory.h"
#include "objects/component.h"

class MessageInterpreterComponent : public Component {
 public:
  static constexpr int kType = (int)0x1CA9FA50;
  static constexpr u32 kParamBytes = 20;
  static constexpr int kNumParams = 5;
  static constexpr u32 kKeyOn = 0x8DDAF3EE, kAtOn = 0;
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 4;
  static constexpr u32 kKeyStopMsg = 0xF7BE9018, kAtStopMsg = 8;
  static constexpr u32 kKeyInputMsg = 0x833A5EA1, kAtInputMsg = 12;
  static constexpr u32 kKeyOutputMsg = 0x9B53ED15, kAtOutputMsg = 16;

  // params: a block of kParamBytes to copy, or null for zeros.
  MessageInterpreterComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  u8 mParams[kParamBytes];
  int mActive = 0;
};

using MessageInterpreterComponentFactory = ParamComponentFactory<MessageInterpreterComponent>;
