// Struggle animations ("struggle_animation"): names the object's animators that a struggle
// plays in each of its four phases (starting, struggling, won, lost). A struggle lists
// these components by name and finds them in its own object or in one of its children.
//
// The animators belong to the animation layer; only components of the animator type are
// bound. The saved block is 4 zero bytes that loading skips.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "objects/component.h"
#include "objects/components.h"

class StruggleAnimationComponent : public Component {
 public:
  static constexpr int kType = (int)0x8B5B322D;  // "struggle_animation"
  static constexpr int kAnimatorType = 0x60BF9208;  // "animator"
  static constexpr u32 kParamBytes = 16;
  static constexpr int kNumParams = 4;
  // The animators' names for statuses 1 to 4, a word each from offset 0.
  static constexpr u32 kKeyStarting = 0x7A418DEC, kKeyStruggling = 0xA13AA7F2, kKeyWon = 0xDE6DF337,
                       kKeyLost = 0x457D2ED6;
  static constexpr int kFirstStatus = 1, kLastStatus = 4;

  // params: a block of kParamBytes to copy, or null for zeros.
  explicit StruggleAnimationComponent(int name = 0, ComponentContainer* container = nullptr,
                                      const void* params = nullptr);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Each of Init, PersistenceLoad and PersistenceReset binds the animators anew.
  void Init() override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // The animator of a status (1 to 4), or null (unnamed, not found, or another status).
  Component* Animator(int status) const;
  u32 AnimatorName(int status) const { return be_load<u32>(mParams + 4 * (status - kFirstStatus)); }

  Component* mapAnimators[4] = {};
  u8 mParams[kParamBytes];

 private:
  void Bind();
};

class StruggleAnimationComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  StruggleAnimationComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aStruggleAnimationComponentStructDesc[StruggleAnimationComponent::kNumParams];
