// The AI creation component ("aicreate"): places one agent in the level at its object. While
// switched on and without an agent, once the object is within the agent's priority range of
// the camera, it takes an agent from the pool and queues its creation request with the
// component's class, body, callbacks and mission; with a car component on the same object
// the agent is seated in its vehicle, and a leave message sends it out. When the agent is
// removed the component is told: with "respawn" it makes one again (unless the agent died),
// otherwise it switches off. Messages switch it on, off (removing the agent by request) or
// off at once.
//
// Saved form: 4 bytes, the create, left and dead flags and a zero byte.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "objects/component.h"
#include "objects/components.h"

class AiNpc;
class Mission;

class AiCreateComponent : public Component {
 public:
  static constexpr int kType = 0x59593722;  // "aicreate"
  static constexpr u32 kParamBytes = 92;
  static constexpr int kNumParams = 27;
  static constexpr u32 kCarComponentType = 0x773DE69D;
  static constexpr u32 kFlagMask = 0x606;  // the creation flags the data may give
  // Where the parameters lie in the block (big-endian).
  enum : u32 {
    kAtIsActive = 0, kAtCreateMsg = 4, kAtRemoveMsg = 8, kAtDestroyMsg = 12, kAtAiName = 16, kAtAiClass = 20,
    kAtPersonDesc = 24, kAtCharacter = 28, kAtAnimTable = 32, kAtFumesEmitter = 36, kAtFumesCannon = 40,
    kAtTexture = 44, kAtCreateCb = 48, kAtDeathCb = 52, kAtDeleteCb = 56, kAtVoiceFn = 60, kAtPrio = 64,
    kAtFlags = 68, kAtLeaveMsg = 72, kAtSeat = 76, kAtLeaveCb = 80, kAtRespawn = 84, kAtVisionMode = 88,
  };

  // params: a block of kParamBytes to copy, or null for zeros.
  AiCreateComponent(int name, ComponentContainer* container, const void* params);
  // A held agent forgets its creator.
  ~AiCreateComponent() override;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Decodes priority, seat and vision mode; finds the car component.
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // The agent it made is gone (dead when nonzero).
  void ReleaseAi(int dead);

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  // The agent's name: "ainame", or the object's name.
  u32 AgentName() const;

  // The mission manager's current mission (set by the missions, which sit above the AI).
  static Mission* (*spCurrentMission)();

  AiNpc* mpAgent = nullptr;
  Component* mpCar = nullptr;
  s8 mCreate = 0;
  s8 mLeft = 0;
  s8 mDead = 0;
  s8 mVisionMode = 0;
  s16 mPriority = 0;
  s16 mSeat = 0;
  u32 mFlagMask = kFlagMask;
  u8 mParams[kParamBytes];

 private:
  void Adopt();
  // The held agent is removed by request (or at once) and forgotten.
  void Forget(bool atOnce);
};
static_assert(AiCreateComponent::kType == (int)CrcLower("aicreate"));

class AiCreateComponentFactory : public ComponentFactory {
 public:
  AiCreateComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern AiCreateComponentFactory gAiCreateCompFact;
extern ComponentStructDescEntry aAiCreateComponentStructDesc[AiCreateComponent::kNumParams];
// The AI library is not linked whole: the AI calls this so the factory is part of the program.
void AiCreateComponentFactoryForceLink();
