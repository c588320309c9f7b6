/*
 * Sets the renderer's fog from the zone's parameters for a player's person, or back to the default
 * fog. UpdatePersonSim decodes the block and hands over to SetPersonSimDefaults when the zone is
 * switched off, so both ways out give the same fog.
 */
#include "components/gameplay/fogzonecomponent.h"

#include "core/bigendian.h"
#include "objects/components.h"
#include "render/rendermgr.h"

namespace {

ComponentStructDescEntry aFogZoneComponentStructDesc[FogZoneComponent::kNumParams] = {
    {FogZoneComponent::kKeyOn, kParamInt, FogZoneComponent::kAtOn, 0, nullptr, 0},
    {FogZoneComponent::kKeyColor, kParamInt, FogZoneComponent::kAtColor, 0, nullptr, 0},
    {FogZoneComponent::kKeyStart, kParamFloat, FogZoneComponent::kAtStart, 0, nullptr, 0},
    {FogZoneComponent::kKeyEnd, kParamFloat, FogZoneComponent::kAtEnd, 0, nullptr, 0},
    {FogZoneComponent::kKeyFadeTime, kParamFloat, FogZoneComponent::kAtFadeTime, 0, nullptr, 0},
};

FogZoneComponentFactory gFogZoneCompFact(aFogZoneComponentStructDesc);

}  // namespace

FogZoneComponent::FogZoneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void FogZoneComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aFogZoneComponentStructDesc);
}

void FogZoneComponent::UpdatePersonSim(PersonSim* person) {
  // Fog is set for the renderer as a whole, so a person for whom PlayerCalls gives null changes
  // nothing.
  if (!PlayerCalls(person)) return;
  if (!be_load<u32>(mParams + kAtOn)) {
    SetPersonSimDefaults(person);
    return;
  }
  const u32 packed = be_load<u32>(mParams + kAtColor);
  // For example 0x00FF8000 gives red 0, green 128 / 255 = 0.502 and blue 1.
  const V_t colour = {(float)(packed & 0xFF) / 255.0f, (float)((packed >> 8) & 0xFF) / 255.0f,
                      (float)((packed >> 16) & 0xFF) / 255.0f};
  RenderMgr_SetFog(0, be_load<f32>(mParams + kAtStart), be_load<f32>(mParams + kAtEnd), &colour);
  const float fade = be_load<f32>(mParams + kAtFadeTime);
  // A fade of 0 or below is replaced by 0.01, so the speed passed on is above zero.
  RenderMgr_SetFogFadeSpeed(fade > 0.0f ? fade : kDefaultFadeSpeed);
}

void FogZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (!PlayerCalls(person)) return;
  const V_t colour = {kDefaultRed / 255.0f, kDefaultGreen / 255.0f, kDefaultBlue / 255.0f};
  // Only the range and colour are reset here, so a fade speed set by an earlier zone still
  // applies.
  RenderMgr_SetFog(0, kDefaultStart, kDefaultEnd, &colour);
}
