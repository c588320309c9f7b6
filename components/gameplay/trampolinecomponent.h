// Trampolines ("trampoline"): a physical object whose container also holds one throws a
// person who lands on it back into the air, either to a set height along the trampoline's
// bounce direction or by reflecting the person's own fall (capped by that same speed).
// The person detects the landing and applies the launch; the trampoline computes it and
// tells its container on every bounce.
//
// Saved form (20 bytes, big-endian): the on flag (one byte, three zero bytes) and the
// bounce direction (three floats).
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"

class TrampolineComponent : public Component {
 public:
  static constexpr int kType = (int)0xD44DAD70;  // "trampoline"
  static constexpr u32 kParamBytes = 56;
  static constexpr int kNumParams = 9;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyOnAtReset = 0x8DDAF3EE, kAtOnAtReset = 0;
  static constexpr u32 kKeyOnMsg = 0x750F694A, kAtOnMsg = 4;
  static constexpr u32 kKeyOffMsg = 0xA3911CA7, kAtOffMsg = 8;
  static constexpr u32 kKeyBounceMsg = 0xFE4C1C6A, kAtBounceMsg = 12;
  static constexpr u32 kKeyReflect = 0x44F8FBB5, kKeySetHeight = 0x9EB27952, kAtMode = 16;
  static constexpr u32 kModeReflect = 1, kModeSetHeight = 2;
  static constexpr u32 kKeyHeight = 0xCC6C0898, kAtHeight = 20;
  static constexpr u32 kKeyRebound = 0x2341CB55, kAtRebound = 24;
  static constexpr u32 kKeyPlacement = 0x462CE4F5, kAtPlacement = 28;  // position, then quaternion
  static constexpr u32 kSaveBytes = 20;

  // params: a block of kParamBytes to copy, or null for zeros. Off, bouncing straight up.
  explicit TrampolineComponent(int name = 0, ComponentContainer* container = nullptr, const void* params = nullptr);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // On from parameter 1; the bounce direction from the placement's rotation, in the world.
  void Init() override;
  // The on message switches it on; then the off message switches it off.
  void Message(int msg) override;
  int PersistenceSize() override { return (int)kSaveBytes; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // A landing at the velocity under the gravity (negative: down): 0 when off or when the
  // person is not moving into the trampoline faster than 0.1; otherwise the launch
  // velocity goes to out (left as given without a mode), the bounce message goes to the
  // container and the result is 1.
  int Hit(const V_t& velocity, float gravity, V_t& out);
  // The launch speed along the bounce direction: the one that rises to the bounce height,
  // measured by the direction's angle in the y-z plane; 0 when that angle's sine is 0.
  float LaunchSpeed(float gravity) const;

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }
  void SetParam(u32 at, u32 value) { be_store<u32>(mParams + at, value); }
  void SetParamF(u32 at, f32 value) { be_store<f32>(mParams + at, value); }

  u8 mOn = 0;
  V_t mBounceDir = {0, 1, 0};
  u8 mParams[kParamBytes];
};

class TrampolineComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  TrampolineComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aTrampolineComponentStructDesc[TrampolineComponent::kNumParams];
