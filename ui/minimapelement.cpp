#include "ui/minimapelement.h"

#include <new>

namespace {
NomvexClassTable gMinimapClass;
}  // namespace

MinimapElement* MinimapElement::mpMinimapElement = nullptr;

void MinimapElement::Create() {
  if (!mpMinimapElement) mpMinimapElement = new (std::nothrow) MinimapElement;
}

void MinimapElement::Destroy() {
  delete mpMinimapElement;
  mpMinimapElement = nullptr;
}

void MinimapElement::DestroyNomvexClass() { gMinimapClass.Destroy(); }

VM::VMObject* MinimapElement::GetNomvexClass() {
  return gMinimapClass.Get([](VM::VMObject* table) { AddBaseNomvexFunctions(table, "minimapelement"); });
}

void MinimapElement::RenderElement() {}

void MinimapElement::Update(Input*, float, int) {}
