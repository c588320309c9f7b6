// The base of the element classes that so far keep their rectangle and layer and draw
// nothing: one class table per class, holding the shared element methods under the
// class's script name (Derived::kClassName).
#pragma once
#include "ui/overlayelement.h"

template <class Derived>
class PlainElement : public OverlayElement {
 public:
  using OverlayElement::OverlayElement;
  VM::VMObject* GetNomvexClass() override {
    return sClass.Get([](VM::VMObject* table) { AddBaseNomvexFunctions(table, Derived::kClassName); });
  }
  void RenderElement() override {}
  static void DestroyNomvexClass() { sClass.Destroy(); }

 private:
  static inline NomvexClassTable sClass;
};
