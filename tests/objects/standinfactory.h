// A component factory for tests that stands a plain component class in for a type: it
// registers the type with no parameter block and makes a T with the name and container asked.
#pragma once
#include "objects/archetypes.h"
#include "objects/component.h"

template <class T, int kTypeId>
class StandInFactory : public ComponentFactory {
 public:
  void Create() override {
    ComponentFactory::Create();
    ComponentFactoryMgr::Register(kTypeId, this);
    ArchetypeMgr::RegisterComponent(kTypeId, 0, nullptr, 0);
  }
  Component* CreateComponent(int name, ComponentContainer* container, void*) override {
    T* c = new T;
    c->mName = (u32)name;
    c->mpContainer = container;
    return c;
  }
};
