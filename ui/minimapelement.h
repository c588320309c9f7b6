// The HUD mini-map, an overlay element singleton (so far what the overlay's life needs of
// it: it is made with the overlay and survives the removal of elements).
#pragma once
#include "ui/overlayelement.h"

class MinimapElement : public OverlayElement {
 public:
  static MinimapElement* mpMinimapElement;

  // Makes the singleton when there is none.
  static void Create();
  // Deletes the singleton and clears the pointer.
  static void Destroy();
  static void DestroyNomvexClass();

  VM::VMObject* GetNomvexClass() override;
  void RenderElement() override;
  // The mini-map's update does not run the effects.
  void Update(Input* input, float dt, int menuActive) override;
};
