/*
 * Tracks which zones a person's body is in and applies the zones' properties to that person. A
 * switched-on ZoneComponent owns a phantom box; the shared ZoneListener turns its overlap events
 * into additions to and removals from the body's ZoneList, finding both ends through properties
 * stored on body and phantom. The list is sorted by priority and walked again at each change, so
 * that one zone decides per kind of property, and kinds that nobody supplies any more go back to
 * defaults. Zones and their properties point at each other, so whichever dies first must unhook
 * the other.
 */
#include "components/gameplay/zonecomponent.h"

#include <algorithm>
#include <new>
#include <vector>

#include "components/gameplay/physicalcomponents.h"
#include "core/bigendian.h"
#include "core/reversecrc32mgr.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/consolemem.h"
#include "platform/os/os.h"
#include "render/gltextmgr.h"
#include "resources/rominstance.h"

const ZonePersonCalls* ZoneComponent_pPersonCalls = nullptr;
const ZoneCrowdCalls* ZoneComponent_pCrowdCalls = nullptr;

namespace {

ComponentStructDescEntry aZoneComponentStructDesc[ZoneComponent::kNumParams] = {
    {ZoneComponent::kKeyOn, kParamInt, ZoneComponent::kAtOn, 0, nullptr, 0},
    {ZoneComponent::kKeyOnMsg, kParamInt, ZoneComponent::kAtOnMsg, 0, nullptr, 0},
    {ZoneComponent::kKeyOffMsg, kParamInt, ZoneComponent::kAtOffMsg, 0, nullptr, 0},
};

ZoneComponentFactory gZoneCompFact;

// May be null; a phantom can then still be made, it just is not added to a world.
hkWorld* World() {
  const GameplayPhysicsCalls* calls = GameplayPhysics();
  return calls ? calls->getWorld() : nullptr;
}

// The list of the body a collidable belongs to: only a rigid body's root collidable counts.
ZoneList* ListOf(const hkCollidable* collidable) {
  // A body without the list property yields null, which is how bodies that carry no ZoneList are
  // passed over.
  const hkCollidable* root = collidable ? collidable->getRootCollidable() : nullptr;
  if (!root || !hkGetRigidBody(root)) return nullptr;
  return static_cast<ZoneList*>(root->getOwner()->getProperty(ZoneList::kPropZoneList).getPtr());
}

ZoneComponent* ZoneOf(const hkPhantom* phantom) {
  return phantom ? static_cast<ZoneComponent*>(phantom->getProperty(ZoneComponent::kPropZone).getPtr()) : nullptr;
}

}  // namespace

// ---- ZonePropertiesComponent ------------------------------------------------------------------

ZonePropertiesComponent::~ZonePropertiesComponent() {
  // A derived class that did not leave its zone is already gone: take it out first, so the
  // leave handling only asks the properties that can still answer.
  if (ZoneComponent* zone = mpZone) {
    // This call clears mpZone, so the second call needs the local copy.
    zone->RemoveZoneProperties(this);
    zone->DestroyPhantom();
  }
}

// Too high a value becomes hi, while one below lo or a NaN becomes the refused value. With 0 to 10
// and refused 1, 12 gives 10, -3 gives 1 and NaN gives 1. The result is written back to the block,
// so later reads see it.
void ZonePropertiesComponent::KeepWithin(u8* block, u32 at, const char* param, float lo, float hi, float refused) {
  const f32 v = be_load<f32>(block + at);
  if (v >= lo && v <= hi) return;
  const f32 kept = v > hi ? hi : refused;
  OSReport("ZonePropertiesComponent: %s: %s %g lies outside %g to %g, %g taken\n", Where(), param, (double)v, (double)lo,
           (double)hi, (double)kept);
  be_store<f32>(block + at, kept);
}

void ZonePropertiesComponent::Init() {
  // The zone component must already be in the container; without one the property stays unhooked
  // and is never applied.
  Component* zone = mpContainer ? mpContainer->GetComponentByType(ZoneComponent::kType) : nullptr;
  if (zone) static_cast<ZoneComponent*>(zone)->AddZoneProperties(this);
}

// Null for anyone but a player as well as without the calls, so one test of the result covers
// both.
const ZonePersonCalls* ZonePropertiesComponent::PlayerCalls(const PersonSim* person) {
  const ZonePersonCalls* calls = ZoneComponent_pPersonCalls;
  return calls && calls->isPlayer(person) ? calls : nullptr;
}

