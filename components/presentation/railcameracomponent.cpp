#include "components/presentation/railcameracomponent.h"

#include <new>

#include "core/bigendian.h"
#include "objects/archetypes.h"
#include "objects/components.h"

namespace {

ComponentStructDescEntry aRailCameraComponentStructDesc[7] = {
    {0x8DDAF3EE, kParamInt, RailCameraComponent::kActive, 0, nullptr, 0},
    {0x8541406C, kParamInt, RailCameraComponent::kOnMsg, 0, nullptr, 0},
    {0xF7BE9018, kParamInt, RailCameraComponent::kOffMsg, 0, nullptr, 0},
    {0x20349034, kParamFloat, 12, 0, nullptr, 0},
    {0x8619D141, kParamFloat, 16, 0, nullptr, 0},
    {0x5C6BB259, kParamFloat, RailCameraComponent::kRate, 0, nullptr, 0},
    {0x69230A24, kParamFloat, RailCameraComponent::kLength, 0, nullptr, 0},
};

RailCameraComponentFactory gRailCameraComponentFactory;

V_t Along(const V_t& a, const V_t& b, float t) {
  return V_t{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

}  // namespace

RailCameraComponent::RailCameraComponent(int name, ComponentContainer* container, const void* params) {
  mName = (u32)name;
  mpContainer = container;
  ComponentFactory::CopyParams(mParams, params, kParamBytes);
}

void RailCameraComponent::LoadParams(const ComponentHeader* first, int) {
  Component_InitStruct(mParams, first, 7, aRailCameraComponentStructDesc);
}

void RailCameraComponent::Init() { ResetTimes(); }

float RailCameraComponent::GetLength() const { return be_load<f32>(mParams + kLength); }

float RailCameraComponent::NearestTime(const V_t* point) const {
  const V_t d = {mEnd.x - mStart.x, mEnd.y - mStart.y, mEnd.z - mStart.z};
  const float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
  if (!(len2 > 0.0f)) return 0.0f;
  const float t = ((point->x - mStart.x) * d.x + (point->y - mStart.y) * d.y + (point->z - mStart.z) * d.z) / len2;
  return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

void RailCameraComponent::GetClosestPosition(V_t* out, const V_t* point) {
  *out = Along(mStart, mEnd, GetClosestTime(point));
}

float RailCameraComponent::GetClosestTime(const V_t* point) {
  mTargetTime = NearestTime(point);
  mCurrentTime = mTargetTime;
  return mCurrentTime;
}

void RailCameraComponent::GetPositionAtTime(V_t* out, float t) {
  if (mCurrentTime == -1.0f) mCurrentTime = mTargetTime = t;
  *out = Along(mStart, mEnd, t);
}

RailCameraComponentFactory::RailCameraComponentFactory() { ComponentFactoryMgr::PreRegister(this); }

void RailCameraComponentFactory::Create() {
  ComponentFactory::Create();
  ComponentFactoryMgr::Register(RailCameraComponent::kType, this);
  ArchetypeMgr::RegisterComponent(RailCameraComponent::kType, (int)RailCameraComponent::kParamBytes,
                                  aRailCameraComponentStructDesc, 7);
}

Component* RailCameraComponentFactory::CreateComponent(int name, ComponentContainer* container, void* params) {
  return new (std::nothrow) RailCameraComponent(name, container, params);
}
