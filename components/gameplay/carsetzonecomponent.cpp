#include "components/gameplay/carsetzonecomponent.h"

#include "core/bigendian.h"
#include "objects/components.h"
#include "platform/os/os.h"

void (*CarSetZoneComponent_pSetCurrentCarData)(int count, int* ids) = nullptr;

namespace {

ComponentStructDescEntry aCarSetZoneComponentStructDesc[CarSetZoneComponent::kNumParams] = {
    {CarSetZoneComponent::kKeyCarDescs, kParamList, CarSetZoneComponent::kAtCarDescs, 0, nullptr, 4},
    {CarSetZoneComponent::kKeyTargetCars, kParamInt, CarSetZoneComponent::kAtTargetCars, 0, nullptr, 0},
};

CarSetZoneComponentFactory gCarSetZoneCompFact(aCarSetZoneComponentStructDesc);

// Hands the set over (an empty array for none, so the manager clears its current set) and
// the crowd's number of cars.
void HandSet(int count, int* ids, int targetCars) {
  int none[1] = {0};
  if (CarSetZoneComponent_pSetCurrentCarData) CarSetZoneComponent_pSetCurrentCarData(count, count > 0 ? ids : none);
  if (const ZoneCrowdCalls* crowd = ZoneComponent_pCrowdCalls) crowd->setTargetCars(targetCars);
}

}  // namespace

CarSetZoneComponent::CarSetZoneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void CarSetZoneComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aCarSetZoneComponentStructDesc);
}

void CarSetZoneComponent::UpdatePersonSim(PersonSim* person) {
  if (!PlayerCalls(person)) return;
  int n;
  const ComponentListHeader* list = Component_List(be_load<u32>(mParams + kAtCarDescs), &n);
  if (n > kMaxCars) {
    OSReport("CarSetZoneComponent - %d car descriptors, only the first %d are used\n", n, kMaxCars);
    n = kMaxCars;
  }
  int ids[kMaxCars];
  for (int i = 0; i < n; ++i) ids[i] = (int)(u32)list->Items()[i];
  HandSet(n, ids, (int)be_load<u32>(mParams + kAtTargetCars));
}

void CarSetZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (PlayerCalls(person)) HandSet(0, nullptr, 0);
}
