// The factory of a component class that is nothing more than a parameter block: it is
// pre-registered at start-up, registers the class's type and parameter table when the
// factory manager creates it, and makes components with a copy of the archetype's block.
// The class gives kType, kParamBytes and kNumParams and a constructor
// (name, container, params).
#pragma once
#include "objects/archetypes.h"
#include "objects/component.h"

template <class C>
class ParamComponentFactory : public ComponentFactory {
 public:
  explicit ParamComponentFactory(ComponentStructDescEntry* table) : mpTable(table) {
    ComponentFactoryMgr::PreRegister(this);
  }
  void Create() override {
    ComponentFactory::Create();
    ComponentFactoryMgr::Register(C::kType, this);
    ArchetypeMgr::RegisterComponent(C::kType, (int)C::kParamBytes, mpTable, C::kNumParams);
  }
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
    return new C(name, container, params);
  }

 private:
  ComponentStructDescEntry* mpTable;
};
