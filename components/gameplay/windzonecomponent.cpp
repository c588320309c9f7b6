/*
 * Gives the persons in a zone a wind to record. The zone code calls UpdatePersonSim to hand a
 * person this component and SetPersonSimDefaults to take it back with null. What is handed over is
 * the component itself, so direction and values are worked out when someone asks for them.
 */
#include "components/gameplay/windzonecomponent.h"

#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"

namespace {

ComponentStructDescEntry aWindZoneComponentStructDesc[WindZoneComponent::kNumParams] = {
    {WindZoneComponent::kKeyValueA, kParamFloat, WindZoneComponent::kAtValueA, 0, nullptr, 0},
    {WindZoneComponent::kKeyValueB, kParamFloat, WindZoneComponent::kAtValueB, 0, nullptr, 0},
};

WindZoneComponentFactory gWindZoneCompFact;

}  // namespace

WindZoneComponent::WindZoneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void WindZoneComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aWindZoneComponentStructDesc);
}

// Without the person calls nothing is recorded and the zone has no effect on anyone.
void WindZoneComponent::UpdatePersonSim(PersonSim* person) {
  if (const ZonePersonCalls* calls = ZoneComponent_pPersonCalls) calls->setWind(person, this);
}

void WindZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (const ZonePersonCalls* calls = ZoneComponent_pPersonCalls) calls->setWind(person, nullptr);
}

// Without a container or matrix the wind blows along +z. Normalising removes the object's scale: a
// forward row of (0, 0, 2) gives (0, 0, 1).
void WindZoneComponent::GetDirection(V_t* out) const {
  const Mtx_t* m = mpContainer ? mpContainer->GetWorldMtx() : nullptr;
  *out = m ? V_t{m->m[8], m->m[9], m->m[10]} : V_t{0, 0, 1};
  V_Norm(out);
}

// Both values are converted from the big-endian block at each call, so a changed block shows at
// once.
float WindZoneComponent::GetValueA() const { return be_load<f32>(mParams + kAtValueA); }
float WindZoneComponent::GetValueB() const { return be_load<f32>(mParams + kAtValueB); }

WindZoneComponentFactory::WindZoneComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void WindZoneComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(WindZoneComponent::kType, this);
  ArchetypeMgr::RegisterComponent(WindZoneComponent::kType, (int)WindZoneComponent::kParamBytes,
                                  aWindZoneComponentStructDesc, WindZoneComponent::kNumParams);
}

Component* WindZoneComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new WindZoneComponent(name, container, params);
}
