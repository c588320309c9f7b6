// The overlay, the front end that owns every script-built screen element (so far the
// fields and calls the engine reads: the element classes, menus and HUD come with the
// overlay issues).
#pragma once
#include "core/types.h"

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
};

// Descriptor types of the overlay and its screens (none registered yet).
void OverlayDesc_Register();
void EffectDesc_Register();
void WorldMapDesc_Register();
void PictureViewerDesc_Register();
void VirtualKeyboardElementDesc_Register();
