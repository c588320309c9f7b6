// The overlay, the front end that owns every script-built screen element (so far the
// fields and calls the engine reads: the element classes, menus and HUD come with the
// overlay issues).
#pragma once
#include "core/types.h"

class OverlayElement;

class Overlay {
 public:
  static Overlay* mpOverlay;  // null while no overlay exists

  // Non-zero while the overlay shows that player's pointer cursor.
  int GetCursorEnable(int player) const;
  // 1 once the HOME-menu banner icon of that name is loaded, else 0 (the first call asks
  // for it).
  int LoadHBMBanIcon(u32 nameHash);
  void FreeHBMBanIcon();

  // Raised and lowered by scripts while a system message is up; scripts then get no time.
  int mSystemCondition = 0;
  u8 mCursorEnable[2] = {0, 0};
  u32 mHBMBanIcon = 0;          // the name of the requested icon, 0 for none
  u32 mHBMBanIconLoaded = 0;    // the icon has arrived
  f32 mHBMBanIconAlpha = 0.0f;  // written every frame of the HOME menu's disabled banner

  // ---- Element layers ----
  // Layers 0..4 hold the normal elements, 5..7 the system layers. Within a layer, order is
  // the order of entry, changed by removals (the last element moves into the freed slot).
  static constexpr int kNumLayers = 8;
  static constexpr int kLayerSize = 128;

  ~Overlay();  // deletes every element of every layer

  // The main menu (or the profile load it runs) / the pause menu is up.
  static int IsMainMenu();
  static int IsPauseMenu();
  // Appends e to the layer its layer field names, when that layer has room; 1 when entered.
  static int AddElement(OverlayElement* e);
  // Takes e out of the layer its layer field names (the last element into its slot) and
  // deletes it; an element not found there is left alone.
  static void RemoveElement(OverlayElement* e);
  // Takes e out of its layer, then appends it to the given one when that has room (else e is
  // in no layer). The caller stores the new layer in e.
  static void ChangeLayer(OverlayElement* e, int layer);

  s32 mState = 0;  // front-end state: 6 main menu, 5 profile load, 7 pause menu
  OverlayElement* mapLayer[kNumLayers][kLayerSize] = {};
  s32 manLayerCount[kNumLayers] = {};

 private:
  // Takes e out of its layer; false when it is not there.
  bool TakeOut(OverlayElement* e);
};

// Descriptor types of the overlay and its screens (none registered yet).
void OverlayDesc_Register();
void EffectDesc_Register();
void WorldMapDesc_Register();
void PictureViewerDesc_Register();
void VirtualKeyboardElementDesc_Register();