// The order is the reverse of the destructor's: the phantom goes while this property is still
// listed, so persons inside get their defaults through the derived override. That is why a derived
// destructor has to call it, before its overrides are gone. It switches off the whole zone,
// including its other properties.
void ZonePropertiesComponent::LeaveZone() {
  ZoneComponent* zone = mpZone;
  if (!zone) return;
  zone->DestroyPhantom();
  zone->RemoveZoneProperties(this);
}

// ---- ZoneComponent ----------------------------------------------------------------------------

ZoneComponent::ZoneComponent(int name, ComponentContainer* container, const void* params, ZoneListener* listener)
    : mpListener(listener) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

ZoneComponent::~ZoneComponent() {
  // First the phantom, while the properties can still reset the persons inside; then the back
  // pointers, so that a property destroyed later does not call a dead zone.
  DestroyPhantom();
  for (int i = 0; i < mNumProperties; ++i) mapProperties[i]->mpZone = nullptr;
  mNumProperties = 0;
}

u32 ZoneComponent::Param(u32 at) const { return be_load<u32>(mParams + at); }

void ZoneComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aZoneComponentStructDesc);
}

void ZoneComponent::Message(int msg) {
  // The on message is tested first: if both parameters hold the same word, that message only ever
  // switches on.
  if ((u32)msg == Param(kAtOnMsg)) {
    if (!mpPhantom) CreatePhantom();
  } else if ((u32)msg == Param(kAtOffMsg)) {
    if (mpPhantom) DestroyPhantom();
  }
}

void* ZoneComponent::PersistenceLoad(void* p) {
  u8* b = static_cast<u8*>(p);
  if (be_load<u32>(b))
    CreatePhantom();
  else
    DestroyPhantom();
  return b + 4;
}

void* ZoneComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  // There is no separate on flag: having a phantom is the on state.
  be_store<u32>(b, mpPhantom ? 1u : 0u);
  return b + 4;
}

void ZoneComponent::PersistenceReset() {
  if (Param(kAtOn))
    CreatePhantom();
  else
    DestroyPhantom();
}

void ZoneComponent::AddZoneProperties(ZonePropertiesComponent* property) {
  // A property that is refused, because it has a zone already or the array is full, keeps its
  // mpZone as it was.
  if (!property || property->mpZone || mNumProperties >= kMaxProperties) return;
  mapProperties[mNumProperties++] = property;
  property->mpZone = this;
}

void ZoneComponent::RemoveZoneProperties(ZonePropertiesComponent* property) {
  for (int i = 0; i < mNumProperties; ++i) {
    if (mapProperties[i] != property) continue;
    // Closes the gap without changing the order, which matters because the first property of a
    // kind is the one applied.
    std::copy(mapProperties + i + 1, mapProperties + mNumProperties, mapProperties + i);
    mapProperties[--mNumProperties] = nullptr;
    property->mpZone = nullptr;
    return;
  }
}

// kindsDone is shared by all the zones of one walk, so a kind handled by an earlier zone is
// skipped here. Once maxKinds are noted, further kinds are still applied but not remembered, and a
// later property of the same kind is then applied over them.
void ZoneComponent::UpdatePersonSim(PersonSim* person, int* kindsDone, int* count, int maxKinds) {
  for (int i = 0; i < mNumProperties; ++i) {
    ZonePropertiesComponent* property = mapProperties[i];
    const int kind = property->GetType();
    if (std::find(kindsDone, kindsDone + *count, kind) != kindsDone + *count) continue;
    property->UpdatePersonSim(person);
    if (*count < maxKinds) kindsDone[(*count)++] = kind;
  }
}

void ZoneComponent::SetPersonSimDefaults(PersonSim* person, const int* kindsDone, int count) {
  for (int i = 0; i < mNumProperties; ++i) {
    ZonePropertiesComponent* property = mapProperties[i];
    // A kind in the list is still supplied by a zone the person remains in; resetting it would
    // wipe out what was just applied.
    if (std::find(kindsDone, kindsDone + count, property->GetType()) != kindsDone + count) continue;
    property->SetPersonSimDefaults(person);
  }
}

