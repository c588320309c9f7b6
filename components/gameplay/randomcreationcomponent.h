// Random creations ("randomcreation"): once after a reset, a message to a random choice of
// the own object's children (each at most once, with their children too).
//
// Main thread only.
#pragma once
#include "objects/component.h"

class RandomCreationComponent : public Component {
 public:
  static constexpr int kType = (int)0x97BD344B;
  static constexpr u32 kParamBytes = 8;
  static constexpr int kNumParams = 2;
  static constexpr u32 kKeyCount = 0x541CB7DD, kAtCount = 0;
  static constexpr u32 kKeyMessage = 0x750F694A, kAtMessage = 4;

  // params: a block of kParamBytes to copy, or null for zeros.
  RandomCreationComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Message(int) override {}
  // The first update after a reset sends the messages (the base update is not run).
  void Update(float dt) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { mPending = 1; }

  int mPending = 1;
  u8 mParams[kParamBytes];
};

class RandomCreationComponentFactory : public ComponentFactory {
 public:
  RandomCreationComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
