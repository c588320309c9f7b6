/*
 * Keeps a block of big-endian words and turns it into calls on the person manager and the crowd.
 * LoadParams writes the block through the descriptor table, Init counts the usable entries, and
 * UpdatePersonSim later unpacks the block into arrays, so the count is only right if Init runs
 * after LoadParams. SetPersonSimDefaults makes the same calls with an empty set. Both do nothing
 * when PlayerCalls gives no call table for the person.
 */
#include "components/gameplay/pedestriansetzonecomponent.h"

#include "core/bigendian.h"
#include "objects/components.h"

namespace {

using Z = PedestrianSetZoneComponent;

// Four entries per column, then the crowd's numbers.
ComponentStructDescEntry aPedestrianSetZoneComponentStructDesc[Z::kNumParams] = {
    {0x38123BC6, kParamInt, Z::kAtPersonDesc + 0, 0, nullptr, 0},
    {0xA11B6A7C, kParamInt, Z::kAtPersonDesc + 4, 0, nullptr, 0},
    {0xD61C5AEA, kParamInt, Z::kAtPersonDesc + 8, 0, nullptr, 0},
    {0x4878CF49, kParamInt, Z::kAtPersonDesc + 12, 0, nullptr, 0},
    {0xC231C1B1, kParamInt, Z::kAtCharDesc + 0, 0, nullptr, 0},
    {0x5B38900B, kParamInt, Z::kAtCharDesc + 4, 0, nullptr, 0},
    {0x2C3FA09D, kParamInt, Z::kAtCharDesc + 8, 0, nullptr, 0},
    {0xB25B353E, kParamInt, Z::kAtCharDesc + 12, 0, nullptr, 0},
    {0xC19C4885, kParamInt, Z::kAtAnimTable + 0, 0, nullptr, 0},
    {0x5895193F, kParamInt, Z::kAtAnimTable + 4, 0, nullptr, 0},
    {0x2F9229A9, kParamInt, Z::kAtAnimTable + 8, 0, nullptr, 0},
    {0xB1F6BC0A, kParamInt, Z::kAtAnimTable + 12, 0, nullptr, 0},
    {0x085EDB1A, kParamInt, Z::kAtVehicleFlag + 0, 0, nullptr, 0},
    {0x91578AA0, kParamInt, Z::kAtVehicleFlag + 4, 0, nullptr, 0},
    {0xE650BA36, kParamInt, Z::kAtVehicleFlag + 8, 0, nullptr, 0},
    {0x78342F95, kParamInt, Z::kAtVehicleFlag + 12, 0, nullptr, 0},
    {0xD8438DB8, kParamInt, Z::kAtGroupFlag + 0, 0, nullptr, 0},
    {0x414ADC02, kParamInt, Z::kAtGroupFlag + 4, 0, nullptr, 0},
    {0x364DEC94, kParamInt, Z::kAtGroupFlag + 8, 0, nullptr, 0},
    {0xA8297937, kParamInt, Z::kAtGroupFlag + 12, 0, nullptr, 0},
    {0xF041FB78, kParamInt, Z::kAtVoiceFlags + 0, 0, nullptr, 0},
    {0x6948AAC2, kParamInt, Z::kAtVoiceFlags + 4, 0, nullptr, 0},
    {0x1E4F9A54, kParamInt, Z::kAtVoiceFlags + 8, 0, nullptr, 0},
    {0x802B0FF7, kParamInt, Z::kAtVoiceFlags + 12, 0, nullptr, 0},
    {Z::kKeyTargetPeds, kParamInt, Z::kAtTargetPeds, 0, nullptr, 0},
    {Z::kKeyTargetFares, kParamInt, Z::kAtTargetFares, 0, nullptr, 0},
    {Z::kKeyFareRatio, kParamFloat, Z::kAtFareRatio, 0, nullptr, 0},
};

PedestrianSetZoneComponentFactory gPedestrianSetZoneCompFact(aPedestrianSetZoneComponentStructDesc);

}  // namespace

PedestrianSetZoneComponent::PedestrianSetZoneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  // mParams has no initialiser, so this call is what gives its 108 bytes (27 words of 4) defined
  // values.
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void PedestrianSetZoneComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aPedestrianSetZoneComponentStructDesc);
}

void PedestrianSetZoneComponent::Init() {
  ZonePropertiesComponent::Init();
  // Starting from 0 lets a repeated Init count afresh. Person descriptors 5, 9, 0, 7 give 2: the 7
  // behind the gap is left out.
  mnEntries = 0;
  while (mnEntries < kMaxEntries && Entry(kAtPersonDesc, mnEntries) != 0) ++mnEntries;
}

// Words stand 4 bytes apart: kAtCharDesc with i = 2 reads byte 16 + 8 = 24. Nothing checks i, and
// 4 would run on into the next column.
int PedestrianSetZoneComponent::Entry(u32 at, int i) const { return (int)be_load<u32>(mParams + at + 4 * (u32)i); }

void PedestrianSetZoneComponent::UpdatePersonSim(PersonSim* person) {
  const ZonePersonCalls* calls = PlayerCalls(person);
  if (!calls) return;
  int persons[kMaxEntries], characters[kMaxEntries], anims[kMaxEntries], inVehicle[kMaxEntries],
      group[kMaxEntries];
  unsigned int voices[kMaxEntries];
  // Copies the four slots whatever mnEntries is, so no array element stays uninitialised; the
  // count passed below says how many matter.
  for (int i = 0; i < kMaxEntries; ++i) {
    persons[i] = Entry(kAtPersonDesc, i);
    characters[i] = Entry(kAtCharDesc, i);
    anims[i] = Entry(kAtAnimTable, i);
    inVehicle[i] = Entry(kAtVehicleFlag, i);
    group[i] = Entry(kAtGroupFlag, i);
    voices[i] = (unsigned int)Entry(kAtVoiceFlags, i);
  }
  // The voice flags go fourth although the block stores them last. The other five arrays share one
  // type, so the compiler would not notice a swap.
  calls->setCurrentSet(mnEntries, persons, characters, anims, voices, inVehicle, group);
  if (const ZoneCrowdCalls* crowd = ZoneComponent_pCrowdCalls) {
    crowd->setTargetPeds((int)be_load<u32>(mParams + kAtTargetPeds));
    crowd->setTargetFares((int)be_load<u32>(mParams + kAtTargetFares));
    crowd->setFareRate(be_load<f32>(mParams + kAtFareRatio));
  }
}

void PedestrianSetZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  const ZonePersonCalls* calls = PlayerCalls(person);
  if (!calls) return;
  int none[1] = {0};
  unsigned int noVoices[1] = {0};
  // The count of 0 empties the set; the one-element arrays just give the call valid pointers
  // instead of null.
  calls->setCurrentSet(0, none, none, none, noVoices, none, none);
  if (const ZoneCrowdCalls* crowd = ZoneComponent_pCrowdCalls) {
    crowd->setTargetPeds(0);
    crowd->setTargetFares(0);
  }
}
