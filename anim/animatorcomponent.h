// The animator component ("animator"): gives a game object the key-framed animation of
// its rom instance (or of another, named rom instance) and drives the object's matrix by
// it. It plays on its start message, on a reset that finds it on, from scripts (class
// "animator") and from other components; it sends its finished message once per start
// when the animation ends, and saves its state with the object.
//
// A container's second and later animators that name no rom instance of their own only
// forward every operation to the first one.
//
// An animator of a separate rom instance moves the object, while playing, by the
// controller's matrix applied to the object's world matrix of the moment the controller
// was made; it keeps its reference on that rom instance for as long as it plays its
// tracks.
//
// Saved form (big-endian): finished-sent (32 bits), finished message, then with a
// controller its time controller (12 bytes).
//
// Main thread only.
#pragma once
#include "anim/animctrl2.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"

class RomInstanceStr;

class AnimatorComponent : public Component {
 public:
  static constexpr int kType = 0x60BF9208;     // "animator"
  static constexpr int kTypeCrc = 0x414A80D0;  // "animatorcomponent"
  static constexpr u32 kParamBytes = 36;
  static constexpr int kNumParams = 11;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyOnAtReset = 0x8DDAF3EE, kAtOnAtReset = 0;
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 4;
  static constexpr u32 kKeyStopMsg = 0xF7BE9018, kAtStopMsg = 8;
  static constexpr u32 kKeyFinishedMsg = 0x8C1D1043, kAtFinishedMsg = 12;
  static constexpr u32 kKeyModePlay = 0xA050A7DC, kKeyModePlayTo = 0x6E023A40, kKeyModeOther = 0xC4081B46;
  static constexpr u32 kAtMode = 16, kModePlay = 1, kModePlayTo = 2, kModeOther = 4;
  static constexpr u32 kKeyJumpFirst = 0xD14D703E, kAtJumpFirst = 20;
  static constexpr u32 kKeyValue = 0x6F949845, kAtValue = 24;
  static constexpr u32 kKeyStartPos = 0x84A5DA07, kAtStartPos = 28;
  static constexpr u32 kKeyRomInstance = 0xF95DCAA8, kAtRomInstance = 32;
  // The most plays a play count may ask for (0 asks for endless play).
  static constexpr int kMaxPlays = 1000;

  // params: a block of kParamBytes to copy, or null for zeros.
  AnimatorComponent(int name, ComponentContainer* container, const void* params);
  ~AnimatorComponent() override;

  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Refuses a play count that is no count (with a line naming the object and its file)
  // first. Says (once for its archetype, or its level's instance) a message it sends (its
  // finished message, a note's) that nothing else in the game names, and a note at the very
  // end of an animation that is not played endlessly (a play stops before it): both are kept.
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  int PersistenceSize() override;
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Each acts on the animator that plays (this one, or the first one it forwards to) and
  // does nothing without a controller.
  void TurnOn();  // starts as configured
  void TurnOff();
  void Play(float loops);
  void PlayTo(float fraction);
  void SetTime(float fraction);
  void Stop();
  void SetSpeed(float speed);
  // The time as a fraction of the length (0 without a controller).
  float GetTime();
  // The configured start time: the start position when set to jump there first, else 0.
  float GetStartTime() const;
  // Start plus time, in ticks (0 without a controller).
  float GetTimeAsTicks();
  const AnimTrack* GetPositionTrack();

  static void DestroyNomvexClass();
  // Script methods.
  static void DPlayTo(int nargs, int result);
  static void DStop(int nargs, int result);
  static void DSetAt(int nargs, int result);
  static void DSetSpeed(int nargs, int result);
  static void DGetTime(int nargs, int result);

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }
  // The animator every operation acts on.
  AnimatorComponent* Target();
  // In play mode, a value that is no play count becomes 1, with a console line.
  void CheckPlayCount();
  // The notes' messages and times (see Init).
  void CheckNotes();

  AnimatorComponent* mpDelegate;  // the container's first animator, when this one forwards
  AnimCtrl2* mpCtrl;              // owned
  u16 mFinishedSent;              // sent, or not armed
  u16 mPlaying;
  u32 mFinishedMsg;
  u8 mParams[kParamBytes];
  // With a separate rom instance: its entry (one reference) and the object's world matrix
  // when the controller was made.
  RomInstanceStr* mpRomEntry;
  Mtx_t mBaseMtx;
};

class AnimatorComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  AnimatorComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  int GetPriority() override { return 20; }
};

extern AnimatorComponentFactory gAnimatorCompFact;
extern ComponentStructDescEntry aAnimatorComponentStructDesc[AnimatorComponent::kNumParams];
