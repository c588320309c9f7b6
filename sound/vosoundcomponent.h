// The voice component ("vosound"): speaks one voice line through the voice manager when its
// object gets the start message, and silences it on the stop message. The speaker is the
// object's world position (its address is the speaker's key) with this component as the
// speaker object; which sound the line is comes from the function held by a script global.
//
// Main thread only.
#pragma once
#include "core/qorncrc32.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"

class VOSoundComponent : public Component {
 public:
  static constexpr int kType = (int)0xD5DAB379;
  static constexpr u32 kParamBytes = 24;
  static constexpr int kNumParams = 6;
  enum : u32 { kAtStartMsg = 4, kAtStopMsg = 8, kAtLine = 12, kAtResolver = 16, kAtPositional = 20 };

  // params: a block of kParamBytes to copy, or null for zeros.
  VOSoundComponent(int name, ComponentContainer* container, const void* params);
  // The voice manager forgets the speaker: its key is the object's position, which goes.
  ~VOSoundComponent() override;
  VOSoundComponent(const VOSoundComponent&) = delete;
  VOSoundComponent& operator=(const VOSoundComponent&) = delete;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override {}
  void Message(int msg) override;

  // The speaker's key: the address of the object's world position (null without an object).
  const V_t* SpeakerKey() const;
  // The function in the script global named by the resolver CRC, or null.
  VM::VMObject* Resolver() const;
  u32 W(u32 at) const;

  u8 mParams[kParamBytes];
};
static_assert(VOSoundComponent::kType == (int)CrcLower("vosound"));

class VOSoundComponentFactory : public ComponentFactory {
 public:
  VOSoundComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern VOSoundComponentFactory gVOSoundCompFact;
extern ComponentStructDescEntry aVOSoundComponentStructDesc[VOSoundComponent::kNumParams];
