// The trigger component ("trigger"): makes a game object a trigger sphere of the trigger
// manager. Listeners that meet it by the masks get its enter and exit callbacks; the
// player's listener sends the trigger's enter and exit messages to its own container.
//
// The trigger contributes its group bits and, when it has a message, "playercallback";
// the container's other components mark it with the kind bits of what they offer, each
// from its own Init: find the trigger by type, OR the bit into mPendingMask and apply
// the mask protocol (ApplyMasks).
//
// Its on flag is saved with the object as one big-endian word.
//
// Main thread only.
#pragma once
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"

class TriggerMgrHkBroadPhaseHandle;

class TriggerComponent : public Component {
 public:
  static constexpr int kType = 0x1A6B0F5D;
  static constexpr u32 kParamBytes = 40;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyOnAtReset = 0x8DDAF3EE, kAtOnAtReset = 0;
  static constexpr u32 kKeyOnMsg = 0x8541406C, kAtOnMsg = 4;
  static constexpr u32 kKeyOffMsg = 0xF7BE9018, kAtOffMsg = 8;
  static constexpr u32 kKeyList = 0xCEE85D67, kAtList = 12;
  static constexpr u32 kKeyRange = 0x93875A49, kAtRange = 16;
  static constexpr u32 kKeyEnterMsg = 0xE574F8AC, kAtEnterMsg = 20;
  static constexpr u32 kKeyExitMsg = 0x5C91096E, kAtExitMsg = 24;
  static constexpr u32 kKeyOffset = 0xB945FF4A, kAtOffset = 28;
  static constexpr int kPlayerCallbackCrc = 0x6C456A1E;

  // params: a block of kParamBytes to copy, or null for zeros.
  TriggerComponent(int name, ComponentContainer* container, const void* params);
  // Exits reach the listeners inside, without the exit message.
  ~TriggerComponent() override;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  // True while off.
  int IsDead() override { return mOn ? 0 : 1; }
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void GetPos(V_t* out) const { *out = mCentre; }
  // The enter (exit) message, when set, to the trigger's own container; no exit message
  // while the component is being destroyed.
  void SendEnterMessage();
  void SendExitMessage();
  // Into the broadphase at the world centre (enter callbacks for listeners inside); only
  // when off.
  void TurnOn();
  // Out of it (exit callbacks); only when on.
  void TurnOff();
  // The world centre and the box from the container's matrix, whatever the container.
  void UpdateAABB();
  // The mask protocol for the pending mask written.
  void ApplyMasks();

  // The list parser of the parameter table: the mask of the list's CRCs.
  static int ParseTriggerList(const ComponentListHeader* list);

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }

  V_t mCentre;  // container matrix x local offset
  u16 mOn;
  u16 mNoExitMsg;  // set while being destroyed
  u32 mPendingMask;
  u32 mActiveMask;
  s32 mFumeLocks;  // a person's trigger: the homing fumes locked on the person
  u32 mUnused;
  f32 mRadius;
  TriggerMgrHkBroadPhaseHandle* mpHandle;  // null while off
  void* mpOwner = nullptr;                 // the object the trigger stands for (a person), or null
  u8 mParams[kParamBytes];

 private:
  void Place();
};

class TriggerComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  TriggerComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern TriggerComponentFactory gTriggerCompFact;
extern ComponentStructDescEntry aTriggerComponentStructDesc[8];
// Called at start so the factory is part of the program.
void TriggerComponentFactoryForceLink();
