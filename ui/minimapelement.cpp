#include "ui/minimapelement.h"

#include <new>

#include "objects/mapcomponent.h"
#include "platform/os/os.h"

namespace {
NomvexClassTable gMinimapClass;
const MapComponent::MinimapCalls kMinimapCalls = {MinimapElement::AddMapComponent, MinimapElement::RemoveMapComponent};
}  // namespace

MinimapElement* MinimapElement::mpMinimapElement = nullptr;

void MinimapElement::Create() {
  if (!mpMinimapElement) mpMinimapElement = new (std::nothrow) MinimapElement;
  if (mpMinimapElement) MapComponent::SetMinimapCalls(&kMinimapCalls);
}

void MinimapElement::Destroy() {
  MapComponent::SetMinimapCalls(nullptr);
  delete mpMinimapElement;
  mpMinimapElement = nullptr;
}

void MinimapElement::AddMapComponent(MapComponent* c) {
  MinimapElement* e = mpMinimapElement;
  if (!e || !c) return;
  if (e->mnMapComponents == kMaxMapComponents) {
    OSReport("MinimapElement: %d map markers are shown already, one more refused\n", kMaxMapComponents);
    return;
  }
  int at = e->mnMapComponents;
  while (at > 0 && e->maMapComponents[at - 1]->GetOrder() > c->GetOrder()) {
    e->maMapComponents[at] = e->maMapComponents[at - 1];
    --at;
  }
  e->maMapComponents[at] = c;
  ++e->mnMapComponents;
}

void MinimapElement::RemoveMapComponent(MapComponent* c) {
  MinimapElement* e = mpMinimapElement;
  if (!e) return;
  for (int i = 0; i < e->mnMapComponents; ++i) {
    if (e->maMapComponents[i] != c) continue;
    for (int j = i + 1; j < e->mnMapComponents; ++j) e->maMapComponents[j - 1] = e->maMapComponents[j];
    --e->mnMapComponents;
    return;
  }
}

void MinimapElement::SetMinimap(int frameTexture, float x, float y, float a, float b, float border, int layer,
                                float c, float d, int player1Icon, int player2Icon) {
  mX = kScreenW * x;
  UpdateEffects();
  mY = kScreenH * y;
  UpdateEffects();
  mWidth = kScreenH * a;
  UpdateEffects();
  mHeight = kScreenW * b;
  UpdateEffects();
  SetLayer(layer);
  mMapXScale = kScreenH * c;
  mMapZScale = kScreenW * d;
  mBorder = kScreenW * border;
  mRotation = 0.0f;
  mFrameTexture = (u32)frameTexture;
  maPlayerIcon[0] = (u32)player1Icon;
  maPlayerIcon[1] = (u32)player2Icon;
}

void MinimapElement::DestroyNomvexClass() { gMinimapClass.Destroy(); }

VM::VMObject* MinimapElement::GetNomvexClass() {
  return gMinimapClass.Get([](VM::VMObject* table) { AddBaseNomvexFunctions(table, "minimapelement"); });
}

void MinimapElement::RenderElement() {}

void MinimapElement::Update(Input*, float, int) {}

void MinimapElement::SetMtx(const Mtx_t* view, int count, const Mtx_t* first, const Mtx_t* second) {
  if (view) mViewMtx = *view;
  mnPlayerMtx = count < 0 ? 0 : (count > 2 ? 2 : count);
  if (first) maPlayerMtx[0] = *first;
  if (second) maPlayerMtx[1] = *second;
}
