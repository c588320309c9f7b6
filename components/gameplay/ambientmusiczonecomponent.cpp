/*
 * Hands a zone's track list and pause range to the music manager when a person enters, and flushes
 * the music when the defaults come back. Both hooks first ask PlayerCalls about the person and do
 * nothing when it gives null. The play list is state shared by the whole program, so entering a
 * zone replaces what an earlier one set.
 */
#include "components/gameplay/ambientmusiczonecomponent.h"

#include "core/bigendian.h"
#include "objects/components.h"
#include "sound/musicmgr.h"

namespace {

ComponentStructDescEntry aAmbientMusicZoneComponentStructDesc[AmbientMusicZoneComponent::kNumParams] = {
    {AmbientMusicZoneComponent::kKeyMinTime, kParamFloat, AmbientMusicZoneComponent::kAtMinTime, 0, nullptr, 0},
    {AmbientMusicZoneComponent::kKeyMaxTime, kParamFloat, AmbientMusicZoneComponent::kAtMaxTime, 0, nullptr, 0},
    {AmbientMusicZoneComponent::kKeyMusicList, kParamList, AmbientMusicZoneComponent::kAtMusicList, 0, nullptr, 4},
};

AmbientMusicZoneComponentFactory gAmbientMusicZoneCompFact(aAmbientMusicZoneComponentStructDesc);

}  // namespace

AmbientMusicZoneComponent::AmbientMusicZoneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void AmbientMusicZoneComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aAmbientMusicZoneComponentStructDesc);
}

void AmbientMusicZoneComponent::UpdatePersonSim(PersonSim* person) {
  if (!PlayerCalls(person)) return;
  int n;
  const ComponentListHeader* list = Component_List(be_load<u32>(mParams + kAtMusicList), &n);
  if (!list) return;
  // The count goes to zero first so that the earlier play list's entries are not kept ahead of
  // this zone's.
  MusicMgr::smnPlaylistEntries = 0;
  MusicMgr::smvMinTimeBetweenEntries = be_load<f32>(mParams + kAtMinTime);
  MusicMgr::smvMaxTimeBetweenEntries = be_load<f32>(mParams + kAtMaxTime);
  // The music manager keeps the first 8.
  for (int i = 0; i < n; ++i) MusicMgr::AddToPlaylist((int)(u32)list->Items()[i]);
  // Started only once the pauses and all the tracks are in place.
  MusicMgr::StartNewPlaylist(0);
}

void AmbientMusicZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (PlayerCalls(person)) MusicMgr::Flush();
}
