// Timed state controls ("timedstatecontrol"): a cycle of timed entries, each sending its
// message to the own object (and to its children when asked) when its time has run out,
// then starting the next entry's time. Start and stop messages drive it.
//
// Main thread only.
#pragma once
#include "objects/component.h"

class TimedStateControlComponent : public Component {
 public:
  static constexpr int kType = (int)0x24942F33;
  static constexpr u32 kParamBytes = 24;
  static constexpr int kNumParams = 6;
  static constexpr u32 kKeyRunning = 0x8DDAF3EE, kAtRunning = 0;
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 4;
  static constexpr u32 kKeyStopMsg = 0xF7BE9018, kAtStopMsg = 8;
  static constexpr u32 kKeyRandomStart = 0x2188B055, kAtRandomStart = 12;
  static constexpr u32 kKeyToChildren = 0x40DC2002, kAtToChildren = 16;
  static constexpr u32 kKeyEntries = 0x31C2774D, kAtEntries = 20;  // list of {f32 seconds, message CRC}

  // params: a block of kParamBytes to copy, or null for zeros.
  TimedStateControlComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Message(int msg) override;
  void Update(float dt) override;
  int IsDead() override { return mRunning ? 0 : 1; }
  int PersistenceSize() override { return 12; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  int mRunning = 0;
  float mRemaining = 0.0f;
  u32 mEntry = 0;
  u8 mParams[kParamBytes];

 private:
  // Runs from the first entry (or a random one): nothing with an empty cycle.
  void Start();
};

class TimedStateControlComponentFactory : public ComponentFactory {
 public:
  TimedStateControlComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
