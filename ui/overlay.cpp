#include "ui/overlay.h"

#include "ui/overlayelement.h"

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

Overlay::~Overlay() {
  for (int layer = 0; layer < kNumLayers; ++layer) {
    while (manLayerCount[layer] > 0) delete mapLayer[layer][--manLayerCount[layer]];
  }
}

int Overlay::IsMainMenu() { return mpOverlay && (mpOverlay->mState == 6 || mpOverlay->mState == 5); }

int Overlay::IsPauseMenu() { return mpOverlay && mpOverlay->mState == 7; }

int Overlay::AddElement(OverlayElement* e) {
  Overlay* o = mpOverlay;
  const int layer = e->mLayer;
  if (!o || layer < 0 || layer >= kNumLayers || o->manLayerCount[layer] >= kLayerSize) return 0;
  o->mapLayer[layer][o->manLayerCount[layer]++] = e;
  return 1;
}

bool Overlay::TakeOut(OverlayElement* e) {
  const int layer = e->mLayer;
  if (layer < 0 || layer >= kNumLayers) return false;
  OverlayElement** slots = mapLayer[layer];
  for (int i = 0; i < manLayerCount[layer]; ++i) {
    if (slots[i] != e) continue;
    slots[i] = slots[--manLayerCount[layer]];
    slots[manLayerCount[layer]] = nullptr;
    return true;
  }
  return false;
}

void Overlay::RemoveElement(OverlayElement* e) {
  if (mpOverlay && mpOverlay->TakeOut(e)) delete e;
}

void Overlay::ChangeLayer(OverlayElement* e, int layer) {
  Overlay* o = mpOverlay;
  if (!o) return;
  o->TakeOut(e);
  if (layer >= 0 && layer < kNumLayers && o->manLayerCount[layer] < kLayerSize)
    o->mapLayer[layer][o->manLayerCount[layer]++] = e;
}

void WorldMapDesc_Register() {}
void PictureViewerDesc_Register() {}
void VirtualKeyboardElementDesc_Register() {}
