// Vision sensors ("vision"): watch for the players along the object's forward axis. A
// player is seen when the head or the body of its person lies within range, inside the
// view cone and in clear sight; the object is sent one message when the first player comes
// into sight and one when no player is seen any more.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"

class VisionComponent : public Component {
 public:
  static constexpr int kType = (int)0x8E789EA9;
  static constexpr u32 kParamBytes = 28;
  static constexpr int kNumParams = 7;
  static constexpr u32 kKeyActive = 0x8DDAF3EE, kAtActive = 0;
  static constexpr u32 kKeyOnMsg = 0x8541406C, kAtOnMsg = 4;
  static constexpr u32 kKeyOffMsg = 0xF7BE9018, kAtOffMsg = 8;
  static constexpr u32 kKeyCone = 0x7478B3B0, kAtCone = 12;  // cos of half the opening angle
  static constexpr u32 kKeyRange = 0xE77EACF0, kAtRange = 16;
  static constexpr u32 kKeyEnterMsg = 0xE574F8AC, kAtEnterMsg = 20;
  static constexpr u32 kKeyExitMsg = 0x79484953, kAtExitMsg = 24;
  static constexpr u32 kVisionFilter = 43;  // "layer_vision"
  static constexpr int kMaxPlayers = 2;

  // params: a block of kParamBytes to copy, or null for zeros.
  VisionComponent(int name, ComponentContainer* container, const void* params);
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Message(int msg) override;
  void Update(float dt) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  s16 mActive = 0;
  s16 mSeeing = 0;
  u8 mParams[kParamBytes];

 private:
  // Switches on or off as the on and off messages do.
  void SetActive(bool on);
};

// The head (which 0) or body (which 1) position of player n's person: 0 without one. The
// person code hands it over (it is linked above the components).
extern int (*VisionComponent_pPlayerPoint)(int player, int which, V_t* out);

class VisionComponentFactory : public ComponentFactory {
 public:
  VisionComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};
