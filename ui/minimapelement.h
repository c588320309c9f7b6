// The HUD mini-map, an overlay element singleton (so far what the overlay's life needs of
// it: it is made with the overlay and survives the removal of elements; and the list of
// map markers it keeps, ordered by their drawing order).
#pragma once
#include "ui/overlayelement.h"

class MapComponent;

class MinimapElement : public OverlayElement {
 public:
  static constexpr int kMaxMapComponents = 64;
  static MinimapElement* mpMinimapElement;

  // A marker joins the list after those of lower or equal drawing order (refused with a
  // console line when the list is full); nothing without a mini-map.
  static void AddMapComponent(MapComponent* c);
  static void RemoveMapComponent(MapComponent* c);

  // Makes the singleton when there is none.
  static void Create();
  // Deletes the singleton and clears the pointer.
  static void Destroy();
  static void DestroyNomvexClass();

  VM::VMObject* GetNomvexClass() override;
  void RenderElement() override;
  // The mini-map's update does not run the effects.
  void Update(Input* input, float dt, int menuActive) override;

  MapComponent* maMapComponents[kMaxMapComponents] = {};
  int mnMapComponents = 0;
};
