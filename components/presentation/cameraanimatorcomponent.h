// The camera animator ("cameraanimator"): plays the camera of its own object by messages and
// tells the object, once per play, when the camera animation has finished. Cut-scenes start
// their cameras through it.
//
// Parameter block (big-endian words): play after a reset, the play, stop and finished
// messages, the mode word (0x1 play to the end, 0x2 play to a fraction, 0x4 kept), the
// start-fraction flag, the play value (the repeat count for 0x1, 0 endlessly, else the
// fraction) and the start fraction.
//
// Saved form: one word, the done flag.
//
// Main thread only.
#pragma once
#include "objects/component.h"
#include "objects/components.h"

class CameraComponent;

class CameraAnimatorComponent : public Component {
 public:
  static constexpr int kType = (int)0xD9250A51;  // "cameraanimator"
  static constexpr u32 kParamBytes = 32;
  static constexpr int kNumParams = 10;
  static constexpr u32 kAtPlayAtReset = 0, kAtPlayMsg = 4, kAtStopMsg = 8, kAtFinishedMsg = 12, kAtMode = 16,
                       kAtJumpFirst = 20, kAtValue = 24, kAtStartFraction = 28;
  static constexpr u32 kModePlay = 0x1, kModePlayTo = 0x2, kModeKept = 0x4;

  // params: a block of kParamBytes to copy, or null for zeros.
  CameraAnimatorComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Message(int msg) override;
  void Update(float dt) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Starts the camera as the mode word says (first jumping to the start fraction when asked).
  void Play();
  void Stop();

  u32 Param(u32 at) const;
  f32 ParamF(u32 at) const;

  u8 mParams[kParamBytes];
  CameraComponent* mpCamera = nullptr;  // the camera of the same object
  s32 mDone = 1;                        // the finished message of this play was sent
};

class CameraAnimatorComponentFactory : public ComponentFactory {
 public:
  CameraAnimatorComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aCameraAnimatorComponentStructDesc[CameraAnimatorComponent::kNumParams];
