/*
 * Rewrites the container's world matrix in each Update so that its third row points at the camera
 * eye, keeping the position and, in up-axis mode, the direction of the up row. One big-endian
 * parameter word picks the mode. The global factory registers the type with its parameter table
 * and then makes the components.
 */
#include "components/presentation/billboardcomponent.h"

#include <new>

#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "render/varnis.h"

namespace {

using namespace Corvanth::Math;

ComponentStructDescEntry aBillboardComponentStructDesc[1] = {
    {0x61DD1C13, kParamInt, 0, 0, nullptr, 0},
};

BillboardComponentFactory gBillboardComponentFactory;


}  // namespace

BillboardComponent::BillboardComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
  Identity(&mLastTurn);
}

bool BillboardComponent::UpAxisOnly() const { return be_load<u32>(mParams) != 0; }

void BillboardComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, 1, aBillboardComponentStructDesc);
}

void BillboardComponent::Update(float dt) {
  Component::Update(dt);
  if (!mpContainer) return;
  Mtx_t m = *mpContainer->GetWorldMtx();
  const V_t pos = {m.m[12], m.m[13], m.m[14]};
  if (UpAxisOnly()) {
    // The height difference is dropped. With the object at the origin and the eye at (3, 5, 4), d
    // becomes (0.6, 0, 0.8), and an up row of (0, 1, 0) gives the side row (0.8, 0, -0.6).
    V_t d = {Varnis_CamEye.x - pos.x, 0.0f, Varnis_CamEye.z - pos.z};
    if (LengthSq(d) > 0.0f) {
      V_Norm(&d);
      V_t u = {m.m[4], m.m[5], m.m[6]};
      V_Norm(&u);
      SetMtxRow(&mLastTurn, 0, Cross(u, d), 0);
      SetMtxRow(&mLastTurn, 1, u, 0);
      SetMtxRow(&mLastTurn, 2, d, 0);
      mHasTurn = true;
    }
    // Until a first turn exists the container keeps its own matrix, not the identity that
    // mLastTurn starts with.
    if (!mHasTurn) return;
    for (int i = 0; i < 12; ++i) m.m[i] = mLastTurn.m[i];
  } else {
    V_t d = Sub(Varnis_CamEye, pos);
    V_Norm(&d);
    // Side and up rows are the camera's own; only row 2 depends on where the object stands.
    for (int i = 0; i < 8; ++i) m.m[i] = Varnis_CamToWorldMtx.m[i];
    SetMtxRow(&m, 2, d, 0);
  }
  SetMtxRow(&m, 3, pos, 1);
  mpContainer->SetWorldMtx(&m);
}

BillboardComponentFactory::BillboardComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void BillboardComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(BillboardComponent::kType, this);
  ArchetypeMgr::RegisterComponent(BillboardComponent::kType, (int)BillboardComponent::kParamBytes,
                                  aBillboardComponentStructDesc, 1);
}

Component* BillboardComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) BillboardComponent(name, container, params);
}
