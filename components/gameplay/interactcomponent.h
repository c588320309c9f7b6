// The interact component ("interact"): makes an object usable — a lever, a door handle, a
// switch. The hero and the agents use it through their person, which walks to the
// object's animation position, faces its direction and plays an "in", a looped and an
// "out" animation; the component turns each phase into a message to its own container,
// so that the object's event script and message logic react. An object without a loop
// animation is used by activation alone (messages and sound, no person animation).
//
// An activation lasts as long as Activate is called every frame: the component update of
// the first frame without a call ends it. The on flag is saved as one big-endian word.
//
// Script class: "lastinteracter" ("interact_lastinteracter"). Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "objects/component.h"
#include "objects/components.h"

class PersonSim;

class InteractComponent : public Component {
 public:
  static constexpr int kType = 0x21F5A0EA;  // "interact"
  static constexpr u32 kParamBytes = 100;
  static constexpr int kNumParams = 19;
  static constexpr u32 kKeyIsAuto = 0x67B59FC8, kAtIsAuto = 0;
  static constexpr u32 kKeyInAnim = 0xFED48D5A, kAtInAnim = 4;
  static constexpr u32 kKeyAnim = 0x67AB645B, kAtAnim = 8;
  static constexpr u32 kKeyOutAnim = 0xF1C08248, kAtOutAnim = 12;
  static constexpr u32 kKeyAnimLoops = 0x580B8E06, kAtAnimLoops = 16;
  static constexpr u32 kKeyAnimPos = 0xA0A5F359, kAtAnimPos = 20;  // position, then quaternion
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 48;
  static constexpr u32 kKeyFacing = 0x1EA3B16C, kAtFacing = 52;
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 56;
  static constexpr u32 kKeyStopMsg = 0xF7BE9018, kAtStopMsg = 60;
  static constexpr u32 kKeyActivateMsg = 0x253B536C, kAtActivateMsg = 64;
  static constexpr u32 kKeyDeactivateMsg = 0x78F28166, kAtDeactivateMsg = 68;
  static constexpr u32 kKeyNoteMsg = 0x575C8028, kAtNoteMsg = 72;
  static constexpr u32 kKeyInAnimDoneMsg = 0x2ABA58DD, kAtInAnimDoneMsg = 76;
  static constexpr u32 kKeyLoopAnimDoneMsg = 0xEA03C27B, kAtLoopAnimDoneMsg = 80;
  static constexpr u32 kKeyOutAnimDoneMsg = 0x136B2A8E, kAtOutAnimDoneMsg = 84;
  static constexpr u32 kKeySound = 0xF88EC384, kAtSound = 88;
  static constexpr u32 kKeyActivateText = 0x9226145B, kAtActivateText = 92;
  static constexpr u32 kKeyInteractMode = 0xD2D2BE31, kAtInteractMode = 96;
  static constexpr u32 kDefaultActivateText = 0x97B72CF8;
  static constexpr u32 kNoPrompt = 0x0688A1E8;
  // The modes the hero names: the use button held (also automatic use), and the C button.
  static constexpr int kModeUse = 0x218568E4;
  static constexpr int kModeC = 0x0906E92E;
  static constexpr u32 kInteractBit = 0x80;

  // params: a block of kParamBytes to copy, or null for zeros.
  InteractComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Marks the trigger as usable, the default prompt, at least one loop.
  void Init() override;
  // Ends an activation that was not renewed since the last update.
  void Update(float dt) override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // 0 when the mode is not the object's; else records the person (null too), starts an
  // activation when none runs and returns 1.
  int Activate(int mode, PersonSim* person);
  void Deactivate();
  void TurnOn() { mOn = 1; }
  // Off, with no activation and nothing sent.
  void TurnOff();
  void SendNoteMessage() { Send(Param(kAtNoteMsg)); }
  void SendInAnimationDoneMessage() { Send(Param(kAtInAnimDoneMsg)); }
  void SendLoopAnimationDoneMessage() { Send(Param(kAtLoopAnimDoneMsg)); }
  void SendOutAnimationDoneMessage() { Send(Param(kAtOutAnimDoneMsg)); }
  // Where the person stands and the way it faces, in the world.
  void GetAnimPos(V_t* pos, V_t* dir);
  // 1 when pos may use the object (in front of it, for a facing object).
  int IsValid(const V_t* pos);

  // "interact:lastinteracter()": the last interacter's script table, or nil.
  static void DGetLastInteracter(int nargs, int result);

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  s32 ParamS(u32 at) const { return be_load<s32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }
  void SetParam(u32 at, u32 value) { be_store<u32>(mParams + at, value); }
  void SetParamF(u32 at, f32 value) { be_store<f32>(mParams + at, value); }
  int IsAuto() const { return Param(kAtIsAuto) ? 1 : 0; }
  u32 InAnim() const { return Param(kAtInAnim); }
  u32 Anim() const { return Param(kAtAnim); }
  u32 OutAnim() const { return Param(kAtOutAnim); }
  int AnimLoops() const { return ParamS(kAtAnimLoops); }
  u32 ActivateText() const { return Param(kAtActivateText); }
  int InteractMode() const { return ParamS(kAtInteractMode); }

  s32 mOn = 0;
  s32 mActive = 0;
  s32 mActivatedThisFrame = 0;
  PersonSim* mpLastInteracter = nullptr;
  u8 mParams[kParamBytes];

 private:
  void Send(u32 msg);
};

static_assert(InteractComponent::kType == (int)CrcLower("interact"));

class InteractComponentFactory : public ComponentFactory {
 public:
  InteractComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aInteractComponentStructDesc[InteractComponent::kNumParams];
