// Timers ("timer"): a start message (again while running: a restart) runs the time down,
// and when it has run out the timer sends its message to the own object once.
//
// Main thread only.
#pragma once
#include "objects/component.h"

class TimerComponent : public Component {
 public:
  static constexpr int kType = (int)0x6AD0DE1A;
  static constexpr u32 kParamBytes = 16;
  static constexpr int kNumParams = 4;
  static constexpr u32 kKeyRunning = 0x8DDAF3EE, kAtRunning = 0;
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 4;
  static constexpr u32 kKeyTime = 0x865F80C0, kAtTime = 8;
  static constexpr u32 kKeyDoneMsg = 0xD058515C, kAtDoneMsg = 12;

  // params: a block of kParamBytes to copy, or null for zeros.
  TimerComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Message(int msg) override;
  void Update(float dt) override;
  int IsDead() override { return mRunning ? 0 : 1; }
  int PersistenceSize() override { return 8; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  int mRunning = 0;
  float mRemaining = 0.0f;
  u8 mParams[kParamBytes];
};

class TimerComponentFactory : public ComponentFactory {
 public:
  TimerComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
