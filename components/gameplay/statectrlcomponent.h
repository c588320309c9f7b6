// State controls ("statecontrol"): each trigger message steps through a list of messages and
// sends the next one to the own object (the first trigger after a reset sends the first).
//
// Main thread only.
#pragma once
#include "objects/component.h"

class StateCtrlComponent : public Component {
 public:
  static constexpr int kType = (int)0x1D2C1467;
  static constexpr u32 kParamBytes = 8;
  static constexpr int kNumParams = 2;
  static constexpr u32 kKeyTrigger = 0xC1925A82, kAtTrigger = 0;
  static constexpr u32 kKeyMessages = 0x8E11A36B, kAtMessages = 4;  // list of message CRCs

  // params: a block of kParamBytes to copy, or null for zeros.
  StateCtrlComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  // The trigger sends the next message of the list (none with an empty list).
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { mIndex = 0xFFFFFFFFu; }

  u32 mIndex = 0xFFFFFFFFu;  // the entry last sent; all ones before the first
  u8 mParams[kParamBytes];
};

class StateCtrlComponentFactory : public ComponentFactory {
 public:
  StateCtrlComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
