/*
 * Gives the persons in a zone a plane to be mirrored in. Init turns the loaded pose into a point
 * and a normal, and UpdatePersonSim hands the zone itself to the person through a call table, or
 * clears the person's mirror. The parameter block doubles as working state, since the computed
 * point replaces the pose's position.
 */
#include "components/gameplay/mirrorzonecomponent.h"

#include "core/bigendian.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"

namespace {

ComponentStructDescEntry aMirrorZoneComponentStructDesc[MirrorZoneComponent::kNumParams] = {
    {MirrorZoneComponent::kKeyOn, kParamInt, MirrorZoneComponent::kAtOn, 0, nullptr, 0},
    {MirrorZoneComponent::kKeyStartMsg, kParamInt, MirrorZoneComponent::kAtStartMsg, 0, nullptr, 0},
    {MirrorZoneComponent::kKeyStopMsg, kParamInt, MirrorZoneComponent::kAtStopMsg, 0, nullptr, 0},
    {MirrorZoneComponent::kKeyPlane, kParamMarker, MirrorZoneComponent::kAtPlane, 0, nullptr, 0},
};

MirrorZoneComponentFactory gMirrorZoneCompFact(aMirrorZoneComponentStructDesc);

}  // namespace

MirrorZoneComponent::MirrorZoneComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void MirrorZoneComponent::LoadParams(const ComponentHeader* first, int reused) {
  Component::LoadParams(first, reused);
  Component_InitStruct(mParams, first, kNumParams, aMirrorZoneComponentStructDesc);
}

void MirrorZoneComponent::Init() {
  ZonePropertiesComponent::Init();
  const Q_t q = {be_load<f32>(mParams + kAtPlaneRotation), be_load<f32>(mParams + kAtPlaneRotation + 4),
                 be_load<f32>(mParams + kAtPlaneRotation + 8), be_load<f32>(mParams + kAtPlaneRotation + 12)};
  const V_t position = GetPoint();
  Mtx_t plane;
  Mtx_QV(&plane, &q, &position);
  // Starts as the pose's own position, which is what a zone without a container keeps.
  V_t point = position;
  if (mpContainer) Mtx_MulV(mpContainer->GetLocalMtx(), &position, &point);
  // Overwrites what GetPoint read above, so Init must run once per LoadParams. With x at 10 and an
  // object matrix that shifts by 5, the first run stores 15 and a second would store 20.
  SetPoint(point);
  // An unrotated pose gives (0, 0, 1); turning the object moves the point but leaves this normal
  // as it is.
  mNormal = Corvanth::Math::MtxRow(plane, 2);
}

void MirrorZoneComponent::UpdatePersonSim(PersonSim* person) {
  const ZonePersonCalls* calls = PersonCalls();
  if (!calls) return;
  // A switched-off zone clears the mirror instead of leaving it alone, so one set by another zone
  // does not linger.
  if (be_load<u32>(mParams + kAtOn))
    calls->setMirror(person, this);
  else
    SetPersonSimDefaults(person);
}

void MirrorZoneComponent::SetPersonSimDefaults(PersonSim* person) {
  if (const ZonePersonCalls* calls = PersonCalls()) calls->setMirror(person, nullptr);
}

V_t MirrorZoneComponent::GetPoint() const {
  return V_t{be_load<f32>(mParams + kAtPlane), be_load<f32>(mParams + kAtPlane + 4),
             be_load<f32>(mParams + kAtPlane + 8)};
}

void MirrorZoneComponent::SetPoint(const V_t& point) {
  be_store<f32>(mParams + kAtPlane, point.x);
  be_store<f32>(mParams + kAtPlane + 4, point.y);
  be_store<f32>(mParams + kAtPlane + 8, point.z);
}
