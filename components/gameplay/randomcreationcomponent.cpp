/*
 * Sends one message to randomly drawn children of the own container, once per reset.
 * PersistenceReset arms mPending, the next Update clears it and does the draw, and saving keeps
 * the flag so that a load after the draw does not repeat it. The count and the message come from
 * the big-endian parameter block.
 */
#include "components/gameplay/randomcreationcomponent.h"

#include <vector>

#include "core/bigendian.h"
#include "core/guest.h"
#include "core/qornrand.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "objects/namecensus.h"

namespace {

ComponentStructDescEntry aRandomCreationComponentStructDesc[RandomCreationComponent::kNumParams] = {
    {RandomCreationComponent::kKeyCount, kParamInt, RandomCreationComponent::kAtCount, 0, nullptr, 0},
    {RandomCreationComponent::kKeyMessage, kParamInt, RandomCreationComponent::kAtMessage, 0, nullptr, 0},
};

RandomCreationComponentFactory gRandomCreationCompFact;

}  // namespace

RandomCreationComponent::RandomCreationComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void RandomCreationComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aRandomCreationComponentStructDesc);
}

void RandomCreationComponent::Init() { Component_CheckSends(this, "RandomCreationComponent", mParams); }

// The request is used up before the container is checked, so an update without a container drops
// it instead of retrying.
void RandomCreationComponent::Update(float) {
  if (!mPending) return;
  mPending = 0;
  if (!mpContainer) return;
  // The children are gathered before the first send, so a receiver that changes the sibling links
  // does not disturb the walk.
  std::vector<ComponentContainer*> children;
  for (ComponentContainer* c = mpContainer->GetFirstChild(); c; c = c->GetNextSibling()) children.push_back(c);
  const int times = (int)be_load<u32>(mParams + kAtCount);
  const int msg = (int)be_load<u32>(mParams + kAtMessage);
  // A count of zero or less sends nothing, and a count above the number of children ends when the
  // list is empty: 8 with 5 children gives 5 sends.
  for (int i = 0; i < times && !children.empty(); ++i) {
    // The divisor shrinks with the list: 3 draws from 5 children take the remainder by 5, 4 and 3.
    // Erasing the drawn entry is what keeps a child from being picked twice.
    const int at = (int)(QornRand_Rand() % (s32)children.size());
    ComponentContainer* child = children[(size_t)at];
    children.erase(children.begin() + at);
    child->SendMsg(msg, 1);
  }
}

void* RandomCreationComponent::PersistenceLoad(void* p) {
  mPending = (int)be_load<u32>(p);
  return static_cast<u8*>(p) + 4;
}

void* RandomCreationComponent::PersistenceSave(void* p) {
  be_store<u32>(p, (u32)mPending);
  return static_cast<u8*>(p) + 4;
}

RandomCreationComponentFactory::RandomCreationComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void RandomCreationComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(RandomCreationComponent::kType, this);
  ArchetypeMgr::RegisterComponent(RandomCreationComponent::kType, (int)RandomCreationComponent::kParamBytes,
                                  aRandomCreationComponentStructDesc, RandomCreationComponent::kNumParams);
}

Component* RandomCreationComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new RandomCreationComponent(name, container, params);
}
