// Push boxes ("pushbox"): a heavy object that a person walks up to and shoves across the
// ground. Its object also holds a dynamic physical component; while nobody pushes, that
// body follows the object; while the box is pushed the body is key-framed and the box
// moves its object itself: along the push direction at its scripted speed, kept on the
// ground by three downward rays, and within travel limits measured from where it stood
// when it was made. It offers four places to push from (one per side); the person's
// push-box state asks for the nearest one and feeds in the stick direction every frame.
//
// Whether it is enabled and where it stands are saved (16 bytes). Scripts read and change
// its speed through the "pushboxcomponent" methods.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"

class PersonSim;
class PhysicalDynamicComponent;
class hkRigidBody;
namespace Corvanth {
namespace Sound {
class SoundEmitter;
}
}  // namespace Corvanth

class PushBoxComponent : public Component {
 public:
  static constexpr int kType = (int)0x9DE347FC;  // "pushbox"
  static constexpr int kScriptType = (int)0x89D4E33A;
  static constexpr u32 kParamBytes = 168;
  static constexpr int kNumParams = 18;
  static constexpr int kSaveBytes = 16;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyForwardOnly = 0x71DA3C7B, kAtForwardOnly = 4;
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 8;
  static constexpr u32 kKeyStopMsg = 0xF7BE9018, kAtStopMsg = 12;
  static constexpr u32 kKeyPoint0 = 0x91CBA314, kAtPoint0 = 16;
  static constexpr u32 kKeyPoint1 = 0x08C2F2AE, kAtPoint1 = 44;
  static constexpr u32 kKeyPoint2 = 0x7FC5C238, kAtPoint2 = 72;
  static constexpr u32 kKeyPoint3 = 0xE1A1579B, kAtPoint3 = 100;
  static constexpr u32 kKeyMaxSpeed = 0x2D78AB15, kAtMaxSpeed = 128;
  static constexpr u32 kKeySpeedScale = 0xF6D3C770, kAtSpeedScale = 132;
  static constexpr u32 kKeyFootRadius = 0xFF2952D6, kAtFootRadius = 136;
  static constexpr u32 kKeyPrompt = 0x9226145B, kAtPrompt = 140;
  static constexpr u32 kKeyUnused = 0x3331F15D, kAtUnused = 144;
  static constexpr u32 kKeyEnterMsg = 0xE574F8AC, kAtEnterMsg = 148;
  static constexpr u32 kKeyExitMsg = 0x5C91096E, kAtExitMsg = 152;
  static constexpr u32 kKeyPushSound = 0xF5913B97, kAtPushSound = 156;
  static constexpr u32 kKeyLimitForward = 0xB87164BB, kAtLimitForward = 160;
  static constexpr u32 kKeyLimitBackward = 0x08A81739, kAtLimitBackward = 164;

  // Flags.
  static constexpr u32 kPushing = 0x1;
  static constexpr u32 kEnabled = 0x2;
  static constexpr u32 kStopped = 0x4;  // the person stopped pushing
  static constexpr u32 kOnGround = 0x8;
  static constexpr u32 kAtLimit = 0x10;

  static constexpr u32 kInteractBit = 0x80;  // offered to the triggers of the object
  static constexpr u32 kRayFilter = 16;      // the terrain rays' filter word
  static constexpr float kGroundOffset = 0.01f;
  static constexpr float kMinPushSq = 0.01f;  // shorter directions are no push
  static constexpr float kRayAbove = 1.0f, kRayBelow = 5.0f;

  // params: a block of kParamBytes to copy, or null for zeros. The start position is the
  // object's world position now.
  explicit PushBoxComponent(int name = 0, ComponentContainer* container = nullptr, const void* params = nullptr);
  // The push sound let go.
  ~PushBoxComponent() override;

  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Speeds and feet from the parameters; the interaction bit on the object's triggers.
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  int PersistenceSize() override { return kSaveBytes; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // For the person.
  void SetInUse(PersonSim* person) { mpUser = person; }
  // Unless the box is pushed, first the side whose push point is nearest p (a tie goes to
  // the later side); then the side's interaction frame.
  const Mtx_t* GetNearestInteract(const V_t* p);
  // The interaction frame of the current side: z the horizontal part of the unit vector
  // from its push point to the box, y up, x their cross product, the position row the point.
  void UpdateInteractPositions();
  // The push direction from the stick; near zero stops the push and its sound.
  void SetPushDirection(const V_t* p, const V_t* dir);
  // The velocity of this frame: the push direction times the speed scale.
  void ApplyPushForce();
  // On: the body key-framed and the box pushed; off: the body dynamic, not pushed.
  void SetPushing(int on);
  void StopPushing();
  void SendEnterMessage();
  void SendExitMessage();
  // The box axis (x or z) most aligned with the direction from the box to p, pointing at p.
  void FindPushDirection(V_t* out, const V_t* p) const;
  const Mtx_t* GetBoxMatrix() const;
  // One terrain ray under p (in the object's frame), from 1.0 above to depth below: 1 with
  // the hit point, else 0 with zero.
  int FindTFColPoint(V_t* out, const V_t* p, float depth) const;
  // The ground height from the three foot rays: the mean of those that hit; no hit clears
  // the on-the-ground flag. Answers the number of hits.
  int FollowTerrain();

  float GetMaxSpeed() const { return mMaxSpeed; }
  void SetMaxSpeed(float v) { mMaxSpeed = v; }
  void ModMaxSpeed(float v) { mMaxSpeed += v; }
  float GetSpeedScale() const { return mSpeedScale; }
  void SetSpeedScale(float v) { mSpeedScale = v; }
  void ModSpeedScale(float v) { mSpeedScale += v; }
  u32 GetPromptKey() const { return Param(kAtPrompt); }

  bool Is(u32 flag) const { return (mFlags & flag) != 0; }
  bool IsPushing() const { return Is(kPushing); }
  bool IsOnGround() const { return Is(kOnGround); }
  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }
  V_t PushPoint(int side) const;

  static void DGetMaxSpeed(int nargs, int result);
  static void DSetMaxSpeed(int nargs, int result);
  static void DModMaxSpeed(int nargs, int result);
  static void DGetSpeedScale(int nargs, int result);
  static void DSetSpeedScale(int nargs, int result);
  static void DModSpeedScale(int nargs, int result);

  float mMaxSpeed = 0.0f;
  float mSpeedScale = 0.0f;
  u8 mParams[kParamBytes];
  Mtx_t mInteract;
  int mSide = 0;
  V_t mPushDirection = {0, 0, 0};
  V_t mDisplacement = {0, 0, 0};
  V_t mStartPos = {0, 0, 0};
  PersonSim* mpUser = nullptr;
  PhysicalDynamicComponent* mpPhysical = nullptr;
  V_t maFeet[3] = {};
  float mGroundHeight = 0.0f;
  float mGroundOffset = 0.0f;
  hkRigidBody* mpBody = nullptr;
  Corvanth::Sound::SoundEmitter* mpPushSound = nullptr;
  u32 mFlags = 0;
  int mNoPhysicalTold = 0;  // the missing body component was reported

 private:
  // Binds the sibling body component's body (each update until it exists).
  void BindBody();
  void StartPushSound();
  void StopPushSound();
};

class PushBoxComponentFactory : public ComponentFactory {
 public:
  PushBoxComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
  int GetPriority() override { return 15; }
};

extern ComponentStructDescEntry aPushBoxComponentStructDesc[PushBoxComponent::kNumParams];
