// Struggles ("struggle"): a button-mashing contest between the hero and an object (a stuck
// lever, a heavy door, a creature holding on). The component describes the event: where
// the hero stands and faces, the hero's animations, damage, messages, and a list of
// struggle-animation components naming the object's animators for each phase. The
// person's struggle state runs the contest: it starts the event, moves the object's
// struggle animations with its progress and reports each phase change through SetStatus;
// the component plays the matching animations and tells its object of a win or a loss.
//
// The struggle-animation components of the list are looked up by name on every call: in
// the object first, then in its direct children in order. A list that is empty, an entry
// found nowhere and an animator that is not bound are skipped (the start position is then
// 0).
//
// Saved form (28 bytes, big-endian): the on flag (one byte, three zero bytes), the facing
// and the stand point (three floats each). The status is not saved.
//
// The animators belong to the animation layer (AnimationControlComponent_AnimatorCalls).
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"

class StruggleAnimationComponent;

enum StruggleStatus : s8 { kStruggleEnded = 0, kStruggleIntro, kStruggling, kStruggleWon, kStruggleLost };

class StruggleComponent : public Component {
 public:
  using StruggleStatus = ::StruggleStatus;
  static constexpr int kType = 0x37FBDD34;  // "struggle"
  static constexpr u32 kParamBytes = 108;
  static constexpr int kNumParams = 21;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyOnAtReset = 0x8DDAF3EE, kAtOnAtReset = 0;
  static constexpr u32 kKeyOnMsg = 0x750F694A, kAtOnMsg = 4;
  static constexpr u32 kKeyOffMsg = 0xA3911CA7, kAtOffMsg = 8;
  static constexpr u32 kKeyWonMsg = 0x9A75E56A, kAtWonMsg = 12;    // sent with the children
  static constexpr u32 kKeyLostMsg = 0xDB406595, kAtLostMsg = 16;  // sent with the children
  static constexpr u32 kKeyAutomatic = 0x67B59FC8, kAtAutomatic = 20;
  static constexpr u32 kKeyDamage = 0x11C8546C, kAtDamage = 24;  // when the lose animation ends
  static constexpr u32 kKeyDamagePerSec = 0x059278A3, kAtDamagePerSec = 28;
  static constexpr u32 kKeyDecay = 0xB9C6C7A6, kAtDecay = 32;
  static constexpr u32 kKeyGrowth = 0x1DE0E1F6, kAtGrowth = 36;
  // The hero's animations while starting, struggling, on winning (0: the struggle ends at
  // once) and on losing (0: the struggle cannot be lost), a word each.
  static constexpr u32 kKeyAnimStarting = 0x1CA4E42B, kKeyAnimStruggling = 0x37FBDD34, kKeyAnimWon = 0xDB0B414D,
                       kKeyAnimLost = 0xF5A8D046, kAtAnims = 40;
  static constexpr u32 kKeyStand = 0x3680C556, kAtStand = 56;  // position, then quaternion
  static constexpr u32 kKeyPrompt = 0x9226145B, kAtPrompt = 84;
  static constexpr u32 kKeySecondPrompt = 0x3331F15D, kAtSecondPrompt = 88;
  static constexpr u32 kKeyStartMsg = 0x9DE92BD6, kAtStartMsg = 92;    // sent without the children
  static constexpr u32 kKeyRefusedMsg = 0x575BA7F9, kAtRefusedMsg = 96;  // sent without the children
  static constexpr u32 kKeyForcedOnly = 0x0F21507B, kAtForcedOnly = 100;
  static constexpr u32 kKeyAnimList = 0x6E1EB4F0, kAtAnimList = 104;  // struggle-animation names
  static constexpr u32 kInteractBit = 0x80;
  static constexpr u32 kSaveBytes = 28;

  // params: a block of kParamBytes to copy, or null for zeros. Idle, able to be lost.
  explicit StruggleComponent(int name = 0, ComponentContainer* container = nullptr, const void* params = nullptr);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // On from parameter 1, the interaction bit on the object's triggers, the lose flag, the
  // facing and the stand point in the world.
  void Init() override;
  // The on message switches it on; then the off message switches it off.
  void Message(int msg) override;
  int PersistenceSize() override { return (int)kSaveBytes; }
  // The saved on flag, facing and stand point; idle.
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Refused (the refused message, 0) when not forced and the struggle takes only forced
  // starts; else the start message and 1.
  int StartStruggleEvent(int force);
  // The configured start time of the first listed struggle animation's struggling
  // animator (0 without one).
  float GetStruggleStartPos();
  // Every listed struggling animator to the time.
  void SetAnimPos(float t);
  // A change of phase: the matching animations, and the won or lost message.
  void SetStatus(StruggleStatus status);
  // The struggle-animation component of the name: the object's own, else the first child
  // (in child order) that has one; null when none has.
  StruggleAnimationComponent* FindStruggleAnimComp(u32 name);
  void TurnOnAnimations(int status);
  void TurnOffAnimations(int status);

  // What the person and the player read.
  int IsAutomatic() const { return Param(kAtAutomatic) ? 1 : 0; }
  u32 GetPromptKey() const { return Param(kAtPrompt); }
  u32 GetSecondPromptKey() const { return Param(kAtSecondPrompt); }
  float GetDamage() const { return ParamF(kAtDamage); }
  float GetDamagePerSec() const { return ParamF(kAtDamagePerSec); }
  // The hero's animation of a phase: 0 starting, 1 struggling, 2 won, 3 lost.
  u32 GetAnim(int i) const { return Param(kAtAnims + 4 * (u32)i); }

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }
  void SetParam(u32 at, u32 value) { be_store<u32>(mParams + at, value); }
  void SetParamF(u32 at, f32 value) { be_store<f32>(mParams + at, value); }

  u8 mOn = 0;
  StruggleStatus mStatus = kStruggleEnded;
  u8 mCanLose = 1;
  // The person refuses to give up while set; no data sets it, so a struggle can always be
  // given up.
  u8 mNoCancel = 0;
  V_t mFacing = {0, 0, 1};      // unit, world
  V_t mStandPoint = {0, 0, 0};  // world
  u8 mParams[kParamBytes];

 private:
  // Calls fn(component) for every struggle-animation component of the list that is found.
  template <class Fn>
  void ForEachAnimComp(Fn fn);
  void Send(u32 at, int withChildren);
};

class StruggleComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  StruggleComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aStruggleComponentStructDesc[StruggleComponent::kNumParams];
