// The person event box ("personeventbox"): while switched on, a box phantom of the physics
// world over the object's box sends one message to the object when a person's body
// enters it and another when one leaves. The box watches the player's bodies, or those of
// computer-driven persons (optionally only the one of a given object name).
//
// The phantom's overlap callbacks run inside the physics step and only set flags; the
// messages go out from the component's next update, entries before exits, several of one
// kind in a frame as one message. The phantom follows the on flag one update later in both
// directions, and its box is taken from the object once, when the phantom is made.
//
// Saved with the object: the on flag and whether the enter message went (two big-endian
// words).
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"
#include "platform/physkit/hkworld.h"

class PersonEventBoxComponent;

// The overlap listener all boxes share: finds the box through the phantom's property and
// sets its entered or left flag.
class PersonEventBoxListener : public hkPhantomOverlapListener {
 public:
  void collidableAddedCallback(const hkCollidableAddedEvent& event) override;
  void collidableRemovedCallback(const hkCollidableRemovedEvent& event) override;
  ~PersonEventBoxListener() override = default;

 private:
  // The box of the phantom when the body counts for it, else null.
  static PersonEventBoxComponent* BoxFor(const hkPhantom* phantom, const hkCollidable* body);
};

class PersonEventBoxComponent : public Component {
 public:
  static constexpr int kType = 0x49C93775;
  static constexpr u32 kParamBytes = 32;
  static constexpr int kNumParams = 8;
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyCreateMsg = 0x750F694A, kAtCreateMsg = 4;
  static constexpr u32 kKeyDestroyMsg = 0xA3911CA7, kAtDestroyMsg = 8;
  static constexpr u32 kKeyIsOnce = 0x724FC9E2, kAtIsOnce = 12;
  static constexpr u32 kKeyIsAi = 0x79553286, kAtIsAi = 16;
  static constexpr u32 kKeyAiName = 0x992FC97A, kAtAiName = 20;
  static constexpr u32 kKeyHitMsg = 0xD2B16B66, kAtHitMsg = 24;
  static constexpr u32 kKeyLeftMsg = 0x2A35F262, kAtLeftMsg = 28;
  // The phantom's property holding its box.
  static constexpr u32 kPropBox = 0x0D10FC55;
  // The collision layers of the player's and the computer-driven persons' boxes.
  static constexpr u32 kLayerPlayer = 28, kLayerAi = 29;

  // params: a block of kParamBytes to copy, or null for zeros.
  PersonEventBoxComponent(int name, ComponentContainer* container, const void* params);
  // Takes the phantom out of the world and lets it go.
  ~PersonEventBoxComponent() override;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  int PersistenceSize() override { return 8; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // The world box: the rom instance's two corners through the object's world matrix, the
  // per-axis minimum and maximum of the two (the object's position when it has no rom
  // instance).
  void CalcMinMax(V_t* min, V_t* max);
  // The two phantom steps of the update: into the world with the box and listener, out
  // of it again.
  void CreatePhantom();
  void DestroyPhantom();
  // The two report steps of the update: the enter (leave) message unless it is zero or
  // already went with isonce.
  void Hit();
  void Left();

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }

  u8 mParams[kParamBytes];
  hkAabbPhantom* mpPhantom = nullptr;
  PersonEventBoxListener* mpListener = nullptr;
  s32 mHitSent = 0;
  s32 mLeftSent = 0;
  s32 mActive = 0;
  s32 mEntered = 0;
  s32 mLeft = 0;
};
static_assert(PersonEventBoxComponent::kType == (int)CrcLower("personeventbox"));

class PersonEventBoxComponentFactory : public ComponentFactory {
 public:
  PersonEventBoxComponentFactory();
  // Deletes the shared listener.
  ~PersonEventBoxComponentFactory() override;
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  // The shared listener, made on the first request.
  PersonEventBoxListener* RequestListener();

  static PersonEventBoxComponentFactory* mpFactory;

 private:
  PersonEventBoxListener* mpListener = nullptr;
  // The listener holds no data: it lives here rather than on a heap, so the factory's
  // destruction at the program's end touches no heap.
  alignas(PersonEventBoxListener) unsigned char mListenerStore[sizeof(PersonEventBoxListener)];
};

extern ComponentStructDescEntry aPersonEventBoxComponentStructDesc[PersonEventBoxComponent::kNumParams];
