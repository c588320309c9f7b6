/*
 * Switches the current set of cars and the crowd's number of cars by zone. LoadParams fills the
 * parameter block, and Init corrects the number in place and reports names it cannot find.
 * UpdatePersonSim then turns the list into an array of ids, and SetPersonSimDefaults gives an
 * empty set and 0 cars. Both go through HandSet, which skips whichever receiver is not there.
 */
#include "components/gameplay/carsetzonecomponent.h"

#include <cstdio>
#include <cstring>

#include "core/bigendian.h"
#include "core/reversecrc32mgr.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "resources/descmgr.h"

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
  // A count of 0 may come with null ids, so the manager is given this array and gets a valid
  // pointer even then.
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

void CarSetZoneComponent::Init() {
  ZonePropertiesComponent::Init();
  CheckParams();
}

// The crowd's number of cars is taken into 0 to kMaxTargetCars; names that are no car
// descriptor, while car descriptors are loaded, are said (the vehicle manager passes over
// them). One line each, naming the object and its archetype.
void CarSetZoneComponent::CheckParams() {
  const s32 wanted = be_load<s32>(mParams + kAtTargetCars);
  if (wanted < 0 || wanted > kMaxTargetCars) {
    const s32 taken = wanted < 0 ? 0 : kMaxTargetCars;
    // Written back big-endian into the block, because UpdatePersonSim reads the number from there:
    // -3 is handed over as 0 and 45 as 30.
    be_store<s32>(mParams + kAtTargetCars, taken);
    OSReport("CarSetZoneComponent - %s: %d cars wanted, taken as %d (0 to %d)\n", Where(), (int)wanted, (int)taken,
             kMaxTargetCars);
  }
  // With no car descriptors loaded, every lookup below would fail and each good name would be
  // reported.
  if (DescMgr::CountByType(kCarDescType) == 0) return;
  int n;
  const ComponentListHeader* list = Component_List(be_load<u32>(mParams + kAtCarDescs), &n);
  char unknown[160] = {};
  int count = 0;
  for (int i = 0; i < n && i < kMaxCars; ++i) {
    const u32 key = list->Items()[i];
    if (DescMgr::FindID(key, kCarDescType)) continue;
    const size_t used = std::strlen(unknown);
    // The count runs on past the four names shown. Those need at most 4 * 34 characters and 3
    // spaces, 139 in all, so they fit into the 160 bytes.
    if (count++ < 4)
      std::snprintf(unknown + used, sizeof unknown - used, "%s'%.32s'", used ? " " : "",
                    Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(key)));
  }
  if (count)
    OSReport("CarSetZoneComponent - %s: %d car descriptor names name no car (%s%s), no car comes of them\n", Where(),
             count, unknown, count > 4 ? " ..." : "");
}

void CarSetZoneComponent::UpdatePersonSim(PersonSim* person) {
  if (!PlayerCalls(person)) return;
  int n;
  const ComponentListHeader* list = Component_List(be_load<u32>(mParams + kAtCarDescs), &n);
  if (n > kMaxCars) {
    OSReport("CarSetZoneComponent - %d car descriptors, only the first %d are used\n", n, kMaxCars);
    n = kMaxCars;
  }
  // Lives on the stack, so the pointer handed over is good only during the call. The cut to
  // kMaxCars above keeps the loop inside it.
  int ids[kMaxCars];
  for (int i = 0; i < n; ++i) ids[i] = (int)(u32)list->Items()[i];
  HandSet(n, ids, (int)be_load<u32>(mParams + kAtTargetCars));
}

void CarSetZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (PlayerCalls(person)) HandSet(0, nullptr, 0);
}
