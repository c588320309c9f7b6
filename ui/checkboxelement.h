// The check box element of the overlay: a box (the element's name is its texture) with a
// check mark drawn over it while it is on. Only its script methods change it, so menu scripts
// turn it in answer to input.
//
// Main thread only.
#pragma once
#include "ui/overlayelement.h"

class CheckBoxElement : public OverlayElement {
 public:
  static constexpr const char* kClassName = "checkboxelement";
  // Position and size in pixels, size given as height then width.
  CheckBoxElement(const Corvanth::Crc32* name, float x, float y, float height, float width, int layer,
                  const Corvanth::Crc32* check, int on);
  ~CheckBoxElement() override;

  VM::VMObject* GetNomvexClass() override;
  static void DestroyNomvexClass();
  // The box, then the check mark over it while on.
  void RenderElement() override;

  // ---- Script methods ----
  static void DIsOn(int nargs, int result);
  static void DSet(int nargs, int result);
  static void DToggle(int nargs, int result);

  Corvanth::Crc32 mCheckTexture;
  s32 mOn;
};
