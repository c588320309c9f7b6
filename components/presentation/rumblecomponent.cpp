/*
 * Turns the distance between a position and the object into a rumble strength, from three floats
 * kept as big-endian bytes in the parameter block. The factory announces itself when constructed,
 * and its Create registers the type with the same entry table that LoadParams uses to fill the
 * block. Init marks the object's trigger, and the strength is worked out afresh from the world
 * matrix on each call, so nothing needs updating per frame.
 */
#include "components/presentation/rumblecomponent.h"

#include <cmath>
#include <new>

#include "components/gameplay/physicalcomponents.h"
#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"

ComponentStructDescEntry aRumbleComponentStructDesc[RumbleComponent::kNumParams] = {
    {0x72D3D780, kParamFloat, RumbleComponent::kAtInner, 0, nullptr, 0},
    {0x7CC6AF33, kParamFloat, RumbleComponent::kAtOuter, 0, nullptr, 0},
    {0xD6B9E1D8, kParamFloat, RumbleComponent::kAtStrength, 0, nullptr, 0},
};

RumbleComponentFactory gRumbleComponentFactory;

RumbleComponent::RumbleComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

f32 RumbleComponent::ParamF(u32 at) const { return be_load<f32>(mParams + at); }

void RumbleComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aRumbleComponentStructDesc);
}

void RumbleComponent::Init() { GameplayPhysics_MarkTrigger(this, "RumbleComponent", kTriggerBit); }

float RumbleComponent::CalculateRumbleStrength(const V_t* pos) const {
  if (!pos || !mpContainer) return 0.0f;
  const Mtx_t* m = mpContainer->GetWorldMtx();
  const float dx = pos->x - m->m[12], dy = pos->y - m->m[13], dz = pos->z - m->m[14];
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  const float inner = ParamF(kAtInner), outer = ParamF(kAtOuter);
  float factor = 0.0f;
  // The inner test comes first, so the division is reached only with inner < d <= outer and its
  // divisor is above zero even when both radii are equal. With inner 2, outer 6, strength 0.5 and
  // d = 3 the factor is 1 - 1/4 = 0.75 and the result 0.375.
  if (d <= inner)
    factor = 1.0f;
  else if (d <= outer)
    factor = 1.0f - (d - inner) / (outer - inner);
  return factor * ParamF(kAtStrength);
}

RumbleComponentFactory::RumbleComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void RumbleComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(RumbleComponent::kType, this);
  ArchetypeMgr::RegisterComponent(RumbleComponent::kType, (int)RumbleComponent::kParamBytes, aRumbleComponentStructDesc,
                                  RumbleComponent::kNumParams);
}

Component* RumbleComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) RumbleComponent(name, container, params);
}
