/*
 * Resolves four animator names from the parameters into component pointers, one per struggle
 * status, for Animator to hand out. Bind does the lookup and runs at Init, load and reset;
 * LoadParams does not run it, so changed names take effect only at the next of these. The pointers
 * themselves are never saved.
 */
#include "components/gameplay/struggleanimationcomponent.h"

#include <cstring>
#include <new>

#include "objects/archetypes.h"
#include "objects/componentcontainer.h"

// The offsets must stay in status order, because AnimatorName computes them as 4 * (status - 1)
// without consulting this table.
ComponentStructDescEntry aStruggleAnimationComponentStructDesc[StruggleAnimationComponent::kNumParams] = {
    {StruggleAnimationComponent::kKeyStarting, kParamInt, 0, 0, nullptr, 0},
    {StruggleAnimationComponent::kKeyStruggling, kParamInt, 4, 0, nullptr, 0},
    {StruggleAnimationComponent::kKeyWon, kParamInt, 8, 0, nullptr, 0},
    {StruggleAnimationComponent::kKeyLost, kParamInt, 12, 0, nullptr, 0},
};

namespace {

StruggleAnimationComponentFactory gStruggleAnimationCompFact;

}  // namespace

StruggleAnimationComponent::StruggleAnimationComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void StruggleAnimationComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aStruggleAnimationComponentStructDesc);
}

void StruggleAnimationComponent::Bind() {
  for (int s = kFirstStatus; s <= kLastStatus; ++s) {
    // The slot is cleared before the lookup, so a missing name or component leaves null and not
    // the pointer of an earlier binding. Status 4 uses slot 3 and the name at offset 12.
    Component*& a = mapAnimators[s - kFirstStatus];
    a = nullptr;
    const u32 name = AnimatorName(s);
    if (!name || !mpContainer) continue;
    Component* c = mpContainer->GetComponentByName((int)name);
    // Another kind of component of that name is no animator to drive.
    if (c && c->GetType() == kAnimatorType) a = c;
  }
}

void StruggleAnimationComponent::Init() { Bind(); }

void* StruggleAnimationComponent::PersistenceLoad(void* p) {
  Bind();
  // The word is skipped unread, but the pointer must still advance by PersistenceSize for whatever
  // follows in the buffer.
  return static_cast<u8*>(p) + 4;
}

void* StruggleAnimationComponent::PersistenceSave(void* p) {
  std::memset(p, 0, 4);
  return static_cast<u8*>(p) + 4;
}

void StruggleAnimationComponent::PersistenceReset() { Bind(); }

Component* StruggleAnimationComponent::Animator(int status) const {
  // The range test protects the array: status 0 or 5 gives null. AnimatorName has no such test, so
  // its callers must stay within 1 to 4.
  return status >= kFirstStatus && status <= kLastStatus ? mapAnimators[status - kFirstStatus] : nullptr;
}

StruggleAnimationComponentFactory::StruggleAnimationComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void StruggleAnimationComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(StruggleAnimationComponent::kType, this);
  ArchetypeMgr::RegisterComponent(StruggleAnimationComponent::kType, (int)StruggleAnimationComponent::kParamBytes,
                                  aStruggleAnimationComponentStructDesc, StruggleAnimationComponent::kNumParams);
}

Component* StruggleAnimationComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // A failed allocation gives null here instead of an exception.
  return new (std::nothrow) StruggleAnimationComponent(name, container, params);
}
