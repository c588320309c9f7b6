// Mission checks ("missioncheck"): on the first update after a fresh start the object and
// its whole tree hear the running message when the current mission is the named one, and
// the stopped message when it is not (also when no mission is current). The pending flag
// is saved, so a check that has run does not run again after a load.
//
// Main thread only.
#pragma once
#include "components/gameplay/paramcomponentfactory.h"
#include "objects/component.h"

// 1 and the current mission's id, or 0 when no mission is current. Null while there is
// no mission manager (then no mission is current); the mission manager sets it.
extern int (*MissionCheckComponent_pCurrentMission)(u32* id);

class MissionCheckComponent : public Component {
 public:
  static constexpr int kType = (int)0x48E97007;
  static constexpr u32 kParamBytes = 12;
  static constexpr int kNumParams = 3;
  static constexpr u32 kKeyMission = 0x882DF085, kAtMission = 0;
  static constexpr u32 kKeyRunningMsg = 0x8D29E0C1, kAtRunningMsg = 4;
  static constexpr u32 kKeyStoppedMsg = 0xCF67B51D, kAtStoppedMsg = 8;

  // params: a block of kParamBytes to copy, or null for zeros.
  MissionCheckComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  // The check, while pending.
  void Update(float dt) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { mPending = 1; }

  int mPending = 0;
  u8 mParams[kParamBytes];
};

using MissionCheckComponentFactory = ParamComponentFactory<MissionCheckComponent>;
