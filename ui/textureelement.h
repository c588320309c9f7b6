// The texture element of the overlay: a picture the renderer already knows by name (the
// element's name), drawn in one of the texture modes. It can zoom about its centre between
// its rest rectangle and a larger one (its expansion), telling a script on every step
// through the one expansion callback that all texture elements share.
//
// Main thread only.
#pragma once
#include "ui/overlayelement.h"

class TextureElement;

// The zoom of a texture element, present only while expansion is enabled.
struct ExpansionStruct {
  f32 mRefX, mRefY, mRefWidth, mRefHeight;  // the element's rectangle at rest
  f32 mMaxScale;
  f32 mScale;     // 1 at creation
  f32 mSpeed;     // scale units per second
  s32 mExpanded;  // 1 zooms toward the maximum, 0 back toward 1

  // One step toward the target scale: the element's rectangle is the rest rectangle scaled
  // about its centre (its effects told), then the shared callback is called with the
  // element's table. The callback may change or delete the element: nothing is touched
  // after it.
  void UpdateExpansion(TextureElement* element, float dt);
};

class TextureElement : public OverlayElement {
 public:
  static constexpr int kTypeCrc = (int)0xD70B70B8;

  // The script function every expansion step calls, locked while held; null for none.
  static VM::VMObject* gp_expansionCB;

  TextureElement(const Corvanth::Crc32* texture, float x, float y, float height, float width, int layer);
  ~TextureElement() override;

  int IsNomvexType(int typeCrc) override;
  VM::VMObject* GetNomvexClass() override;
  // Lets go of the class table and of the shared expansion callback.
  static void DestroyNomvexClass();
  void RenderElement() override;
  // The base update, then an expansion step while the scale is not at its target.
  void Update(Input* input, float dt, int menuActive) override;

  // Expansion for the current rectangle (scale 1, not expanded); false (nothing changes)
  // when it is enabled already.
  bool EnableExpanding(float maxScale, float speed);
  // Back to the rest rectangle at once (effects told) and no expansion; nothing when none.
  void DisableExpanding();
  // Replaces the shared callback (null clears it).
  static void SetExpansionCB(VM::VMObject* function);

  // ---- Script methods ----
  static void DSetTextureMode(int nargs, int result);
  static void DSetExpanded(int nargs, int result);
  static void DEnableExpanding(int nargs, int result);
  static void DSetExpansionCB(int nargs, int result);
  static void DIsExpanding(int nargs, int result);
  static void DResetRefAttributes(int nargs, int result);

  u32 mSecondTexture;  // modes 4 and 5
  s32 mTextureMode;
  ExpansionStruct* mpExpansion;
};
