#include "ui/overlay.h"

Overlay* Overlay::mpOverlay = nullptr;

int Overlay::GetCursorEnable(int player) const { return player >= 0 && player < 2 ? mCursorEnable[player] : 0; }

int Overlay::LoadHBMBanIcon(u32 nameHash) {
  // No texture streaming here yet: the request is remembered and never arrives.
  if (mHBMBanIcon != nameHash) {
    mHBMBanIcon = nameHash;
    mHBMBanIconLoaded = 0;
  }
  return mHBMBanIconLoaded ? 1 : 0;
}

void Overlay::FreeHBMBanIcon() {
  mHBMBanIcon = 0;
  mHBMBanIconLoaded = 0;
}

void OverlayDesc_Register() {}
void EffectDesc_Register() {}
void WorldMapDesc_Register() {}
void PictureViewerDesc_Register() {}
void VirtualKeyboardElementDesc_Register() {}
