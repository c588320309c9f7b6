#include "objects/surfacepropertiescomponent.h"

#include <cstring>

#include "core/bigendian.h"
#include "core/crc32.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"

namespace {

ComponentStructDescEntry gSurfaceTable[] = {
    {SurfacePropertiesComponent::kKeyWallJump, kParamInt, SurfacePropertiesComponent::kAtWallJump, 0, nullptr, 0},
    {SurfacePropertiesComponent::kKeyPushable, kParamInt, SurfacePropertiesComponent::kAtPushable, 0, nullptr, 0},
    {SurfacePropertiesComponent::kKeyPush, kParamInt, SurfacePropertiesComponent::kAtPush, 0, nullptr, 0},
    {SurfacePropertiesComponent::kKeyPushStrength, kParamFloat, SurfacePropertiesComponent::kAtPushStrength, 0, nullptr,
     0},
    {SurfacePropertiesComponent::kKeySurfaceId, kParamInt, SurfacePropertiesComponent::kAtSurfaceId, 0, nullptr, 0},
};
constexpr int kSurfaceTableCount = sizeof gSurfaceTable / sizeof gSurfaceTable[0];

}  // namespace

SurfacePropertiesComponent::~SurfacePropertiesComponent() {
  if (mOwnsParams) delete[] mpParams;
}

void SurfacePropertiesComponent::LoadParams(const ComponentHeader* first, int) {
  u8* copy = new u8[kParamBytes];
  if (mpParams)
    std::memcpy(copy, mpParams, kParamBytes);
  else
    std::memset(copy, 0, kParamBytes);
  if (mOwnsParams) delete[] mpParams;
  mpParams = copy;
  mOwnsParams = 1;
  Component_InitStruct(copy, first, kSurfaceTableCount, gSurfaceTable);
}

u32 SurfacePropertiesComponent::Word(u32 at) const { return mpParams ? be_load<u32>(mpParams + at) : 0; }

unsigned int SurfacePropertiesComponent::GetSound(int) const { return 0; }

void SurfacePropertiesComponent::LookupAndPlayCollisionSounds(const SurfacePropertiesComponent*,
                                                              const SurfacePropertiesComponent*, float, const V_t&) {}

SurfacePropertiesComponent* SurfacePropertiesComponent::FromComponentContainer(ComponentContainer* c) {
  if (c) {
    if (Component* own = c->GetComponentByType(kType)) return static_cast<SurfacePropertiesComponent*>(own);
  }
  static const u32 kDefault = Corvanth::Crc32("root|surfaces|default");
  ComponentContainer* shared = ComponentContainerMgr::GetSingleInstance((int)kDefault);
  return shared ? static_cast<SurfacePropertiesComponent*>(shared->GetComponentByType(kType)) : nullptr;
}

SurfacePropertiesComponentFactory& SurfacePropertiesComponentFactory::Instance() {
  static SurfacePropertiesComponentFactory factory;
  return factory;
}

void SurfacePropertiesComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(SurfacePropertiesComponent::kType, this);
  ArchetypeMgr::RegisterComponent(SurfacePropertiesComponent::kType, (int)SurfacePropertiesComponent::kParamBytes,
                                  gSurfaceTable, kSurfaceTableCount);
}

Component* SurfacePropertiesComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  SurfacePropertiesComponent* s = new SurfacePropertiesComponent(params);
  if (!s) return nullptr;
  s->mName = (u32)name;
  s->mpContainer = container;
  return s;
}