float ZoneComponent::GetPriority() const {
  const RomInstance* ri = mpContainer ? mpContainer->GetRomInstance() : nullptr;
  return ri ? (float)ri->sortValue : 0.0f;
}

void ZoneComponent::CalcMinMax(V_t* min, V_t* max) const {
  const RomInstance* ri = mpContainer ? mpContainer->GetRomInstance() : nullptr;
  V_t corner[2] = {{0, 0, 0}, {0, 0, 0}};
  if (ri) {
    corner[0] = V_t{ri->boxMin[0], ri->boxMin[1], ri->boxMin[2]};
    corner[1] = V_t{ri->boxMax[0], ri->boxMax[1], ri->boxMax[2]};
  }
  if (mpContainer) {
    for (V_t& c : corner) {
      // Copied because c is also the output of the transform.
      const V_t local = c;
      // Turning can swap the corners, hence the sorting per axis below: a half turn about y takes
      // (1, 0, 2) and (3, 4, 5) to (-1, 0, -2) and (-3, 4, -5), giving min (-3, 0, -5) and max
      // (-1, 4, -2).
      Mtx_MulV(mpContainer->GetWorldMtx(), &local, &c);
    }
  }
  *min = V_t{std::min(corner[0].x, corner[1].x), std::min(corner[0].y, corner[1].y),
             std::min(corner[0].z, corner[1].z)};
  *max = V_t{std::max(corner[0].x, corner[1].x), std::max(corner[0].y, corner[1].y),
             std::max(corner[0].z, corner[1].z)};
}

void ZoneComponent::CreatePhantom() {
  if (mpPhantom) return;
  V_t min, max;
  CalcMinMax(&min, &max);
  const hkAabb box = {ToHk(min), ToHk(max)};
  mpPhantom = new hkAabbPhantom(box, kFilterInfo);
  hkPropertyValue self;
  self.setPtr(this);
  // Property and listener go on before the phantom enters the world, since entering can report
  // overlaps and the listener finds the zone only through this property.
  mpPhantom->setProperty(kPropZone, self);
  mpPhantom->addPhantomOverlapListener(mpListener);
  if (hkWorld* world = World()) world->addPhantom(mpPhantom);
}

void ZoneComponent::DestroyPhantom() {
  hkAabbPhantom* phantom = mpPhantom;
  if (!phantom) return;
  // Cleared first, so a nested call finds nothing left to destroy.
  mpPhantom = nullptr;
  // The leave handling now, whether or not the world can remove the phantom at once (it
  // waits while the world steps): nothing reported later reaches this zone.
  const hkArray<const hkCollidable*>& inside = phantom->getOverlappingCollidables();
  // A copy, so the walk does not depend on the phantom's own array staying unchanged during the
  // leave handling.
  std::vector<const hkCollidable*> leaving(inside.begin(), inside.end());
  phantom->removePhantomOverlapListener(mpListener);
  phantom->removeProperty(kPropZone);
  for (auto it = leaving.rbegin(); it != leaving.rend(); ++it) ZoneListener::Leave(*it, this);
  if (hkWorld* world = phantom->getWorld()) world->removePhantom(phantom);
  // Gives back the reference held since creation; a world that removes the phantom later holds its
  // own.
  phantom->removeReference();
}

// ---- ZoneListener ---------------------------------------------------------------------------

void ZoneListener::collidableAddedCallback(const hkCollidableAddedEvent& event) {
  ZoneList* list = ListOf(event.m_collidable);
  ZoneComponent* zone = ZoneOf(event.m_phantom);
  if (list && zone) list->AddZoneComponent(zone);
}

void ZoneListener::collidableRemovedCallback(const hkCollidableRemovedEvent& event) {
  Leave(event.m_collidable, ZoneOf(event.m_phantom));
}

// Takes the zone as an argument because DestroyPhantom calls it after removing the property that
// ZoneOf reads.
void ZoneListener::Leave(const hkCollidable* collidable, ZoneComponent* zone) {
  ZoneList* list = ListOf(collidable);
  if (list && zone) list->RemoveZoneComponent(zone);
}

// ---- ZoneComponentFactory -------------------------------------------------------------------

ZoneComponentFactory::ZoneComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

ZoneComponentFactory::~ZoneComponentFactory() {
  delete mpListener;
  mpListener = nullptr;
}

void ZoneComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(ZoneComponent::kType, this);
  ArchetypeMgr::RegisterComponent(ZoneComponent::kType, (int)ZoneComponent::kParamBytes, aZoneComponentStructDesc,
                                  ZoneComponent::kNumParams);
}

Component* ZoneComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new ZoneComponent(name, container, params, RequestListener());
}

ZoneListener* ZoneComponentFactory::RequestListener() {
  // The listener has no state: it lives outside the heaps, as the factory does. Made in a
  // level's heap it would outlive that heap.
  if (!mpListener) {
    // Made at the first request and then shared by the zones this factory creates.
    ConsoleMem::HostAllocScope host;
    mpListener = new (std::nothrow) ZoneListener;
  }
  return mpListener;
}

// ---- ZoneList ---------------------------------------------------------------------------------

ZoneList::ZoneList(hkRigidBody* body, PersonSim* person) : mpPerson(person), mpBody(body) {
  // A list without a body is not attached to anything, so no overlap event finds it.
  if (!mpBody) return;
  // Keeps the body alive until the destructor has taken the property off again.
  mpBody->addReference();
  hkPropertyValue self;
  self.setPtr(this);
  mpBody->setProperty(kPropZoneList, self);
}

ZoneList::~ZoneList() {
  if (!mpBody) return;
  // Another list may have put itself on the same body since; its property must stay.
  if (mpBody->getProperty(kPropZoneList).getPtr() == this) mpBody->removeProperty(kPropZoneList);
  mpBody->removeReference();
}

void ZoneList::AddZoneComponent(ZoneComponent* zone) {
  if (!zone || mCount >= kMaxZones) return;
  const float priority = zone->GetPriority();
  // Sorts by falling priority value, a new zone going behind its equals: adding a 3 to 5, 3, 1
  // gives 5, 3, new 3, 1. As the walk starts at the end, the smallest value wins, and among equals
  // the newest.
  int at = 0;
  while (at < mCount && !(mapZones[at]->GetPriority() < priority)) ++at;
  // Shifts the tail right from its last element, as the ranges overlap; the count test above
  // leaves room for it.
  std::copy_backward(mapZones + at, mapZones + mCount, mapZones + mCount + 1);
  mapZones[at] = zone;
  ++mCount;
  UpdatePersonSim(nullptr);
}

void ZoneList::RemoveZoneComponent(ZoneComponent* zone) {
  ZoneComponent** end = mapZones + mCount;
  ZoneComponent** it = std::find(mapZones, end, zone);
  if (!zone || it == end) return;
  std::copy(it + 1, end, it);
  mapZones[--mCount] = nullptr;
  // Runs after the removal, so only the zones still occupied can claim a kind.
  UpdatePersonSim(zone);
}

// Remaining zones apply their properties first, noting the kinds; the zone just left then resets
// only the others. If it had wind and a second kind and a remaining zone has wind, only the second
// kind is reset.
void ZoneList::UpdatePersonSim(ZoneComponent* left) {
  int kindsDone[kMaxKinds];
  int count = 0;
  for (int i = mCount - 1; i >= 0; --i) mapZones[i]->UpdatePersonSim(mpPerson, kindsDone, &count, kMaxKinds);
  if (left) left->SetPersonSimDefaults(mpPerson, kindsDone, count);
}

int ZoneList::IsInZone(int nameCrc) const {
  for (int i = 0; i < mCount; ++i) {
    const ComponentContainer* c = mapZones[i]->mpContainer;
    // Compares the name of the zone's container, not that of the component.
    if (c && c->GetName() == (u32)nameCrc) return 1;
  }
  return 0;
}

void ZoneList::RenderList() const {
  // Starts with the zone that takes precedence and goes down 24 a line: three zones stand at 432,
  // 408 and 384.
  float y = 432.0f;
  for (int i = mCount - 1; i >= 0; --i, y -= 24.0f) {
    const ComponentContainer* c = mapZones[i]->mpContainer;
    const char* name = Corvanth::ReverseCrc32Mgr::Instance()->Get(Corvanth::Crc32::FromValue(c ? c->GetName() : 0u));
    glTextMgr::print(32.0f, y, 1.0f, 1.0f, 1.0f, 1.0f, 1, "%s", name);
  }
}
