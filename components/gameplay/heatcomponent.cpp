/*
 * Implements two small components that share the same factory pattern. The heat component copies
 * its starting heat from the parameters into currentheat, which scripts and loading may then
 * change, and marks the object's trigger so that the heat can be found. The lock-on component only
 * stores its parameters and keeps a placeholder word in the save. For heat, parameters must be
 * loaded before Init, and saved state must be loaded after it, because Init overwrites the current
 * value.
 */
#include "components/gameplay/heatcomponent.h"

#include <new>

#include "components/gameplay/physicalcomponents.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "platform/os/os.h"
#include "script/vm.h"

ComponentStructDescEntry aHeatComponentStructDesc[HeatComponent::kNumParams] = {
    {HeatComponent::kKeyHeat, kParamFloat, HeatComponent::kAtHeat, 0, nullptr, 0},
};

// The vector at 0 takes 12 bytes, so the active flag follows at 12; the last float at 24 ends the
// 28-byte block.
ComponentStructDescEntry aLockonComponentStructDesc[LockonComponent::kNumParams] = {
    {LockonComponent::kKeyOffset, kParamVector, LockonComponent::kAtOffset, 0, nullptr, 0},
    {LockonComponent::kKeyIsActive, kParamInt, LockonComponent::kAtIsActive, 0, nullptr, 0},
    {LockonComponent::kKeyStart, kParamInt, LockonComponent::kAtStart, 0, nullptr, 0},
    {LockonComponent::kKeyStop, kParamInt, LockonComponent::kAtStop, 0, nullptr, 0},
    {LockonComponent::kKeyPriorityDist, kParamFloat, LockonComponent::kAtPriorityDist, 0, nullptr, 0},
};

namespace {

HeatComponentFactory gHeatCompFact;
LockonComponentFactory gLockonCompFact;
NomvexClassTable gHeatClass;

}  // namespace

// ---- Heat -------------------------------------------------------------------------------------

HeatComponent::HeatComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

int HeatComponent::IsNomvexType(int typeCrc) { return typeCrc == kType || Component::IsNomvexType(typeCrc); }

VM::VMObject* HeatComponent::GetNomvexClass() {
  return gHeatClass.Get(
      [](VM::VMObject* table) { DScriptMgr::AddClassFunction(table, "set", "heat_set", 2, &DSet, nullptr); });
}

void HeatComponent::DestroyNomvexClass() { gHeatClass.Destroy(); }

void HeatComponent::DSet(int nargs, int result) {
  auto* h = static_cast<HeatComponent*>(NomvexObject::GetThis(kType));
  if (h) {
    // The count is tested first so that stack slot 1 is read only when the script passed it. The
    // value is stored without clamping, and the starting heat in the parameter block stays as it
    // was.
    if (nargs > 1 && VM::mpStack[1].type == VM::TYPE_NUMBER)
      h->currentheat = VM::GetNumber(&VM::mpStack[1]);
    else
      VM::Error("HeatComponent::DSet - Error, syntax is heat:set(1.0)\n");
  }
  // Returns nil on every path, including a missing component or a bad argument.
  VM::ReturnNil(result);
}

void HeatComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aHeatComponentStructDesc);
}

void HeatComponent::Init() {
  // Set before the trigger is looked up, so that the early return below still leaves a valid heat
  // for readers.
  currentheat = Heat();
  Component* trigger = mpContainer ? mpContainer->GetComponentByType(kTriggerType) : nullptr;
  if (!trigger) {
    OSReport("HeatComponent::Init - Error, %s has no trigger, no fume will find its heat\n", Where());
    return;
  }
  // The bit is added to the trigger's mask only when the physics calls are present; without them
  // the heat still works but the trigger stays unmarked.
  if (const GameplayPhysicsCalls* physics = GameplayPhysics()) physics->triggerAddMask(trigger, kTriggerBit);
}

void* HeatComponent::PersistenceLoad(void* p) {
  // Only the current heat is replaced. A later PersistenceReset still goes back to the parameter's
  // value: loading 0.8 over a parameter of 0.2 gives 0.8, and a reset gives 0.2 again.
  currentheat = be_load<f32>(p);
  return static_cast<u8*>(p) + 4;
}

void* HeatComponent::PersistenceSave(void* p) {
  be_store<f32>(p, currentheat);
  return static_cast<u8*>(p) + 4;
}

void HeatComponent::PersistenceReset() { currentheat = Heat(); }

HeatComponentFactory::HeatComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

// Gives the archetype manager the block size together with the table, so a new parameter needs
// both kParamBytes and kNumParams raised along with its row.
void HeatComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(HeatComponent::kType, this);
  ArchetypeMgr::RegisterComponent(HeatComponent::kType, (int)HeatComponent::kParamBytes, aHeatComponentStructDesc,
                                  HeatComponent::kNumParams);
}

Component* HeatComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  // When memory runs out this yields null instead of throwing, so the caller has to check the
  // result.
  return new (std::nothrow) HeatComponent(name, container, params);
}

// ---- Lock-on ----------------------------------------------------------------------------------

LockonComponent::LockonComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

// Fills the block by key through the table, in the same way as the heat component.
void LockonComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, kNumParams, aLockonComponentStructDesc);
}

void* LockonComponent::PersistenceSave(void* p) {
  // Writes a definite zero into the word that PersistenceLoad skips. The 4 bytes have to stay in
  // step with PersistenceSize, or whatever is saved after this component would be read from the
  // wrong place.
  be_store<u32>(p, 0u);
  return static_cast<u8*>(p) + 4;
}

LockonComponentFactory::LockonComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

// Registers its own type and table, apart from the heat factory's, so either component can be used
// without the other.
void LockonComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(LockonComponent::kType, this);
  ArchetypeMgr::RegisterComponent(LockonComponent::kType, (int)LockonComponent::kParamBytes,
                                  aLockonComponentStructDesc, LockonComponent::kNumParams);
}

Component* LockonComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) LockonComponent(name, container, params);
}
