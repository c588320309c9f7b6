// The grapple target ("grappletarget"): an object a person can grapple to. It carries the
// grapple point and whether, and for how long, a person that reaches it hangs there
// (read by the person's grapple-target state), and an enabled flag that its start and
// stop messages switch.
//
// Saved form (big-endian): the enabled flag as one word.
//
// Main thread only.
#pragma once
#include "core/bigendian.h"
#include "core/qorncrc32.h"
#include "core/qornmath.h"
#include "objects/component.h"
#include "objects/components.h"

class GrappleTargetComponent : public Component {
 public:
  static constexpr int kType = (int)0x8A52D2B3;  // "grappletarget"
  static constexpr u32 kParamBytes = 48;
  static constexpr int kNumParams = 6;
  // Parameter keys and where they lie in the block (big-endian).
  static constexpr u32 kKeyGrapplePos = 0xF0576111, kAtGrapplePos = 0;  // position, quaternion
  static constexpr u32 kKeyIsActive = 0x8DDAF3EE, kAtIsActive = 28;
  static constexpr u32 kKeyStart = 0x9F79558F, kAtStart = 32;
  static constexpr u32 kKeyStop = 0xB95616B6, kAtStop = 36;
  static constexpr u32 kKeyHang = 0xC69866FE, kAtHang = 40;
  static constexpr u32 kKeyHangTime = 0x37410113, kAtHangTime = 44;

  // params: a block of kParamBytes to copy, or null for zeros.
  GrappleTargetComponent(int name, ComponentContainer* container, const void* params);

  int GetType() override { return kType; }
  void LoadParams(const ComponentHeader* first, int reused) override;
  void Message(int msg) override;
  int PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // The grapple point's matrix in the world (in its own space without an object).
  void GetGrappleMtx(Mtx_t* out);
  // Whether a person that reaches the target hangs there, and for how long (s).
  int Hangs() const { return Param(kAtHang) ? 1 : 0; }
  float HangTime() const { return ParamF(kAtHangTime); }

  u32 Param(u32 at) const { return be_load<u32>(mParams + at); }
  f32 ParamF(u32 at) const { return be_load<f32>(mParams + at); }

  s32 mEnabled = 0;
  u8 mParams[kParamBytes];
};
static_assert(GrappleTargetComponent::kType == (int)CrcLower("grappletarget"));

class GrappleTargetComponentFactory : public ComponentFactory {
 public:
  // Pre-registers the factory.
  GrappleTargetComponentFactory();
  void Create() override;
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override;
};

extern ComponentStructDescEntry aGrappleTargetComponentStructDesc[GrappleTargetComponent::kNumParams];
