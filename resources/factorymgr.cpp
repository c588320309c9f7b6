/*
 * Decides whether a streamed instance becomes an object and with which archetype, then leaves the
 * creation to an installed function. Until that function is set, CreateObj returns null.
 */
#include "resources/factorymgr.h"

#include "resources/rominstancestr.h"

FactoryMgr::ActiveCB FactoryMgr::mpActiveCB = nullptr;
FactoryMgr::CreateContainerFn FactoryMgr::mpCreateContainer = nullptr;

namespace {

// The archetype that an instance without its own gets from its kind; 0 for none.
u32 ArchetypeOfKind(u32 kind, u32 classCrc) {
  // Kinds 0 and 1 also depend on the class; a kind 1 instance of another class gets 0, and
  // CreateObj then makes no object.
  switch (kind) {
    case 0:
      return classCrc == 0x0378E7DF ? 0x6B0B9E0C : 0x1708E488;
    case 1:
      return classCrc == 0xDDD33117 ? 0x20F1D8CB : 0;
    case 2:
      return 0x025179A6;
    case 5:
      return 0x7682B23F;
    case 7:
      return 0x52D853D9;
    default:
      return 0;
  }
}

}  // namespace

void FactoryMgr::RegisterActiveCB(ActiveCB filter) { mpActiveCB = filter; }

void FactoryMgr::SetCreateContainer(CreateContainerFn fn) { mpCreateContainer = fn; }

ComponentContainer* FactoryMgr::CreateObj(RomInstanceStr* str, CityGridInstance* cell, u32 flags) {
  const RomInstance* ri = str->RomInstance();
  if (!ri || !mpCreateContainer) return nullptr;
  // The filter is optional: with none registered, no mission id is turned away.
  if (mpActiveCB && !mpActiveCB(ri->missionId)) return nullptr;
  u32 archetype = 0;  // 0: the instance's own
  // The kind is consulted only when the instance names no archetype.
  if (ri->archetype == 0) {
    archetype = ArchetypeOfKind(ri->kind, ri->classCrc);
    if (archetype == 0) return nullptr;
  }
  return mpCreateContainer(str, cell, 1, 1, nullptr, flags, (int)archetype);
}
