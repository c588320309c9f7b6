// Walking-map switches ("aimapcontroller"): a door, gate or bridge that opens and closes walking-map
// portals by message. Its on message opens every portal listed (by persistence id), its off
// message closes them; the switch goes through the AI map cells, which keep the setting in
// the mission's persistence and apply it to cells streamed in later. The object keeps its own
// on/off state (4 bytes); a fresh start switches to `isactive`.
//
// Main thread only.
#pragma once
#include "components/gameplay/paramcomponentfactory.h"
#include "core/qorncrc32.h"
#include "objects/component.h"

// Open / close the walking-map portals of a persistence id (and keep the setting); set by
// the AI map cells, null in a program without them.
extern void (*AiMapCtrlComponent_pActivatePortal)(s32 id);
extern void (*AiMapCtrlComponent_pDeactivatePortal)(s32 id);

class AiMapCtrlComponent : public Component {
 public:
  static constexpr int kType = (int)0xA5EF2BDD;
  static_assert((u32)kType == CrcExact("aimapcontroller"));
  static constexpr u32 kParamBytes = 16;
  static constexpr int kNumParams = 4;
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyActivateMsg = 0x253B536C, kAtActivateMsg = 4;
  static constexpr u32 kKeyDeactivateMsg = 0x78F28166, kAtDeactivateMsg = 8;
  static constexpr u32 kKeyPortalIds = 0x45D86CD9, kAtPortalIds = 12;  // list of persistence ids

  // params: a block of kParamBytes to copy, or null for zeros.
  AiMapCtrlComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override {}
  // The on message switches on; else the off message switches off (one message for both
  // only switches on).
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // On: every listed portal opened, in list order; off: closed. Nothing when already so.
  void SwitchOn();
  void SwitchOff();

  s32 mActive = 1;  // on at construction, whatever `isactive` says
  u8 mParams[kParamBytes];

 private:
  void SwitchAll(void (*fn)(s32 id));
};

using AiMapCtrlComponentFactory = ParamComponentFactory<AiMapCtrlComponent>;
