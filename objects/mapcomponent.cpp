/*
 * Shows an object's icon and area on a minimap through a pair of installed calls. Parameters stay
 * a big-endian block that LoadParams may override; Init then derives the area and requests the
 * icon, so it must come after. Messages, persistence and destruction all switch the state through
 * Enable and Disable, which keep mShown in step with the calls.
 */
#include "objects/mapcomponent.h"

#include <new>

#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "resources/texromstr.h"

MapComponentFactory* MapComponentFactory::mpFactory = nullptr;

namespace {

ComponentStructDescEntry gMapTable[MapComponent::kNumParams] = {
    {0x8DDAF3EE, kParamInt, MapComponent::kAtShownAtStart, 0, nullptr, 0},
    {0x8541406C, kParamInt, MapComponent::kAtShowMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, MapComponent::kAtHideMsg, 0, nullptr, 0},
    {0x82660D72, kParamInt, MapComponent::kAtIcon, 0, nullptr, 0},
    {0x62A6DC27, kParamInt, MapComponent::kAtOrder, 0, nullptr, 0},
    {0xB453E081, kParamBox, MapComponent::kAtBox, 0, nullptr, 0},
};

MapComponentFactory gMapFactory;
// Held by value; while a call is null, Enable and Disable still update mShown.
MapComponent::MinimapCalls gMinimap = {nullptr, nullptr};

}  // namespace

MapComponent::MapComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  // LoadParams writes into mParams, so overrides stay with this component.
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

MapComponent::~MapComponent() {
  // Leaves the minimap first, while the icon is still held.
  Disable();
  if (mpIcon) mpIcon->Delete(0);
  mpIcon = nullptr;
}

u32 MapComponent::Word(u32 at) const { return be_load<u32>(mParams + at); }

s32 MapComponent::GetOrder() const { return (s32)Word(kAtOrder); }

void MapComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, gMapTable);
}

void MapComponent::Init() {
  // The box is minimum x, y, z then maximum x, y, z, so the heights at 1 and 4 are skipped. X from
  // -2 to 6 with the container at x = 10 gives centre 12 and half size 4.
  const be_f32* box = reinterpret_cast<const be_f32*>(mParams + kAtBox);
  const f32 minX = box[0], minZ = box[2], maxX = box[3], maxZ = box[5];
  const Mtx_t* world = mpContainer ? mpContainer->GetWorldMtx() : nullptr;
  mCentreX = 0.5f * (minX + maxX) + (world ? world->m[12] : 0.0f);
  mCentreZ = 0.5f * (minZ + maxZ) + (world ? world->m[14] : 0.0f);
  mHalfX = 0.5f * (maxX - minX);
  mHalfZ = 0.5f * (maxZ - minZ);
  // A repeated Init keeps the icon it has instead of taking a second request.
  if (!mpIcon) mpIcon = TexRomStr::Create(Word(kAtIcon), 0, 0);
}

int MapComponent::IsResolved() { return mpIcon && mpIcon->Is(StreamDataEntry::kResolved) ? 1 : 0; }

void MapComponent::Enable() {
  // Repeated calls end here, so one add is matched by one remove.
  if (mShown) return;
  if (gMinimap.add) gMinimap.add(this);
  mShown = 1;
}

void MapComponent::Disable() {
  if (!mShown) return;
  if (gMinimap.remove) gMinimap.remove(this);
  mShown = 0;
}

void MapComponent::Message(int msg) {
  // Show is tested first and wins if both parameters hold the same word.
  if ((u32)msg == Word(kAtShowMsg))
    Enable();
  else if ((u32)msg == Word(kAtHideMsg))
    Disable();
}

void* MapComponent::PersistenceLoad(void* p) {
  // Goes through Enable and Disable so that the minimap follows the loaded state; the 4 bytes
  // match PersistenceSave.
  if (be_load<u32>(p))
    Enable();
  else
    Disable();
  return static_cast<u8*>(p) + 4;
}

void* MapComponent::PersistenceSave(void* p) {
  be_store<u32>(p, mShown);
  return static_cast<u8*>(p) + 4;
}

void MapComponent::PersistenceReset() {
  if (Word(kAtShownAtStart))
    Enable();
  else
    Disable();
}

// Null clears both calls.
void MapComponent::SetMinimapCalls(const MinimapCalls* calls) { gMinimap = calls ? *calls : MinimapCalls{}; }

MapComponentFactory::MapComponentFactory() {
  mpFactory = this;
  ComponentFactoryMgr::PreRegister(this);
}

void MapComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(MapComponent::kType, this);
  ArchetypeMgr::RegisterComponent(MapComponent::kType, (int)MapComponent::kParamBytes, gMapTable,
                                  MapComponent::kNumParams);
}

Component* MapComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) MapComponent(name, container, params);
}
