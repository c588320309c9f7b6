/*
 * Hands a camera name to the current mission while a player person is updated in the zone.
 * LoadParams fills a big-endian parameter block through the descriptor table, Init joins the zone
 * base and checks the camera name, and UpdatePersonSim copies that name into a word owned
 * elsewhere. The global factory announces itself during static construction; its Create later
 * registers the type with the same table.
 */
#include "components/gameplay/railcamzonecomponent.h"

#include "core/bigendian.h"
#include "core/reversecrc32mgr.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"
#include "platform/os/os.h"
#include "resources/streamdataentry.h"
#include "resources/streammgr.h"

// Null until it is set from outside, so UpdatePersonSim tests the pointer as well as the address
// it returns.
u32* (*RailCamZoneComponent_pCameraZone)() = nullptr;

namespace {

ComponentStructDescEntry aRailCamZoneComponentStructDesc[RailCamZoneComponent::kNumParams] = {
    {RailCamZoneComponent::kKeyOn, kParamInt, RailCamZoneComponent::kAtOn, 0, nullptr, 0},
    {RailCamZoneComponent::kKeyStartMsg, kParamInt, RailCamZoneComponent::kAtStartMsg, 0, nullptr, 0},
    {RailCamZoneComponent::kKeyStopMsg, kParamInt, RailCamZoneComponent::kAtStopMsg, 0, nullptr, 0},
    {RailCamZoneComponent::kKeyCamera, kParamInt, RailCamZoneComponent::kAtCamera, 0, nullptr, 0},
};

RailCamZoneComponentFactory gRailCamZoneCompFact;

}  // namespace

RailCamZoneComponent::RailCamZoneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void RailCamZoneComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aRailCamZoneComponentStructDesc);
}

// The base Init comes first, so a zone that is switched off still joins. All that follows is
// diagnosis: no return here disables the zone or alters its camera name.
void RailCamZoneComponent::Init() {
  ZonePropertiesComponent::Init();
  if (!be_load<u32>(mParams + kAtOn)) return;
  const u32 camera = be_load<u32>(mParams + kAtCamera);
  // One match is enough: a streamed instance, a live container or a name used by a script. Zero
  // skips the lookups and goes on to the report.
  if (camera && (StreamMgr::Holds(camera, kStreamRomInstance) || ComponentContainerMgr::FindContainer((int)camera) ||
                 NameCensus::ScriptNames(camera)))
    return;
  if (!NameCensus::FirstReport(this, kKeyCamera, camera)) return;
  if (!camera)
    OSReport(
        "RailCamZoneComponent::Init - %s: it names no camera: while the hero is in it, the mission's camera "
        "function is given none\n",
        Where());
  else
    OSReport(
        "RailCamZoneComponent::Init - %s: its camera '%s' is named by no object of the level and no script: "
        "the mission's camera function is given a name it does not know\n",
        Where(), Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(camera)));
}

void RailCamZoneComponent::UpdatePersonSim(PersonSim* person) {
  const ZonePersonCalls* calls = ZoneComponent_pPersonCalls;
  if (!calls || !calls->isPlayer(person)) return;
  // An off zone ends in SetPersonSimDefaults, which is empty in this class, so the mission's word
  // keeps its value.
  if (!be_load<u32>(mParams + kAtOn)) {
    SetPersonSimDefaults(person);
    return;
  }
  // Written on every call, even when the camera is 0. If two zones update the same player, the
  // later write stands.
  if (u32* zone = RailCamZoneComponent_pCameraZone ? RailCamZoneComponent_pCameraZone() : nullptr)
    *zone = be_load<u32>(mParams + kAtCamera);
}

RailCamZoneComponentFactory::RailCamZoneComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void RailCamZoneComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(RailCamZoneComponent::kType, this);
  ArchetypeMgr::RegisterComponent(RailCamZoneComponent::kType, (int)RailCamZoneComponent::kParamBytes,
                                  aRailCamZoneComponentStructDesc, RailCamZoneComponent::kNumParams);
}

Component* RailCamZoneComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new RailCamZoneComponent(name, container, params);
}
