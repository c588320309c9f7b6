// The avoidance component ("aiavoid"): makes its object an obstacle agents steer round.
// While on it keeps an AiAvoidReader in the AI grid with the object's position, no velocity
// and the component's radius. Start and stop messages switch it; it starts off until a
// message, a persistence load or a persistence reset switches it on.
//
// Saved form: the on flag as one big-endian 32-bit word.
//
// Main thread only.
#pragma once
#include "ai/aispatialreader.h"
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "objects/component.h"
#include "objects/components.h"

class AiAvoidComponent;

// The obstacle of an AiAvoidComponent in the AI grid.
class AiAvoidReader : public AiSpatialReader {
 public:
  explicit AiAvoidReader(AiAvoidComponent* owner) : AiSpatialReader(kKindObstacle), mpOwner(owner) {}
  // The translation of the owner's object's world matrix.
  const V_t* GetPosition() const override;
  // The null vector.
  const V_t* GetVelocity() const override;
  // The owner's radius.
  f32 GetRadius() const override;

  AiAvoidComponent* mpOwner;

 private:
  mutable V_t mPosition = {0, 0, 0};
};

class AiAvoidComponent : public Component {
 public:
  static constexpr int kType = (int)0xC83B9EB2;  // "aiavoid"
  static constexpr u32 kParamBytes = 16;
  static constexpr int kNumParams = 4;
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 0;
  static constexpr u32 kKeyStartMsg = 0x8541406C, kAtStartMsg = 4;
  static constexpr u32 kKeyStopMsg = 0xF7BE9018, kAtStopMsg = 8;
  static constexpr u32 kKeyRadius = 0x3B7C6E5A, kAtRadius = 12;
  static constexpr u8 kReaderFlagAvoid = 0x1;

  // params: a block of kParamBytes to copy, or null for zeros.
  AiAvoidComponent(int name, ComponentContainer* container, const void* params);
  // Leaves the grid and deletes the reader.
  ~AiAvoidComponent() override;

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  // Makes the reader (not yet in the grid); an object that cannot move gives a still one.
  void Init() override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 Radius() const { return be_load<f32>(mParams + kAtRadius); }
  // Into the grid (on) or out of it.
  void Register(bool on);

  s32 mRegistered = 0;
  AiAvoidReader* mpReader = nullptr;
  u8 mParams[kParamBytes];
};
static_assert(AiAvoidComponent::kType == (int)CrcLower("aiavoid"));

class AiAvoidComponentFactory : public ComponentFactory {
 public:
  AiAvoidComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern AiAvoidComponentFactory gAiAvoidCompFact;
extern ComponentStructDescEntry aAiAvoidComponentStructDesc[AiAvoidComponent::kNumParams];
void AiAvoidComponentFactoryForceLink();
