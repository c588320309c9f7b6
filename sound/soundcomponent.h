// The sound component ("sound"): plays one sound definition on its object, started and
// stopped by messages, optionally positional and following the object. A streamed sound
// starts again when it ends, so it loops until stopped. Whether it plays is saved with the
// object (one big-endian word).
//
// Main thread only.
#pragma once
#include "core/qorncrc32.h"
#include "objects/component.h"
#include "objects/components.h"

namespace Corvanth {
namespace Sound {
class SoundEmitter;
}
}  // namespace Corvanth

class SoundComponent : public Component {
 public:
  static constexpr int kType = (int)0xF88EC384;
  static constexpr u32 kParamBytes = 28;
  static constexpr int kNumParams = 7;
  enum : u32 { kAtActive = 0, kAtStartMsg = 4, kAtStopMsg = 8, kAtSound = 12, kAtPositional = 16 };

  // params: a block of kParamBytes to copy, or null for zeros.
  SoundComponent(int name, ComponentContainer* container, const void* params);
  // Stops and hands back the emitter.
  ~SoundComponent() override;
  SoundComponent(const SoundComponent&) = delete;
  SoundComponent& operator=(const SoundComponent&) = delete;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override {}
  // A pending start makes and starts the emitter (tried again every update while the sound
  // cannot be made); an ended sound is handed back, and a streamed one starts again; a
  // positional emitter takes the object's position.
  void Update(float dt) override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void Start();
  void Stop();

  u32 W(u32 at) const;

  u32 mStartPending = 0;
  u32 mActive = 0;
  Corvanth::Sound::SoundEmitter* mpEmitter = nullptr;
  u8 mToldUndefined = 0;  // the console heard once that the sound is not defined
  u8 mParams[kParamBytes];
};
static_assert(SoundComponent::kType == (int)CrcLower("sound"));

class SoundComponentFactory : public ComponentFactory {
 public:
  SoundComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern SoundComponentFactory gSoundCompFact;
extern ComponentStructDescEntry aSoundComponentStructDesc[SoundComponent::kNumParams];
