// The collision listener ("collisionlistener"): tells its object, by a message, that a body
// of one of the chosen object names or collision layers struck it fast enough, or that a
// person ran into it. Contacts from the physics step are only noted there; the next update
// reports them (several in one step make one report).
//
// The kit listener on the object's body is attached once the body exists and is taken off
// again before the component goes; the component holds a reference on the body meanwhile.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"
#include "platform/physkit/hkworld.h"

class CollisionListenerComponent;
class PhysicalBaseComponent;

// The kit's listener on the object's body: holds only its component.
class HavokListener : public hkCollisionListener {
 public:
  explicit HavokListener(CollisionListenerComponent* owner) : mpOwner(owner) {}
  void contactPointAddedCallback(hkContactPointAddedEvent& event) override;
  void contactPointConfirmedCallback(hkContactPointConfirmedEvent&) override {}
  void contactPointRemovedCallback(hkContactPointRemovedEvent&) override {}

  CollisionListenerComponent* mpOwner;
};

class CollisionListenerComponent : public Component {
 public:
  static constexpr int kType = (int)0x4A002006;  // "collisionlistener"
  static constexpr u32 kParamBytes = 20;
  static constexpr int kNumParams = 5;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyObjectList = 0xCEE85D67, kAtObjectList = 0;
  static constexpr u32 kKeyMinSpeed = 0xCB1804F4, kAtMinSpeed = 4;
  static constexpr u32 kKeyMessage = 0xB6BD307F, kAtMessage = 8;
  static constexpr u32 kKeyOnce = 0x734073D0, kAtOnce = 12;
  static constexpr u32 kKeyPhysicalDynamic = 0x0B6C8F2B, kAtPhysicalDynamic = 16;

  // params: a block of kParamBytes to copy, or null for zeros.
  explicit CollisionListenerComponent(int name = 0, ComponentContainer* container = nullptr,
                                      const void* params = nullptr);
  // Takes the kit listener off the body before deleting it, and lets the body go.
  ~CollisionListenerComponent() override;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Finds the object's physical component (or its dynamic one).
  void Init() override;
  // Attaches the kit listener once the body exists; reports a contact noted in the step.
  void Update(float dt) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { mHit = 0; }

  // A hit now, in that direction (null: the last direction stays).
  void Hit(const V_t* direction);
  // A person's body ran into the object at that speed along the contact; filterInfo is
  // the person's collision filter word (its layer counts, not its name).
  void HitByPerson(float speed, const V_t* direction, int filterInfo);
  // Whether the name key is in the object list.
  bool Lists(u32 key) const;

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }

  HavokListener* mpListener = nullptr;
  hkRigidBody* mpBody = nullptr;  // one reference held while the listener is on it
  PhysicalBaseComponent* mpPhysical = nullptr;
  u8 mHit = 0;      // the message went out at least once
  u8 mPending = 0;  // a contact of the step waits for the next update
  V_t mHitDirection = {0, 0, 0};
  V_t mPendingDirection = {0, 0, 0};
  u8 mParams[kParamBytes];
};
static_assert(CollisionListenerComponent::kType == (int)CrcLower("collisionlistener"));

class CollisionListenerComponentFactory : public ComponentFactory {
 public:
  CollisionListenerComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;

  static CollisionListenerComponentFactory* mpFactory;
};

extern ComponentStructDescEntry aCollisionListenerComponentStructDesc[CollisionListenerComponent::kNumParams];
