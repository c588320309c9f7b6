/*
 * Computes the velocity with which a person is thrown off a trampoline. Init takes the on flag and
 * the world bounce direction from the parameters; messages then switch the flag. Hit tests a
 * landing against that direction, asks LaunchSpeed for the speed that reaches the set height, and
 * builds the launch either from the incoming velocity or from the direction alone. The formulas
 * treat the bounce direction as a unit vector.
 */
#include "components/gameplay/trampolinecomponent.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "components/gameplay/physicalcomponents.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/namecensus.h"

using namespace Corvanth::Math;

// The two flag entries share one word at kAtMode, each with its own bit, while the others have a
// word or block to themselves.
ComponentStructDescEntry aTrampolineComponentStructDesc[TrampolineComponent::kNumParams] = {
    {TrampolineComponent::kKeyOnAtReset, kParamInt, TrampolineComponent::kAtOnAtReset, 0, nullptr, 0},
    {TrampolineComponent::kKeyOnMsg, kParamInt, TrampolineComponent::kAtOnMsg, 0, nullptr, 0},
    {TrampolineComponent::kKeyOffMsg, kParamInt, TrampolineComponent::kAtOffMsg, 0, nullptr, 0},
    {TrampolineComponent::kKeyBounceMsg, kParamInt, TrampolineComponent::kAtBounceMsg, 0, nullptr, 0},
    {TrampolineComponent::kKeyReflect, kParamFlag, TrampolineComponent::kAtMode, TrampolineComponent::kModeReflect,
     nullptr, 0},
    {TrampolineComponent::kKeySetHeight, kParamFlag, TrampolineComponent::kAtMode,
     TrampolineComponent::kModeSetHeight, nullptr, 0},
    {TrampolineComponent::kKeyHeight, kParamFloat, TrampolineComponent::kAtHeight, 0, nullptr, 0},
    {TrampolineComponent::kKeyRebound, kParamFloat, TrampolineComponent::kAtRebound, 0, nullptr, 0},
    {TrampolineComponent::kKeyPlacement, kParamMarker, TrampolineComponent::kAtPlacement, 0, nullptr, 0},
};

namespace {

TrampolineComponentFactory gTrampolineCompFact;

constexpr float kPi = 3.14159265358979f;
// A person moving into the trampoline no faster than this does not bounce.
constexpr float kMinLandingSpeed = 0.1f;
// Sines below this count as 0: a direction straight along -z gives sin(pi), which is not
// exactly 0 in floats and would launch at tens of millions of units a second.
constexpr float kNoSine = 1.0e-6f;

}  // namespace

TrampolineComponent::TrampolineComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void TrampolineComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aTrampolineComponentStructDesc);
}

void TrampolineComponent::Init() {
  Component_CheckSends(this, "TrampolineComponent", mParams);
  mOn = Param(kAtOnAtReset) ? 1 : 0;
  Gameplay_PlacementInWorld(this, mParams + kAtPlacement, 1, nullptr, &mBounceDir);
}

void TrampolineComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == Param(kAtOnMsg)) mOn = 1;
  if ((u32)msg == Param(kAtOffMsg)) mOn = 0;
}

// Restores the bounce direction along with the flag, replacing the one Init worked out.
void* TrampolineComponent::PersistenceLoad(void* p) {
  const u8* b = static_cast<const u8*>(p);
  mOn = b[0];
  mBounceDir = {be_load<f32>(b + 4), be_load<f32>(b + 8), be_load<f32>(b + 12)};
  return static_cast<u8*>(p) + kSaveBytes;
}

void* TrampolineComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  b[0] = mOn;
  // The padding is written as zeros so that equal states give equal bytes.
  b[1] = b[2] = b[3] = 0;
  be_store<f32>(b + 4, mBounceDir.x);
  be_store<f32>(b + 8, mBounceDir.y);
  be_store<f32>(b + 12, mBounceDir.z);
  return b + kSaveBytes;
}

// Touches only the flag; the bounce direction stays as Init or a load left it.
void TrampolineComponent::PersistenceReset() { mOn = Param(kAtOnAtReset) ? 1 : 0; }

float TrampolineComponent::LaunchSpeed(float gravity) const {
  const V_t& n = mBounceDir;
  // The angle runs from +z towards +y, so straight up gives pi/2 and a sine of 1.
  float a = std::atan2(n.y, n.z);
  if (a > kPi) a -= 2.0f * kPi;
  if (a <= -kPi) a += 2.0f * kPi;
  const float s = std::sin(a);
  if (std::fabs(s) < kNoSine) return 0.0f;
  // Only the part v * s rises, and it reaches (v * s)^2 / (2g). For height 2 and gravity -10,
  // straight up needs sqrt(40) = 6.32; at 45 degrees s * s is 0.5 and the speed is sqrt(80) =
  // 8.94, whose upward part is again 6.32.
  return std::sqrt(2.0f * ParamF(kAtHeight) * std::fabs(gravity) / (s * s));
}

int TrampolineComponent::Hit(const V_t& velocity, float gravity, V_t& out) {
  if (!mOn) return 0;
  const V_t& n = mBounceDir;
  const float d = Dot(velocity, n);
  // d is negative when the person moves against the bounce direction, so leaving, sliding along or
  // barely touching the surface all end here.
  if (d > -kMinLandingSpeed) return 0;
  const float v = LaunchSpeed(gravity);
  const u32 mode = Param(kAtMode);
  // Reflecting wins when both mode bits are set.
  if (mode & kModeReflect) {
    // Removes the part of the velocity going into the trampoline, then adds the rebound, capped at
    // v. With direction (0,1,0), velocity (3,-8,0) and rebound 0.5, d is -8, the first step gives
    // (3,0,0) and the second (3,4,0) if v is at least 4.
    out = Add(velocity, Scale(n, -d));
    out = Add(out, Scale(n, std::min(-d * ParamF(kAtRebound), v)));
  } else if (mode & kModeSetHeight) {
    // Sideways speed is dropped here: the launch follows the bounce direction whatever the
    // approach was.
    out = Scale(n, v);
  }
  if (const u32 msg = Param(kAtBounceMsg))
    if (mpContainer) mpContainer->SendMsg((int)msg, 0);
  return 1;
}

TrampolineComponentFactory::TrampolineComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void TrampolineComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(TrampolineComponent::kType, this);
  ArchetypeMgr::RegisterComponent(TrampolineComponent::kType, (int)TrampolineComponent::kParamBytes,
                                  aTrampolineComponentStructDesc, TrampolineComponent::kNumParams);
}

Component* TrampolineComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // Gives null instead of throwing when memory runs out.
  return new (std::nothrow) TrampolineComponent(name, container, params);
}
